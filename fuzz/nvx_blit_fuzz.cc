// The blitters and the scaler with arbitrary formats, sizes, clips, copy flags, colours
// and modes over buffers of exactly the size the areas need: no read or write may leave
// them (the sanitizers watch), whatever the geometry.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  uint32_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
};

std::vector<uint8_t> Filled(Reader& in, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(in.byte() ^ 0x5A);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const int op = int(in.byte() % 5);
  const int sf = int(in.byte() % 34), df = int(in.byte() % 32);  // 32, 33: unknown codes
  const int sw = int(in.byte() % 40), sh = int(in.byte() % 40);
  const int dw = 1 + int(in.byte() % 70), dh = 1 + int(in.byte() % 70);
  const int copy = int(in.byte() & 1), mode = int(in.byte() % 7);
  const uint32_t colour = in.byte() & 1 ? NVX_BLIT_NO_COLOUR : in.word();
  const int sb = NvxPixelFormat_bytesPerPixel(sf), db = NvxPixelFormat_bytesPerPixel(df);
  const bool bottomUp = in.byte() & 1;
  const int dStride = dw * db + int(in.byte() % 5);
  std::vector<uint8_t> dst = Filled(in, size_t(dStride) * size_t(dh));
  uint8_t* dTop = bottomUp ? dst.data() + size_t(dStride) * size_t(dh - 1) : dst.data();
  const int dStep = bottomUp ? -dStride : dStride;
  switch (op) {
    case 0: NvxBlit_fillSolid(dTop, dStep, df, dw, dh, colour); break;
    case 1: NvxBlit_fillBlend(dTop, dStep, df, dw, dh, colour); break;
    case 2: {
      // A same-size copy of the destination's size.
      const int sStride = dw * sb + int(in.byte() % 3);
      std::vector<uint8_t> src = Filled(in, size_t(sStride) * size_t(dh) + 1);
      NvxBlit_copy(src.data(), sStride, sf, dTop, dStep, df, dw, dh, copy, colour);
      break;
    }
    case 3: {
      const int bits = int(in.byte() % 10), first = int(in.byte() % 16);
      const int count = int(in.byte() % 257);
      const int stride = ((first + dw) * bits + 7) / 8 + 1;
      std::vector<uint8_t> indices = Filled(in, size_t(stride) * size_t(dh));
      std::vector<uint8_t> palette = Filled(in, size_t(count) * size_t(sb) + 1);
      NvxBlit_palette(indices.data(), first, stride, bits, palette.data(), count, sf, dTop, dStep, df, dw, dh, copy,
                      colour);
      break;
    }
    default: {
      const int sStride = sw * sb + int(in.byte() % 3);
      std::vector<uint8_t> src = Filled(in, size_t(sStride) * size_t(sh) + 1);
      // The clip starts inside the scaled destination; its size may run past it.
      const int cx = int(in.byte()) % dw, cy = int(in.byte()) % dh;
      const int cw = int(in.byte() % 90) - 5, ch = int(in.byte() % 90) - 5;
      NvxBlit_scaled(src.data(), sStride, sf, sw, sh, dTop + int64_t(cy) * dStep + int64_t(cx) * db, dStep, df, dw, dh,
                     cx, cy, cw, ch, copy, colour, mode);
      break;
    }
  }
  // Alpha scans and dithering over the destination as an image.
  NvxImage_scanAlpha(dTop, dStep, df, dw, dh);
  NvxBitmap bitmap;
  NvxImage_initBitmapExternal(&bitmap, dTop, dw, dh, dStep, df);
  NvxImage_dither(&bitmap.head);
  return 0;
}
