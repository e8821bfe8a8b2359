/*
 * Wraps one prepared SQLite statement held through a shared reference. A caller binds parameters,
 * calls Run or Step, reads the columns of the current row, then resets before running again. Each
 * call checks is_valid() first, so without a usable reference binds and steps return false and
 * reads return zero or empty values. Run and Step record their outcome in succeeded_, which lets a
 * caller tell the end of the rows from an error.
 */
#include "sdk/sql/statement.h"

#include <sqlite3.h>

#include <limits>

#include "sdk/base/logging.h"
#include "sdk/base/utf_string_conversions.h"

namespace sql {

Statement::Statement() = default;

Statement::Statement(scoped_refptr<StatementRef> ref) : ref_(std::move(ref)) {}

Statement::~Statement() {
  // A cached statement is handed out again later: leave it reset, its bindings kept
  // only until its next user clears them.
  Reset(false);
}

void Statement::Assign(scoped_refptr<StatementRef> ref) {
  // Must come before the swap: the old statement may be shared through its reference, so it is
  // rewound and its bindings dropped while ref_ still points to it.
  Reset(true);
  ref_ = std::move(ref);
}

bool Statement::CheckOk(int err) {
  if (err == SQLITE_RANGE) DLOG(WARNING) << "SQL parameter out of range";
  return err == SQLITE_OK;
}

bool Statement::Run() {
  if (!is_valid()) return false;
  const int err = sqlite3_step(ref_->stmt());
  // A statement that yields a row counts as not succeeded here, but it is no SQLite error, so it
  // is not logged.
  succeeded_ = err == SQLITE_DONE;
  if (!succeeded_ && err != SQLITE_ROW)
    DLOG(WARNING) << "SQL run failed: " << ref_->connection()->GetErrorMessage();
  return succeeded_;
}

bool Statement::Step() {
  if (!is_valid()) return false;
  const int err = sqlite3_step(ref_->stmt());
  // Reaching the end counts as success although Step returns false. A loop over Step therefore
  // checks Succeeded() afterwards.
  succeeded_ = err == SQLITE_ROW || err == SQLITE_DONE;
  if (!succeeded_) DLOG(WARNING) << "SQL step failed: " << ref_->connection()->GetErrorMessage();
  return err == SQLITE_ROW;
}

void Statement::Reset(bool clear_bound_args) {
  if (is_valid()) {
    // The return value is ignored because sqlite3_reset only repeats the error of the last step,
    // which Run or Step has already handled.
    sqlite3_reset(ref_->stmt());
    if (clear_bound_args) sqlite3_clear_bindings(ref_->stmt());
  }
  succeeded_ = false;
}

bool Statement::BindNull(int col) {
  // SQLite numbers parameters from 1 but result columns from 0, so the bind calls add 1 and the
  // column reads do not.
  return is_valid() && CheckOk(sqlite3_bind_null(ref_->stmt(), col + 1));
}

bool Statement::BindInt(int col, int val) {
  return is_valid() && CheckOk(sqlite3_bind_int(ref_->stmt(), col + 1, val));
}

bool Statement::BindInt64(int col, int64_t val) {
  return is_valid() && CheckOk(sqlite3_bind_int64(ref_->stmt(), col + 1, val));
}

bool Statement::BindCString(int col, const char* val) {
  // With length -1 SQLite reads up to the first NUL, and a null pointer binds NULL.
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go right after the
  // call.
  return is_valid() && CheckOk(sqlite3_bind_text(ref_->stmt(), col + 1, val, -1, SQLITE_TRANSIENT));
}

bool Statement::BindString(int col, const std::string& val) {
  // The length is passed as an int; a larger size would turn negative or wrap in the cast.
  if (!is_valid() || val.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return CheckOk(sqlite3_bind_text(ref_->stmt(), col + 1, val.data(), static_cast<int>(val.size()),
                                   SQLITE_TRANSIENT));
}

bool Statement::BindString16(int col, const base::string16& value) {
  return BindString(col, base::UTF16ToUTF8(value));
}

bool Statement::BindBlob(int col, const void* value, int value_len) {
  if (!is_valid() || value_len < 0) return false;
  return CheckOk(sqlite3_bind_blob(ref_->stmt(), col + 1, value, value_len, SQLITE_TRANSIENT));
}

bool Statement::CheckColumn(int col) const {
  return is_valid() && col >= 0 && col < sqlite3_column_count(ref_->stmt());
}

int Statement::ColumnCount() const { return is_valid() ? sqlite3_column_count(ref_->stmt()) : 0; }

ColType Statement::ColumnType(int col) const {
  if (!CheckColumn(col)) return COLUMN_TYPE_NULL;
  // The enum's values 1 to 5 equal SQLite's own type codes, so they must not be renumbered.
  return static_cast<ColType>(sqlite3_column_type(ref_->stmt(), col));
}

int Statement::ColumnInt(int col) const {
  return CheckColumn(col) ? sqlite3_column_int(ref_->stmt(), col) : 0;
}

int64_t Statement::ColumnInt64(int col) const {
  return CheckColumn(col) ? sqlite3_column_int64(ref_->stmt(), col) : 0;
}

std::string Statement::ColumnString(int col) const { return std::string(ColumnStringView(col)); }

std::string_view Statement::ColumnStringView(int col) const {
  if (!CheckColumn(col)) return std::string_view();
  // The text is fetched before its length, since this call may convert the value to UTF-8 and the
  // byte count must describe the converted form.
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(ref_->stmt(), col));
  const int len = sqlite3_column_bytes(ref_->stmt(), col);
  return text && len > 0 ? std::string_view(text, static_cast<size_t>(len)) : std::string_view();
}

base::string16 Statement::ColumnString16(int col) const {
  return base::UTF8ToUTF16(ColumnString(col));
}

int Statement::ColumnByteLength(int col) const {
  return CheckColumn(col) ? sqlite3_column_bytes(ref_->stmt(), col) : 0;
}

const void* Statement::ColumnBlob(int col) const {
  return CheckColumn(col) ? sqlite3_column_blob(ref_->stmt(), col) : nullptr;
}

bool Statement::ColumnBlobAsString(int col, std::string* blob) const {
  if (!CheckColumn(col)) return false;
  // The pointer first: asking for the length first could convert the value again.
  const char* p = static_cast<const char*>(sqlite3_column_blob(ref_->stmt(), col));
  const int len = sqlite3_column_bytes(ref_->stmt(), col);
  // A NULL or empty value clears the output and still returns true; false means only an invalid
  // statement or a column out of range.
  blob->assign(p && len > 0 ? p : "", p && len > 0 ? static_cast<size_t>(len) : 0);
  return true;
}

}  // namespace sql
