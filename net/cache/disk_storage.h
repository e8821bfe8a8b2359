// DiskStorage: cached responses in an SQLite database (disk_storage_format.h), the least
// recently accessed rows going first when a new body would not fit, and the record of
// which cached URLs the compressing proxy knows: the delta since the last report
// (syncCache) tells the proxy what to add and drop.
//
// The database lives in the Caches folder under the bundle identifier (made 0700, the
// file 0600). A file that is no sound cache database is kept aside and the storage is not
// made: the cache then works from memory.
//
// Thread rules: any thread. One serial queue does every write (stores, removals, the
// access-time updates of lookups) on the storage's connection under the storage's lock;
// lookups take none of it: each reads through a connection and statement of its own (see
// readers_). The delta is read and changed under the storage's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/cache/cache_sync_state.h"
#include "net/cache/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarvo {

// The user-defaults key under which the shared URL cache writes the usage of its disk
// storage (DiskStorage::usageKey).
inline constexpr char kCacheUsageKey[] = "cache-usage";

class DiskStorage : public Storage, public std::enable_shared_from_this<DiskStorage> {
 public:
  // initWithCapacity:path: the storage of the database file `path` in the cache folder;
  // null when the folder, the database, its journal mode or its tables cannot be set up.
  static std::shared_ptr<DiskStorage> create(uint32_t capacity, const std::string& path);
  // The folder of the databases: "<Caches>/<bundle identifier>".
  static std::string folder();

  ~DiskStorage() override;

  bool storeCachedResponse(std::shared_ptr<const sdk::CachedURLResponse> response, const sdk::URL& url) override;
  std::shared_ptr<const sdk::CachedURLResponse> cachedResponseForURL(const sdk::URL& url) override;
  void removeCachedResponseForURL(const sdk::URL& url) override;
  void removeAllCachedResponses() override;
  uint32_t currentUsage() const override { return usage_.load(std::memory_order_relaxed); }
  void waitUntilWritten() override;

  // The delta since the last report, written to the "sync" table as reported.
  CacheSyncState syncCache();
  // Reads the delta from the tables, once; later calls do nothing. Queued on the main
  // queue when the storage is made, and run by syncCache when that comes first.
  void initializeSync();

  const std::string& path() const { return path_; }
  // The user-defaults key of this storage's usage: its database's name followed by
  // "-usage" ("cache-usage" for the shared URL cache's "cache"), so that each cache with a
  // disk storage keeps its own and one never overwrites another's.
  const std::string& usageKey() const { return usageKey_; }
  static std::string usageKeyFor(const std::string& name) { return name + "-usage"; }

  // For make_shared; use create().
  DiskStorage(uint32_t capacity, std::string path, std::string usageKey, sqlite3* db);

 private:
  enum StatementIndex {
    kFindIdSizeCrc,
    kTouch,
    kRemove,
    kRemoveAll,
    kStoreNew,
    kStoreUpdate,
    kAddSync,
    kRemoveSync,
    kClearSync,
    kClean,
    kVacuum,
    kStatementCount,
  };

  bool prepareStatements();
  uint32_t readTotalLength();
  // Steps the statement once, resets it and returns the step's result code.
  int runStatement(sqlite3_stmt* statement);
  sqlite3_stmt* statement(StatementIndex index) const { return statements_[index]; }
  // The queued tasks, under the write lock.
  void store(const std::string& url, const std::shared_ptr<const sdk::CachedURLResponse>& response);
  void remove(const std::string& url);
  void removeAll();
  void touchPending();  // under lock_
  // Records a lookup of the row for the next update of access times, and queues that
  // update when none is.
  void noteAccess(int64_t id);
  void initializeSyncLocked();
  // A lookup statement for the calling thread, on a reading connection of its own, and its
  // return.
  sqlite3_stmt* takeLookupStatement();
  void returnLookupStatement(sqlite3_stmt* statement);
  // Closes the reading connections; no lookup may be running (readers_ held for writing,
  // or the storage going).
  void closeReaders();

  const std::string path_;
  const std::string usageKey_;
  sqlite3* const db_;
  sqlite3_stmt* statements_[kStatementCount] = {};
  std::mutex lock_;
  std::atomic<uint32_t> usage_{0};

  // The delta (under lock_).
  bool syncInitialized_ = false;
  bool syncForceReset_ = false;
  std::vector<int32_t> syncAdded_;
  std::vector<int32_t> syncRemoved_;
  uint64_t syncServerCount_ = 0;

  // Rows looked up whose access time is still to be updated. One task, queued with a
  // delay of the access time's resolution, updates them all, and so does any write that
  // may evict before it runs.
  std::mutex touchesMutex_;
  std::unordered_set<int64_t> pendingTouches_;
  bool touchQueued_ = false;

  // Lookups read through connections of their own, so that a lookup never waits for the
  // writer's transactions: the write-ahead log lets them read the last committed state
  // while a store runs. Only emptying the cache, which leaves the log for its vacuum,
  // shuts them out (readers_ for writing).
  std::shared_mutex readers_;
  // Prepared lookup statements not in use, each on its own reading connection; a thread
  // takes one for each lookup, so a lookup opens and prepares nothing once as many exist
  // as threads look up at once.
  std::mutex lookupsMutex_;
  std::vector<sqlite3_stmt*> freeLookups_;
};

}  // namespace zarvo
