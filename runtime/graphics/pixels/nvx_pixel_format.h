// Pixel formats of the graphics library: every pixel buffer is described by one of these
// 32 codes. Shared by the colour conversion, the images, the row functions, the blitters,
// the decoders and the backends; no other file restates a number of this table.
//
// The value of a pixel is its bytes read first byte most significant (big-endian),
// whatever the processor; the fields below are bit positions in that value. Reading or
// writing a pixel as a native little-endian word therefore gives the value of the
// format's byte-order twin: a value computed for the twin and stored as a native word
// puts the right bytes in memory.
//
// Reading widens an n-bit channel to 8 bits by repeating its top bits (6 bits c gives
// (c << 2) | (c >> 4), 4 bits c * 17, 2 bits c * 85, one alpha bit 0 or 255); writing
// narrows by keeping the top bits. A channel a format does not hold reads as 255 and is
// written as 0 bits.
//
//  code  bytes  value, most significant field first         memory        alpha  twin
//   0    4      A 31-24, R 23-16, G 15-8, B 7-0              A R G B       2      9
//   1    4      as 0                                         A R G B       3      10
//   2    4      unused, R, G, B                              X R G B       0      11
//   3    4      R 31-24, G 23-16, B 15-8, A 7-0              R G B A       2      6
//   4    4      as 3                                         R G B A       3      7
//   5    4      R, G, B, unused                              R G B X       0      8
//   6    4      A 31-24, B 23-16, G 15-8, R 7-0              A B G R       2      3
//   7    4      as 6                                         A B G R       3      4
//   8    4      unused, B, G, R                              X B G R       0      5
//   9    4      B 31-24, G 23-16, R 15-8, A 7-0              B G R A       2      0
//  10    4      as 9                                         B G R A       3      1
//  11    4      B, G, R, unused                              B G R X       0      2
//  12    3      R 23-16, G 15-8, B 7-0                       R G B         0      12
//  13    3      A 23-16, R 15-11, G 10-5, B 4-0              A, RGB565 BE  3      13
//  14    3      A 23-16, R 15-11, G 10-6, B 5-1, bit 0 = 1   A, 5551 BE    3      14
//  15    3      A 23-18, R 17-12, G 11-6, B 5-0              24-bit BE     2      15
//  16    3      unused 23-18, R 17-12, G 11-6, B 5-0         24-bit BE     0      16
//  17    2      A 15-12, R 11-8, G 7-4, B 3-0                AR, GB        2      19
//  18    2      unused, R, G, B                              XR, GB        0      20
//  19    2      G 15-12, B 11-8, A 7-4, R 3-0                GB, AR        2      17
//  20    2      G, B, unused, R                              GB, XR        0      18
//  21    2      R 15-12, G 11-8, B 7-4, A 3-0                RG, BA        3      22
//  22    2      B 15-12, A 11-8, R 7-4, G 3-0                BA, RG        3      21
//  23    1      A 7-6, R 5-4, G 3-2, B 1-0                   one byte      2      23
//  24    1      unused, R, G, B                              one byte      0      24
//  25    2      R 15-11, G 10-5, B 4-0                       RGB565 BE     0      26
//  26    2      25's two bytes swapped (native RGB565 word)  RGB565 LE     0      25
//  27    2      R 15-11, G 10-6, B 5-1, A 0 (one bit)        5551 BE       1      28
//  28    2      27's two bytes swapped                       5551 LE       1      27
//  29    2      R 15-11, G 10-6, B 5-1, bit 0 = 1            5551 BE       0      30
//  30    2      29's two bytes swapped                       5551 LE       0      29
//  31    1      A 7-0 (reads as white with that alpha)       one byte      2      31
//
// Rules the table leaves out:
// - 13 and 14 are premultiplied: reading limits each widened colour channel to the alpha.
// - 27 and 28 read alpha 255 when the alpha bit is set, else 0; writing a colour of alpha
//   0 stores 0 (every bit clear), any other alpha the narrowed colour with the bit set.
// - 14, 29 and 30 always write their spare bit (bit 0 of the 5551 value) as 1.
// - 31 reads as 0x00FFFFFF with the stored alpha; writing keeps only the alpha byte.
#pragma once

#include <cstdint>

enum NvxPixelFormat : int32_t {
  NVX_PIXEL_ARGB = 0,
  NVX_PIXEL_ARGB_PRE = 1,
  NVX_PIXEL_XRGB = 2,
  NVX_PIXEL_RGBA = 3,
  NVX_PIXEL_RGBA_PRE = 4,
  NVX_PIXEL_RGBX = 5,
  NVX_PIXEL_ABGR = 6,
  NVX_PIXEL_ABGR_PRE = 7,
  NVX_PIXEL_XBGR = 8,
  NVX_PIXEL_BGRA = 9,       // a native 0xAARRGGBB word
  NVX_PIXEL_BGRA_PRE = 10,  // a native premultiplied 0xAARRGGBB word
  NVX_PIXEL_BGRX = 11,      // a native 0x??RRGGBB word
  NVX_PIXEL_RGB = 12,
  NVX_PIXEL_A_RGB565_PRE = 13,
  NVX_PIXEL_A_RGB5551_PRE = 14,
  NVX_PIXEL_ARGB6666 = 15,
  NVX_PIXEL_XRGB6666 = 16,
  NVX_PIXEL_ARGB4444 = 17,
  NVX_PIXEL_XRGB4444 = 18,
  NVX_PIXEL_ARGB4444_LE = 19,
  NVX_PIXEL_XRGB4444_LE = 20,
  NVX_PIXEL_RGBA4444_PRE = 21,
  NVX_PIXEL_RGBA4444_PRE_LE = 22,
  NVX_PIXEL_ARGB2222 = 23,
  NVX_PIXEL_XRGB2222 = 24,
  NVX_PIXEL_RGB565 = 25,
  NVX_PIXEL_RGB565_LE = 26,  // a native RGB565 word
  NVX_PIXEL_RGBA5551 = 27,
  NVX_PIXEL_RGBA5551_LE = 28,
  NVX_PIXEL_RGBX5551 = 29,
  NVX_PIXEL_RGBX5551_LE = 30,
  NVX_PIXEL_A8 = 31,
};

constexpr int32_t NVX_PIXEL_FORMAT_COUNT = 32;

// How a format holds alpha; also what an image reports as its alpha kind.
enum NvxAlphaKind : int32_t {
  NVX_ALPHA_NONE = 0,  // opaque
  NVX_ALPHA_ONE_BIT = 1,
  NVX_ALPHA_STRAIGHT = 2,
  NVX_ALPHA_PREMULTIPLIED = 3,
};

struct NvxPixelFormatInfo {
  uint8_t bytesPerPixel;
  uint8_t alphaKind;  // NvxAlphaKind
  uint8_t twin;       // the byte-order twin
};

inline constexpr NvxPixelFormatInfo kNvxPixelFormatInfo[NVX_PIXEL_FORMAT_COUNT] = {
    {4, 2, 9},  {4, 3, 10}, {4, 0, 11}, {4, 2, 6},  {4, 3, 7},  {4, 0, 8},  {4, 2, 3},  {4, 3, 4},
    {4, 0, 5},  {4, 2, 0},  {4, 3, 1},  {4, 0, 2},  {3, 0, 12}, {3, 3, 13}, {3, 3, 14}, {3, 2, 15},
    {3, 0, 16}, {2, 2, 19}, {2, 0, 20}, {2, 2, 17}, {2, 0, 18}, {2, 3, 22}, {2, 3, 21}, {1, 2, 23},
    {1, 0, 24}, {2, 0, 26}, {2, 0, 25}, {2, 1, 28}, {2, 1, 27}, {2, 0, 30}, {2, 0, 29}, {1, 2, 31},
};

inline bool NvxPixelFormat_isValid(int32_t format) { return uint32_t(format) < uint32_t(NVX_PIXEL_FORMAT_COUNT); }
// 0 for a code outside 0-31.
inline int32_t NvxPixelFormat_bytesPerPixel(int32_t format) {
  return NvxPixelFormat_isValid(format) ? kNvxPixelFormatInfo[format].bytesPerPixel : 0;
}
// NVX_ALPHA_NONE for a code outside 0-31.
inline int32_t NvxPixelFormat_alphaKind(int32_t format) {
  return NvxPixelFormat_isValid(format) ? kNvxPixelFormatInfo[format].alphaKind : 0;
}
// A code outside 0-31 is its own twin.
inline int32_t NvxPixelFormat_twin(int32_t format) {
  return NvxPixelFormat_isValid(format) ? kNvxPixelFormatInfo[format].twin : format;
}
inline bool NvxPixelFormat_isPremultiplied(int32_t format) {
  return NvxPixelFormat_alphaKind(format) == NVX_ALPHA_PREMULTIPLIED;
}
// The opaque set: formats that hold no alpha (a code outside 0-31 is not in it).
inline bool NvxPixelFormat_isOpaque(int32_t format) {
  return NvxPixelFormat_isValid(format) && kNvxPixelFormatInfo[format].alphaKind == 0;
}
