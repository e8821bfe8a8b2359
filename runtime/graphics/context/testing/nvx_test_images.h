// Test helpers of the drawing context tests: bitmaps filled by a function, pixel access,
// a context that records the calls made through its table, and the platform table the
// runtime's image formats decode with (whoever includes this links zarvo_runtime_io), and
// their deflated bytes (whoever calls Deflate links zlib).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/pixels/nvx_row_inline.h"
#include "runtime/io/nvx_inflater.h"

namespace nvx_test {

// The library's default platform table with the runtime's raw-deflate inflater in its
// inflate slots, as start-up installs it.
inline NvxPlatformOps InflatingPlatformOps() {
  NvxPlatformOps table;
  NvxGraphicsPlatform_setDefaults(&table);
  table.inflateCreate = NvxPlatformOps_inflateCreate;
  table.inflateDestroy = NvxPlatformOps_inflateDestroy;
  table.inflateStep = NvxPlatformOps_inflateStep;
  return table;
}

// The bytes as a raw deflate stream, as the runtime's formats store them; empty when zlib
// fails.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
  z_stream z = {};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> out(deflateBound(&z, uLong(plain.size())) + 16);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = uInt(plain.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

inline NvxBitmap* AsBitmap(NvxImage* image) { return reinterpret_cast<NvxBitmap*>(image); }

// The pixel value at (x, y) of a plain bitmap, as a native read gives it.
inline uint32_t Pixel(NvxImage* image, int32_t x, int32_t y) {
  NvxBitmap* b = AsBitmap(image);
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(b->format);
  return nvx_pixel::LoadNativeBytes(b->pixels + int64_t(y) * b->stride + x * bytes, bytes);
}
inline void SetPixel(NvxImage* image, int32_t x, int32_t y, uint32_t value) {
  NvxBitmap* b = AsBitmap(image);
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(b->format);
  nvx_pixel::StoreNativeBytes(b->pixels + int64_t(y) * b->stride + x * bytes, bytes, value);
}

// A bitmap of the format whose pixel (x, y) is value(x, y) (a native value).
inline NvxImage* MakeBitmap(int32_t width, int32_t height, int32_t format,
                            const std::function<uint32_t(int32_t, int32_t)>& value) {
  NvxImage* image = NvxImage_create(width, height, width * NvxPixelFormat_bytesPerPixel(format), format);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixel(image, x, y, value(x, y));
  return image;
}
// An opaque format-9 bitmap whose pixels all differ: 0xFF, x, y, a tag.
inline NvxImage* Numbered(int32_t width, int32_t height, uint32_t tag = 0x5A) {
  return MakeBitmap(width, height, NVX_PIXEL_BGRA,
                    [tag](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | tag; });
}

inline bool SamePixels(NvxImage* a, NvxImage* b, std::string* where) {
  if (a->width != b->width || a->height != b->height) {
    *where = "sizes differ";
    return false;
  }
  for (int32_t y = 0; y < a->height; ++y)
    for (int32_t x = 0; x < a->width; ++x)
      if (Pixel(a, x, y) != Pixel(b, x, y)) {
        *where = "first difference at " + std::to_string(x) + "," + std::to_string(y);
        return false;
      }
  return true;
}

// A context that records what reaches its table, as text, one line a call. The operations
// named in recorded are recorded instead of run; the rest keep the defaults.
struct RecordingContext {
  NvxGraphicsContext base;
  std::vector<std::string>* log;

  static RecordingContext* Of(NvxGraphicsContext* context) { return reinterpret_cast<RecordingContext*>(context); }
  static std::string Args(std::initializer_list<int64_t> values) {
    std::string s;
    for (int64_t v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
  }

  void init(int32_t width, int32_t height, std::vector<std::string>* calls) {
    NvxGraphicsContext_init(nullptr, &base, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA);
    base.width = width;
    base.height = height;
    base.setClip(&base, 0, 0, width, height);
    log = calls;
    base.fillRect = [](NvxGraphicsContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
      Of(c)->log->push_back("fill " + Args({x, y, w, h}) + " " + std::to_string(colour));
    };
  }
  void recordParts() {
    base.drawImagePart = [](NvxGraphicsContext* c, NvxImage*, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x,
                            int32_t y, int32_t copy) {
      Of(c)->log->push_back("part " + Args({sx, sy, sw, sh, x, y, copy}));
    };
  }
  void recordScaled() {
    base.drawImageScaled = [](NvxGraphicsContext* c, NvxImage*, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                              int32_t x, int32_t y, int32_t w, int32_t h, int32_t copy, int32_t mode) {
      Of(c)->log->push_back("scaled " + Args({sx, sy, sw, sh, x, y, w, h, copy, mode}));
    };
  }
};

}  // namespace nvx_test
