// theme.json bytes through the parser: whatever the input, it gives a dictionary or
// nothing, and never crashes or recurses without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "themes/theme_config_file_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = themes::ThemeConfigFileParser::parseBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed && !parsed->isDictionary()) abort();
  return 0;
}
