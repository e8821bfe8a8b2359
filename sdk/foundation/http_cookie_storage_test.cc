/*
 * Checks what a cookie storage hands out, what it refuses, and what it writes to its file and
 * when. Receive sends Set-Cookie text through the cookie parser into a storage, and Names flattens
 * the cookies that come back into one string, so an expectation covers order as well as content.
 * Cookie ages and expiry follow a virtual clock that tests advance by hand, while saves run on a
 * background queue in real time and are polled for. Several file tests end the storage's scope
 * before they open the path again, because letting a storage go writes its last change.
 */
#include "sdk/foundation/http_cookie_storage.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_rename_seam.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/http_cookie_storage_format.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/testing/wait.h"

namespace sdk {
namespace {

// Gives a test its own home folder and virtual clock. The shared storage and the clock are
// process-wide, so both are put back after the test.
class HTTPCookieStorageTest : public ::testing::Test {
 protected:
  // The temporary home has to be in place before path_ is built, since AppHome::library() supplies
  // its first part.
  void SetUp() override {
    Clock::useVirtualTime();
    home_ = AppHome::setupTemporary();
    path_ = AppHome::library() + "/" + kCookieFolderName + "/" + kCookieFileName;
  }
  void TearDown() override {
    // Drops the shared storage, so that a later test does not inherit one tied to this test's
    // cookies and file.
    HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
    Clock::useRealTime();
  }

  // Cookies a response from `url` sets, given to the storage as a loader gives them.
  static void Receive(HTTPCookieStorage& storage, const std::string& setCookie, const std::string& url,
                      const std::string& mainDocument = "") {
    // The URL is used twice: the parser takes a cookie's default domain and path from it, and the
    // storage checks the cookie's domain and the accept policy against it.
    URL u = URL::URLWithString(url);
    // Without a main document the storage gets an empty URL, a case the accept policy treats
    // separately.
    storage.setCookies(HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", setCookie}}, u), u,
                       mainDocument.empty() ? URL() : URL::URLWithString(mainDocument));
  }

  // Keeps the order of the list, so cookies a and b with values 1 and 2 give "a=1 b=2" and an
  // empty list gives "".
  static std::string Names(const std::vector<std::shared_ptr<const HTTPCookie>>& cookies) {
    std::string out;
    for (const auto& c : cookies) out += (out.empty() ? "" : " ") + c->name() + "=" + c->value();
    return out;
  }

  std::string home_;
  std::string path_;
};

TEST_F(HTTPCookieStorageTest, CookiesForAURLComeLongestPathFirstThenOldestFirst) {
  auto storage = HTTPCookieStorage::storageWithFile("");
  Receive(*storage, "root=1", "http://www.example.com/");
  // Advancing between cookies gives them distinct creation dates, which decide the order among
  // equal paths.
  Clock::advance(1);
  Receive(*storage, "deep=1; Path=/a/b", "http://www.example.com/");
  Clock::advance(1);
  Receive(*storage, "mid=1; Path=/a; Domain=example.com", "http://www.example.com/");
  Clock::advance(1);
  Receive(*storage, "root2=1", "http://www.example.com/");
  // Paths /a/b, /a, / and / all match /a/b/c. The longest goes first, and the tie between root and
  // root2 falls to root, created three seconds earlier.
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("http://www.example.com/a/b/c"))),
            "deep=1 mid=1 root=1 root2=1");
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("http://other.example.com/a"))), "mid=1");
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("http://example.org/"))), "");

  // A replacement keeps the age, and so the place, of the cookie it replaces.
  Clock::advance(1);
  Receive(*storage, "root=2", "http://www.example.com/");
  // root=2 arrived last but keeps the creation date of root=1, so it still precedes root2.
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("http://www.example.com/"))), "root=2 root2=1");
  // cookies() sorts by creation date alone: root, the oldest, leads although deep has the longer
  // path.
  EXPECT_EQ(Names(storage->cookies()), "root=2 deep=1 mid=1 root2=1");

  // An expired cookie removes its namesake; so does deleteCookie.
  Receive(*storage, "root2=x; Max-Age=0", "http://www.example.com/");
  // With root2 gone the list is root, deep, mid, so index 1 is deep.
  storage->deleteCookie(*storage->cookies()[1]);
  EXPECT_EQ(Names(storage->cookies()), "root=2 mid=1");
}

TEST_F(HTTPCookieStorageTest, ExpiredCookiesAreNotGivenOut) {
  auto storage = HTTPCookieStorage::storageWithFile("");
  Receive(*storage, "short=1; Max-Age=10", "http://h.example/");
  Receive(*storage, "secure=1; Secure", "https://h.example/");
  // Both cookies have the same path and creation date, so they come in the order they were stored.
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("https://h.example/"))), "short=1 secure=1");
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("http://h.example/"))), "short=1");
  // This lands exactly on the expiry of short: a cookie is gone at its expiry second, not one
  // second later.
  Clock::advance(10);
  EXPECT_EQ(Names(storage->cookiesForURL(URL::URLWithString("https://h.example/"))), "secure=1");
  EXPECT_EQ(Names(storage->cookies()), "secure=1");
}

TEST_F(HTTPCookieStorageTest, TheAcceptPolicy) {
  auto storage = HTTPCookieStorage::storageWithFile("");
  EXPECT_EQ(storage->cookieAcceptPolicy(), kHTTPCookieAcceptPolicyAlways);
  Receive(*storage, "third=1", "http://ads.example.net/", "http://www.example.com/");
  EXPECT_EQ(Names(storage->cookies()), "third=1");

  // A new policy applies to cookies that arrive from now on. third=1 stays stored, and its value
  // shows below that third=2 was refused.
  storage->setCookieAcceptPolicy(kHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain);
  Receive(*storage, "third=2", "http://ads.example.net/", "http://www.example.com/");
  Receive(*storage, "site=1", "http://static.example.com/", "http://www.example.com/");
  // With no main document to compare with, the cookie is accepted.
  Receive(*storage, "nomain=1", "http://ads.example.net/");
  // The hosts share just the public suffix co.uk; their registrable domains are example.co.uk and
  // other.co.uk, so the cookie is refused.
  Receive(*storage, "uk=1", "http://a.example.co.uk/", "http://b.other.co.uk/");
  EXPECT_EQ(Names(storage->cookies()), "third=1 site=1 nomain=1");

  storage->setCookieAcceptPolicy(kHTTPCookieAcceptPolicyNever);
  Receive(*storage, "never=1", "http://www.example.com/");
  // The policy holds for setCookie too, which has no URL to judge by.
  storage->setCookie(HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "never=2"}},
                                                                 URL::URLWithString("http://h.example/"))[0]);
  EXPECT_EQ(Names(storage->cookies()), "third=1 site=1 nomain=1");
}

TEST_F(HTTPCookieStorageTest, CookiesForDomainsTheURLMayNotSetAreLeftOut) {
  auto storage = HTTPCookieStorage::storageWithFile("");
  // The cookies are built from properties because the header parser would already drop these
  // domains, and the storage's own check would not be reached.
  Value p = Value::emptyDictionary();
  p.set(kHTTPCookieName, "n");
  p.set(kHTTPCookieValue, "v");
  p.set(kHTTPCookieDomain, ".com");
  std::shared_ptr<const HTTPCookie> suffix = HTTPCookie::cookieWithProperties(p);
  p.set(kHTTPCookieDomain, ".other.org");
  std::shared_ptr<const HTTPCookie> other = HTTPCookie::cookieWithProperties(p);
  storage->setCookies({suffix, other}, URL::URLWithString("http://www.example.com/"), URL());
  EXPECT_TRUE(storage->cookies().empty());
  // setCookie stores what it is given.
  storage->setCookie(other);
  EXPECT_EQ(Names(storage->cookies()), "n=v");
}

TEST_F(HTTPCookieStorageTest, ADomainKeepsItsNewestCookies) {
  auto storage = HTTPCookieStorage::storageWithFile("");
  // The bound is inclusive, so with a limit of 50 this makes 51 cookies, c0 to c50, and the last
  // pushes out c0.
  for (size_t i = 0; i <= kCookieStorageMaxCookiesPerDomain; ++i) {
    Receive(*storage, "c" + std::to_string(i) + "=1", "http://h.example/");
    // Distinct ages make it certain which cookie is the oldest.
    Clock::advance(1);
  }
  // The limit counts per domain, so this cookie pushes nothing out: 50 from h.example and this one
  // make 51.
  Receive(*storage, "elsewhere=1", "http://other.example/");
  std::vector<std::shared_ptr<const HTTPCookie>> all = storage->cookies();
  ASSERT_EQ(all.size(), kCookieStorageMaxCookiesPerDomain + 1);
  EXPECT_EQ(all.front()->name(), "c1");
  EXPECT_EQ(all.back()->name(), "elsewhere");
}

TEST_F(HTTPCookieStorageTest, PersistentCookiesRoundTripThroughTheFile) {
  {
    // Counting from the start, old is created at 0 and expires at 1000; new is created at 1 and
    // expires at 1001; gone expires at 2, before the block ends at 3. session has no expiry and so
    // is not persistent.
    auto storage = HTTPCookieStorage::storageWithFile(path_);
    Receive(*storage, "old=1; Max-Age=1000; Domain=example.com; Path=/p; Secure", "https://www.example.com/");
    Clock::advance(1);
    Receive(*storage, "session=1", "https://www.example.com/");
    Receive(*storage, "new=1; Max-Age=1000", "https://www.example.com/");
    Receive(*storage, "gone=1; Max-Age=1", "https://www.example.com/");
    Clock::advance(2);
  }
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((AppHome::library() + "/" + kCookieFolderName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto again = HTTPCookieStorage::storageWithFile(path_);
  std::vector<std::shared_ptr<const HTTPCookie>> cookies = again->cookies();
  ASSERT_EQ(cookies.size(), 2u);
  // old precedes new because the creation dates are stored in the file and come back with the
  // cookies.
  EXPECT_EQ(cookies[0]->name(), "old");
  EXPECT_EQ(cookies[0]->domain(), ".example.com");
  EXPECT_EQ(cookies[0]->path(), "/p");
  EXPECT_TRUE(cookies[0]->isSecure());
  // The clock stands three seconds after old was received, so taking 3 off gives its creation date
  // and adding 1000 its expiry. Loading must not restart the Max-Age.
  EXPECT_EQ(*cookies[0]->expiresDate(), Clock::now() - 3 + 1000);
  EXPECT_EQ(cookies[1]->name(), "new");

  // The shared storage reads the same file.
  EXPECT_EQ(Names(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()), "old=1 new=1");
}

TEST_F(HTTPCookieStorageTest, TheFileHoldsTheLastChangeOnceTheOwnerLetsTheStorageGo) {
  // A change queues a save; letting the storage go a little later, by more each time,
  // must still leave the file written on this thread, wherever the queued save is by then.
  for (int i = 0; i < 200; ++i) {
    {
      auto storage = HTTPCookieStorage::storageWithFile(path_);
      Receive(*storage, "n=" + std::to_string(i) + "; Max-Age=1000", "http://h.example/");
      // The number of extra changes runs from 0 to 49 and then starts again, which varies how far
      // the queued save has got when the storage goes. They all replace one session cookie, so the
      // storage does not grow.
      for (int j = 0; j < i % 50; ++j) Receive(*storage, "session=" + std::to_string(j), "http://h.example/");
    }
    std::string bytes;
    // Reading the bytes at once, before another storage opens the path, shows that the file was
    // there as soon as the storage had gone.
    ASSERT_EQ(FileData::read(path_, kCookieFileMaxBytes, &bytes, nullptr), FileData::Status::kRead) << i;
    auto again = HTTPCookieStorage::storageWithFile(path_);
    std::vector<std::shared_ptr<const HTTPCookie>> cookies = again->cookies();
    ASSERT_EQ(cookies.size(), 1u) << i;  // the session cookie is not kept
    // The path is reused from round to round, so a save that came too late would show up as the
    // value of the round before.
    ASSERT_EQ(cookies[0]->value(), std::to_string(i));
  }
}

TEST_F(HTTPCookieStorageTest, ChangesReachTheFileWhileTheStorageLives) {
  auto storage = HTTPCookieStorage::storageWithFile(path_);
  Receive(*storage, "a=1; Max-Age=100", "http://h.example/");
  // Written on a background queue.
  std::string bytes;
  // Polls for at most 500 times 10 ms, about five seconds, and stops at the first read that
  // succeeds. A save replaces the file by a rename, so a read finds a whole archive.
  for (int i = 0; i < 500 && FileData::read(path_, kCookieFileMaxBytes, &bytes, nullptr) != FileData::Status::kRead;
       ++i)
    usleep(10000);
  Value root = KeyedUnarchiver::unarchiveObjectWithData(bytes);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[size_t(0)][kHTTPCookieName].string(), "a");
  // The sleeps above take real time but leave the virtual clock alone, so the creation date still
  // equals now.
  EXPECT_EQ(root[size_t(0)][kCookieCreatedKey].date(), Clock::now());
}

TEST_F(HTTPCookieStorageTest, SuspendedWritesLeaveTheFileAsItWas) {
  {
    auto storage = HTTPCookieStorage::storageWithFile(path_);
    // Suspending writes what came just before, which a queued save would have written.
    Receive(*storage, "kept=1; Max-Age=100", "http://h.example/");
    storage->setFileWritesSuspended(true);
    // From here on the changes stay in memory: neither the deletion of kept nor the arrival of
    // secret may show in the file.
    for (const auto& cookie : storage->cookies()) storage->deleteCookie(*cookie);
    Receive(*storage, "secret=1; Max-Age=100", "http://h.example/");
    usleep(50000);  // room for a queued save, which must not happen
    // Not even the storage's end writes while suspended.
  }
  EXPECT_EQ(Names(HTTPCookieStorage::storageWithFile(path_)->cookies()), "kept=1");

  // Resuming writes what the storage holds by then.
  auto storage = HTTPCookieStorage::storageWithFile(path_);
  storage->setFileWritesSuspended(true);
  Receive(*storage, "later=1; Max-Age=100", "http://h.example/");
  storage->setFileWritesSuspended(false);
  EXPECT_FALSE(storage->fileWritesSuspended());
  // Written on a background queue; read as bytes (a storage made meanwhile would remove
  // the queued save's temporary file).
  Value root;
  // The file already exists with kept in it, so a successful read proves nothing; the loop waits
  // until the archive holds two cookies, for about five seconds at most.
  for (int i = 0; i < 500 && root.size() != 2; ++i) {
    usleep(10000);
    std::string bytes;
    if (FileData::read(path_, kCookieFileMaxBytes, &bytes, nullptr) == FileData::Status::kRead)
      root = KeyedUnarchiver::unarchiveObjectWithData(bytes);
  }
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[size_t(0)][kHTTPCookieName].string(), "kept");
  EXPECT_EQ(root[size_t(1)][kHTTPCookieName].string(), "later");
}

TEST_F(HTTPCookieStorageTest, ADamagedFileIsKeptAside) {
  // No storage has run in this home yet, so the folder has to be made by hand before a file can be
  // put there.
  ASSERT_EQ(mkdir((AppHome::library() + "/" + kCookieFolderName).c_str(), 0700), 0);
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the storage opens it.
  std::ofstream(path_) << "not a cookie archive";
  std::vector<std::string> logged;
  Log::setSink([&](const std::string& line) { logged.push_back(line); });
  {
    auto storage = HTTPCookieStorage::storageWithFile(path_);
    EXPECT_TRUE(storage->cookies().empty());
    EXPECT_TRUE(FileData::hasKeptAside(path_));
    Receive(*storage, "fresh=1; Max-Age=100", "http://h.example/");
  }
  // The sink refers to the local vector and has to go before that does. It stays on through the
  // block, so a failure in the storage's last save would be logged as well.
  Log::setSink(nullptr);
  // One line, for the damaged file; the save of fresh that follows logs nothing.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(path_), std::string::npos);
  std::string kept;
  ASSERT_TRUE(FileData::read(path_ + ".damaged", &kept));
  EXPECT_EQ(kept, "not a cookie archive");
  EXPECT_EQ(Names(HTTPCookieStorage::storageWithFile(path_)->cookies()), "fresh=1");
}

// A save whose rename fails is logged and leaves the file as it was; the next save
// writes every cookie, the ones of the failed save too.
TEST_F(HTTPCookieStorageTest, ASaveThatFailsIsLoggedAndTheNextSaveWritesItsCookiesToo) {
  // The sink can run on the background queue while this thread reads the count, so both sides take
  // the lock.
  std::mutex lock;
  int failures = 0;
  const std::string failed = "HTTPCookieStorage: could not write the cookies to " + path_;
  Log::setSink([&](const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    // Compares the whole line, so other messages are not counted as failed saves.
    if (line == failed) ++failures;
  });
  {
    auto storage = HTTPCookieStorage::storageWithFile(path_);
    Receive(*storage, "first=1; Max-Age=100", "http://h.example/");
  }
  // Set after the block above has written first, so there is an earlier file for the failed save
  // to leave alone.
  FailRenamesForTesting(path_, EIO);
  {
    auto storage = HTTPCookieStorage::storageWithFile(path_);
    Receive(*storage, "second=2; Max-Age=100", "http://h.example/");
    EXPECT_TRUE(sdk_test::WaitUntil(
        [&] {
          std::lock_guard<std::mutex> hold(lock);
          return failures > 0;
        },
        60))
        << "the queued save was tried and failed";
    // Opened after the failure has been seen, since a storage made during a save would remove that
    // save's temporary file.
    EXPECT_EQ(Names(HTTPCookieStorage::storageWithFile(path_)->cookies()), "first=1") << "the file is as it was";
    // Lifts the failure before the next change. Without this the save of third, and the one at the
    // end of the block, would fail too.
    FailRenamesForTesting("", 0);
    Receive(*storage, "third=3; Max-Age=100", "http://h.example/");
  }
  // Cleared after the storage has gone, as its last save may still log, and before the lock and
  // the counter the sink refers to.
  Log::setSink(nullptr);
  EXPECT_EQ(Names(HTTPCookieStorage::storageWithFile(path_)->cookies()), "first=1 second=2 third=3");
}

TEST_F(HTTPCookieStorageTest, TheSharedStorageIsReplaceable) {
  std::shared_ptr<HTTPCookieStorage> normal = HTTPCookieStorage::sharedHTTPCookieStorage();
  // Compares pointers: repeated calls have to give the same object, not an equal one.
  EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage(), normal);
  auto privateStorage = HTTPCookieStorage::storageWithFile("");
  HTTPCookieStorage::setSharedHTTPCookieStorage(privateStorage);
  EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage(), privateStorage);
  Receive(*privateStorage, "p=1; Max-Age=100", "http://h.example/");
  HTTPCookieStorage::setSharedHTTPCookieStorage(normal);
  // p went to the private storage while that was the shared one, so the normal storage still holds
  // nothing.
  EXPECT_TRUE(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().empty());
}

}  // namespace
}  // namespace sdk
