#include "sdk/graphics/image_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_internal.h"

namespace sdk {
namespace {

constexpr uint64_t kMaxPixels = uint64_t(64) << 20;

// Pixels are native 0xAARRGGBB words; the passes that treat channels alike read them as
// four bytes, of which this one is alpha.
constexpr int kAlphaByte = std::endian::native == std::endian::little ? 3 : 0;

// Convolution weights are fixed point: the weights of one output sample sum to kOne.
constexpr int kWeightBits = 14;
constexpr int32_t kOne = 1 << kWeightBits;
// Between the two passes of a convolution a channel keeps 8 bits below its unit, so the
// second pass does not add a rounding of its own to the first's.
constexpr int kMidBits = 8;
constexpr int32_t kMidMax = 255 << kMidBits;

// The picture a filter reads. Opaque (RGB24) pictures have an undefined alpha byte,
// read as 255.
struct Source {
  const uint8_t* data = nullptr;
  int width = 0, height = 0;
  size_t stride = 0;
  bool opaque = false;
  const uint8_t* row(int y) const { return data + size_t(y) * stride; }
  uint32_t pixel(int x, int y) const {
    uint32_t word;
    std::memcpy(&word, row(y) + size_t(x) * 4, 4);
    return opaque ? word | 0xFF000000u : word;
  }
};

// The picture a filter makes: a premultiplied ARGB32 surface it owns until finish().
class Target {
 public:
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  Target() = default;
  ~Target() {
    if (surface_) cairo_surface_destroy(surface_);
  }

  // False for a size beyond the limits or when memory runs out.
  bool create(uint64_t width, uint64_t height) {
    if (width < 1 || height < 1 || width > kCGMaxDimension || height > kCGMaxDimension || width * height > kMaxPixels)
      return false;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_) != nullptr;
  }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  uint8_t* row(int y) const {
    return cairo_image_surface_get_data(surface_) + size_t(y) * size_t(cairo_image_surface_get_stride(surface_));
  }
  uint32_t* words(int y) const { return reinterpret_cast<uint32_t*>(row(y)); }
  Source source() const {
    return {cairo_image_surface_get_data(surface_), width(), height(), size_t(cairo_image_surface_get_stride(surface_)),
            false};
  }
  // The finished picture as an image; null when memory runs out.
  CGImageRef finish() {
    cairo_surface_mark_dirty(surface_);
    cairo_surface_t* surface = surface_;
    surface_ = nullptr;
    return CGImageAdoptCairoSurface(surface);
  }

 private:
  cairo_surface_t* surface_ = nullptr;
};

bool Open(CGImageRef image, Source* source) {
  cairo_surface_t* surface = image ? image->surface : nullptr;
  if (!surface || image->mask) return false;
  cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  // An image's surface is finished when the image is made and never drawn into, so it
  // needs no flush (which would not be safe beside other threads reading it).
  source->data = cairo_image_surface_get_data(surface);
  source->width = int(image->width);
  source->height = int(image->height);
  source->stride = size_t(cairo_image_surface_get_stride(surface));
  source->opaque = format == CAIRO_FORMAT_RGB24;
  return source->data != nullptr;
}

double BlurRadius(double radius) { return std::isnan(radius) || radius <= 0 ? 0 : std::min(radius, kMaxBlurRadius); }

bool Copy(const Source& in, Target* out) {
  if (!out->create(uint64_t(in.width), uint64_t(in.height))) return false;
  for (int y = 0; y < in.height; y++) {
    uint32_t* row = out->words(y);
    for (int x = 0; x < in.width; x++) row[x] = in.pixel(x, y);
  }
  return true;
}

// The taps of each output sample along one axis: `taps` weights summing to kOne, for the
// inputs from first[i] on; inputs before the first or past the last read the edge one.
struct Axis {
  int taps = 0;
  std::vector<int> first;        // non-decreasing
  std::vector<int16_t> weights;  // one row of taps, or one per output
  const int16_t* weightsOf(int i) const {
    return weights.data() + (weights.size() == size_t(taps) ? 0 : size_t(i) * size_t(taps));
  }
};

// Writes the weights scaled to sum exactly `total`, each within one unit of its exact
// value: the running sum is what is rounded, so no rounding error adds up.
void Quantise(const double* weights, int n, int32_t total, int16_t* out) {
  double sum = 0;
  for (int k = 0; k < n; k++) sum += weights[k];
  double running = 0;
  int32_t previous = 0;
  for (int k = 0; k < n; k++) {
    running += weights[k];
    int32_t reached = k == n - 1 ? total : int32_t(std::lround(running / sum * total));
    out[k] = int16_t(reached - previous);
    previous = reached;
  }
}

Axis GaussianAxis(int size, double radius) {
  Axis axis;
  int n = int(std::ceil(radius));
  double sigma = radius / 3;
  // One half, from the far end to the middle (which the two halves share), quantised to
  // half the total and mirrored: the kernel stays exactly symmetric.
  std::vector<double> half(size_t(n + 1));
  for (int k = 0; k <= n; k++) half[size_t(n - k)] = std::exp(-double(k) * k / (2 * sigma * sigma));
  half[size_t(n)] /= 2;
  std::vector<int16_t> quantised(size_t(n + 1));
  Quantise(half.data(), n + 1, kOne / 2, quantised.data());
  axis.taps = 2 * n + 1;
  axis.weights.resize(size_t(axis.taps));
  for (int k = 0; k < n; k++) axis.weights[size_t(k)] = axis.weights[size_t(2 * n - k)] = quantised[size_t(k)];
  axis.weights[size_t(n)] = int16_t(2 * quantised[size_t(n)]);
  axis.first.resize(size_t(size));
  for (int i = 0; i < size; i++) axis.first[size_t(i)] = i - n;
  return axis;
}

double Lanczos3(double x) {
  if (x == 0) return 1;
  if (std::fabs(x) >= 3) return 0;
  double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

Axis LanczosAxis(int from, int to) {
  Axis axis;
  double scale = double(to) / from;
  // Shrinking, the kernel is measured in output pixels, so it spans 3 of them each way.
  double stretch = std::min(scale, 1.0);
  double support = 3 / stretch;
  axis.taps = int(std::ceil(2 * support));
  axis.first.resize(size_t(to));
  axis.weights.resize(size_t(to) * size_t(axis.taps));
  std::vector<double> w(size_t(axis.taps));
  for (int i = 0; i < to; i++) {
    double centre = (i + 0.5) / scale - 0.5;
    int first = int(std::floor(centre - support)) + 1;
    for (int k = 0; k < axis.taps; k++) w[size_t(k)] = Lanczos3((first + k - centre) * stretch);
    axis.first[size_t(i)] = first;
    Quantise(w.data(), axis.taps, kOne, axis.weights.data() + size_t(i) * size_t(axis.taps));
  }
  return axis;
}

// A separable convolution: down the columns into one intermediate row (8 bits below the
// unit, not yet cut to 0-255, so that kernels with negative lobes round and cut once),
// then along that row. The output has rows.first.size() rows of columns.first.size()
// pixels; channels are cut to 0-255 and colours to their alpha.
bool Convolve(const Source& in, const Axis& columns, const Axis& rows, Target* out) {
  if (!out->create(columns.first.size(), rows.first.size())) return false;
  const size_t channels = size_t(in.width) * 4;
  const int padLeft = std::max(0, -columns.first.front());
  const int padRight = std::max(0, columns.first.back() + columns.taps - in.width);
  std::vector<int32_t> sums(channels);
  std::vector<int32_t> mid(size_t(padLeft + in.width + padRight) * 4);
  int32_t* midRow = mid.data() + size_t(padLeft) * 4;
  constexpr int kMidShift = kWeightBits - kMidBits;
  constexpr int kOutShift = kWeightBits + kMidBits;
  for (int y = 0; y < out->height(); y++) {
    std::fill(sums.begin(), sums.end(), 0);
    const int16_t* wy = rows.weightsOf(y);
    for (int k = 0; k < rows.taps; k++) {
      const int32_t weight = wy[k];
      if (!weight) continue;
      const uint8_t* source = in.row(std::clamp(rows.first[size_t(y)] + k, 0, in.height - 1));
      for (size_t i = 0; i < channels; i++) sums[i] += weight * source[i];
    }
    for (size_t i = 0; i < channels; i++) midRow[i] = (sums[i] + (1 << (kMidShift - 1))) >> kMidShift;
    if (in.opaque)
      for (size_t i = kAlphaByte; i < channels; i += 4) midRow[i] = kMidMax;
    for (int x = 0; x < padLeft; x++) std::memcpy(mid.data() + size_t(x) * 4, midRow, 4 * sizeof(int32_t));
    for (int x = 0; x < padRight; x++)
      std::memcpy(midRow + size_t(in.width + x) * 4, midRow + channels - 4, 4 * sizeof(int32_t));

    uint8_t* target = out->row(y);
    for (int x = 0; x < out->width(); x++) {
      const int32_t* p = midRow + ptrdiff_t(columns.first[size_t(x)]) * 4;
      const int16_t* wx = columns.weightsOf(x);
      // 64 bits: a kernel's negative lobes let the sums pass 2^31.
      int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int k = 0; k < columns.taps; k++, p += 4) {
        const int64_t weight = wx[k];
        s0 += weight * p[0];
        s1 += weight * p[1];
        s2 += weight * p[2];
        s3 += weight * p[3];
      }
      int32_t v[4] = {
          int32_t((s0 + (1 << (kOutShift - 1))) >> kOutShift), int32_t((s1 + (1 << (kOutShift - 1))) >> kOutShift),
          int32_t((s2 + (1 << (kOutShift - 1))) >> kOutShift), int32_t((s3 + (1 << (kOutShift - 1))) >> kOutShift)};
      const int32_t alpha = std::clamp(v[kAlphaByte], 0, 255);
      uint8_t* pixel = target + size_t(x) * 4;
      for (int c = 0; c < 4; c++) pixel[c] = uint8_t(std::clamp(v[c], 0, alpha));
    }
  }
  return true;
}

bool Gaussian(const Source& in, double radius, Target* out) {
  if (radius == 0) return Copy(in, out);
  return Convolve(in, GaussianAxis(in.width, radius), GaussianAxis(in.height, radius), out);
}

// n / d rounded down, for n and d below 2^32 (d at least 2), with d's reciprocal
// `inverse` = 2^64 / d rounded up: exact over that range, and a multiplication instead of
// a division per channel.
uint32_t Divide(uint64_t n, uint64_t inverse) { return uint32_t((unsigned __int128)inverse * n >> 64); }

bool BoxBlur(const Source& in, int n, Target* out) {
  if (n == 0) return Copy(in, out);
  if (!out->create(uint64_t(in.width), uint64_t(in.height))) return false;
  // The sums of a (2n + 1)-pixel column and then of 2n + 1 such column sums stay below
  // 256 (2n + 1)² < 2^32 for radii up to kMaxBlurRadius.
  const uint64_t count = uint64_t(2 * n + 1) * uint64_t(2 * n + 1);
  const uint64_t inverse = UINT64_MAX / count + 1;
  const size_t channels = size_t(in.width) * 4;
  std::vector<uint32_t> columns(channels, 0);
  auto clampRow = [&](int y) { return in.row(std::clamp(y, 0, in.height - 1)); };
  for (int k = -n; k <= n; k++) {
    const uint8_t* source = clampRow(k);
    for (size_t i = 0; i < channels; i++) columns[i] += source[i];
  }
  auto column = [&](int x) { return columns.data() + size_t(std::clamp(x, 0, in.width - 1)) * 4; };
  for (int y = 0; y < in.height; y++) {
    if (y > 0) {
      const uint8_t* entering = clampRow(y + n);
      const uint8_t* leaving = clampRow(y - n - 1);
      for (size_t i = 0; i < channels; i++) columns[i] += entering[i] - leaving[i];
    }
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int k = -n; k <= n; k++)
      for (int c = 0; c < 4; c++) sum[c] += column(k)[c];
    uint8_t* target = out->row(y);
    for (int x = 0; x < in.width; x++) {
      uint8_t* pixel = target + size_t(x) * 4;
      for (int c = 0; c < 4; c++) pixel[c] = uint8_t(Divide(sum[c] + count / 2, inverse));
      if (in.opaque) pixel[kAlphaByte] = 255;
      const uint32_t* entering = column(x + n + 1);
      const uint32_t* leaving = column(x - n);
      for (int c = 0; c < 4; c++) sum[c] += entering[c] - leaving[c];
    }
  }
  return true;
}

// Each pixel of the result the mean of a factor x factor block (fewer at the far edges).
bool Reduce(const Source& in, int factor, Target* out) {
  const uint64_t width = (uint64_t(in.width) + uint64_t(factor) - 1) / uint64_t(factor);
  const uint64_t height = (uint64_t(in.height) + uint64_t(factor) - 1) / uint64_t(factor);
  if (!out->create(width, height)) return false;
  std::vector<uint32_t> sums(size_t(width) * 4);
  for (int oy = 0; oy < out->height(); oy++) {
    std::fill(sums.begin(), sums.end(), 0);
    const int top = oy * factor;
    const int bottom = int(std::min<int64_t>(int64_t(top) + factor, in.height));
    for (int y = top; y < bottom; y++) {
      const uint8_t* source = in.row(y);
      for (int ox = 0; ox < out->width(); ox++) {
        uint32_t* sum = sums.data() + size_t(ox) * 4;
        const int right = int(std::min<int64_t>(int64_t(ox) * factor + factor, in.width));
        for (int x = ox * factor; x < right; x++)
          for (int c = 0; c < 4; c++) sum[c] += source[size_t(x) * 4 + size_t(c)];
      }
    }
    uint8_t* target = out->row(oy);
    for (int ox = 0; ox < out->width(); ox++) {
      const int left = ox * factor;
      const int right = int(std::min<int64_t>(int64_t(left) + factor, in.width));
      const uint32_t count = uint32_t(right - left) * uint32_t(bottom - top);
      for (int c = 0; c < 4; c++) target[size_t(ox) * 4 + c] = uint8_t((sums[size_t(ox) * 4 + c] + count / 2) / count);
      if (in.opaque) target[size_t(ox) * 4 + kAlphaByte] = 255;
    }
  }
  return true;
}

}  // namespace

GaussianBlurFilter::GaussianBlurFilter(double radius) : radius_(BlurRadius(radius)) {}

CGImageRef GaussianBlurFilter::createImage(CGImageRef image) const {
  Source in;
  Target out;
  return Open(image, &in) && Gaussian(in, radius_, &out) ? out.finish() : nullptr;
}

BoxBlurFilter::BoxBlurFilter(double radius) : radius_(int(std::lround(BlurRadius(radius)))) {}

CGImageRef BoxBlurFilter::createImage(CGImageRef image) const {
  Source in;
  Target out;
  return Open(image, &in) && BoxBlur(in, radius_, &out) ? out.finish() : nullptr;
}

FrostedBlurFilter::FrostedBlurFilter(double radius, double saturation, double rangeReduction, int downsampling)
    : radius_(BlurRadius(radius)),
      saturation_(std::isnan(saturation) ? 1 : std::clamp(saturation, 0.0, 2.0)),
      rangeReduction_(std::isnan(rangeReduction) ? 0 : std::clamp(rangeReduction, 0.0, 1.0)),
      downsampling_(std::max(downsampling, 1)) {}

namespace {

// The frosted blur's colour step on the rows from `from` up to `to`: a matrix over
// (R, G, B, A), 16 bits below the unit.
void FrostedColourStep(Target* out, int from, int to, double saturation, double rangeReduction) {
  constexpr double kLuma[3] = {0.299, 0.587, 0.114};
  const double s = saturation, k = rangeReduction;
  int32_t matrix[3][4];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++)
      matrix[i][j] = int32_t(std::lround(65536 * ((i == j ? s : 0) + (1 - s - k) * kLuma[j])));
    matrix[i][3] = int32_t(std::lround(65536 * k / 2));
  }
  for (int y = from; y < to; y++) {
    uint32_t* row = out->words(y);
    for (int x = 0; x < out->width(); x++) {
      const uint32_t word = row[x];
      const int32_t argb[4] = {int32_t(word >> 16 & 0xFF), int32_t(word >> 8 & 0xFF), int32_t(word & 0xFF),
                               int32_t(word >> 24)};
      uint32_t result = word & 0xFF000000u;
      for (int i = 0; i < 3; i++) {
        int32_t c = (matrix[i][0] * argb[0] + matrix[i][1] * argb[1] + matrix[i][2] * argb[2] + matrix[i][3] * argb[3] +
                     32768) >>
                    16;
        result |= uint32_t(std::clamp(c, 0, argb[3])) << (16 - 8 * i);
      }
      row[x] = result;
    }
  }
}

// The first and last rows in which two pictures of one size and layout differ; false when
// they do not.
bool DifferingRows(const Source& a, const Source& b, int* first, int* last) {
  const size_t bytes = size_t(a.width) * 4;
  int y = 0;
  while (y < a.height && std::memcmp(a.row(y), b.row(y), bytes) == 0) y++;
  if (y == a.height) return false;
  int z = a.height - 1;
  while (z > y && std::memcmp(a.row(z), b.row(z), bytes) == 0) z--;
  *first = y;
  *last = z;
  return true;
}

}  // namespace

CGImageRef FrostedBlurFilter::createImage(CGImageRef image) const {
  Source in;
  Target reduced, out;
  if (!Open(image, &in) || !Reduce(in, downsampling_, &reduced) || !Gaussian(reduced.source(), radius_, &out))
    return nullptr;
  FrostedColourStep(&out, 0, out.height(), saturation_, rangeReduction_);
  return out.finish();
}

CGImageRef FrostedBlurFilter::createImageUpdating(CGImageRef image, CGImageRef before, CGImageRef made) const {
  Source in, old, previous;
  if (!Open(image, &in) || !Open(before, &old) || !Open(made, &previous) || in.width != old.width ||
      in.height != old.height || in.opaque != old.opaque || previous.opaque)
    return createImage(image);
  const int f = downsampling_;
  const int width = (in.width + f - 1) / f, height = (in.height + f - 1) / f;
  if (previous.width != width || previous.height != height) return createImage(image);
  int firstChanged, lastChanged;
  if (!DifferingRows(in, old, &firstChanged, &lastChanged)) return CGImageRetain(made);
  // An output row of the blur reads the reduced rows up to n away (n = ceil(radius), the
  // kernel's reach), the edge row standing in for those past an edge. The changed reduced
  // rows reach the output rows n beyond them; those are made again from the reduced rows
  // n beyond those, out of a band of the picture cut at whole blocks of the reduction.
  const int n = int(std::ceil(radius_));
  const int r0 = firstChanged / f, r1 = lastChanged / f;
  const int redo0 = std::max(0, r0 - n), redo1 = std::min(height - 1, r1 + n);
  const int band0 = std::max(0, r0 - 2 * n), band1 = std::min(height - 1, r1 + 2 * n);
  Source band = in;
  band.data = in.row(band0 * f);
  band.height = std::min(in.height, (band1 + 1) * f) - band0 * f;
  Target reduced, blurred, out;
  if (!Reduce(band, f, &reduced) || !Gaussian(reduced.source(), radius_, &blurred) ||
      !out.create(uint64_t(width), uint64_t(height)))
    return nullptr;
  FrostedColourStep(&blurred, redo0 - band0, redo1 - band0 + 1, saturation_, rangeReduction_);
  const size_t bytes = size_t(width) * 4;
  for (int y = 0; y < height; y++) {
    const bool redone = y >= redo0 && y <= redo1;
    std::memcpy(out.row(y), redone ? blurred.row(y - band0) : previous.row(y), bytes);
  }
  return out.finish();
}

ColorCrossPolynomialFilter::ColorCrossPolynomialFilter(const Coefficients& red, const Coefficients& green,
                                                       const Coefficients& blue)
    : channels_{red, green, blue} {}

CGImageRef ColorCrossPolynomialFilter::createImage(CGImageRef image) const {
  Source in;
  Target out;
  if (!Open(image, &in) || !out.create(uint64_t(in.width), uint64_t(in.height))) return nullptr;
  // Pictures repeat colours (flat areas, icons): the last one is remembered.
  uint32_t lastIn = 0, lastOut = 0;
  for (int y = 0; y < in.height; y++) {
    uint32_t* target = out.words(y);
    for (int x = 0; x < in.width; x++) {
      const uint32_t word = in.pixel(x, y);
      const uint32_t alpha = word >> 24;
      if (word != lastIn && alpha != 0) {
        const double a = alpha;
        const double r = (word >> 16 & 0xFF) / a, g = (word >> 8 & 0xFF) / a, b = (word & 0xFF) / a;
        const double terms[10] = {r, g, b, r * r, g * g, b * b, r * g, g * b, b * r, 1};
        uint32_t result = alpha << 24;
        for (int i = 0; i < 3; i++) {
          double v = 0;
          for (int t = 0; t < 10; t++) v += channels_[size_t(i)][size_t(t)] * terms[t];
          v = v > 0 ? std::min(v, 1.0) : 0;  // NaN reads as 0
          result |= uint32_t(std::lround(v * a)) << (16 - 8 * i);
        }
        lastIn = word;
        lastOut = result;
      }
      target[x] = alpha == 0 ? 0 : lastOut;
    }
  }
  return out.finish();
}

LanczosResamplingFilter::LanczosResamplingFilter(size_t width, size_t height) : width_(width), height_(height) {}

CGImageRef LanczosResamplingFilter::createImage(CGImageRef image) const {
  Source in;
  if (!Open(image, &in) || width_ < 1 || height_ < 1 || width_ > kCGMaxDimension || height_ > kCGMaxDimension ||
      uint64_t(width_) * height_ > kMaxPixels)
    return nullptr;
  Target out;
  return Convolve(in, LanczosAxis(in.width, int(width_)), LanczosAxis(in.height, int(height_)), &out) ? out.finish()
                                                                                                      : nullptr;
}

}  // namespace sdk
