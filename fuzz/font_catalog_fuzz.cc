// The font catalogue's cache file, read from any bytes: a stamp that holds only by chance,
// faces with any counts, names and ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/text/font_catalog_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<sdk::text_internal::FontCatalogFace> faces;
  std::string why;
  sdk::text_internal::ParseFontCatalog(std::string(reinterpret_cast<const char*>(data), size), &faces, &why);
  return 0;
}
