// What the favorites and bookmark storages share: their SQLite file on the database
// thread (StoreDatabase), the opening of a store file (OpenStoreDatabase), the whole-table
// rewrite of a save (RewriteStoreTable), and the UI-thread side that owns a database and
// posts its work (StoreDatabaseHost).
//
// Threads: a StoreDatabase is made on the UI thread and afterwards used on the database
// thread only, except its cancellation flag, which any thread may set and read; its last
// reference is dropped on the database thread, where the connection closes. The host
// lives on the UI thread; its replies are bound to weak pointers to it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "sdk/base/callback.h"
#include "sdk/base/file_path.h"
#include "sdk/base/location.h"
#include "sdk/base/lock.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/task_runner.h"
#include "sdk/base/weak_ptr.h"
#include "sdk/sql/connection.h"

namespace sql {
class MetaTable;
class Statement;
}  // namespace sql

namespace zarvo {

class StoreDatabase : public base::RefCountedThreadSafe<StoreDatabase> {
 public:
  explicit StoreDatabase(const base::FilePath& path) : path(path) {}

  // Saves go on while this holds: not cancelled, or the exit save.
  bool MayWrite() const { return on_exit || !cancelled.IsSet(); }

  const base::FilePath path;
  sql::Connection connection;
  base::CancellationFlag cancelled;
  // Set on the database thread by the exit save, which cancellation no longer stops.
  bool on_exit = false;

 private:
  friend class base::RefCountedThreadSafe<StoreDatabase>;
  ~StoreDatabase() = default;
};

// The tree a load task builds, handed whole to the load reply. A result released with a
// tree still in it deletes the tree.
template <class Root>
class StoreLoadResult : public base::RefCountedThreadSafe<StoreLoadResult<Root>> {
 public:
  std::unique_ptr<Root> root;

 private:
  friend class base::RefCountedThreadSafe<StoreLoadResult<Root>>;
  ~StoreLoadResult() = default;
};

// The layout of one store file and how its versions are handled.
struct StoreSchema {
  const char* table_name;
  const char* create_table_sql;  // run when the table is missing
  const char* create_index_sql;  // run on every open ("IF NOT EXISTS"); may be null
  int version;                   // the meta version of a new file
  int compatible_version;        // its last compatible version
  // A file whose last compatible version is above `version` is refused with this warning
  // and left untouched.
  const char* too_new_warning;
  // Brings an older file up to `version`, inside the opening transaction; null when there
  // is nothing to migrate. False fails the open.
  bool (*migrate)(sql::Connection* db, sql::MetaTable* meta);
};

// On the database thread: opens the file with the stores' settings (32768-byte pages, a
// 32-page cache, exclusive locking), then in one transaction makes the meta table, makes
// the table when missing, runs the index statement, refuses a file that is too new and
// migrates an older one. The connection must not be open yet. True when it is ready; on
// failure the transaction is rolled back and the connection closed.
//
// Before anything is written the file is looked at read-only: one that is not a regular
// file, is larger than 1 GiB, is no SQLite database, fails SQLite's quick check, or holds
// another program's tables (some, but not the store's own) is kept aside (logged, with its
// journal) and a new file made in its place, so the store starts empty rather than adopt
// it. A new file is made for the owner alone. False when such a file cannot be moved.
bool OpenStoreDatabase(sql::Connection* db, const base::FilePath& path, const StoreSchema& schema);

// On the database thread: in one transaction, runs `delete_sql`, then `insert_sql` once per
// row with the parameters `bind_row` sets for that row. Stops before the next row once
// the database may no longer write (cancelled, outside the exit save). True only when the
// transaction committed; on any failure or cancellation it is rolled back and the table
// keeps what it held.
bool RewriteStoreTable(StoreDatabase* db, const char* delete_sql, const char* insert_sql, size_t row_count,
                       const std::function<bool(sql::Statement*, size_t)>& bind_row);

// Drops the reference in *object on `runner`, after the tasks already posted there, so
// that the connection it holds is closed on the thread that used it; here when the runner
// no longer runs tasks (its thread has ended, so nothing else can use the object).
template <class T>
void ReleaseOnRunner(base::SequencedTaskRunner* runner, const tracked_objects::Location& from_here,
                     scoped_refptr<T>* object) {
  T* raw = object->release();
  if (raw && !runner->ReleaseSoon(from_here, raw)) raw->Release();
}

// The UI-thread owner of one store file: makes its database, posts the load, saves and the
// exit save to the database thread, and releases the database there.
class StoreDatabaseHost {
 public:
  // Runs on the database thread with the database.
  typedef base::Callback<bool(StoreDatabase*)> DatabaseTask;
  typedef base::Callback<void(bool)> ResultCallback;

  StoreDatabaseHost(const base::FilePath& path, const scoped_refptr<base::SequencedTaskRunner>& db_task_runner);
  // Releases the database.
  ~StoreDatabaseHost();
  StoreDatabaseHost(const StoreDatabaseHost&) = delete;
  StoreDatabaseHost& operator=(const StoreDatabaseHost&) = delete;

  bool has_database() const { return database_ != nullptr; }

  // Makes the database and posts `open`; `loaded` runs on this thread with its result
  // (after the database was released when it failed), unless the host is gone first.
  void Load(const tracked_objects::Location& from_here, const DatabaseTask& open, const ResultCallback& loaded);
  // Posts `write` unless no load succeeded; `reply` runs here with its result unless the
  // host is gone first.
  void Save(const tracked_objects::Location& from_here, const DatabaseTask& write, const ResultCallback& reply);
  // Posts `write` as the exit save (unless no load succeeded), without a reply.
  void SaveOnExit(const tracked_objects::Location& from_here, const DatabaseTask& write);
  void Cancel();
  // True without a database.
  bool IsCancelled() const;
  // Clears `loaded` and drops the database, whose connection closes on the database
  // thread (here, when that thread no longer runs tasks).
  void Release();

 private:
  void OnLoaded(const ResultCallback& loaded, bool ok);
  void OnSaved(const ResultCallback& reply, bool ok);

  const base::FilePath path_;
  scoped_refptr<base::SequencedTaskRunner> db_task_runner_;
  bool loaded_ = false;
  scoped_refptr<StoreDatabase> database_;
  base::WeakPtrFactory<StoreDatabaseHost> weak_factory_{this};
};

}  // namespace zarvo
