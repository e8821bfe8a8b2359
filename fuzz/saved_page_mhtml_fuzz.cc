// Outside MHTML files (saved pages) through the header reader, the title and URL reader
// and the value decoder. The headers the reader hands out, with the line it read ahead,
// must give back the input byte for byte: the Subject rewrite relies on it to keep every
// other byte of a page.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "stores/favorites/savedpages/saved_page_parsers.h"
#include "stores/favorites/savedpages/saved_pages_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  MHTMLHeaderReader headers(in);
  std::string header, joined;
  while (headers.Next(&header)) {
    DecodeMHTMLHeaderValue(header);
    joined += header;
  }
  joined += headers.TakeLookahead();
  // Only a header over the length limit stops the reader early, and no shorter input
  // holds one.
  if (headers.failed()) {
    if (!headers.too_long() || input.size() <= saved_pages_format::kMHTMLMaxHeaderLength) __builtin_trap();
  } else if (joined != input) {
    __builtin_trap();
  }

  std::istringstream again(input);
  base::string16 title;
  std::string url;
  // It stops once it has both headers, so it may succeed on a file with a long header later.
  if (!ReadMHTMLTitleAndURL(again, &title, &url) && !headers.failed()) __builtin_trap();
  return 0;
}
