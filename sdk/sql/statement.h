// sql::Statement: binds parameters, steps through rows and reads columns.
//
// Parameters and columns count from 0. Text and blobs are bound with their explicit
// lengths, so embedded NUL bytes are kept. Reading a column that is NULL gives 0 or an
// empty value. A statement over an invalid reference (bad SQL, closed connection) fails
// every call. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "sdk/sql/connection.h"

namespace sql {

enum ColType {
  COLUMN_TYPE_INTEGER = 1,
  COLUMN_TYPE_FLOAT = 2,
  COLUMN_TYPE_TEXT = 3,
  COLUMN_TYPE_BLOB = 4,
  COLUMN_TYPE_NULL = 5,
};

class Statement {
 public:
  Statement();
  explicit Statement(scoped_refptr<StatementRef> ref);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Takes another statement, resetting the one held before.
  void Assign(scoped_refptr<StatementRef> ref);
  bool is_valid() const { return ref_ && ref_->is_valid(); }

  // Runs a statement that returns no rows; true when it completed.
  bool Run();
  // Moves to the next row; false when there is none or on error (see Succeeded).
  bool Step();
  // Ready to run again from the start; with clear_bound_args the parameters become NULL.
  void Reset(bool clear_bound_args);
  // True when the last Run or Step finished without error.
  bool Succeeded() const { return is_valid() && succeeded_; }

  bool BindNull(int col);
  bool BindInt(int col, int val);
  bool BindInt64(int col, int64_t val);
  bool BindCString(int col, const char* val);
  bool BindString(int col, const std::string& val);
  bool BindString16(int col, const base::string16& value);  // stored as UTF-8 text
  bool BindBlob(int col, const void* value, int value_len);

  int ColumnCount() const;
  ColType ColumnType(int col) const;
  int ColumnInt(int col) const;
  int64_t ColumnInt64(int col) const;
  std::string ColumnString(int col) const;
  // The same text in place, valid until the statement steps, resets or goes.
  std::string_view ColumnStringView(int col) const;
  base::string16 ColumnString16(int col) const;
  // A blob, or the bytes of a value of another type.
  int ColumnByteLength(int col) const;
  const void* ColumnBlob(int col) const;
  bool ColumnBlobAsString(int col, std::string* blob) const;

 private:
  bool CheckOk(int err);
  bool CheckColumn(int col) const;

  scoped_refptr<StatementRef> ref_;
  bool succeeded_ = false;
};

}  // namespace sql
