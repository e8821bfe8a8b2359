#include "stores/store_util/store_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/sql/meta_table.h"
#include "sdk/sql/statement.h"

namespace zarvo {
namespace {

const int kPageSize = 32768;
const int kCacheSize = 32;
// Far beyond what the stores hold; a larger file is damaged.
const uint64_t kMaxStoreFileBytes = uint64_t(1) << 30;
// The files SQLite keeps beside a database while it writes it.
const char* const kCompanionSuffixes[] = {"-journal", "-wal"};

// What a look at a store file found before anything wrote to it.
enum class Verdict {
  kUsable,    // the store's own file, or an empty database
  kSetAside,  // damaged, or another program's database: never adopted
  kUnknown,   // it could not be told yet (a journal awaits roll-back, the file is busy)
};

bool IsDamage(int error) {
  const int primary = error & 0xFF;
  return primary == sql::kErrorCorrupt || primary == sql::kErrorNotADatabase;
}

// What a failed open's error code says of the file.
std::string DamageText(int error) {
  return (error & 0xFF) == sql::kErrorCorrupt ? "is a damaged database" : "is no SQLite database";
}

// Looks at the tables and the structure of an open database.
Verdict Inspect(sql::Connection* db, const StoreSchema& schema, std::string* why) {
  sql::Statement tables(db->GetUniqueStatement("SELECT name FROM sqlite_master WHERE type='table'"));
  bool own = false, others = false;
  while (tables.Step()) {
    const std::string name = tables.ColumnString(0);
    if (name == schema.table_name) {
      own = true;
    } else if (name != "meta" && name.rfind("sqlite_", 0) != 0) {
      others = true;
    }
  }
  if (!tables.Succeeded()) {
    *why = std::string("cannot be read as a database (") + db->GetErrorMessage() + ")";
    return IsDamage(db->GetErrorCode()) ? Verdict::kSetAside : Verdict::kUnknown;
  }
  sql::Statement check(db->GetUniqueStatement("PRAGMA quick_check(1)"));
  if (!check.Step()) {
    *why = std::string("cannot be checked (") + db->GetErrorMessage() + ")";
    return IsDamage(db->GetErrorCode()) ? Verdict::kSetAside : Verdict::kUnknown;
  }
  if (check.ColumnString(0) != "ok") {
    *why = "is a damaged database (" + check.ColumnString(0) + ")";
    return Verdict::kSetAside;
  }
  if (others && !own) {
    *why = std::string("is another program's database (it has no table \"") + schema.table_name + "\")";
    return Verdict::kSetAside;
  }
  return Verdict::kUsable;
}

// Makes the empty file before SQLite does, for the owner alone; SQLite gives its journals
// the permissions of the database.
void CreateOwnerOnly(const sdk::OwnFolder& folder, const std::string& name) {
  int fd = folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) close(fd);
}

// Moves the file, and the journal that belongs to it, out of the way, all through the
// folder that holds them; false when the file could not be moved (nothing may then be
// made in its place).
bool SetAside(const base::FilePath& path, const std::string& why) {
  std::string name;
  std::unique_ptr<sdk::OwnFolder> folder = sdk::OwnFolder::openHolding(path.value(), &name);
  if (!folder) return sdk::FileData::keepAside(path.value(), why);  // says why it could not
  if (!folder->keepAside(name, why)) return false;
  for (const char* suffix : kCompanionSuffixes) {
    if (folder->kindOf(name + suffix, nullptr))
      folder->keepAside(name + suffix, "belongs to the database " + path.value() + " that was kept aside");
  }
  CreateOwnerOnly(*folder, name);
  return true;
}

// Before anything is written: a file that is not the store's own (damaged, or another
// program's database) is kept aside and a new one made in its place. False when such a
// file could not be moved. *inspect_after_open is set when the file could not be judged
// read-only (a journal a crash left must be rolled back first).
bool PrepareFile(const base::FilePath& path, const StoreSchema& schema, bool* inspect_after_open) {
  *inspect_after_open = false;
  std::string name, why;
  std::unique_ptr<sdk::OwnFolder> folder = sdk::OwnFolder::openHolding(path.value(), &name);
  if (!folder) {
    LOG(ERROR) << "SYNC: the folder of " << path.value() << " cannot be used (" << strerror(errno) << ")";
    return false;
  }
  switch (folder->check(name, kMaxStoreFileBytes, &why)) {
    case sdk::FileData::Status::kMissing: CreateOwnerOnly(*folder, name); return true;
    case sdk::FileData::Status::kFailed: return SetAside(path, why);
    case sdk::FileData::Status::kRead: break;
  }
  sql::Connection probe;
  Verdict verdict;
  if (probe.OpenReadOnly(path)) {
    verdict = Inspect(&probe, schema, &why);
  } else {
    verdict = IsDamage(probe.open_error()) ? Verdict::kSetAside : Verdict::kUnknown;
    why = DamageText(probe.open_error());
  }
  probe.Close();
  if (verdict == Verdict::kSetAside) return SetAside(path, why);
  *inspect_after_open = verdict == Verdict::kUnknown;
  return true;
}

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
  db->set_page_size(kPageSize);
  db->set_cache_size(kCacheSize);
  db->set_exclusive_locking();
  bool inspect_after_open = false;
  if (!PrepareFile(path, schema, &inspect_after_open)) return false;
  if (!db->Open(path)) {
    // A file SQLite itself finds damaged once its journal is rolled back.
    if (!inspect_after_open || !IsDamage(db->open_error()) || !SetAside(path, DamageText(db->open_error())))
      return false;
    if (!db->Open(path)) return false;
  } else if (inspect_after_open) {
    // Its journal is rolled back now; nothing of the store's has been written yet.
    std::string why;
    if (Inspect(db, schema, &why) == Verdict::kSetAside) {
      db->Close();
      if (!SetAside(path, why) || !db->Open(path)) return false;
    }
  }
  if (!db->BeginTransaction()) {
    db->Close();
    return false;
  }
  sql::MetaTable meta;
  meta.Init(db, schema.version, schema.compatible_version);
  if (!db->DoesTableExist(schema.table_name) && !db->Execute(schema.create_table_sql)) return FailOpen(db);
  if (schema.create_index_sql && !db->Execute(schema.create_index_sql)) return FailOpen(db);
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
  loaded.Run(ok);
}

void StoreDatabaseHost::Save(const tracked_objects::Location& from_here, const DatabaseTask& write,
                             const ResultCallback& reply) {
  if (!loaded_) return;
  base::PostTaskAndReplyWithResult(db_task_runner_.get(), from_here, base::Bind(write, database_),
                                   base::Bind(&StoreDatabaseHost::OnSaved, weak_factory_.GetWeakPtr(), reply));
}

void StoreDatabaseHost::OnSaved(const ResultCallback& reply, bool ok) { reply.Run(ok); }

void StoreDatabaseHost::SaveOnExit(const tracked_objects::Location& from_here, const DatabaseTask& write) {
  if (!loaded_) return;
  db_task_runner_->PostTask(from_here, base::Bind(base::IgnoreResult(&RunExitSave), write, database_));
}

void StoreDatabaseHost::Cancel() {
  if (database_) database_->cancelled.Set();
}

bool StoreDatabaseHost::IsCancelled() const { return !database_ || database_->cancelled.IsSet(); }

void StoreDatabaseHost::Release() {
  loaded_ = false;
  // Tasks already posted hold references of their own; this one is dropped after them.
  ReleaseOnRunner(db_task_runner_.get(), FROM_HERE, &database_);
}

}  // namespace zarvo
