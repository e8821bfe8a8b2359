// Hex colour strings, as theme files and pages give them: no crash; only a text that
// begins with "#" reads, and the colour's own hex string reads back to the same colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/categories/color_zarvo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<sdk::Color> color = zarvo::colorFromHexString(text);
  if (!color) return 0;
  if (text.empty() || text[0] != '#') std::abort();
  const std::string hex = zarvo::hexString(*color);
  std::shared_ptr<sdk::Color> back = zarvo::colorFromHexString(hex);
  if (!back || zarvo::hexString(*back) != hex) std::abort();
  for (int i = 0; i < 4; ++i)
    if (back->components()[i] != color->components()[i]) std::abort();
  return 0;
}
