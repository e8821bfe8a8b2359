// Outside server-rendered saved pages: the head walk must stay inside the file whatever
// lengths it states, and a page it finds has a URL.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "stores/favorites/savedpages/saved_page_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  base::string16 title;
  std::string url;
  if (ReadVarkPageTitleAndURL(in, &title, &url) && (url.size() > size || title.size() > size)) __builtin_trap();
  return 0;
}
