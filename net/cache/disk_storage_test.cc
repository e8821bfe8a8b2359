#include "net/cache/disk_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "net/cache/disk_storage_format.h"
#include "net/cache/testing/cache_test_support.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/keyed_archive.h"

namespace zarvo {
namespace {

using cache_test::response;
using cache_test::rows;
using cache_test::url;

class DiskStorageTest : public cache_test::CacheTest {
 protected:
  std::shared_ptr<DiskStorage> open(uint32_t capacity = 1000) { return DiskStorage::create(capacity, "cache"); }
  static void store(DiskStorage& storage, const std::string& address, size_t length, bool proxied = false) {
    ASSERT_TRUE(storage.storeCachedResponse(
        response(address, std::string(length, 'x'), sdk::kURLCacheStorageAllowed, proxied), url(address)));
    storage.waitUntilWritten();
  }
  // Sets a row's last access, through another connection, so that tests order rows
  // finer than the database's clock does.
  static void setAccess(DiskStorage& storage, const std::string& address, const std::string& time) {
    storage.waitUntilWritten();
    std::string out =
        cache_test::sqlite3Tool(storage.path(), "UPDATE cache SET access='" + time + "' WHERE url='" + address + "'");
    ASSERT_EQ(out, "");
  }
  static std::vector<std::string> urls(const DiskStorage& storage) {
    return rows(storage.path(), "SELECT url FROM cache ORDER BY url");
  }
  static std::vector<int32_t> syncTable(const DiskStorage& storage) {
    std::vector<int32_t> crcs;
    for (const std::string& row : rows(storage.path(), "SELECT crc FROM sync ORDER BY crc"))
      crcs.push_back(std::stoi(row));
    return crcs;
  }
  static int32_t crc(const std::string& address) { return disk_storage_format::urlCrc(address); }
  static std::vector<int32_t> crcs(std::vector<std::string> addresses) {
    std::vector<int32_t> out;
    for (const std::string& address : addresses) out.push_back(crc(address));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<int32_t> sorted(std::vector<int32_t> list) {
    std::sort(list.begin(), list.end());
    return list;
  }
};

TEST_F(DiskStorageTest, TheDatabaseHasTheCachesSchemaInAnOwnerOnlyFolder) {
  auto storage = open();
  ASSERT_TRUE(storage);
  EXPECT_EQ(cache_test::sqlite3Tool(storage->path(), ".schema"),
            "CREATE TABLE cache (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT UNIQUE, crc INTEGER UNIQUE, "
            "response BLOB, data BLOB, dataLength INTEGER, access TIMESTAMP DEFAULT CURRENT_TIMESTAMP);\n"
            "CREATE TABLE sqlite_sequence(name,seq);\n"
            "CREATE INDEX cache_access_idx ON cache(access ASC);\n"
            "CREATE TABLE sync (crc INTEGER PRIMARY KEY);\n");
  EXPECT_EQ(cache_test::sqlite3Tool(storage->path(), "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(storage->path(), sdk::AppHome::caches() + "/com.zarvo.browser/cache");
  struct stat info;
  ASSERT_EQ(stat(DiskStorage::folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(storage->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiskStorageTest, ALookupGivesBackTheHeadersBodyAndUserInfo) {
  auto storage = open();
  ASSERT_TRUE(storage);
  auto http = std::make_shared<sdk::HTTPURLResponse>(
      url("http://a.com/"), 203, "HTTP/1.1",
      sdk::HTTPHeaderFields{{"Content-Type", "image/png"}, {"X-Zarvo-Cache-Control", "max-age=60"}, {"ETag", "\"1\""}});
  sdk::Value info = sdk::Value::emptyDictionary();
  info.set("note", sdk::Value("kept"));
  std::string body("\x89PNG\0\r\n", 7);
  ASSERT_TRUE(storage->storeCachedResponse(
      std::make_shared<sdk::CachedURLResponse>(http, body, info, sdk::kURLCacheStorageAllowedInMemoryOnly),
      url("http://a.com/")));
  storage->waitUntilWritten();

  std::shared_ptr<const sdk::CachedURLResponse> found = storage->cachedResponseForURL(url("http://a.com/"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data(), body);
  EXPECT_EQ(found->userInfo(), info);
  EXPECT_EQ(found->storagePolicy(), sdk::kURLCacheStorageAllowed);
  const sdk::HTTPURLResponse* back = found->response()->asHTTP();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->statusCode(), 203);
  EXPECT_EQ(back->allHeaderFields(), http->allHeaderFields());
  EXPECT_EQ(back->url(), http->url());
  EXPECT_EQ(rows(storage->path(), "SELECT url, crc, dataLength FROM cache"),
            std::vector<std::string>{"http://a.com/|-905604151|7"});
  EXPECT_FALSE(storage->cachedResponseForURL(url("http://b.com/")));
}

// A row whose stored response does not read gives, when its copy is used, no response
// (which the copy's user takes for no copy), never a crash, whatever its bytes; one the
// in-place reader declines but the whole-list parser reads is still a hit.
TEST_F(DiskStorageTest, ARowWhoseResponseDoesNotReadGivesACopyWithoutAResponse) {
  auto storage = open(1 << 20);
  ASSERT_TRUE(storage);
  auto archive = [](const sdk::Value& userInfo, bool withResponse, const sdk::Value& fields) {
    sdk::KeyedArchiver coder;
    if (withResponse) {
      sdk::HTTPURLResponse http(url("http://a.com/"), 200, "HTTP/1.1", {});
      if (fields.isNull()) {
        coder.encodeObject(http, disk_storage_format::kResponseKey);
      } else {
        // A response whose header fields are not all name/value pairs.
        sdk::Value r = sdk::Value::emptyDictionary();
        r.set("$class", "NSHTTPURLResponse");
        r.set("headerFields", fields);
        coder.encodeObject(r, disk_storage_format::kResponseKey);
      }
    }
    coder.encodeObject(userInfo, disk_storage_format::kUserInfoKey);
    std::string bytes;
    EXPECT_TRUE(coder.finishEncoding(&bytes));
    return bytes;
  };
  sdk::Value dated = sdk::Value::emptyDictionary();
  dated.set("when", sdk::Value::withDate(1e9));
  const std::string sound = archive(sdk::Value(), true, sdk::Value());
  const struct {
    const char* name;
    std::string bytes;
    bool found;
  } cases[] = {
      {"sound", sound, true},
      {"read by the parser", archive(dated, true, sdk::Value()), true},
      {"no bytes", "", false},
      {"no archive", "garbage", false},
      {"cut short", sound.substr(0, sound.size() / 2), false},
      {"no response", archive(dated, false, sdk::Value()), false},
      {"a field that is no pair",
       archive(sdk::Value(), true, sdk::Value(sdk::Value::Array{sdk::Value(sdk::Value::Array{sdk::Value("ETag")})})),
       false},
  };
  store(*storage, "http://a.com/", 5);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(storage->path().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3_stmt* update = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE cache SET response=? WHERE url='http://a.com/'", -1, &update, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(update, 1, c.bytes.data(), static_cast<int>(c.bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
    sqlite3_finalize(update);
    std::shared_ptr<const sdk::CachedURLResponse> found = storage->cachedResponseForURL(url("http://a.com/"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data(), "xxxxx");
    ASSERT_EQ(found->response() != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(found->response()->url().absoluteString(), "http://a.com/");
    }
  }
  sqlite3_close(db);
}

// A lookup reads the row once, whole; its response is decoded from what the row held then,
// when the copy is first used, once for every thread that uses it.
TEST_F(DiskStorageTest, AHitDecodesTheResponseItReadWhenFirstUsed) {
  auto storage = open(1 << 20);
  ASSERT_TRUE(storage);
  auto stored = [](const char* etag, const char* body) {
    auto http = std::make_shared<sdk::HTTPURLResponse>(url("http://a.com/"), 200, "HTTP/1.1",
                                                       sdk::HTTPHeaderFields{{"ETag", etag}});
    sdk::Value info = sdk::Value::emptyDictionary();
    info.set("etag", sdk::Value(etag));
    return std::make_shared<sdk::CachedURLResponse>(http, body, info);
  };
  ASSERT_TRUE(storage->storeCachedResponse(stored("\"1\"", "first"), url("http://a.com/")));
  storage->waitUntilWritten();
  std::shared_ptr<const sdk::CachedURLResponse> first = storage->cachedResponseForURL(url("http://a.com/"));
  ASSERT_TRUE(first);

  // The row changes, and then stops reading at all, before the first copy is used.
  ASSERT_TRUE(storage->storeCachedResponse(stored("\"2\"", "second"), url("http://a.com/")));
  storage->waitUntilWritten();
  std::shared_ptr<const sdk::CachedURLResponse> second = storage->cachedResponseForURL(url("http://a.com/"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(storage->path().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE cache SET response=x'00'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::shared_ptr<const sdk::CachedURLResponse> broken = storage->cachedResponseForURL(url("http://a.com/"));

  std::vector<std::thread> users;
  std::vector<const sdk::URLResponse*> seen(4);
  for (size_t i = 0; i < seen.size(); ++i) users.emplace_back([&, i] { seen[i] = first->response().get(); });
  for (std::thread& user : users) user.join();
  ASSERT_TRUE(seen[0]);
  for (const sdk::URLResponse* response : seen) EXPECT_EQ(response, seen[0]) << "decoded once";
  EXPECT_EQ(first->data(), "first");
  EXPECT_EQ(seen[0]->asHTTP()->valueForHTTPHeaderField("ETag"), "\"1\"");
  EXPECT_EQ(first->userInfo()["etag"], sdk::Value("\"1\""));

  ASSERT_TRUE(second && second->response());
  EXPECT_EQ(second->data(), "second");
  EXPECT_EQ(second->response()->asHTTP()->valueForHTTPHeaderField("ETag"), "\"2\"");
  EXPECT_EQ(second->userInfo()["etag"], sdk::Value("\"2\""));

  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->response(), nullptr);
  EXPECT_TRUE(broken->userInfo().isNull());
}

// Stored rows read back whole whatever their bodies and headers hold.
TEST_F(DiskStorageTest, LookupsGiveBackEveryKindOfStoredResponse) {
  auto storage = open(4 << 20);
  ASSERT_TRUE(storage);
  std::string binary(1 << 20, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 7 + (i >> 9));
  struct Case {
    const char* address;
    int64_t status;
    sdk::HTTPHeaderFields fields;
    std::string body;
  } cases[] = {
      {"http://a.com/empty", 200, {{"Content-Type", "text/plain"}, {"Content-Length", "0"}}, ""},
      {"http://a.com/large", 200, {{"Content-Type", "application/octet-stream"}}, binary},
      {"http://a.com/moved", 302, {{"Location", "http://a.com/elsewhere"}}, "moved"},
      {"http://a.com/caf%C3%A9",
       200,
       {{"Content-Type", "text/html; charset=utf-8"}, {"X-Title", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"}},
       "caf\xc3\xa9"},
      {"http://a.com/bare", 204, {}, ""},
  };
  for (const Case& c : cases) {
    auto http = std::make_shared<sdk::HTTPURLResponse>(url(c.address), c.status, "HTTP/1.1", c.fields);
    ASSERT_TRUE(storage->storeCachedResponse(std::make_shared<sdk::CachedURLResponse>(http, c.body), url(c.address)));
  }
  storage->waitUntilWritten();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::shared_ptr<const sdk::CachedURLResponse> found = storage->cachedResponseForURL(url(c.address));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data(), c.body);
    EXPECT_TRUE(found->userInfo().isNull());
    const sdk::HTTPURLResponse* back = found->response()->asHTTP();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url(), url(c.address));
    EXPECT_EQ(back->statusCode(), c.status);
    EXPECT_EQ(back->allHeaderFields().fields(), c.fields.fields());
    EXPECT_EQ(back->MIMEType(), sdk::HTTPURLResponse(url(c.address), c.status, "HTTP/1.1", c.fields).MIMEType());
  }
}

TEST_F(DiskStorageTest, StoringAURLAgainReplacesItsRowByTheDifferenceInLength) {
  auto storage = open(100);
  ASSERT_TRUE(storage);
  store(*storage, "http://a/", 60);
  store(*storage, "http://a/", 90);
  EXPECT_EQ(storage->currentUsage(), 90u);
  EXPECT_EQ(rows(storage->path(), "SELECT url, dataLength FROM cache"), std::vector<std::string>{"http://a/|90"});
  store(*storage, "http://a/", 10);
  EXPECT_EQ(storage->currentUsage(), 10u);
  EXPECT_FALSE(storage->storeCachedResponse(response("http://b/", std::string(101, 'x')), url("http://b/")));
}

TEST_F(DiskStorageTest, AFullStorageDeletesTheLeastRecentlyAccessedRowsAndReportsThem) {
  auto storage = open(100);
  ASSERT_TRUE(storage);
  for (const char* address : {"http://a/", "http://b/", "http://c/"}) store(*storage, address, 30);
  EXPECT_TRUE(storage->syncCache().reset);  // the first report; "sync" now holds a, b, c
  setAccess(*storage, "http://a/", "2020-01-01 00:00:03");
  setAccess(*storage, "http://b/", "2020-01-01 00:00:01");
  setAccess(*storage, "http://c/", "2020-01-01 00:00:02");
  store(*storage, "http://d/", 50);
  EXPECT_EQ(urls(*storage), (std::vector<std::string>{"http://a/", "http://d/"}));
  EXPECT_EQ(storage->currentUsage(), 80u);

  CacheSyncState state = storage->syncCache();
  EXPECT_FALSE(state.reset);
  EXPECT_EQ(state.added, std::vector<int32_t>{crc("http://d/")});
  EXPECT_EQ(sorted(state.removed), crcs({"http://b/", "http://c/"}));
  EXPECT_EQ(syncTable(*storage), crcs({"http://a/", "http://d/"}));
}

TEST_F(DiskStorageTest, ALookupMakesARowTheMostRecentlyAccessed) {
  auto storage = open(100);
  ASSERT_TRUE(storage);
  store(*storage, "http://a/", 40);
  store(*storage, "http://b/", 40);
  setAccess(*storage, "http://a/", "2020-01-01 00:00:01");
  setAccess(*storage, "http://b/", "2020-01-01 00:00:02");
  // The update of its access time is still pending when the next store evicts.
  ASSERT_TRUE(storage->cachedResponseForURL(url("http://a/")));
  store(*storage, "http://c/", 40);
  EXPECT_EQ(urls(*storage), (std::vector<std::string>{"http://a/", "http://c/"}));
  // Without a store, the update comes by itself (a second later).
  setAccess(*storage, "http://a/", "2020-01-01 00:00:01");
  ASSERT_TRUE(storage->cachedResponseForURL(url("http://a/")));
  const std::vector<std::string> old = {"2020-01-01 00:00:01"};
  for (int i = 0; i < 200 && rows(storage->path(), "SELECT access FROM cache WHERE url='http://a/'") == old; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(rows(storage->path(), "SELECT access FROM cache WHERE url='http://a/'"), old);
}

TEST_F(DiskStorageTest, AnEmptySyncTableAtOpenGivesAResetListingEveryCachedURL) {
  auto first = open();
  ASSERT_TRUE(first);
  store(*first, "http://a/", 10);
  store(*first, "http://b/", 10);
  first.reset();

  auto storage = open();
  ASSERT_TRUE(storage);
  drainMainQueue();  // the delta is read from the tables
  CacheSyncState state = storage->syncCache();
  EXPECT_TRUE(state.reset);
  EXPECT_EQ(sorted(state.added), crcs({"http://a/", "http://b/"}));
  EXPECT_TRUE(state.removed.empty());
  EXPECT_EQ(syncTable(*storage), crcs({"http://a/", "http://b/"}));
  // Nothing changed since: nothing to report.
  state = storage->syncCache();
  EXPECT_FALSE(state.reset);
  EXPECT_TRUE(state.added.empty() && state.removed.empty());
}

TEST_F(DiskStorageTest, AtOpenTheDeltaIsTheDifferenceOfTheTables) {
  auto first = open();
  ASSERT_TRUE(first);
  for (const char* address : {"http://a/", "http://b/", "http://c/"}) store(*first, address, 10);
  first->syncCache();
  // Changes the proxy has not heard of when the next run starts.
  first->removeCachedResponseForURL(url("http://a/"));
  store(*first, "http://d/", 10);
  first.reset();

  auto storage = open();
  ASSERT_TRUE(storage);
  // No main-queue turn: the report reads the tables itself, once.
  CacheSyncState state = storage->syncCache();
  EXPECT_FALSE(state.reset);
  EXPECT_EQ(state.added, std::vector<int32_t>{crc("http://d/")});
  EXPECT_EQ(state.removed, std::vector<int32_t>{crc("http://a/")});
  drainMainQueue();
  state = storage->syncCache();
  EXPECT_TRUE(state.added.empty() && state.removed.empty());
  EXPECT_EQ(syncTable(*storage), crcs({"http://b/", "http://c/", "http://d/"}));
}

// Stores and evictions noted before the first report, which reads the tables: that report
// leaves "sync" naming exactly the cached URLs, however often a URL came and went (each
// store here evicts the one other row).
TEST_F(DiskStorageTest, TheFirstReportAfterManyChangesNamesExactlyTheCachedURLs) {
  struct Store {
    const char* address;
    bool proxied;
  };
  struct Case {
    const char* name;
    std::vector<Store> stores;
  };
  const std::vector<Case> cases = {
      // More removals of "c" than direct adds, and "sync" has it from the proxied store.
      {"proxied, evicted, stored, evicted",
       {{"http://c/", true}, {"http://x/", false}, {"http://c/", false}, {"http://y/", false}}},
      // More direct adds of "c" than removals.
      {"stored, evicted, stored again", {{"http://c/", false}, {"http://x/", false}, {"http://c/", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto storage = open(10);
    ASSERT_TRUE(storage);
    for (const Store& s : c.stores) store(*storage, s.address, 10, s.proxied);
    ASSERT_EQ(urls(*storage), std::vector<std::string>{c.stores.back().address});
    storage->syncCache();  // no main-queue turn before: it reads the tables itself
    EXPECT_EQ(syncTable(*storage), crcs({c.stores.back().address}));
    storage.reset();
    TearDown();
  }
}

TEST_F(DiskStorageTest, ManyEvictionsAgainstTheProxysCountGiveAReset) {
  const std::vector<std::string> ten = {"http://0/", "http://1/", "http://2/", "http://3/", "http://4/",
                                        "http://5/", "http://6/", "http://7/", "http://8/", "http://9/"};
  struct Case {
    size_t grownTo;  // the last row's new length: each 10 bytes more evicts one row
    bool reset;
    size_t removed;
  };
  for (Case c : {Case{70, true, 0}, Case{30, false, 2}}) {
    SCOPED_TRACE(c.grownTo);
    SetUp();
    {
      auto first = open(100);
      ASSERT_TRUE(first);
      for (const std::string& address : ten) store(*first, address, 10);
      ASSERT_TRUE(first->syncCache().reset);
      ASSERT_EQ(syncTable(*first).size(), 10u);
    }
    auto storage = open(100);
    ASSERT_TRUE(storage);
    // An update adds nothing; its growth evicts the oldest other rows.
    store(*storage, ten.back(), c.grownTo);
    EXPECT_EQ(urls(*storage).size(), 10 - (c.grownTo - 10) / 10);
    CacheSyncState state = storage->syncCache();
    EXPECT_EQ(state.reset, c.reset);
    EXPECT_TRUE(state.added.empty());
    EXPECT_EQ(state.removed.size(), c.removed);
    EXPECT_EQ(syncTable(*storage).size(), c.reset ? 0u : 10u - c.removed);
    storage.reset();
    TearDown();
  }
}

TEST_F(DiskStorageTest, ProxiedRowsGoStraightIntoTheSyncTable) {
  auto storage = open();
  ASSERT_TRUE(storage);
  store(*storage, "http://a/", 10);
  storage->syncCache();
  store(*storage, "http://proxied/", 10, /*proxied=*/true);
  store(*storage, "http://direct/", 10);
  EXPECT_EQ(syncTable(*storage), crcs({"http://a/", "http://proxied/"}));
  CacheSyncState state = storage->syncCache();
  EXPECT_FALSE(state.reset);
  EXPECT_EQ(state.added, std::vector<int32_t>{crc("http://direct/")});
  EXPECT_EQ(syncTable(*storage), crcs({"http://a/", "http://proxied/", "http://direct/"}));
}

TEST_F(DiskStorageTest, AURLAddedAndEvictedBetweenReportsIsInNeitherList) {
  auto storage = open(30);
  ASSERT_TRUE(storage);
  store(*storage, "http://a/", 10);
  store(*storage, "http://b/", 10);
  storage->syncCache();
  store(*storage, "http://new/", 10);
  setAccess(*storage, "http://new/", "2020-01-01 00:00:01");
  store(*storage, "http://last/", 10);  // evicts "new", the oldest
  CacheSyncState state = storage->syncCache();
  EXPECT_FALSE(state.reset);
  EXPECT_EQ(state.added, std::vector<int32_t>{crc("http://last/")});
  EXPECT_TRUE(state.removed.empty());
}

TEST_F(DiskStorageTest, RemovingEverythingResetsTheProxyAtTheNextReport) {
  auto storage = open();
  ASSERT_TRUE(storage);
  store(*storage, "http://old/", 10);
  storage->syncCache();
  storage->removeAllCachedResponses();
  store(*storage, "http://new/", 20);
  store(*storage, "http://proxied/", 30, /*proxied=*/true);
  EXPECT_EQ(storage->currentUsage(), 50u);
  EXPECT_EQ(urls(*storage), (std::vector<std::string>{"http://new/", "http://proxied/"}));
  CacheSyncState state = storage->syncCache();
  EXPECT_TRUE(state.reset);
  // The reset makes the proxy forget what it sent before it too, so that is listed again.
  EXPECT_EQ(sorted(state.added), crcs({"http://new/", "http://proxied/"}));
  EXPECT_TRUE(state.removed.empty());
  EXPECT_EQ(syncTable(*storage), crcs({"http://new/", "http://proxied/"}));
  EXPECT_EQ(cache_test::sqlite3Tool(storage->path(), "PRAGMA journal_mode"), "wal\n");

  // Once the reset is reported, a proxied row goes straight into "sync" again.
  store(*storage, "http://proxied-after/", 5, /*proxied=*/true);
  state = storage->syncCache();
  EXPECT_FALSE(state.reset);
  EXPECT_TRUE(state.added.empty());
  EXPECT_EQ(syncTable(*storage), crcs({"http://new/", "http://proxied/", "http://proxied-after/"}));
}

// A proxied row stored after emptying the cache and gone again before the report is in
// neither list of the reset.
TEST_F(DiskStorageTest, AProxiedRowStoredAndRemovedBeforeTheResetIsNotListed) {
  auto storage = open();
  ASSERT_TRUE(storage);
  store(*storage, "http://old/", 10);
  storage->syncCache();
  storage->removeAllCachedResponses();
  store(*storage, "http://proxied/", 30, /*proxied=*/true);
  storage->removeCachedResponseForURL(url("http://proxied/"));
  storage->waitUntilWritten();
  CacheSyncState state = storage->syncCache();
  EXPECT_TRUE(state.reset);
  EXPECT_TRUE(state.added.empty());
  EXPECT_TRUE(state.removed.empty());
  EXPECT_TRUE(syncTable(*storage).empty());
}

// Lookups read through connections of their own; emptying the cache leaves the
// write-ahead log for its vacuum with those connections open, and they read on after it.
TEST_F(DiskStorageTest, EmptyingTheCacheWorksWithLookupsOpenAndTheyReadOnAfterIt) {
  auto storage = open(1 << 20);
  ASSERT_TRUE(storage);
  for (int i = 0; i < 20; i++) store(*storage, "http://page/" + std::to_string(i), 20000);
  ASSERT_TRUE(storage->cachedResponseForURL(url("http://page/3")));
  storage->removeAllCachedResponses();
  storage->waitUntilWritten();
  struct stat after;
  ASSERT_EQ(stat(storage->path().c_str(), &after), 0);
  EXPECT_LT(after.st_size, 20 * 20000 / 4) << "the vacuum gave the space back";
  EXPECT_EQ(urls(*storage), std::vector<std::string>{});
  EXPECT_EQ(cache_test::sqlite3Tool(storage->path(), "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(storage->cachedResponseForURL(url("http://page/3")), nullptr);
  store(*storage, "http://page/3", 7);
  std::shared_ptr<const sdk::CachedURLResponse> found = storage->cachedResponseForURL(url("http://page/3"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data(), std::string(7, 'x'));
}

// A lookup on another thread while stores replace rows and evict finds either nothing or
// a whole response, never a part of one: the response its user decodes is the one stored
// with the body it got; and a row stored before the lookup began is found.
TEST_F(DiskStorageTest, LookupsWhileStoringFindWholeResponses) {
  auto storage = open(64 * 1024);
  ASSERT_TRUE(storage);
  // Each version of a row names its round in a header and in every byte of its body.
  auto version = [](const std::string& address, size_t length, char round) {
    auto http = std::make_shared<sdk::HTTPURLResponse>(url(address), 200, "HTTP/1.1",
                                                       sdk::HTTPHeaderFields{{"X-Round", std::string(1, round)}});
    return std::make_shared<sdk::CachedURLResponse>(http, std::string(length, round));
  };
  ASSERT_TRUE(storage->storeCachedResponse(version("http://kept/", 100, 'k'), url("http://kept/")));
  storage->waitUntilWritten();
  std::atomic<bool> done{false}, readerStarted{false};
  std::atomic<int> torn{0}, keptMissing{0}, found{0};
  // The reader makes one pass before the stores begin and one more after they end, so it
  // looks while storing however the threads are scheduled on a busy machine, and finds
  // the last round's rows at least.
  std::thread reader([&] {
    for (bool last = false; !last;) {
      last = done;
      for (int i = 0; i < 8; i++) {
        auto hit = storage->cachedResponseForURL(url("http://page/" + std::to_string(i)));
        if (!hit) continue;
        found++;
        const std::string& data = hit->data();
        const sdk::HTTPURLResponse* http = hit->response() ? hit->response()->asHTTP() : nullptr;
        if (data.empty() || data != std::string(data.size(), data[0]) || data.size() % 1000 != 0 || !http ||
            http->valueForHTTPHeaderField("X-Round") != std::string(1, data[0]) ||
            http->url() != url("http://page/" + std::to_string(i)))
          torn++;
      }
      if (!storage->cachedResponseForURL(url("http://kept/"))) keptMissing++;
      readerStarted = true;
    }
  });
  while (!readerStarted) std::this_thread::yield();
  for (int round = 0; round < 40; round++)
    for (int i = 0; i < 8; i++) {
      const size_t length = 1000 * size_t(1 + (round + i) % 7);
      ASSERT_TRUE(
          storage->storeCachedResponse(version("http://page/" + std::to_string(i), length, char('a' + round % 26)),
                                       url("http://page/" + std::to_string(i))));
    }
  storage->waitUntilWritten();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(found, 0);
  // 40 rounds of 8 rows of at most 7 kB in a 64 kB cache evict, but never the row looked up
  // in every pass.
  EXPECT_EQ(keptMissing, 0);
}

// A lookup does not wait for a write in progress: while another connection holds the
// database's write lock with a changed row not yet committed, lookups answer at once with
// the row as last committed; once committed, with the change.
TEST_F(DiskStorageTest, ALookupReadsTheCommittedRowWhileAWriteIsInProgress) {
  auto storage = open(1 << 20);
  ASSERT_TRUE(storage);
  store(*storage, "http://a/", 2000);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(storage->path().c_str(), &writer), SQLITE_OK);
  sqlite3_busy_timeout(writer, 5000);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "UPDATE cache SET data=zeroblob(3000), dataLength=3000", nullptr, nullptr, nullptr),
            SQLITE_OK);

  std::atomic<int> whole{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; t++)
    readers.emplace_back([&] {
      for (int i = 0; i < 20; i++) {
        auto hit = storage->cachedResponseForURL(url("http://a/"));
        if (hit && hit->data() == std::string(2000, 'x') && hit->response() &&
            hit->response()->url() == url("http://a/"))
          whole++;
      }
    });
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(whole, 60);

  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  auto hit = storage->cachedResponseForURL(url("http://a/"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->data(), std::string(3000, '\0'));
}

TEST_F(DiskStorageTest, TheUsageAtOpenIsWhatTheRowsHold) {
  auto first = open();
  ASSERT_TRUE(first);
  EXPECT_EQ(sdk::UserDefaults::standard()->objectForKey(kCacheUsageKey), sdk::Value(int64_t{0}));
  store(*first, "http://a/", 10);
  store(*first, "http://b/", 25);
  first.reset();
  // The key is written from the main queue after the rows, so it can lag behind them.
  sdk::UserDefaults::standard()->setInteger(999, kCacheUsageKey);
  auto storage = open();
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->currentUsage(), 35u);
  EXPECT_EQ(sdk::UserDefaults::standard()->integerForKey(kCacheUsageKey), 999);
}

TEST_F(DiskStorageTest, ADamagedDatabaseIsKeptAsideAndNoStorageIsMade) {
  ASSERT_TRUE(open());  // makes the folder
  const std::string path = databasePath("cache");
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  std::ofstream(path) << std::string(4096, 'z');
  EXPECT_FALSE(open());
  EXPECT_TRUE(sdk::FileData::hasKeptAside(path));
  std::string kept;
  ASSERT_EQ(sdk::FileData::read(path + ".damaged", 1 << 20, &kept, nullptr), sdk::FileData::Status::kRead);
  EXPECT_EQ(kept, std::string(4096, 'z'));
  // The next start makes a new database.
  EXPECT_TRUE(open());
}

TEST_F(DiskStorageTest, SomethingOtherThanAFileAtThePathIsLeftAlone) {
  ASSERT_TRUE(open());
  const std::string path = databasePath("other");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(DiskStorage::create(100, "other"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_FALSE(sdk::FileData::hasKeptAside(path));
}

}  // namespace
}  // namespace zarvo
