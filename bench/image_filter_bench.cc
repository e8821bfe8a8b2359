// The image filters beside pixman's separable convolution doing the same blur or
// resampling of the same pixels (pixman_image_composite32 with
// PIXMAN_FILTER_SEPARABLE_CONVOLUTION, its Gaussian, box and Lanczos-3 kernels). Each
// benchmark times our filter; its counters give our and pixman's milliseconds, `ratio`
// (our time over pixman's; the goal: at most 1.5) and `mean_diff`, the mean difference of
// the two results per channel (0-255), which shows that both did the same work (for the
// frosted blur, ours without its colour step, which pixman has no kernel for).
//
//   frosted_capture  a 320 x 568 capture reduced by 4 and blurred at radius 12; pixman:
//                    a 4 x 4 box reduction, then a Gaussian of the same sigma
//   frosted_toast    a 320 x 64 strip reduced by 4 and blurred at radius 2 (ten times a
//                    second on screen: the goal is under 2 ms)
//   gaussian_16      a 1024 x 768 picture blurred at radius 16
//   lanczos_2x       the same picture resampled to 2048 x 1536
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/graphics/image_filter.h"

namespace {

using sdk::CGImageRef;

struct ImageDeleter {
  void operator()(sdk::CGImage* image) const { sdk::CGImageRelease(image); }
};
using ImagePtr = std::unique_ptr<sdk::CGImage, ImageDeleter>;

// A picture like a screen capture: soft gradients, flat panels and sharp text-like
// strokes, opaque.
ImagePtr Picture(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  uint32_t* words = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  std::mt19937 rng(7);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t r = uint32_t(x * 255 / width), g = uint32_t(y * 255 / height), b = 96;
      if ((y / 24) % 3 == 1) r = g = b = 240;                               // a panel
      if ((y % 24) > 8 && (y % 24) < 14 && rng() % 3 == 0) r = g = b = 20;  // text
      words[y * stride + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  cairo_surface_mark_dirty(surface);
  ImagePtr image(sdk::CGImageCreateWithCairoSurface(surface));
  cairo_surface_destroy(surface);
  return image;
}

pixman_image_t* Wrap(CGImageRef image) {
  cairo_surface_t* surface = sdk::CGImageGetCairoSurface(image);
  return pixman_image_create_bits(
      PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)), cairo_image_surface_get_stride(surface));
}

pixman_image_t* Blank(int width, int height) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, 0);
}

// Sets a separable convolution filter; `scale` is the sample kernel's width factor.
void SetFilter(pixman_image_t* image, double scale, pixman_kernel_t reconstruct, pixman_kernel_t sample,
               int subsampleBits) {
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale), reconstruct, reconstruct, sample, sample,
      subsampleBits, subsampleBits);
  pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  std::free(params);
  pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
}

void SetScale(pixman_image_t* image, double factor) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(factor), pixman_double_to_fixed(factor));
  pixman_image_set_transform(image, &t);
}

// Pixman's Gaussian kernel has a sigma of sqrt(2)/2 times its scale.
double GaussianScale(double sigma) { return sigma * std::sqrt(2.0); }

double MeanDifference(CGImageRef ours, pixman_image_t* theirs) {
  cairo_surface_t* surface = sdk::CGImageGetCairoSurface(ours);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const uint8_t* a = cairo_image_surface_get_data(surface);
  const auto* b = reinterpret_cast<const uint8_t*>(pixman_image_get_data(theirs));
  const int strideA = cairo_image_surface_get_stride(surface), strideB = pixman_image_get_stride(theirs);
  double total = 0;
  for (int y = 0; y < height; y++)
    for (int i = 0; i < width * 4; i++) total += std::abs(int(a[y * strideA + i]) - int(b[y * strideB + i]));
  return total / (double(width) * height * 4);
}

// `same` is our filter doing only what pixman does, for mean_diff.
void Report(benchmark::State& state, const sdk::ImageFilter& filter, const sdk::ImageFilter& same, CGImageRef input,
            const std::function<pixman_image_t*()>& pixman) {
  ImagePtr check(same.createImage(input));
  pixman_image_t* theirs = pixman();
  state.counters["mean_diff"] = MeanDifference(check.get(), theirs);
  pixman_image_unref(theirs);
  auto [ours, reference] = InterleavedBestSeconds(
      3, 0.3, [&] { sdk::CGImageRelease(filter.createImage(input)); }, [&] { pixman_image_unref(pixman()); });
  for (auto _ : state) sdk::CGImageRelease(filter.createImage(input));
  state.counters["ms"] = ours * 1e3;
  state.counters["pixman_ms"] = reference * 1e3;
  state.counters["ratio"] = ours / reference;
}

// Reduced by 4 with a box, then a Gaussian of the radius's sigma.
void Frosted(benchmark::State& state, int width, int height, double radius, double rangeReduction) {
  ImagePtr input = Picture(width, height);
  sdk::FrostedBlurFilter filter(radius, 0.8, rangeReduction, 4);
  sdk::FrostedBlurFilter blurOnly(radius, 1, 0, 4);
  const int w = (width + 3) / 4, h = (height + 3) / 4;
  Report(state, filter, blurOnly, input.get(), [&] {
    pixman_image_t* source = Wrap(input.get());
    SetScale(source, 4);
    SetFilter(source, 4, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, 0);
    pixman_image_t* reduced = Blank(w, h);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, reduced, 0, 0, 0, 0, 0, 0, w, h);
    SetFilter(reduced, GaussianScale(radius / 3), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_GAUSSIAN, 0);
    pixman_image_t* blurred = Blank(w, h);
    pixman_image_composite32(PIXMAN_OP_SRC, reduced, nullptr, blurred, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(source);
    pixman_image_unref(reduced);
    return blurred;
  });
}

void BM_frosted_capture(benchmark::State& state) { Frosted(state, 320, 568, 12, 0.4); }
void BM_frosted_toast(benchmark::State& state) { Frosted(state, 320, 64, 2, 0.6); }

void BM_gaussian_16(benchmark::State& state) {
  ImagePtr input = Picture(1024, 768);
  sdk::GaussianBlurFilter filter(16);
  Report(state, filter, filter, input.get(), [&] {
    pixman_image_t* source = Wrap(input.get());
    SetFilter(source, GaussianScale(16.0 / 3), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_GAUSSIAN, 0);
    pixman_image_t* out = Blank(1024, 768);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, out, 0, 0, 0, 0, 0, 0, 1024, 768);
    pixman_image_unref(source);
    return out;
  });
}

void BM_lanczos_2x(benchmark::State& state) {
  ImagePtr input = Picture(1024, 768);
  sdk::LanczosResamplingFilter filter(2048, 1536);
  Report(state, filter, filter, input.get(), [&] {
    pixman_image_t* source = Wrap(input.get());
    SetScale(source, 0.5);
    // Interpolation by the Lanczos-3 kernel at each output pixel's centre. Pixman moves a
    // position to the middle of its phase: two phases put them at the quarter pixels a
    // doubling samples.
    SetFilter(source, 0.5, PIXMAN_KERNEL_LANCZOS3, PIXMAN_KERNEL_IMPULSE, 1);
    pixman_image_t* out = Blank(2048, 1536);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, out, 0, 0, 0, 0, 0, 0, 2048, 1536);
    pixman_image_unref(source);
    return out;
  });
}

BENCHMARK(BM_frosted_capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frosted_toast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gaussian_16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lanczos_2x)->Unit(benchmark::kMillisecond);

}  // namespace
