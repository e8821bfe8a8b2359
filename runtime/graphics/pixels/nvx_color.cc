/*
 * Converts single pixel values by way of two constant tables indexed by format code, one widening
 * a value to 0xAARRGGBB and one narrowing it again. A conversion unpacks, reconciles
 * premultiplication when the two formats differ in it, and then packs. Format codes are checked
 * before they index a table.
 */
#include "runtime/graphics/pixels/nvx_color.h"

#include <array>
#include <utility>

#include "runtime/graphics/pixels/nvx_pixel_codec.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

using Codec = uint32_t (*)(uint32_t);

// Expands to one function pointer per code, so element F is the function for format F and the code
// itself is the index.
template <size_t... F>
constexpr auto MakeUnpackTable(std::index_sequence<F...>) {
  return std::array<Codec, sizeof...(F)>{&nvx_pixel::Unpack<int(F)>...};
}
template <size_t... F>
constexpr auto MakePackTable(std::index_sequence<F...>) {
  return std::array<Codec, sizeof...(F)>{&nvx_pixel::Pack<int(F)>...};
}

constexpr auto kUnpack = MakeUnpackTable(std::make_index_sequence<NVX_PIXEL_FORMAT_COUNT>());
constexpr auto kPack = MakePackTable(std::make_index_sequence<NVX_PIXEL_FORMAT_COUNT>());

}  // namespace

uint32_t NvxColor_unpack(uint32_t value, int32_t format) {
  return NvxPixelFormat_isValid(format) ? kUnpack[size_t(format)](value) : 0;
}

uint32_t NvxColor_pack(uint32_t argb, int32_t format) {
  return NvxPixelFormat_isValid(format) ? kPack[size_t(format)](argb) : 0;
}

uint32_t NvxColor_unpremultiply(uint32_t c) {
  uint32_t a = c >> 24;
  if (a == 0) return 0;
  if (a == 255) return c;
  // At alpha 128 a channel of 32 becomes 32 * 255 / 128 = 63. A channel of 255 would give 508 and
  // is capped, as it would otherwise spill into the next channel.
  auto divide = [a](uint32_t ch) {
    uint32_t v = ch * 255 / a;
    return v > 255 ? 255u : v;
  };
  return (a << 24) | divide((c >> 16) & 0xFF) << 16 | divide((c >> 8) & 0xFF) << 8 | divide(c & 0xFF);
}

uint32_t NvxColor_convert(uint32_t value, int32_t fromFormat, int32_t toFormat) {
  // Must precede the validity checks, or equal codes outside the table would give 0.
  if (fromFormat == toFormat) return value;
  if (!NvxPixelFormat_isValid(fromFormat)) return 0;
  uint32_t c = kUnpack[size_t(fromFormat)](value);
  bool fromPremultiplied = NvxPixelFormat_isPremultiplied(fromFormat);
  bool toPremultiplied = NvxPixelFormat_isPremultiplied(toFormat);
  if (fromPremultiplied && !toPremultiplied) {
    c = NvxColor_unpremultiply(c);
  } else if (!fromPremultiplied && toPremultiplied) {
    c = NvxColor_premultiply(c);
  }
  if (!NvxPixelFormat_isValid(toFormat)) return 0;
  return kPack[size_t(toFormat)](c);
}

uint32_t NvxColor_modulate(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t ac = (a >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
    out |= (((ac + 1) * bc) >> 8) << shift;
  }
  return out;
}
