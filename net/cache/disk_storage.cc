#include "net/cache/disk_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>

#include "net/cache/disk_storage_format.h"
#include "net/loading/url_response_zarvo.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/user_defaults.h"

namespace zarvo {

namespace format = disk_storage_format;

// Access times are kept to the second: the rows looked up within a second are updated
// together, at the latest a second later.
constexpr double kTouchDelay = 1.0;

int32_t disk_storage_format::urlCrc(std::string_view url) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(url.data()), static_cast<uInt>(url.size()));
  return static_cast<int32_t>(static_cast<uint32_t>(crc));
}

namespace {

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool bindBlob(sqlite3_stmt* statement, int index, const std::string& bytes) {
  return sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

std::string columnBlob(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  int length = sqlite3_column_bytes(statement, column);
  return bytes && length > 0 ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(length))
                             : std::string();
}

// Every crc a one-column query gives.
bool readCrcs(sqlite3* db, const char* sql, std::vector<int32_t>* crcs) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) crcs->push_back(sqlite3_column_int(statement, 0));
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}

// The statements of one queued task in one transaction: whatever the task did is
// committed when it ends, also when a failing step ended it early.
class Transaction {
 public:
  explicit Transaction(sqlite3* db)
      : db_(db), open_(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
  ~Transaction() {
    if (open_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* db_;
  bool open_;
};

// Whether a failure says the file is no sound cache database (as opposed to one that
// cannot be reached now).
bool isDamage(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // the tables are not the ones the statements expect
      return true;
    default: return false;
  }
}

}  // namespace

std::string DiskStorage::folder() { return sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier(); }

DiskStorage::DiskStorage(uint32_t capacity, std::string path, std::string usageKey, sqlite3* db)
    : Storage(capacity, "ZarvoCache.DiskStorage.queue"),
      path_(std::move(path)),
      usageKey_(std::move(usageKey)),
      db_(db) {}

DiskStorage::~DiskStorage() {
  if (statements_[kTouch]) {
    Transaction transaction(db_);
    touchPending();
  }
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  closeReaders();
  sqlite3_close_v2(db_);
}

std::shared_ptr<DiskStorage> DiskStorage::create(uint32_t capacity, const std::string& path) {
  const std::string dir = folder();
  // The cache's own folder: a link in its place is put aside, never written into.
  if (!sdk::OwnFolder::open(dir)) {
    sdk::Log::write("URL cache: cannot make the folder %s", dir.c_str());
    return nullptr;
  }
  const std::string file = dir + "/" + path;
  struct stat info;
  const bool exists = ::lstat(file.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    sdk::Log::write("URL cache: %s is not a regular file; the cache keeps to memory", file.c_str());
    return nullptr;
  }
  if (!exists) {
    sdk::UserDefaults::standard()->setInteger(0, usageKeyFor(path));
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      sdk::Log::write("URL cache: cannot create %s: %s", file.c_str(), std::strerror(errno));
      return nullptr;
    }
    ::close(fd);
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    sdk::Log::write("URL cache: cannot open %s: %s", file.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto storage = std::make_shared<DiskStorage>(capacity, file, usageKeyFor(path), db);

  std::string why;
  int failure = SQLITE_OK;
  sqlite3_stmt* journal = nullptr;
  if (sqlite3_prepare_v2(db, format::kJournalModeWAL, -1, &journal, nullptr) != SQLITE_OK ||
      sqlite3_step(journal) != SQLITE_ROW) {
    failure = sqlite3_extended_errcode(db);
    why = sqlite3_errmsg(db);
  } else {
    const char* mode = reinterpret_cast<const char*>(sqlite3_column_text(journal, 0));
    if (!mode || !sdk::EqualsIgnoringAsciiCase(mode, "wal")) why = std::string("the journal stays ") + (mode ? mode : "unknown");
  }
  sqlite3_finalize(journal);
  if (why.empty()) {
    for (const char* sql : {format::kSynchronousNormal, format::kCreateCacheTable, format::kCreateAccessIndex,
                            format::kCreateSyncTable}) {
      if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        failure = sqlite3_extended_errcode(db);
        why = sqlite3_errmsg(db);
        break;
      }
    }
  }
  if (why.empty() && !storage->prepareStatements()) {
    failure = sqlite3_extended_errcode(db);
    why = sqlite3_errmsg(db);
  }
  if (why.empty()) {
    sqlite3_stmt* total = nullptr;
    if (sqlite3_prepare_v2(db, format::kTotalLength, -1, &total, nullptr) == SQLITE_OK &&
        sqlite3_step(total) == SQLITE_ROW) {
      // The usage is what the rows hold: the usage key may lag behind the last writes.
      storage->usage_.store(static_cast<uint32_t>(sqlite3_column_int64(total, 0)), std::memory_order_relaxed);
    } else {
      failure = sqlite3_extended_errcode(db);
      why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(total);
  }
  if (!why.empty()) {
    storage.reset();  // closes the database
    if (failure != SQLITE_OK && isDamage(failure)) {
      for (const char* suffix : {"-wal", "-shm"}) {
        std::string side = file + suffix;
        if (::lstat(side.c_str(), &info) == 0) sdk::FileData::keepAside(side, "belongs to a damaged cache database");
      }
      sdk::FileData::keepAside(file, "is no sound cache database (" + why + ")");
    } else {
      sdk::Log::write("URL cache: cannot use %s: %s; the cache keeps to memory", file.c_str(), why.c_str());
    }
    return nullptr;
  }

  sdk::DispatchQueue::main()->async([weak = std::weak_ptr<DiskStorage>(storage)] {
    if (std::shared_ptr<DiskStorage> self = weak.lock()) self->initializeSync();
  });
  return storage;
}

bool DiskStorage::prepareStatements() {
  static const char* const kSql[kStatementCount] = {
      format::kFindIdSizeCrc, format::kTouch,       format::kRemove,  format::kRemoveAll,
      format::kStoreNew,      format::kStoreUpdate, format::kAddSync, format::kRemoveSync,
      format::kClearSync,     format::kClean,       format::kVacuum,
  };
  for (int i = 0; i < kStatementCount; ++i)
    if (sqlite3_prepare_v2(db_, kSql[i], -1, &statements_[i], nullptr) != SQLITE_OK) return false;
  return true;
}

void DiskStorage::waitUntilWritten() {
  auto flush = [this] {
    std::lock_guard<std::mutex> lock(lock_);
    Transaction transaction(db_);
    touchPending();
  };
  runAfterQueuedWrites(flush);
}

int DiskStorage::runStatement(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc;
}

bool DiskStorage::storeCachedResponse(std::shared_ptr<const sdk::CachedURLResponse> response, const sdk::URL& url) {
  if (!response || !response->response() || response->data().size() > capacity()) return false;
  enqueue([self = shared_from_this(), key = url.absoluteString(), response = std::move(response)] {
    self->store(key, response);
  });
  return true;
}

void DiskStorage::store(const std::string& url, const std::shared_ptr<const sdk::CachedURLResponse>& response) {
  std::lock_guard<std::mutex> lock(lock_);
  Transaction transaction(db_);
  touchPending();  // the eviction order counts every lookup made so far
  const uint32_t newLength = static_cast<uint32_t>(response->data().size());

  sqlite3_stmt* find = statement(kFindIdSizeCrc);
  bindText(find, 1, url);
  int rc = sqlite3_step(find);
  int64_t id = -1;
  uint32_t change = newLength;  // added to the usage, modulo 2^32
  if (rc == SQLITE_ROW) {
    id = sqlite3_column_int64(find, 0);
    change = newLength - static_cast<uint32_t>(sqlite3_column_int64(find, 1));
  }
  sqlite3_reset(find);
  sqlite3_clear_bindings(find);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return;

  uint32_t usage = usage_.load(std::memory_order_relaxed);
  if (usage + change > capacity()) {
    // Oldest access first; the key's own row is replaced, never evicted.
    std::vector<int64_t> victims;
    sqlite3_stmt* clean = statement(kClean);
    while (sqlite3_step(clean) == SQLITE_ROW) {
      int64_t rowId = sqlite3_column_int64(clean, 0);
      if (rowId == id) continue;
      uint32_t length = static_cast<uint32_t>(sqlite3_column_int64(clean, 1));
      victims.push_back(rowId);
      syncRemoved_.push_back(sqlite3_column_int(clean, 2));
      usage = length > usage ? 0 : usage - length;
      if (usage + change <= capacity()) break;
    }
    sqlite3_reset(clean);
    usage_.store(usage, std::memory_order_relaxed);
    sqlite3_stmt* remove = statement(kRemove);
    for (int64_t victim : victims) {
      sqlite3_bind_int64(remove, 1, victim);
      if (runStatement(remove) != SQLITE_DONE) return;
    }
  }

  sdk::KeyedArchiver coder;
  coder.encodeObject(*response->response(), format::kResponseKey);
  coder.encodeObject(response->userInfo(), format::kUserInfoKey);
  std::string archive;
  archive.reserve(128);
  if (!coder.finishEncoding(&archive)) return;

  sqlite3_stmt* write;
  int32_t crc = 0;
  if (id >= 0) {
    write = statement(kStoreUpdate);
    bindBlob(write, 1, archive);
    bindBlob(write, 2, response->data());
    sqlite3_bind_int64(write, 3, newLength);
    sqlite3_bind_int64(write, 4, id);
  } else {
    crc = format::urlCrc(url);
    write = statement(kStoreNew);
    bindText(write, 1, url);
    sqlite3_bind_int(write, 2, crc);
    bindBlob(write, 3, archive);
    bindBlob(write, 4, response->data());
    sqlite3_bind_int64(write, 5, newLength);
  }
  rc = runStatement(write);
  sqlite3_clear_bindings(write);
  if (rc != SQLITE_DONE) return;
  usage_.store(usage_.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
  if (id >= 0) return;
  if (isResponseFromKesto(response->response().get()) && syncInitialized_ && !syncForceReset_) {
    // The proxy sent it, so the proxy knows it already. Not so when a reset is still to be
    // reported: the reset makes the proxy forget what it sent before, so such a row is
    // listed with the reset like any other (and before the delta is read from the tables,
    // the tables' difference lists it).
    sqlite3_stmt* add = statement(kAddSync);
    sqlite3_bind_int(add, 1, crc);
    runStatement(add);
  } else {
    syncAdded_.push_back(crc);
  }
}

std::shared_ptr<const sdk::CachedURLResponse> DiskStorage::cachedResponseForURL(const sdk::URL& url) {
  const std::string key = url.absoluteString();
  int64_t id = -1;
  std::string archive, data;
  {
    std::shared_lock<std::shared_mutex> lock(readers_);
    sqlite3_stmt* find = takeLookupStatement();
    if (!find) return nullptr;
    // The key outlives the step and the reset, so SQLite need not copy it.
    sqlite3_bind_text(find, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(find) == SQLITE_ROW) {
      id = sqlite3_column_int64(find, 0);
      archive = columnBlob(find, 1);
      data = columnBlob(find, 2);
    }
    sqlite3_reset(find);
    sqlite3_clear_bindings(find);
    returnLookupStatement(find);
  }
  if (id < 0) return nullptr;
  noteAccess(id);
  // The response is read from its archive only when the copy is used: a lookup whose copy
  // is passed over (a fresher one in memory, a request that will not take it) costs the
  // row alone. An archive that does not read leaves the copy without a response, which
  // its user takes for a miss.
  auto decode = [archive = std::move(archive)](std::shared_ptr<const sdk::URLResponse>* response,
                                               sdk::Value* userInfo) mutable {
    std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithOwnedData(std::move(archive));
    if (!coder) return;
    *response = coder->decodeObjectOfClass<sdk::URLResponse>(format::kResponseKey);
    if (*response) *userInfo = coder->decodeObjectForKey(format::kUserInfoKey);
  };
  return std::make_shared<sdk::CachedURLResponse>(std::move(data), std::move(decode), sdk::kURLCacheStorageAllowed);
}

void DiskStorage::noteAccess(int64_t id) {
  {
    std::lock_guard<std::mutex> lock(touchesMutex_);
    pendingTouches_.insert(id);
    if (touchQueued_) return;
    touchQueued_ = true;
  }
  auto task = [weak = weak_from_this()] {
    std::shared_ptr<DiskStorage> self = weak.lock();
    if (!self) return;  // its destructor did the updates
    std::lock_guard<std::mutex> lock(self->lock_);
    {
      std::lock_guard<std::mutex> touches(self->touchesMutex_);
      self->touchQueued_ = false;
    }
    Transaction transaction(self->db_);
    self->touchPending();
  };
  if (queue_)
    queue_->after(kTouchDelay, std::move(task));
  else
    task();
}

void DiskStorage::touchPending() {
  std::unordered_set<int64_t> ids;
  {
    std::lock_guard<std::mutex> lock(touchesMutex_);
    ids.swap(pendingTouches_);
  }
  if (ids.empty()) return;
  sqlite3_stmt* touch = statement(kTouch);
  for (int64_t id : ids) {
    sqlite3_bind_int64(touch, 1, id);
    if (runStatement(touch) != SQLITE_DONE) return;
  }
}

sqlite3_stmt* DiskStorage::takeLookupStatement() {
  {
    std::lock_guard<std::mutex> lock(lookupsMutex_);
    if (!freeLookups_.empty()) {
      sqlite3_stmt* statement = freeLookups_.back();
      freeLookups_.pop_back();
      return statement;
    }
  }
  // A connection used by one thread at a time needs no mutex of its own; it never writes.
  sqlite3* reader = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    sdk::Log::write("URL cache: cannot open a reading connection to %s: %s", path_.c_str(),
                    reader ? sqlite3_errmsg(reader) : "no memory");
    sqlite3_close_v2(reader);
    return nullptr;
  }
  // The log's rare recovery holds readers back for a moment.
  sqlite3_busy_timeout(reader, 1000);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_exec(reader, format::kQueryOnly, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(reader, format::kFind, -1, &statement, nullptr) != SQLITE_OK) {
    sdk::Log::write("URL cache: cannot read %s: %s", path_.c_str(), sqlite3_errmsg(reader));
    sqlite3_close_v2(reader);
    return nullptr;
  }
  return statement;
}

void DiskStorage::closeReaders() {
  std::lock_guard<std::mutex> lock(lookupsMutex_);
  for (sqlite3_stmt* statement : freeLookups_) {
    sqlite3* reader = sqlite3_db_handle(statement);
    sqlite3_finalize(statement);
    sqlite3_close_v2(reader);
  }
  freeLookups_.clear();
}

void DiskStorage::returnLookupStatement(sqlite3_stmt* statement) {
  std::lock_guard<std::mutex> lock(lookupsMutex_);
  freeLookups_.push_back(statement);
}

void DiskStorage::removeCachedResponseForURL(const sdk::URL& url) {
  enqueue([self = shared_from_this(), key = url.absoluteString()] { self->remove(key); });
}

void DiskStorage::remove(const std::string& url) {
  std::lock_guard<std::mutex> lock(lock_);
  Transaction transaction(db_);
  sqlite3_stmt* find = statement(kFindIdSizeCrc);
  bindText(find, 1, url);
  int rc = sqlite3_step(find);
  int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(find, 0) : -1;
  uint32_t length = rc == SQLITE_ROW ? static_cast<uint32_t>(sqlite3_column_int64(find, 1)) : 0;
  int32_t crc = rc == SQLITE_ROW ? sqlite3_column_int(find, 2) : 0;
  sqlite3_reset(find);
  sqlite3_clear_bindings(find);
  if (id < 0) return;
  syncRemoved_.push_back(crc);
  sqlite3_stmt* remove = statement(kRemove);
  sqlite3_bind_int64(remove, 1, id);
  if (runStatement(remove) == SQLITE_DONE) usage_.fetch_sub(length, std::memory_order_relaxed);
}

void DiskStorage::removeAllCachedResponses() {
  enqueue([self = shared_from_this()] { self->removeAll(); });
}

void DiskStorage::removeAll() {
  std::lock_guard<std::mutex> lock(lock_);
  // Leaving the log needs the database to itself: no lookup runs and no reading
  // connection stays open (the next lookups open theirs again).
  std::unique_lock<std::shared_mutex> noReaders(readers_);
  closeReaders();
  // The vacuum gives the space back; it runs outside the write-ahead log.
  if (sqlite3_exec(db_, format::kJournalModeDelete, nullptr, nullptr, nullptr) != SQLITE_OK) return;
  if (runStatement(statement(kRemoveAll)) != SQLITE_DONE) return;
  if (runStatement(statement(kVacuum)) != SQLITE_DONE) return;
  if (sqlite3_exec(db_, format::kJournalModeWAL, nullptr, nullptr, nullptr) != SQLITE_OK) return;
  usage_.store(0, std::memory_order_relaxed);
  // The proxy forgets everything at the next report; "sync" is emptied then.
  syncForceReset_ = true;
  syncAdded_.clear();
  syncRemoved_.clear();
}

void DiskStorage::initializeSync() {
  std::lock_guard<std::mutex> lock(lock_);
  initializeSyncLocked();
}

void DiskStorage::initializeSyncLocked() {
  if (syncInitialized_) return;
  std::vector<int32_t> server, cached;
  if (!readCrcs(db_, format::kAllSyncCrcs, &server) || !readCrcs(db_, format::kAllCacheCrcs, &cached)) return;
  syncServerCount_ = server.size();
  // The tables hold every write done so far, so their difference is the whole delta and
  // replaces what the writes noted before this point. Those notes count each add and each
  // removal of a crc for the one-for-one cancelling of syncCache; merged with the
  // difference they would count some changes twice, and any merge that collapses the
  // counts can cancel a removal against an add that an earlier removal undid.
  syncAdded_.clear();
  syncRemoved_.clear();
  if (server.empty() || syncForceReset_) {
    // The proxy forgets everything at the next report and learns every cached crc.
    syncAdded_ = std::move(cached);
    syncForceReset_ = true;
  } else {
    std::sort(server.begin(), server.end());
    std::sort(cached.begin(), cached.end());
    std::set_difference(server.begin(), server.end(), cached.begin(), cached.end(), std::back_inserter(syncRemoved_));
    std::set_difference(cached.begin(), cached.end(), server.begin(), server.end(), std::back_inserter(syncAdded_));
  }
  syncInitialized_ = true;
}

CacheSyncState DiskStorage::syncCache() {
  std::lock_guard<std::mutex> lock(lock_);
  initializeSyncLocked();
  CacheSyncState state;
  if (!syncRemoved_.empty()) {
    // A crc both added and removed since the last report is neither, one for one.
    std::sort(syncAdded_.begin(), syncAdded_.end());
    std::vector<int32_t> removed;
    for (int32_t crc : syncRemoved_) {
      auto added = std::lower_bound(syncAdded_.begin(), syncAdded_.end(), crc);
      if (added != syncAdded_.end() && *added == crc)
        syncAdded_.erase(added);
      else
        removed.push_back(crc);
    }
    syncRemoved_ = std::move(removed);
  }
  state.added = std::move(syncAdded_);
  syncAdded_.clear();

  // A reset is cheaper when the proxy would keep fewer crcs than the lists name.
  const uint32_t server = static_cast<uint32_t>(syncServerCount_);
  const uint32_t added = static_cast<uint32_t>(state.added.size());
  const uint32_t removed = static_cast<uint32_t>(syncRemoved_.size());
  if (syncForceReset_ || server + added - removed < added + removed) {
    syncForceReset_ = false;
    state.reset = true;
    syncRemoved_.clear();
    runStatement(statement(kClearSync));
  } else {
    state.removed = std::move(syncRemoved_);
    syncRemoved_.clear();
  }

  sqlite3_stmt* add = statement(kAddSync);
  for (int32_t crc : state.added) {
    sqlite3_bind_int(add, 1, crc);
    if (runStatement(add) != SQLITE_DONE) break;
  }
  sqlite3_stmt* drop = statement(kRemoveSync);
  for (int32_t crc : state.removed) {
    sqlite3_bind_int(drop, 1, crc);
    if (runStatement(drop) != SQLITE_DONE) break;
  }
  return state;
}

}  // namespace zarvo
