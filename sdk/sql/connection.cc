#include "sdk/sql/connection.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "sdk/base/logging.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/sql/statement.h"

namespace sql {

StatementRef::StatementRef(Connection* connection, sqlite3_stmt* stmt) : connection_(connection), stmt_(stmt) {
  if (connection_) connection_->StatementRefCreated(this);
}

StatementRef::~StatementRef() {
  if (connection_) connection_->StatementRefDeleted(this);
  Close();
}

void StatementRef::Close() {
  if (stmt_) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  connection_ = nullptr;
}

Connection::Connection() = default;

Connection::~Connection() { Close(); }

bool Connection::Open(const base::FilePath& path) { return OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool Connection::OpenReadOnly(const base::FilePath& path) { return OpenFile(path, SQLITE_OPEN_READONLY); }

bool Connection::OpenFile(const base::FilePath& path, int flags) {
  // SQLite opens its files by path: it gets one whose folder was just opened without
  // following a link, and refuses a link at the file's own name.
  std::string name;
  std::unique_ptr<sdk::OwnFolder> folder = sdk::OwnFolder::openHolding(path.value(), &name);
  if (!folder) {
    open_error_ = SQLITE_CANTOPEN;
    LOG(ERROR) << "cannot open database " << path.value() << ": its folder cannot be used (" << strerror(errno) << ")";
    return false;
  }
  return OpenInternal(folder->pathOf(name), flags | SQLITE_OPEN_NOFOLLOW);
}

bool Connection::OpenInMemory() { return OpenInternal(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool Connection::OpenInternal(const std::string& path, int flags) {
  if (db_) {
    LOG(ERROR) << "sql::Connection is already open";
    return false;
  }
  open_error_ = 0;
  const int err = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (err != SQLITE_OK) {
    open_error_ = db_ ? sqlite3_extended_errcode(db_) : err;
    LOG(ERROR) << "cannot open database " << path << ": " << (db_ ? sqlite3_errmsg(db_) : "");
    Close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  const bool read_only = (flags & SQLITE_OPEN_READONLY) != 0;
  // Exclusive locking comes first: set before anything reads the file, it also keeps the
  // index of a write-ahead log in the process's memory (no shared-memory file, no lock
  // calls for each transaction).
  if (!read_only && exclusive_locking_ && !Execute("PRAGMA locking_mode=EXCLUSIVE")) {
    open_error_ = GetErrorCode();
    Close();
    return false;
  }
  char pragma[64];
  if (!read_only && page_size_) {
    std::snprintf(pragma, sizeof(pragma), "PRAGMA page_size=%d", page_size_);
    if (!Execute(pragma)) {
      open_error_ = GetErrorCode();
      Close();
      return false;
    }
  }
  if (!read_only && cache_size_) {
    std::snprintf(pragma, sizeof(pragma), "PRAGMA cache_size=%d", cache_size_);
    if (!Execute(pragma)) {
      open_error_ = GetErrorCode();
      Close();
      return false;
    }
  }
  // A file that is not a database (or is locked by another process) fails here rather
  // than on the first statement.
  Statement probe(GetUniqueStatement("SELECT count(*) FROM sqlite_master"));
  if (!probe.Step()) {
    open_error_ = GetErrorCode();
    LOG(ERROR) << "cannot read database " << path << ": " << GetErrorMessage();
    Close();
    return false;
  }
  return true;
}

void Connection::Close() {
  statement_cache_.clear();
  // Statements still held by callers become invalid.
  std::vector<StatementRef*> open(open_statements_.begin(), open_statements_.end());
  for (StatementRef* ref : open) ref->Close();
  open_statements_.clear();
  transaction_nesting_ = 0;
  needs_rollback_ = false;
  if (db_) {
    // An open transaction is rolled back by SQLite as the connection closes.
    const int err = sqlite3_close(db_);
    if (err != SQLITE_OK) LOG(ERROR) << "sqlite3_close failed: " << err;
    db_ = nullptr;
  }
}

bool Connection::BeginTransaction() {
  if (needs_rollback_) {
    // An inner transaction rolled back: nothing more may join the outer one.
    DCHECK(transaction_nesting_ > 0);
    return false;
  }
  if (transaction_nesting_ == 0) {
    if (!Execute("BEGIN TRANSACTION")) return false;
  }
  ++transaction_nesting_;
  return true;
}

void Connection::RollbackTransaction() {
  if (!transaction_nesting_) {
    DLOG(WARNING) << "rolling back a nonexistent transaction";
    return;
  }
  --transaction_nesting_;
  if (transaction_nesting_ > 0) {
    needs_rollback_ = true;
    return;
  }
  needs_rollback_ = false;
  Execute("ROLLBACK");
}

bool Connection::CommitTransaction() {
  if (!transaction_nesting_) {
    DLOG(WARNING) << "committing a nonexistent transaction";
    return false;
  }
  --transaction_nesting_;
  if (transaction_nesting_ > 0) return !needs_rollback_;
  if (needs_rollback_) {
    needs_rollback_ = false;
    Execute("ROLLBACK");
    return false;
  }
  return Execute("COMMIT");
}

bool Connection::Execute(const char* sql) {
  if (!db_) return false;
  const int err = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (err != SQLITE_OK) {
    DLOG(WARNING) << "SQL failed (" << err << ": " << sqlite3_errmsg(db_) << "): " << sql;
    return false;
  }
  return true;
}

scoped_refptr<StatementRef> Connection::GetCachedStatement(const StatementID& id, const char* sql) {
  auto it = statement_cache_.find(id);
  if (it != statement_cache_.end() && it->second->is_valid()) {
    // Reset so that a statement left mid-way, or with bindings from its last use, starts
    // clean.
    sqlite3_reset(it->second->stmt());
    sqlite3_clear_bindings(it->second->stmt());
    return it->second;
  }
  scoped_refptr<StatementRef> ref = GetUniqueStatement(sql);
  if (ref->is_valid()) statement_cache_[id] = ref;
  return ref;
}

scoped_refptr<StatementRef> Connection::GetUniqueStatement(const char* sql) {
  if (!db_) return new StatementRef(nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const int err = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (err != SQLITE_OK) {
    DLOG(WARNING) << "SQL compile failed (" << err << ": " << sqlite3_errmsg(db_) << "): " << sql;
    return new StatementRef(nullptr, nullptr);
  }
  return new StatementRef(this, stmt);
}

bool Connection::DoesSchemaItemExist(const char* name, const char* type) const {
  Connection* self = const_cast<Connection*>(this);
  Statement s(self->GetUniqueStatement("SELECT name FROM sqlite_master WHERE type=? AND name=? COLLATE NOCASE"));
  s.BindCString(0, type);
  s.BindCString(1, name);
  return s.Step();
}

bool Connection::DoesTableExist(const char* table_name) const { return DoesSchemaItemExist(table_name, "table"); }

int64_t Connection::GetLastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Connection::GetErrorCode() const { return db_ ? sqlite3_extended_errcode(db_) : 0; }

const char* Connection::GetErrorMessage() const {
  return db_ ? sqlite3_errmsg(db_) : "sql::Connection has no database open";
}

}  // namespace sql
