// The bitmap description: the record an image decoder fills and a bitmap object is built
// from, and the pixel record the PNG encoder reads. It names a block of pixel rows of one
// pixel type, or of palette indices.
#pragma once

#include <cstdint>

// Pixel types of descriptions and bitmap objects.
enum NvxBitmapType : int32_t {
  NVX_BITMAP_INDEXED = 0,
  NVX_BITMAP_ALPHA8 = 1,     // 8 bits, alpha
  NVX_BITMAP_GREY8 = 8,      // 8 bits
  NVX_BITMAP_ARGB4444 = 9,   // 16 bits, alpha
  NVX_BITMAP_RGB444 = 10,    // 16 bits
  NVX_BITMAP_RGB565 = 16,    // 16 bits, native word
  NVX_BITMAP_ARGB24 = 17,    // 24 bits, alpha
  NVX_BITMAP_ARGB6666 = 18,  // 24 bits, alpha
  NVX_BITMAP_RGB666 = 19,    // 24 bits
  NVX_BITMAP_RGB888 = 24,    // 24 bits: bytes R, G, B
  NVX_BITMAP_ARGB8888 = 25,  // 32 bits: native 0xAARRGGBB words
  NVX_BITMAP_XRGB8888 = 26,  // 32 bits: native words, alpha ignored
};

struct NvxBitmapDescription {
  uint8_t* pixels;    // the first byte of row 0
  int32_t type;       // NvxBitmapType
  int32_t alphaKind;  // 0 none, 1 one-bit, 2 straight
  uint8_t bitsPerPixel;
  uint16_t paletteCount;  // indexed bitmaps only
  void* palette;          // indexed bitmaps only
  int32_t reserved;       // always 0
  int32_t stride;         // bytes per row
  uint16_t width, height;
  uint8_t reserved2;          // always 0
  void* owner;                // the block to free with the pixels, or null
  void (*free)(void* owner);  // frees owner; null when the pixels belong to someone else
};

// The pixel format a description of the type is read as (NvxPixelFormat), or -1 for
// types that have none (indexed, 8-bit and 17).
int32_t NvxBitmapType_format(int32_t type);
// Bits per pixel of the type; 0 for a code that is not a type.
int32_t NvxBitmapType_bitsPerPixel(int32_t type);
// The type whose pixels are read as the format: the inverse of NvxBitmapType_format, or
// -1 when no type reads as it.
int32_t NvxBitmapType_forFormat(int32_t format);
