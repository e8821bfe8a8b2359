// The text form of rectangles, as pages hand it over through the script bridge: no
// crash, every value read is finite, and what is read writes back to a text that reads
// to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/graphics/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sdk::CGRect r = sdk::CGRectFromString(text);
  for (double v : {r.origin.x, r.origin.y, r.size.width, r.size.height})
    if (!std::isfinite(v)) std::abort();
  if (sdk::CGRectFromString(sdk::StringFromCGRect(r)) != r) std::abort();
  return 0;
}
