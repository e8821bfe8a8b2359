// Colour values and the conversion of one pixel value between pixel formats.
//
// A colour handed to any graphics operation is 0xAARRGGBB with straight alpha;
// 0xFFFFFFFF (opaque white) is the colour a drawing context starts with. Pixel values are
// the big-endian values of nvx_pixel_format.h. Every function here is pure and
// thread-safe.
#pragma once

#include <cstdint>

// Converts one pixel value: widened to 0xAARRGGBB by the source format's row, premultiplied
// or divided out when exactly one of the two formats is premultiplied, and narrowed into
// the target's row. Equal formats return the value unchanged (even codes above 31); any
// other pair with a code above 31 gives 0.
//
// Dividing out: alpha 0 gives 0, alpha 255 leaves the colour, any other alpha A gives
// floor(c * 255 / A) per channel (saturated at 255 for a channel above its alpha, which
// valid premultiplied data never has). Premultiplying: (c * (A + 1)) >> 8.
uint32_t NvxColor_convert(uint32_t value, int32_t fromFormat, int32_t toFormat);

// Per channel, alpha included: ((a_c + 1) * b_c) >> 8. With a = 0xFFFFFFFF it returns b;
// with b = 0xFFFFFFFF it returns a. Tints a drawing colour by a context colour.
uint32_t NvxColor_modulate(uint32_t a, uint32_t b);

// The format's row without the premultiplication step: a value widened to 0xAARRGGBB, and
// 0xAARRGGBB narrowed to a value. 0 for a code above 31.
uint32_t NvxColor_unpack(uint32_t value, int32_t format);
uint32_t NvxColor_pack(uint32_t argb, int32_t format);

// Straight 0xAARRGGBB to premultiplied: each colour channel (c * (A + 1)) >> 8.
inline uint32_t NvxColor_premultiply(uint32_t c) {
  uint32_t a = c >> 24;
  uint32_t rb = (((c & 0x00FF00FFu) * (a + 1)) >> 8) & 0x00FF00FFu;
  uint32_t g = (((c & 0x0000FF00u) * (a + 1)) >> 8) & 0x0000FF00u;
  return (c & 0xFF000000u) | rb | g;
}
// Premultiplied 0xAARRGGBB to straight, as NvxColor_convert divides out.
uint32_t NvxColor_unpremultiply(uint32_t c);
