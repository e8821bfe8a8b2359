// NvxPngEncoder: turns the pixels of a bitmap description into PNG bytes through libpng's
// writer (the page thumbnails use it). A bad image is an error status, never the end of
// the process.
#pragma once

#include <cstdint>

struct NvxBitmapDescription;

struct NvxPngEncoder {
  // Encodes the pixels, replacing earlier data. The type must be 24, 25 or 26, and either
  // the alpha kind 0 with 24 or 32 bits per pixel or the alpha kind 2 with 32. 24-bit
  // pixels are the bytes R, G, B; 32-bit pixels are native 0xAARRGGBB words, written
  // with their alpha (not premultiplied) for alpha kind 2 and without it for 0. 0; 4 for
  // a null record; 1 for pixels it cannot take (layout, size, no pixels) or a libpng
  // failure; 2 when memory runs out. A failure leaves no data.
  int (*encode)(NvxPngEncoder* encoder, const NvxBitmapDescription* bitmap);
  // Hands the encoded data (NvxMemory_free frees it) and its length to the caller and
  // forgets it; null and 0 when there is none.
  uint8_t* (*take)(NvxPngEncoder* encoder, int32_t* length);
  // Frees the data and the encoder.
  void (*destroy)(NvxPngEncoder* encoder);
  uint8_t* data;
  int32_t length;
};

// 0; 4 without out; 2 when memory runs out.
int NvxPngEncoder_create(NvxPngEncoder** out);
