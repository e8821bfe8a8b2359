/*
 * Converts text through the base library and tells searches from addresses by characters alone.
 */
#include "services/url/string_zarvo.h"

#include "sdk/base/utf_string_conversions.h"

namespace zarvo {

std::string stringWithUTF16String(std::u16string_view text) { return base::UTF16ToUTF8(text); }

base::string16 string16(std::string_view text) { return base::UTF8ToUTF16(text); }

bool looksLikeSearch(std::string_view text) {
  if (text.empty()) return true;
  if (text.find(' ') != std::string_view::npos) return true;
  // Its colon would otherwise make it an address.
  if (text == "tel:") return true;
  if (text.find_first_of(".:") == std::string_view::npos) return true;
  // Reading front and back relies on the empty check above.
  return text.front() == '.' || text.back() == '.';
}

}  // namespace zarvo
