/*
 * Opens a store's SQLite file, rewrites its table, and runs that work on a database task runner on
 * behalf of a host object. Load posts the open task, and OnLoaded enables saving once it succeeds;
 * until then Save and SaveOnExit do nothing. The host and its tasks share one StoreDatabase by
 * reference, so a posted task can outlive the host, while replies go through weak pointers and are
 * dropped with it.
 */
#include "common/store_util/store_database.h"

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/sql/meta_table.h"
#include "sdk/sql/statement.h"

namespace zarvo {
namespace {

const int kPageSize = 32768;
// Counted in pages: 32 pages of 32768 bytes make a cache of 1 MiB.
const int kCacheSize = 32;

// Rolls back the opening transaction and closes the connection; answers false.
bool FailOpen(sql::Connection* db) {
  db->RollbackTransaction();
  db->Close();
  return false;
}

bool RunExitSave(const StoreDatabaseHost::DatabaseTask& write, StoreDatabase* db) {
  db->on_exit = true;
  return write.Run(db);
}

}  // namespace

bool OpenStoreDatabase(sql::Connection* db, const base::FilePath& path, const StoreSchema& schema) {
  // The settings come before Open, which applies them; SQLite fixes the page size when a file is
  // first written.
  db->set_page_size(kPageSize);
  db->set_cache_size(kCacheSize);
  db->set_exclusive_locking();
  if (!db->Open(path)) return false;
  if (!db->BeginTransaction()) {
    db->Close();
    return false;
  }
  // Everything from here to the commit is one transaction, so a failed step leaves no half-built
  // schema behind.
  sql::MetaTable meta;
  meta.Init(db, schema.version, schema.compatible_version);
  if (!db->DoesTableExist(schema.table_name) && !db->Execute(schema.create_table_sql)) return FailOpen(db);
  if (schema.create_index_sql && !db->Execute(schema.create_index_sql)) return FailOpen(db);
  // Compares the oldest version able to use the file with this code's own: a file marked 5 is
  // refused at schema version 4, and accepted at 5.
  if (meta.GetCompatibleVersionNumber() > schema.version) {
    LOG(WARNING) << schema.too_new_warning;
    return FailOpen(db);
  }
  if (schema.migrate && !schema.migrate(db, &meta)) return FailOpen(db);
  if (!db->CommitTransaction()) {
    // A failed commit may leave the transaction open in SQLite.
    db->Execute("ROLLBACK");
    db->Close();
    return false;
  }
  return true;
}

// Replaces the table's rows in one transaction, so a reader of the file finds either the old rows
// or the new ones. With a row_count of zero the delete alone is committed.
bool RewriteStoreTable(StoreDatabase* db, const char* delete_sql, const char* insert_sql, size_t row_count,
                       const std::function<bool(sql::Statement*, size_t)>& bind_row) {
  if (!db->MayWrite()) return false;
  sql::Connection& connection = db->connection;
  if (!connection.BeginTransaction()) return false;
  if (!connection.Execute(delete_sql)) {
    connection.RollbackTransaction();
    return false;
  }
  // One statement for the whole save, its parameters cleared for every row: an
  // unbound parameter is NULL.
  sql::Statement insert(connection.GetUniqueStatement(insert_sql));
  for (size_t i = 0; i < row_count && db->MayWrite(); ++i) {
    insert.Reset(true);
    if (!bind_row(&insert, i) || !insert.Run()) {
      LOG(ERROR) << "SYNC: a store save failed and was rolled back: " << connection.GetErrorMessage();
      connection.RollbackTransaction();
      return false;
    }
  }
  // The loop also ends early when writing is no longer allowed; without this second check a partly
  // filled table would be committed.
  if (!db->MayWrite()) {
    connection.RollbackTransaction();
    return false;
  }
  if (!connection.CommitTransaction()) {
    LOG(ERROR) << "SYNC: a store save could not commit: " << connection.GetErrorMessage();
    connection.Execute("ROLLBACK");
    return false;
  }
  return true;
}

StoreDatabaseHost::StoreDatabaseHost(const base::FilePath& path,
                                     const scoped_refptr<base::SequencedTaskRunner>& db_task_runner)
    : path_(path), db_task_runner_(db_task_runner) {}

StoreDatabaseHost::~StoreDatabaseHost() { Release(); }

void StoreDatabaseHost::Load(const tracked_objects::Location& from_here, const DatabaseTask& open,
                             const ResultCallback& loaded) {
  database_ = new StoreDatabase(path_);
  base::PostTaskAndReplyWithResult(db_task_runner_.get(), from_here, base::Bind(open, database_),
                                   base::Bind(&StoreDatabaseHost::OnLoaded, weak_factory_.GetWeakPtr(), loaded));
}

void StoreDatabaseHost::OnLoaded(const ResultCallback& loaded, bool ok) {
  if (ok) {
    loaded_ = true;
  } else {
    Release();
  }
  // The state is settled first, so a callback that calls Save after a successful load gets its
  // task posted.
  loaded.Run(ok);
}

void StoreDatabaseHost::Save(const tracked_objects::Location& from_here, const DatabaseTask& write,
                             const ResultCallback& reply) {
  // A save dropped here never runs its reply.
  if (!loaded_) return;
  base::PostTaskAndReplyWithResult(db_task_runner_.get(), from_here, base::Bind(write, database_),
                                   base::Bind(&StoreDatabaseHost::OnSaved, weak_factory_.GetWeakPtr(), reply));
}

void StoreDatabaseHost::OnSaved(const ResultCallback& reply, bool ok) { reply.Run(ok); }

void StoreDatabaseHost::SaveOnExit(const tracked_objects::Location& from_here, const DatabaseTask& write) {
  if (!loaded_) return;
  // The exit flag is set by the task itself, on the database runner, so saves queued earlier run
  // before it is set. No reply is posted.
  db_task_runner_->PostTask(from_here, base::Bind(base::IgnoreResult(&RunExitSave), write, database_));
}

void StoreDatabaseHost::Cancel() {
  // Only raises a flag: queued tasks still run, and must look at it themselves.
  if (database_) database_->cancelled.Set();
}

bool StoreDatabaseHost::IsCancelled() const { return !database_ || database_->cancelled.IsSet(); }

void StoreDatabaseHost::Release() {
  loaded_ = false;
  // Tasks already posted hold references of their own; this one is dropped after them.
  ReleaseOnRunner(db_task_runner_.get(), FROM_HERE, &database_);
}

}  // namespace zarvo
