#include "stores/store_util/store_text.h"

#include <limits>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/sql/statement.h"

namespace zarvo {

bool BindStoreText(sql::Statement* statement, int col, std::string_view utf8) {
  if (utf8.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  // A null pointer with length 0 would bind NULL: an empty text must stay an empty value.
  static const char kEmpty = 0;
  return statement->BindBlob(col, utf8.empty() ? &kEmpty : utf8.data(), static_cast<int>(utf8.size()));
}

bool BindStoreText16(sql::Statement* statement, int col, const base::string16& text) {
  return BindStoreText(statement, col, base::UTF16ToUTF8(text));
}

}  // namespace zarvo
