// NvxBitmapDescription: a bitmap as the image decoders hand it on, and as the image
// encoders read it: where its pixels are, how they are laid out and who frees them. The
// object-model bitmaps are built over descriptions.
#pragma once

#include <cstdint>

// Pixel type codes of descriptions (not pixel formats: a description is read as the pixel
// format named beside its type, where there is one).
enum NvxPixelType : int32_t {
  NVX_PIXEL_TYPE_INDEXED = 0,    // palette indices
  NVX_PIXEL_TYPE_8_ALPHA = 1,    // 8 bits with alpha, no pixel format
  NVX_PIXEL_TYPE_8 = 8,          // 8 bits, no pixel format
  NVX_PIXEL_TYPE_ARGB4444 = 9,   // 16 bits, read as format 17
  NVX_PIXEL_TYPE_XRGB4444 = 10,  // 16 bits, read as format 18
  NVX_PIXEL_TYPE_RGB565 = 16,    // 16 bits, read as format 26 (a native RGB565 word)
  NVX_PIXEL_TYPE_24_ALPHA = 17,  // 24 bits with alpha, no pixel format
  NVX_PIXEL_TYPE_ARGB6666 = 18,  // 24 bits, read as format 15
  NVX_PIXEL_TYPE_XRGB6666 = 19,  // 24 bits, read as format 16
  NVX_PIXEL_TYPE_RGB = 24,       // 24 bits R, G, B, read as format 12
  NVX_PIXEL_TYPE_ARGB = 25,      // 32 bits, read as format 9 (a native 0xAARRGGBB word)
  NVX_PIXEL_TYPE_XRGB = 26,      // 32 bits, read as format 11 (alpha ignored)
};

struct NvxBitmapDescription {
  uint8_t* pixels;    // the first byte of row 0
  int32_t type;       // NvxPixelType
  int32_t alphaKind;  // 0 none, 1 one-bit, 2 straight
  uint8_t bitsPerPixel;
  uint16_t paletteCount;  // indexed bitmaps only
  uint8_t* palette;       // indexed bitmaps only
  int32_t stride;         // bytes from a row to the next
  uint16_t width, height;
  void* owner;                     // the block to free with the pixels, or null
  void (*freeOwner)(void* owner);  // frees owner; null when the pixels belong to someone else
};
