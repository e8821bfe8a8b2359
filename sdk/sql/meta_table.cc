/*
 * Keeps integers by key in a connection's meta table, with the format version and the oldest
 * compatible version under two fixed keys. The version accessors go through SetValue and GetValue,
 * whose Prepare helpers fetch a cached statement and bind the key. Init must run first, because it
 * records the connection that these calls dereference without a check.
 */
#include "sdk/sql/meta_table.h"

#include "sdk/sql/connection.h"
#include "sdk/sql/statement.h"
#include "sdk/sql/transaction.h"

namespace sql {
namespace {

const char kVersionKey[] = "version";
const char kCompatibleVersionKey[] = "last_compatible_version";

}  // namespace

bool MetaTable::DoesTableExist(Connection* db) { return db->DoesTableExist("meta"); }

bool MetaTable::Init(Connection* db, int version, int compatible_version) {
  db_ = db;
  // db_ is already set by now, so the accessors also work on a table made earlier; the versions
  // passed in are then ignored.
  if (DoesTableExist(db)) return true;
  Transaction transaction(db);
  if (!transaction.Begin()) return false;
  if (!db->Execute("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, "
                   "value LONGVARCHAR)"))
    return false;
  SetVersionNumber(version);
  SetCompatibleVersionNumber(compatible_version);
  return transaction.Commit();
}

void MetaTable::SetVersionNumber(int version) { SetValue(kVersionKey, version); }

int MetaTable::GetVersionNumber() {
  int version = 0;
  // A missing row and a stored 0 look the same to the caller.
  return GetValue(kVersionKey, &version) ? version : 0;
}

void MetaTable::SetCompatibleVersionNumber(int version) { SetValue(kCompatibleVersionKey, version); }

int MetaTable::GetCompatibleVersionNumber() {
  int version = 0;
  return GetValue(kCompatibleVersionKey, &version) ? version : 0;
}

bool MetaTable::PrepareSetStatement(Statement* statement, const char* key) {
  statement->Assign(db_->GetCachedStatement(
      SQL_FROM_HERE, "INSERT OR REPLACE INTO meta (key,value) VALUES (?,?)"));
  return statement->BindCString(0, key);
}

bool MetaTable::PrepareGetStatement(Statement* statement, const char* key) {
  statement->Assign(db_->GetCachedStatement(SQL_FROM_HERE, "SELECT value FROM meta WHERE key=?"));
  return statement->BindCString(0, key) && statement->Step();
}

bool MetaTable::SetValue(const char* key, int value) {
  Statement s;
  // The column has text affinity, so 3 is stored as '3' and ColumnInt converts it back.
  return PrepareSetStatement(&s, key) && s.BindInt(1, value) && s.Run();
}

bool MetaTable::GetValue(const char* key, int* value) {
  Statement s;
  if (!PrepareGetStatement(&s, key)) return false;
  *value = s.ColumnInt(0);
  return true;
}

}  // namespace sql
