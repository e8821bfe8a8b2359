// Outside web archives (binary property lists of saved pages): every offset, count and
// reference they hold must be checked before it is used.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "stores/favorites/savedpages/saved_page_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  base::string16 title;
  std::string url;
  if (ReadWebArchiveTitleAndURL(in, &title, &url) && url.size() > size) __builtin_trap();
  return 0;
}
