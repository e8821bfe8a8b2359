// theme.json bytes through the parser and into the theme's and the skin's parameters (in
// an empty folder, so every picture is missing): whatever the input, the parser gives a
// dictionary or nothing, and the typed look-ups never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/foundation/log.h"
#include "toolkit/themes/theme_config_file_parser.h"
#include "toolkit/themes/theme_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    sdk::Log::setSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  auto parsed = themes::ThemeConfigFileParser::parseBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  if (!parsed->isDictionary()) abort();
  themes::ThemeParams theme(*parsed, "/nonexistent-theme-folder");
  themes::SkinParams skin(*parsed, "/nonexistent-theme-folder");
  // Both need pictures, which an empty folder never gives.
  if (theme.valid() || skin.valid()) abort();
  return 0;
}
