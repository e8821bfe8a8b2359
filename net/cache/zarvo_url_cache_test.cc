/*
 * Tests the shared URL cache through its public calls, with a fake browser manager posting the
 * mode switches and deletions. Each test of the fixture starts with a fresh cache whose normal
 * half has a disk storage and whose private half has memory alone. The store helper waits for the
 * queued writes, so a test can look up or read the database right after it; usage figures in the
 * user defaults need the main queue drained as well. One test takes Credentials by itself, without
 * a cache.
 */
#include "net/cache/zarvo_url_cache.h"

#include <unistd.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "net/cache/testing/cache_test_support.h"
#include "net/loading/url_request_zarvo.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/url_protocol.h"

namespace zarvo {
namespace {

using cache_test::response;
using cache_test::rows;
using cache_test::url;

constexpr uint32_t kMiB = 1024 * 1024;

// The browser registry's steps as the cache hears them through the browsing modes:
// private mode, private data to be deleted (the last private browser went), and the
// user's request to delete the data.
class FakeBrowserManager {
 public:
  void setIncognito(bool incognito) { modes->setIncognito(incognito); }
  void removeLastBrowser() { modes->postWillDeleteIncognitoData(); }
  void deleteBrowserRelatedData() { modes->postRequestToClearAllData(); }

  const std::shared_ptr<BrowsingModes> modes = std::make_shared<BrowsingModes>();
};

class ZarvoURLCacheTest : public cache_test::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // The private cache gets no path and so no disk storage; the 0 for its disk capacity is then
    // not used.
    cache_ = ZarvoURLCache::create(50 * kMiB, 50 * kMiB, "cache", 10 * kMiB, 0, std::nullopt, manager_->modes);
  }
  void TearDown() override {
    // Writes are finished before the owners let go: the instance slot, the shared URL cache and
    // the fixture may each hold a cache. The base class drains the main queue last, so usage
    // reports queued up to here do not run in the next test.
    waitUntilWritten();
    if (std::shared_ptr<ZarvoURLCache> instance = ZarvoURLCache::cache()) instance->normalCache()->waitUntilWritten();
    ZarvoURLCache::resetInstanceForTesting();
    sdk::URLCache::setSharedURLCache(nullptr);
    cache_.reset();
    CacheTest::TearDown();
  }
  void waitUntilWritten() {
    if (!cache_) return;
    cache_->normalCache()->waitUntilWritten();
    cache_->incognitoCache()->waitUntilWritten();
  }
  void store(const std::string& address, std::string body,
             sdk::URLCacheStoragePolicy policy = sdk::kURLCacheStorageAllowed) {
    cache_->storeCachedResponse(response(address, std::move(body), policy), sdk::URLRequest(url(address)));
    waitUntilWritten();
  }
  std::string lookup(const std::string& address) {
    auto found = cache_->cachedResponseForRequest(sdk::URLRequest(url(address)));
    return found ? found->data() : "(none)";
  }
  std::vector<std::string> diskURLs() {
    // Reads the normal cache's file even in private mode, and needs its disk storage to exist. The
    // fixed order lets the result be compared with a list.
    return rows(cache_->normalCache()->disk()->path(), "SELECT url FROM cache ORDER BY url");
  }

  std::shared_ptr<FakeBrowserManager> manager_ = std::make_shared<FakeBrowserManager>();
  std::shared_ptr<ZarvoURLCache> cache_;
};

TEST_F(ZarvoURLCacheTest, ItBecomesTheSharedCacheAndFollowsTheRegistry) {
  EXPECT_EQ(sdk::URLCache::sharedURLCache(), cache_);
  ASSERT_TRUE(cache_->normalCache()->disk());
  EXPECT_FALSE(cache_->incognitoCache()->disk());
  EXPECT_EQ(cache_->memoryCapacity(), 50u * kMiB);
  manager_->setIncognito(true);
  EXPECT_EQ(cache_->memoryCapacity(), 10u * kMiB);
  EXPECT_EQ(cache_->diskCapacity(), 0u);
  // The modes do not keep the cache: it goes with its last owner, and the registry's
  // later steps reach no one.
  std::weak_ptr<ZarvoURLCache> observed = cache_;
  // The shared URL cache and the fixture are the two owners here; with both gone the weak pointer
  // must be expired, which shows that the modes hold no owning reference.
  sdk::URLCache::setSharedURLCache(nullptr);
  cache_.reset();
  EXPECT_TRUE(observed.expired());
  manager_->setIncognito(false);
  manager_->deleteBrowserRelatedData();
}

TEST_F(ZarvoURLCacheTest, HypertextURLsShareAnEntryWhateverTheirFragment) {
  struct Case {
    const char* stored;
    const char* asked;
    bool found;
  };
  const Case cases[] = {
      {"http://a.com/p#one", "http://a.com/p#two", true},
      {"https://a.com/p#x#y", "https://a.com/p#x#z", true},  // cut at the last "#"
      {"https://a.com/r#x#y", "https://a.com/r#x", false},
      {"http://a.com/q", "http://a.com/q#top", true},
      {"ftp://a.com/f#one", "ftp://a.com/f#two", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store(c.stored, "body");
    EXPECT_EQ(lookup(c.asked), c.found ? "body" : "(none)");
  }
  EXPECT_EQ(ZarvoCache::canonicalURL(sdk::URLRequest(url("http://a.com/p#x#y"))).absoluteString(), "http://a.com/p#x");
}

TEST_F(ZarvoURLCacheTest, TheStoragePolicyChoosesWhereAResponseGoes) {
  store("http://disk/", "d");
  store("http://memory/", "m", sdk::kURLCacheStorageAllowedInMemoryOnly);
  store("http://nowhere/", "n", sdk::kURLCacheStorageNotAllowed);
  EXPECT_EQ(diskURLs(), std::vector<std::string>{"http://disk/"});
  EXPECT_EQ(lookup("http://memory/"), "m");
  EXPECT_EQ(lookup("http://disk/"), "d");  // from disk, not copied to memory
  // Only "m" counts: "d" is on disk and "n" was dropped. Had the lookup just before copied "d"
  // into memory, this would be 2.
  EXPECT_EQ(cache_->currentMemoryUsage(), 1u);
  EXPECT_EQ(lookup("http://nowhere/"), "(none)");

  // Longer than the disk's capacity, not than memory's: kept in memory.
  cache_->setDiskCapacity(4);
  store("http://big/", "12345");
  EXPECT_EQ(lookup("http://big/"), "12345");
  EXPECT_EQ(diskURLs(), std::vector<std::string>{"http://disk/"});
  // Each change of the disk writes its usage.
  drainMainQueue();
  // The one byte of "d"; the five of "12345" went to memory and are not counted.
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey(kCacheUsageKey), 1);
}

// A cache of its own with a disk storage (the program's raw requests keep one) writes its
// usage under a key of its own: making its database or changing it leaves the shared
// cache's "cache-usage" as it stands.
TEST_F(ZarvoURLCacheTest, AnotherCachesDiskUsageNeverOverwritesTheSharedCaches) {
  store("http://shared/", std::string(40, 's'));
  drainMainQueue();
  ASSERT_EQ(sdk::UserDefaults::standard()->integerForKey(kCacheUsageKey), 40);

  ZarvoCache other(51200, kMiB, std::string("raw-cache"));
  ASSERT_TRUE(other.disk());
  drainMainQueue();
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey(kCacheUsageKey), 40) << "its new database";
  // Compared as an object to show that a zero was really written, before anything is stored in
  // this cache.
  EXPECT_EQ(sdk::UserDefaults::standard()->objectForKey("raw-cache-usage"), sdk::Value(int64_t{0}));

  other.storeCachedResponse(response("http://raw/", std::string(7, 'r')), sdk::URLRequest(url("http://raw/")));
  // The report reads the usage when it runs, so the write has to be done before the main queue is
  // drained; otherwise the figure could still be 0 and not 7.
  other.waitUntilWritten();
  drainMainQueue();
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey(kCacheUsageKey), 40) << "a store";
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey("raw-cache-usage"), 7);

  other.removeAllCachedResponses();
  other.waitUntilWritten();
  drainMainQueue();
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey(kCacheUsageKey), 40) << "emptying it";
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey("raw-cache-usage"), 0);
}

TEST_F(ZarvoURLCacheTest, TheDirectLoadersOwnRequestsAreNeverKept) {
  // The mark sits on the request, so the fixture's store, which builds its own request, cannot be
  // used. The response itself allows storage, so only the mark can keep it out.
  sdk::URLRequest request(url("http://a.com/"));
  sdk::URLProtocol::setProperty(sdk::Value(true), kZarvoRecursiveRequestKey, request);
  cache_->storeCachedResponse(response("http://a.com/", "body"), request);
  waitUntilWritten();
  EXPECT_EQ(lookup("http://a.com/"), "(none)");
  EXPECT_TRUE(diskURLs().empty());
}

TEST_F(ZarvoURLCacheTest, PrivateBrowsingKeepsItsOwnCacheInMemoryAlone) {
  store("http://normal/", "n");
  manager_->setIncognito(true);
  EXPECT_EQ(lookup("http://normal/"), "(none)");
  store("http://private/", "p");
  EXPECT_EQ(lookup("http://private/"), "p");
  EXPECT_EQ(diskURLs(), std::vector<std::string>{"http://normal/"});
  EXPECT_EQ(cache_->currentDiskUsage(), 0u);
  // The proxy's delta is the normal cache's, whatever the mode.
  EXPECT_EQ(cache_->syncCache().added.size(), 1u);

  manager_->setIncognito(false);
  EXPECT_EQ(lookup("http://private/"), "(none)");
  EXPECT_EQ(lookup("http://normal/"), "n");
  manager_->setIncognito(true);
  EXPECT_EQ(lookup("http://private/"), "p");
}

// The deletion post is sent once in each mode, since it must reach the private cache whichever
// cache is current. The first round runs in normal mode with "n" in the normal cache, the second
// in private mode with "p" stored anew.
TEST_F(ZarvoURLCacheTest, DeletingPrivateDataTakesOnlyPrivateDataInEitherMode) {
  manager_->setIncognito(true);
  store("http://private/", "p");
  manager_->setIncognito(false);
  store("http://normal/", "n");
  // The last private tab closed after the switch back to normal browsing.
  manager_->removeLastBrowser();
  waitUntilWritten();
  EXPECT_EQ(lookup("http://normal/"), "n");
  manager_->setIncognito(true);
  EXPECT_EQ(lookup("http://private/"), "(none)");
  store("http://private/", "p");
  manager_->removeLastBrowser();
  waitUntilWritten();
  EXPECT_EQ(lookup("http://private/"), "(none)");
  manager_->setIncognito(false);
  EXPECT_EQ(lookup("http://normal/"), "n");
}

TEST_F(ZarvoURLCacheTest, ClearingInPrivateModeEmptiesBothCachesAndAllCredentials) {
  sdk::URLProtectionSpace space("a.com", 80, "http", "realm", sdk::kURLAuthenticationMethodHTTPBasic);
  store("http://normal/", "n");
  cache_->applyCredential({sdk::URLCredential("u", "p", sdk::kURLCredentialPersistenceNone)}, space);
  manager_->setIncognito(true);
  store("http://private/", "p");
  // An empty StoredCredential is a declined answer, which a lookup would return as a value.
  // Finding nothing after the deletion therefore shows that the answer itself is gone.
  cache_->applyCredential({}, space);
  manager_->deleteBrowserRelatedData();
  waitUntilWritten();
  EXPECT_EQ(lookup("http://private/"), "(none)");
  EXPECT_FALSE(cache_->findCredentialsForProtectionSpace(space));
  manager_->setIncognito(false);
  EXPECT_EQ(lookup("http://normal/"), "(none)");
  EXPECT_TRUE(diskURLs().empty());
  EXPECT_FALSE(cache_->findCredentialsForProtectionSpace(space));
}

TEST_F(ZarvoURLCacheTest, PrivateCredentialsAreInvisibleOutsidePrivateMode) {
  sdk::URLProtectionSpace space("a.com", 443, "https", "realm", sdk::kURLAuthenticationMethodHTTPBasic);
  sdk::URLCredential normal("n", "1", sdk::kURLCredentialPersistenceNone);
  cache_->applyCredential({normal}, space);
  manager_->setIncognito(true);
  EXPECT_FALSE(cache_->findCredentialsForProtectionSpace(space));
  cache_->applyCredential({sdk::URLCredential("p", "2", sdk::kURLCredentialPersistenceNone)}, space);
  manager_->setIncognito(false);
  EXPECT_EQ(cache_->findCredentialsForProtectionSpace(space), StoredCredential{normal});
  manager_->setIncognito(true);
  manager_->removeLastBrowser();
  // The lookup runs in private mode: the credential of "p" is gone, and that of "n" does not come
  // in its place.
  EXPECT_FALSE(cache_->findCredentialsForProtectionSpace(space));
}

// One entry is stored for a space without a realm. The first case repeats that space and is found;
// the following ones each change one part of it and must miss. An empty realm misses too, since it
// is not the same as no realm, and so does the proxy space with the same host and port.
TEST(CredentialsTest, SpacesMatchOnHostPortProtocolMethodProxyTypeAndRealm) {
  Credentials credentials;
  sdk::URLProtectionSpace noRealm("a.com", 80, "http", std::nullopt, sdk::kURLAuthenticationMethodHTTPBasic);
  credentials.applyCredential({sdk::URLCredential("u", "p", sdk::kURLCredentialPersistenceNone)}, noRealm);
  struct Case {
    sdk::URLProtectionSpace space;
    bool found;
  };
  const Case cases[] = {
      {sdk::URLProtectionSpace("a.com", 80, "http", std::nullopt, sdk::kURLAuthenticationMethodHTTPBasic), true},
      {sdk::URLProtectionSpace("a.com", 80, "http", "", sdk::kURLAuthenticationMethodHTTPBasic), false},
      {sdk::URLProtectionSpace("a.com", 80, "http", "realm", sdk::kURLAuthenticationMethodHTTPBasic), false},
      {sdk::URLProtectionSpace("a.com", 8080, "http", std::nullopt, sdk::kURLAuthenticationMethodHTTPBasic), false},
      {sdk::URLProtectionSpace("b.com", 80, "http", std::nullopt, sdk::kURLAuthenticationMethodHTTPBasic), false},
      {sdk::URLProtectionSpace("a.com", 80, "https", std::nullopt, sdk::kURLAuthenticationMethodHTTPBasic), false},
      {sdk::URLProtectionSpace("a.com", 80, std::nullopt, std::nullopt, sdk::kURLAuthenticationMethodHTTPBasic), false},
      {sdk::URLProtectionSpace("a.com", 80, "http", std::nullopt, sdk::kURLAuthenticationMethodHTTPDigest), false},
      {sdk::URLProtectionSpace::proxy("a.com", 80, sdk::kURLProtectionSpaceHTTPProxy, std::nullopt,
                                      sdk::kURLAuthenticationMethodHTTPBasic),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.space.host() << ":" << c.space.port() << " "
                                    << c.space.protocol().value_or("-") << " " << c.space.realm().value_or("-"));
    EXPECT_EQ(credentials.findCredentialsForProtectionSpace(c.space).has_value(), c.found);
    EXPECT_EQ(credentials.findUsedProtectionSpace(c.space).has_value(), c.found);
  }
  // A declined answer is kept as such, in place of the credential.
  credentials.applyCredential({}, noRealm);
  std::optional<StoredCredential> declined = credentials.findCredentialsForProtectionSpace(noRealm);
  // A declined space still has a value, so a caller can tell it from a space without any answer,
  // which gives none.
  ASSERT_TRUE(declined);
  EXPECT_TRUE(declined->isDeclined());
  credentials.dropCredentialForProtectionSpace(noRealm);
  EXPECT_FALSE(credentials.findCredentialsForProtectionSpace(noRealm));
}

TEST_F(ZarvoURLCacheTest, TheInstanceIsMadeOnce) {
  // The fixture's own cache came from create, which leaves the instance slot empty, so this first
  // instantiate still makes one.
  std::shared_ptr<ZarvoURLCache> first =
      ZarvoURLCache::instantiate(1000, 1000, "one", 10, 0, std::nullopt, manager_->modes);
  std::shared_ptr<ZarvoURLCache> second = ZarvoURLCache::instantiate(5, 5, "two", 5, 0, std::nullopt, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(ZarvoURLCache::cache(), first);
  // The capacity is 1000 and not 5, and the path below is that of "one": the second call's
  // arguments had no effect.
  EXPECT_EQ(first->memoryCapacity(), 1000u);
  EXPECT_EQ(first->normalCache()->disk()->path(), databasePath("one"));
}

TEST_F(ZarvoURLCacheTest, ADamagedDatabaseLeavesTheCacheInMemory) {
  cache_.reset();
  sdk::URLCache::setSharedURLCache(nullptr);
  const std::string path = databasePath("cache");
  // SQLite's write-ahead log and shared-memory files go too, so nothing left from the old database
  // can be applied to the new file.
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  { std::ofstream(path) << "not a database at all, not at all"; }
  // The stream in the braces above has been destroyed by now, so its text is in the file before
  // the storage opens it.
  cache_ = ZarvoURLCache::create(50 * kMiB, 50 * kMiB, "cache", 10 * kMiB, 0, std::nullopt, manager_->modes);
  EXPECT_FALSE(cache_->normalCache()->disk());
  EXPECT_TRUE(sdk::FileData::hasKeptAside(path));
  store("http://a.com/", "body");
  EXPECT_EQ(lookup("http://a.com/"), "body");
  EXPECT_EQ(cache_->currentDiskUsage(), 0u);
}

}  // namespace
}  // namespace zarvo
