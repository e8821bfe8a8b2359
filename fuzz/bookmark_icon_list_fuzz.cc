// A page's icon list, as the page script gives it to the add-bookmark sheet: no crash; a
// chosen icon is always an http or https address, never from a list past the size limit,
// and always one of the list's own strings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bookmarks/bookmark_icon_list.h"
#include "sdk/foundation/ascii_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sdk::URL chosen = ChooseBookmarkIconURL(text);
  if (!chosen) return 0;
  if (size > kMaxBookmarkIconListBytes) std::abort();
  const std::string scheme = sdk::AsciiLowercase(chosen.scheme().value_or(""));
  if (scheme != "http" && scheme != "https") std::abort();
  // Without escapes in the list, the chosen address is text of the list itself.
  if (text.find('\\') == std::string_view::npos && text.find(chosen.absoluteString()) == std::string_view::npos)
    std::abort();
  return 0;
}
