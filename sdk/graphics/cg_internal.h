// The records behind the Core Graphics references, shared by the files of this library
// that draw with Cairo. Not for use outside sdk/graphics.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/graphics/cg_image.h"

namespace sdk {

struct CGColor {
  std::atomic<int32_t> refCount{1};
  CGFloat components[4];  // red, green, blue, alpha; straight
};

struct CGImage {
  std::atomic<int32_t> refCount{1};
  // Colour images: ARGB32 (premultiplied) or RGB24 when they hold no alpha. Image masks
  // and alpha-only images: A8 of coverage (what is painted), never of mask samples.
  cairo_surface_t* surface = nullptr;
  size_t width = 0, height = 0;
  size_t bitsPerComponent = 0, bitsPerPixel = 0, bytesPerRow = 0;
  CGBitmapInfo bitmapInfo = 0;
  bool mask = false;
  bool shouldInterpolate = false;
};

// Images and contexts: sizes from 1 to this, as Cairo's image surfaces allow.
constexpr size_t kCGMaxDimension = 32767;

}  // namespace sdk
