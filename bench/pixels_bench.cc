// The blitters and scalers on 512 x 512 areas beside pixman doing the same operation on
// the same pixels (pixman_image_composite32 with the matching operator, formats, filter
// and transform). Each benchmark times our operation; its counters give our and pixman's
// MPixel/s and `ratio`, our time over pixman's (the goal: at most 1.5).
//
// Pixel formats, ours and pixman's (same bytes in memory):
//   10 (native premultiplied 0xAARRGGBB)  a8r8g8b8
//   9  (native straight 0xAARRGGBB)       a8r8g8b8: pixman has no straight alpha, so
//                                          beside ours it does the premultiplied
//                                          operation, without the multiplying in and
//                                          dividing out that straight alpha costs us
//   11 (native 0x??RRGGBB)                x8r8g8b8
//   12 (bytes R, G, B)                    b8g8r8
//   2  (bytes X, R, G, B)                 b8g8r8x8
//   26 (native RGB565)                    r5g6b5
//   31 (coverage bytes)                   a8
#include <pixman.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_row.h"
#include "runtime/graphics/pixels/nvx_row_inline.h"

namespace {

constexpr int kSize = 512;

struct Buffer {
  int format, width, height, stride;
  std::vector<uint32_t> words;  // 4-byte aligned, as pixman wants
  Buffer(int f, int w, int h)
      : format(f),
        width(w),
        height(h),
        stride((w * NvxPixelFormat_bytesPerPixel(f) + 3) & ~3),
        words(size_t(stride) * size_t(h) / 4 + 1) {}
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
};

// Picture-like content: runs of opaque and transparent pixels with partly covered edges,
// the mix of decoded page images and text coverage.
void FillPicture(Buffer& b, uint32_t seed) {
  std::mt19937 rng(seed);
  const int bytes = NvxPixelFormat_bytesPerPixel(b.format);
  const int twin = NvxPixelFormat_twin(b.format);
  for (int y = 0; y < b.height; ++y) {
    uint8_t* row = b.bytes() + size_t(y) * size_t(b.stride);
    uint32_t alpha = 255;
    for (int x = 0; x < b.width; ++x) {
      if (x % 16 == 0) {
        uint32_t r = rng() % 20;
        alpha = r < 9 ? 255 : r < 18 ? 0 : 1 + rng() % 254;
      }
      uint32_t a = alpha;
      if (x % 16 == 15 && a != 0) a = 1 + rng() % 254;  // an anti-aliased edge
      uint32_t argb = (a << 24) | (rng() & 0xFFFFFF);
      uint32_t v = NvxColor_convert(argb, 0, twin);
      nvx_pixel::StoreNativeBytes(row + x * bytes, bytes, v);
    }
  }
}

pixman_format_code_t PixmanFormat(int format) {
  switch (format) {
    case NVX_PIXEL_BGRA_PRE:
    case NVX_PIXEL_BGRA: return PIXMAN_a8r8g8b8;
    case NVX_PIXEL_BGRX: return PIXMAN_x8r8g8b8;
    case NVX_PIXEL_RGB: return PIXMAN_b8g8r8;
    case NVX_PIXEL_XRGB: return PIXMAN_b8g8r8x8;
    case NVX_PIXEL_RGB565_LE: return PIXMAN_r5g6b5;
    default: return PIXMAN_a8;
  }
}

pixman_image_t* Wrap(Buffer& b) {
  return pixman_image_create_bits(PixmanFormat(b.format), b.width, b.height, b.words.data(), b.stride);
}

pixman_color_t PixmanColor(uint32_t argb) {
  auto wide = [](uint32_t c) { return uint16_t(c * 257); };
  uint32_t a = argb >> 24;
  // pixman's solid colours are premultiplied.
  return {wide(((argb >> 16) & 0xFF) * a / 255), wide(((argb >> 8) & 0xFF) * a / 255), wide((argb & 0xFF) * a / 255),
          wide(a)};
}

void Report(benchmark::State& state, int64_t pixels, const std::function<void()>& ours,
            const std::function<void()>& pixman) {
  // Alternating batches, the best of each: a machine busy with other work slows both.
  const auto [ourSeconds, pixmanSeconds] = InterleavedBestSeconds(12, 0.03, ours, pixman);
  for (auto _ : state) ours();
  state.counters["MPix/s"] = double(pixels) / ourSeconds / 1e6;
  state.counters["pixman_MPix/s"] = double(pixels) / pixmanSeconds / 1e6;
  state.counters["ratio"] = ourSeconds / pixmanSeconds;
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

// A same-size blit: ours through NvxBlit_copy, pixman's through one composite.
void Blit(benchmark::State& state, int source, int destination, int copy, pixman_op_t op) {
  Buffer src(source, kSize, kSize), dst(destination, kSize, kSize);
  FillPicture(src, 1);
  FillPicture(dst, 2);
  pixman_image_t* s = Wrap(src);
  pixman_image_t* d = Wrap(dst);
  Report(
      state, int64_t(kSize) * kSize,
      [&] {
        NvxBlit_copy(src.bytes(), src.stride, source, dst.bytes(), dst.stride, destination, kSize, kSize, copy,
                     NVX_BLIT_NO_COLOUR);
      },
      [&] { pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSize, kSize); });
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void BM_Over_10_onto_12(benchmark::State& state) { Blit(state, 10, 12, 0, PIXMAN_OP_OVER); }
void BM_Over_10_onto_2(benchmark::State& state) { Blit(state, 10, 2, 0, PIXMAN_OP_OVER); }
void BM_Over_10_onto_26(benchmark::State& state) { Blit(state, 10, 26, 0, PIXMAN_OP_OVER); }
void BM_Over_10_onto_10(benchmark::State& state) { Blit(state, 10, 10, 0, PIXMAN_OP_OVER); }
void BM_Over_9_onto_10(benchmark::State& state) { Blit(state, 9, 10, 0, PIXMAN_OP_OVER); }
void BM_Over_10_onto_9(benchmark::State& state) { Blit(state, 10, 9, 0, PIXMAN_OP_OVER); }
void BM_Over_9_onto_9(benchmark::State& state) { Blit(state, 9, 9, 0, PIXMAN_OP_OVER); }
// The rows that take four pixels at a time, which processors without AVX2 run.
void BM_Over_10_onto_9_FourPixelRows(benchmark::State& state) {
  NvxRow_setWideRowsEnabled(false);
  Blit(state, 10, 9, 0, PIXMAN_OP_OVER);
  NvxRow_setWideRowsEnabled(true);
}
void BM_Convert_11_to_10(benchmark::State& state) { Blit(state, 11, 10, 1, PIXMAN_OP_SRC); }
void BM_Convert_12_to_10(benchmark::State& state) { Blit(state, 12, 10, 1, PIXMAN_OP_SRC); }
void BM_Copy_12_to_12(benchmark::State& state) { Blit(state, 12, 12, 1, PIXMAN_OP_SRC); }
void BM_Copy_10_to_10(benchmark::State& state) { Blit(state, 10, 10, 1, PIXMAN_OP_SRC); }
void BM_Convert_10_to_12(benchmark::State& state) { Blit(state, 11, 12, 1, PIXMAN_OP_SRC); }
void BM_Convert_12_to_2(benchmark::State& state) { Blit(state, 12, 2, 1, PIXMAN_OP_SRC); }
void BM_Convert_11_to_26(benchmark::State& state) { Blit(state, 11, 26, 1, PIXMAN_OP_SRC); }
BENCHMARK(BM_Over_10_onto_12);
BENCHMARK(BM_Over_10_onto_2);
BENCHMARK(BM_Over_10_onto_26);
BENCHMARK(BM_Over_10_onto_10);
BENCHMARK(BM_Over_9_onto_10);
BENCHMARK(BM_Over_10_onto_9);
BENCHMARK(BM_Over_9_onto_9);
BENCHMARK(BM_Over_10_onto_9_FourPixelRows);
BENCHMARK(BM_Convert_11_to_10);
BENCHMARK(BM_Convert_12_to_10);
BENCHMARK(BM_Copy_12_to_12);
BENCHMARK(BM_Copy_10_to_10);
BENCHMARK(BM_Convert_10_to_12);
BENCHMARK(BM_Convert_12_to_2);
BENCHMARK(BM_Convert_11_to_26);

// Text: coverage bytes drawn in an opaque colour; pixman: OVER of a solid through the mask.
void Coverage(benchmark::State& state, int destination) {
  Buffer mask(31, kSize, kSize), dst(destination, kSize, kSize);
  FillPicture(mask, 3);
  FillPicture(dst, 4);
  const uint32_t colour = 0xFF203040;
  pixman_color_t pc = PixmanColor(colour);
  pixman_image_t* solid = pixman_image_create_solid_fill(&pc);
  pixman_image_t* m = Wrap(mask);
  pixman_image_t* d = Wrap(dst);
  Report(
      state, int64_t(kSize) * kSize,
      [&] {
        NvxBlit_copy(mask.bytes(), mask.stride, 31, dst.bytes(), dst.stride, destination, kSize, kSize, 0, colour);
      },
      [&] { pixman_image_composite32(PIXMAN_OP_OVER, solid, m, d, 0, 0, 0, 0, 0, 0, kSize, kSize); });
  pixman_image_unref(solid);
  pixman_image_unref(m);
  pixman_image_unref(d);
}
void BM_Coverage_onto_12(benchmark::State& state) { Coverage(state, 12); }
void BM_Coverage_onto_26(benchmark::State& state) { Coverage(state, 26); }
void BM_Coverage_onto_10(benchmark::State& state) { Coverage(state, 10); }
void BM_Coverage_onto_9(benchmark::State& state) { Coverage(state, 9); }
void BM_Coverage_onto_9_FourPixelRows(benchmark::State& state) {
  NvxRow_setWideRowsEnabled(false);
  Coverage(state, 9);
  NvxRow_setWideRowsEnabled(true);
}
BENCHMARK(BM_Coverage_onto_12);
BENCHMARK(BM_Coverage_onto_26);
BENCHMARK(BM_Coverage_onto_10);
BENCHMARK(BM_Coverage_onto_9);
BENCHMARK(BM_Coverage_onto_9_FourPixelRows);

// Fills: solid (SRC of a solid) and translucent (OVER of a solid).
void Fill(benchmark::State& state, int destination, uint32_t colour) {
  Buffer dst(destination, kSize, kSize);
  FillPicture(dst, 5);
  pixman_color_t pc = PixmanColor(colour);
  pixman_image_t* solid = pixman_image_create_solid_fill(&pc);
  pixman_image_t* d = Wrap(dst);
  const bool opaque = (colour >> 24) == 255;
  Report(
      state, int64_t(kSize) * kSize,
      [&] {
        if (opaque) {
          NvxBlit_fillSolid(dst.bytes(), dst.stride, destination, kSize, kSize, colour);
        } else {
          NvxBlit_fillBlend(dst.bytes(), dst.stride, destination, kSize, kSize, colour);
        }
      },
      [&] {
        pixman_image_composite32(opaque ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, solid, nullptr, d, 0, 0, 0, 0, 0, 0, kSize,
                                 kSize);
      });
  pixman_image_unref(solid);
  pixman_image_unref(d);
}
void BM_FillSolid_12(benchmark::State& state) { Fill(state, 12, 0xFF102030); }
void BM_FillSolid_10(benchmark::State& state) { Fill(state, 10, 0xFF102030); }
void BM_FillSolid_26(benchmark::State& state) { Fill(state, 26, 0xFF102030); }
void BM_FillBlend_12(benchmark::State& state) { Fill(state, 12, 0x80102030); }
void BM_FillBlend_26(benchmark::State& state) { Fill(state, 26, 0x80102030); }
BENCHMARK(BM_FillSolid_12);
BENCHMARK(BM_FillSolid_10);
BENCHMARK(BM_FillSolid_26);
BENCHMARK(BM_FillBlend_12);
BENCHMARK(BM_FillBlend_26);

// Scaling a source of sourceSize to 512 x 512; pixman samples through a scale transform.
void Scaled(benchmark::State& state, int source, int destination, int copy, int mode) {
  const int sourceSize = int(state.range(0));
  Buffer src(source, sourceSize, sourceSize), dst(destination, kSize, kSize);
  FillPicture(src, 6);
  FillPicture(dst, 7);
  pixman_image_t* s = Wrap(src);
  pixman_image_t* d = Wrap(dst);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sourceSize) / kSize),
                              pixman_double_to_fixed(double(sourceSize) / kSize));
  pixman_image_set_transform(s, &t);
  const bool nearest = mode == NVX_SCALE_NEAREST;
  pixman_image_set_filter(s, nearest ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  const pixman_op_t op = copy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
  Report(
      state, int64_t(kSize) * kSize,
      [&] {
        NvxBlit_scaled(src.bytes(), src.stride, source, sourceSize, sourceSize, dst.bytes(), dst.stride, destination,
                       kSize, kSize, 0, 0, kSize, kSize, copy, NVX_BLIT_NO_COLOUR, mode);
      },
      [&] { pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSize, kSize); });
  pixman_image_unref(s);
  pixman_image_unref(d);
}
void BM_Bilinear_12_to_12(benchmark::State& state) { Scaled(state, 12, 12, 1, NVX_SCALE_BILINEAR); }
void BM_Bilinear_10_onto_12(benchmark::State& state) { Scaled(state, 10, 12, 0, NVX_SCALE_BILINEAR); }
void BM_Bilinear_10_to_10(benchmark::State& state) { Scaled(state, 10, 10, 1, NVX_SCALE_BILINEAR); }
void BM_Nearest_12_to_12(benchmark::State& state) { Scaled(state, 12, 12, 1, NVX_SCALE_NEAREST); }
void BM_Nearest_10_onto_12(benchmark::State& state) { Scaled(state, 10, 12, 0, NVX_SCALE_NEAREST); }
void BM_Nearest_10_to_10(benchmark::State& state) { Scaled(state, 10, 10, 1, NVX_SCALE_NEAREST); }
// Enlarging 200 -> 512 and reducing 900 -> 512.
BENCHMARK(BM_Bilinear_12_to_12)->Arg(200)->Arg(900);
BENCHMARK(BM_Bilinear_10_onto_12)->Arg(200)->Arg(900);
BENCHMARK(BM_Bilinear_10_to_10)->Arg(200)->Arg(900);
BENCHMARK(BM_Nearest_12_to_12)->Arg(200)->Arg(900);
BENCHMARK(BM_Nearest_10_onto_12)->Arg(200)->Arg(900);
BENCHMARK(BM_Nearest_10_to_10)->Arg(200)->Arg(900);

}  // namespace
