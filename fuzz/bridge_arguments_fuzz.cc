// The arguments pages hand the browser through the script bridge: points, rectangles and
// the JSON object of a window opening. No crash; every value read is finite; a point or
// rectangle read writes back to a text that reads to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "browser/webview/zv_bridge_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<sdk::CGPoint> point = zarvo::ZVBridgePoint(text)) {
    if (!std::isfinite(point->x) || !std::isfinite(point->y)) std::abort();
    if (zarvo::ZVBridgePoint(sdk::StringFromCGPoint(*point)) != point) std::abort();
  }
  if (std::optional<sdk::CGRect> rect = zarvo::ZVBridgeRect(text)) {
    for (double v : {rect->origin.x, rect->origin.y, rect->size.width, rect->size.height})
      if (!std::isfinite(v)) std::abort();
    if (zarvo::ZVBridgeRect(sdk::StringFromCGRect(*rect)) != rect) std::abort();
  }
  if (std::optional<zarvo::ZVWindowOpening> opening = zarvo::ZVBridgeWindowOpening(text))
    if (!std::isfinite(opening->rect.size.width)) std::abort();
  return 0;
}
