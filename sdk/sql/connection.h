// sql::Connection: one SQLite database file, with the settings the stores open it with
// (page size, cache size, exclusive locking), a cache of prepared statements, nested
// transactions and plain execution.
//
// A connection and its statements belong to one thread at a time (the stores keep theirs
// on a database thread). Closing the connection invalidates every statement made from it:
// their calls then fail instead of touching freed SQLite objects.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "sdk/base/file_path.h"
#include "sdk/base/ref_counted.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

class Statement;

// Primary result codes (the low byte of an extended code) that the stores read.
enum : int {
  kErrorCorrupt = 11,            // SQLITE_CORRUPT: the file's structure is damaged
  kErrorNotADatabase = 26,       // SQLITE_NOTADB: the file is no SQLite database
  kErrorReadOnlyRollback = 776,  // SQLITE_READONLY_ROLLBACK: a hot journal awaits roll-back
};

// Identifies a cached statement: SQL_FROM_HERE (file and line) or a name of the
// caller's choosing, such as the SQL text itself.
class StatementID {
 public:
  StatementID(const char* file, int line) : number_(line), str_(file) {}
  explicit StatementID(const char* unique_name) : number_(-1), str_(unique_name) {}
  bool operator<(const StatementID& other) const {
    return number_ != other.number_ ? number_ < other.number_ : str_ < other.str_;
  }

 private:
  int number_;
  std::string str_;
};

#define SQL_FROM_HERE sql::StatementID(__FILE__, __LINE__)

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Settings applied when the file is opened: they must be set before Open.
  void set_page_size(int page_size) { page_size_ = page_size; }
  void set_cache_size(int cache_size) { cache_size_ = cache_size; }
  void set_exclusive_locking() { exclusive_locking_ = true; }

  // Opens (creating when missing) the file; false when it cannot be opened or the
  // settings cannot be applied, leaving the connection closed. The folder must be one
  // that OwnFolder::openHolding opens (sdk/foundation/own_folder.h), and the file no link.
  bool Open(const base::FilePath& path);
  // Opens an existing file for reading only: nothing is written to it, not even the
  // roll-back of a journal a crash left (the open then fails with
  // kErrorReadOnlyRollback). The settings above are not applied.
  bool OpenReadOnly(const base::FilePath& path);
  bool OpenInMemory();
  // SQLite's extended result code of the last failed Open, or 0.
  int open_error() const { return open_error_; }
  bool is_open() const { return db_ != nullptr; }
  // Rolls back an open transaction, drops every statement and closes the file.
  void Close();

  // Nested transactions: only the outermost begins and commits; a rollback at any depth
  // makes the outermost commit roll back (and answer false).
  bool BeginTransaction();
  void RollbackTransaction();
  bool CommitTransaction();
  int transaction_nesting() const { return transaction_nesting_; }

  // Runs SQL that returns no rows (several statements may be given). False on error.
  bool Execute(const char* sql);

  // A statement prepared once and kept, reset for each use (bindings cleared). It must
  // not be in use twice at once. An invalid statement when the SQL does not compile or
  // the connection is closed.
  scoped_refptr<class StatementRef> GetCachedStatement(const StatementID& id, const char* sql);
  // A statement of its own, finalized when the Statement goes.
  scoped_refptr<class StatementRef> GetUniqueStatement(const char* sql);

  bool DoesTableExist(const char* table_name) const;
  int64_t GetLastInsertRowId() const;
  const char* GetErrorMessage() const;
  // SQLite's extended result code of the connection's last failure (0 without one or
  // without a database).
  int GetErrorCode() const;

 private:
  friend class StatementRef;
  bool DoesSchemaItemExist(const char* name, const char* type) const;
  void StatementRefCreated(StatementRef* ref) { open_statements_.insert(ref); }
  void StatementRefDeleted(StatementRef* ref) { open_statements_.erase(ref); }
  bool OpenFile(const base::FilePath& path, int flags);
  bool OpenInternal(const std::string& path, int flags);

  sqlite3* db_ = nullptr;
  int page_size_ = 0;
  int cache_size_ = 0;
  bool exclusive_locking_ = false;
  int open_error_ = 0;
  int transaction_nesting_ = 0;
  bool needs_rollback_ = false;
  std::map<StatementID, scoped_refptr<StatementRef>> statement_cache_;
  std::set<StatementRef*> open_statements_;
};

// A prepared statement shared between the cache and Statement objects. Closing the
// connection finalizes it and leaves it invalid.
class StatementRef : public base::RefCounted<StatementRef> {
 public:
  StatementRef(Connection* connection, sqlite3_stmt* stmt);
  bool is_valid() const { return stmt_ != nullptr; }
  sqlite3_stmt* stmt() const { return stmt_; }
  Connection* connection() const { return connection_; }
  void Close();

 private:
  friend class base::RefCounted<StatementRef>;
  ~StatementRef();

  Connection* connection_;
  sqlite3_stmt* stmt_;
};

}  // namespace sql
