// sql::MetaTable: the "meta" table of key/value pairs in which a database records its
// format version ("version") and the oldest version that can still read it
// ("last_compatible_version"). Used on the connection's thread.
#pragma once

#include <cstdint>
#include <string>

namespace sql {

class Connection;

class MetaTable {
 public:
  MetaTable() = default;
  MetaTable(const MetaTable&) = delete;
  MetaTable& operator=(const MetaTable&) = delete;

  static bool DoesTableExist(Connection* db);

  // Creates the table with the two versions when it does not exist; an existing table is
  // left as it is. False when the table cannot be created.
  bool Init(Connection* db, int version, int compatible_version);

  void SetVersionNumber(int version);
  int GetVersionNumber();
  void SetCompatibleVersionNumber(int version);
  int GetCompatibleVersionNumber();

  bool SetValue(const char* key, int value);
  bool GetValue(const char* key, int* value);

 private:
  bool PrepareGetStatement(class Statement* statement, const char* key);
  bool PrepareSetStatement(class Statement* statement, const char* key);

  Connection* db_ = nullptr;
};

}  // namespace sql
