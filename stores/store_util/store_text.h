// Text in the stores' SQLite files (favorites.db, bookmarks.db, history.db).
//
// Their text columns are declared STRING, a type name that gives a column NUMERIC
// affinity: text bound as TEXT that looks like a number is stored as one, so a title "007"
// would come back as "7" and "1.50" as "1.5". The files keep that schema (older files open
// unchanged and new files have the same schema), and every value of such a column is
// bound instead as a BLOB of its UTF-8 bytes with its explicit length, which SQLite stores
// as given. Reading it back as text (sql::Statement::ColumnString/ColumnString16) gives
// the bytes unchanged, for BLOB rows and for TEXT rows written by older files alike.
//
// SQL that compares such a column with a bound value must match the TEXT rows of older
// files too, and a BLOB never equals a TEXT value: compare the column cast to a blob,
// with STORE_TEXT_EQUALS("column") in the statement text and the value bound with
// BindStoreText. That comparison reads every row; a lookup by an indexed column on a hot
// path uses STORE_TEXT_EQUALS_INDEXED instead, for values that can never look like a
// number. Ordering by such a column likewise goes through "CAST(column AS BLOB)", so that
// rows of both kinds sort together by their bytes.
#pragma once

#include <string>
#include <string_view>

#include "sdk/base/string16.h"

namespace sql {
class Statement;
}

// "CAST(column AS BLOB)=?", a string literal: the test of a STRING column against a
// value bound with BindStoreText.
#define STORE_TEXT_EQUALS(column) "CAST(" column " AS BLOB)=?"

// "column IN (?1, CAST(?1 AS TEXT))": the same test through the column's index, the value
// (bound with BindStoreText as parameter 1) looked up in both forms. Exact only for values
// that numeric affinity leaves as text (a URL spec, which always holds its scheme's
// colon): a numeric-looking value would also match a row stored as that number.
#define STORE_TEXT_EQUALS_INDEXED(column) column " IN (?1, CAST(?1 AS TEXT))"

namespace zarvo {

// Binds the UTF-8 bytes as a BLOB of their exact length (an empty text is an empty
// blob, not NULL). False when the statement is invalid or the parameter does not exist.
bool BindStoreText(sql::Statement* statement, int col, std::string_view utf8);
// The same for UTF-16 text, converted to UTF-8 first.
bool BindStoreText16(sql::Statement* statement, int col, const base::string16& text);

}  // namespace zarvo
