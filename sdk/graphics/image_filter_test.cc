// Image filters against slow references written here: the box blur exactly, the
// Gaussian blur, the cross-polynomial and Lanczos resampling within one level; what the
// frosted blur's colour step does to grey, luma and alpha; opaque pictures, limits and
// the premultiplied form for every filter.
#include "sdk/graphics/image_filter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_cairo.h"
#include "sdk/graphics/cg_color.h"

namespace sdk {
namespace {

// Premultiplied 0xAARRGGBB pixels, row 0 first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // No bounds check here: x and y must lie inside the picture. Compare therefore checks the sizes
  // before it reads any pixel.
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  // Repeats the nearest edge pixel for positions outside, as the filters do, so the references can
  // walk a whole kernel window without special cases. The picture needs at least one pixel:
  // std::clamp is undefined when its upper bound, width - 1 or height - 1, falls below 0.
  uint32_t clamped(int x, int y) const { return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)); }
};

// Shift 24 picks alpha, 16 red, 8 green and 0 blue, so loops over 8 * c visit blue, green, red,
// alpha in that order.
int Channel(uint32_t word, int shift) { return int(word >> shift & 0xFF); }
// The arguments are not masked: each must be 0 to 255, or its upper bits spill into the channel
// above.
uint32_t Word(int a, int r, int g, int b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Random pixels: opaque, transparent and translucent ones, colours within their alpha.
Picture Random(int width, int height, uint32_t seed, bool opaque = false) {
  std::mt19937 rng(seed);
  Picture p{width, height, {}};
  for (int i = 0; i < width * height; i++) {
    // The kind is drawn for opaque pictures too, though it then decides nothing. Otherwise kinds 0
    // and 1 give alpha 255, kind 2 gives 0 and kind 3 gives 1 to 254, so about half the pixels are
    // opaque and a quarter each clear and translucent.
    int kind = int(rng() % 4);
    int a = opaque || kind < 2 ? 255 : kind == 2 ? 0 : 1 + int(rng() % 254);
    // Taking each colour modulo a + 1 keeps it at or below alpha, which makes the pixel valid
    // premultiplied data. With alpha 0 the modulus is 1, so a clear pixel is the word 0.
    p.pixels.push_back(Word(a, int(rng() % (a + 1)), int(rng() % (a + 1)), int(rng() % (a + 1))));
  }
  return p;
}

// The pixel goes in as given, so callers pass colours already multiplied by their alpha, as in
// 0x80402010.
Picture Flat(int width, int height, uint32_t pixel) {
  return {width, height, std::vector<uint32_t>(size_t(width) * size_t(height), pixel)};
}

// Releases the one reference that createImage and the CGImageCreate functions hand over;
// std::unique_ptr does not call it for a null image.
struct ImageDeleter {
  void operator()(CGImage* image) const { CGImageRelease(image); }
};
using ImagePtr = std::unique_ptr<CGImage, ImageDeleter>;

// The picture as an image; opaque pictures as RGB24 surfaces whose unused byte holds
// noise (Cairo leaves it undefined), which filters must read as alpha 255.
ImagePtr MakeImage(const Picture& p, bool opaque = false) {
  if (opaque) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
    auto* data = cairo_image_surface_get_data(surface);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        // The picture's own alpha is dropped and replaced by a byte that changes with the
        // position: 0 at (0, 0), 37 at (1, 0), 11 at (0, 1). Because it depends on x and y alone,
        // two images of one size carry the same noise, and only their colours can differ.
        uint32_t word = (p.at(x, y) & 0xFFFFFF) | uint32_t((x * 37 + y * 11) % 256) << 24;
        std::memcpy(data + size_t(y) * stride + size_t(x) * 4, &word, 4);
      }
    // Cairo must be told that the pixels were written behind its back, or it may go on using what
    // it had cached of the surface.
    cairo_surface_mark_dirty(surface);
    ImagePtr image(CGImageCreateWithCairoSurface(surface));
    cairo_surface_destroy(surface);
    return image;
  }
  std::vector<uint32_t> words = p.pixels;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, words.data(), words.size() * 4, nullptr);
  // Alpha first in a little-endian 32-bit word is the 0xAARRGGBB layout of Picture, so the words
  // serve as they are. Rows are packed: the stride is width * 4 with no padding.
  CGImageRef image = CGImageCreate(size_t(p.width), size_t(p.height), 8, 32, size_t(p.width) * 4, space,
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr,
                                   false, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(space);
  return ImagePtr(image);
}

// Needs a non-null image: Apply returns early on null, and the tests that call this directly
// assert the image first.
Picture Read(CGImageRef image) {
  cairo_surface_t* surface = CGImageGetCairoSurface(image);
  Picture p{int(CGImageGetWidth(image)), int(CGImageGetHeight(image)), {}};
  const auto* data = cairo_image_surface_get_data(surface);
  // Rows are found by the surface's stride, not width * 4, because Cairo may pad them.
  const size_t stride = size_t(cairo_image_surface_get_stride(surface));
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      uint32_t word;
      std::memcpy(&word, data + size_t(y) * stride + size_t(x) * 4, 4);
      p.pixels.push_back(word);
    }
  return p;
}

// The filter applied to the picture; a failure shows as an empty picture.
Picture Apply(const ImageFilter& filter, const Picture& p, bool opaque = false) {
  ImagePtr input = MakeImage(p, opaque);
  ImagePtr output(filter.createImage(input.get()));
  // The empty picture has width 0, so Compare reports it as a size mismatch. Tests that only loop
  // over the pixels need a size check first, since a loop over none passes.
  if (!output) return {};
  // Sits here so that each filter result read through Apply has its alpha layout checked too.
  EXPECT_EQ(CGImageGetAlphaInfo(output.get()), kCGImageAlphaPremultipliedFirst);
  return Read(output.get());
}

// Where two pictures differ by more than `tolerance` in a channel: "" when nowhere.
std::string Compare(const Picture& got, const Picture& want, int tolerance) {
  // Comes first because at() on `want` would read outside its pixels if `got` were larger.
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (int y = 0; y < got.height; y++)
    for (int x = 0; x < got.width; x++)
      for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(Channel(got.at(x, y), shift) - Channel(want.at(x, y), shift)) > tolerance) {
          // Large enough for the longest text: two numbers of up to 11 characters, two words of 8
          // digits and 19 characters around them make 57, plus the terminator.
          char text[96];
          std::snprintf(text, sizeof text, "pixel (%d, %d): %08x, want %08x", x, y, got.at(x, y), want.at(x, y));
          return text;
        }
  return "";
}

// "" when every colour channel is within the pixel's alpha.
std::string ColoursWithinAlpha(const Picture& p) {
  for (uint32_t word : p.pixels)
    for (int shift = 0; shift < 24; shift += 8)
      if (Channel(word, shift) > Channel(word, 24)) return "pixel " + std::to_string(word) + " above its alpha";
  return "";
}

// A separable convolution in double, rounded once at the end: kernel(offset of the
// source pixel centre from the sample point) over source pixels clamped to the edges.
using Kernel = std::function<double(double)>;
// The scales are output size over input size, and the supports are counted in source pixels.
// Unlike a filter working in two passes, this sums the full two-dimensional window for each pixel,
// so nothing is rounded midway; the cost grows with the product of the supports, which is why the
// test pictures are small.
Picture ReferenceConvolution(const Picture& in, int width, int height, const Kernel& kernelX, double supportX,
                             double scaleX, const Kernel& kernelY, double supportY, double scaleY) {
  Picture out{width, height, {}};
  for (int oy = 0; oy < height; oy++) {
    // Maps the centre of an output pixel onto the source. Shrinking 4 pixels to 2 gives scale 0.5,
    // so output 0 samples at 0.5 / 0.5 - 0.5 = 0.5, midway between source pixels 0 and 1, and
    // output 1 at 2.5. At scale 1 the position is the pixel itself.
    double cy = (oy + 0.5) / scaleY - 0.5;
    for (int ox = 0; ox < width; ox++) {
      double cx = (ox + 0.5) / scaleX - 0.5;
      double sums[4] = {0, 0, 0, 0}, total = 0;
      // Floor and ceil may take in a pixel just outside the support; this does no harm because the
      // kernels return 0 there.
      for (int y = int(std::floor(cy - supportY)); y <= int(std::ceil(cy + supportY)); y++)
        for (int x = int(std::floor(cx - supportX)); x <= int(std::ceil(cx + supportX)); x++) {
          double w = kernelX(x - cx) * kernelY(y - cy);
          // Summing the weights lets the kernels come unnormalised: dividing by the total gives a
          // flat picture back unchanged.
          total += w;
          for (int c = 0; c < 4; c++) sums[c] += w * Channel(in.clamped(x, y), 8 * c);
        }
      int v[4];
      // Kernels with negative lobes can push a sum below 0 or above 255 times the total, hence the
      // clamp. Alpha, v[3], has to be final before the next line limits the colours to it.
      for (int c = 0; c < 4; c++) v[c] = std::clamp(int(std::lround(sums[c] / total)), 0, 255);
      for (int c = 0; c < 3; c++) v[c] = std::min(v[c], v[3]);
      out.pixels.push_back(Word(v[3], v[2], v[1], v[0]));
    }
  }
  return out;
}

// Needs a radius above 0: sigma 0 would make the exponent 0 / 0. Tests of radius 0, negative and
// NaN compare with the input instead.
Picture ReferenceGaussian(const Picture& in, double radius) {
  // A fractional radius sets sigma exactly but rounds the reach up: radius 2.5 gives sigma 0.833
  // and n = 3, so offsets of 3 still count.
  double sigma = radius / 3, n = std::ceil(radius);
  Kernel g = [=](double d) { return std::fabs(d) <= n ? std::exp(-d * d / (2 * sigma * sigma)) : 0; };
  return ReferenceConvolution(in, in.width, in.height, g, n, 1, g, n, 1);
}

// Negative between 1 and 2, for example about -0.135 at 1.5 (-0.212 times 0.637); this is what
// makes resampled edges overshoot.
double Lanczos3(double x) {
  // The formula is 0 / 0 here, and its limit is 1.
  if (x == 0) return 1;
  if (std::fabs(x) >= 3) return 0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px * std::sin(px / 3) / (px / 3);
}

Picture ReferenceLanczos(const Picture& in, int width, int height) {
  double sx = double(width) / in.width, sy = double(height) / in.height;
  // Below 1 only when a side shrinks. Going from 30 to 11 pixels gives 0.367: the kernel's
  // argument is scaled by it and the support becomes 3 / 0.367, about 8.2 source pixels. When a
  // side grows the kernel keeps its support of 3.
  double stretchX = std::min(sx, 1.0), stretchY = std::min(sy, 1.0);
  return ReferenceConvolution(
      in, width, height, [=](double d) { return Lanczos3(d * stretchX); }, 3 / stretchX, sx,
      [=](double d) { return Lanczos3(d * stretchY); }, 3 / stretchY, sy);
}

TEST(ImageFilterTest, BoxBlurIsTheRoundedMeanOfTheSquareAroundEachPixel) {
  struct Case {
    int width, height;
    double radius;
  };
  // Covers windows larger than the picture (1x1 at radius 3, 5x4 at radius 9), single rows and
  // columns, a radius that rounds up (0.6 to 1) and radius 0, where the window is the pixel
  // itself.
  const Case cases[] = {{1, 1, 3}, {7, 1, 2}, {1, 9, 1}, {13, 11, 1}, {13, 11, 4}, {5, 4, 9}, {16, 12, 0.6}, {6, 6, 0}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    Picture in = Random(c.width, c.height, seed++);
    int n = int(std::lround(c.radius));
    int count = (2 * n + 1) * (2 * n + 1);
    Picture want{c.width, c.height, {}};
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++) {
        int v[4] = {0, 0, 0, 0};
        for (int dy = -n; dy <= n; dy++)
          for (int dx = -n; dx <= n; dx++)
            for (int ch = 0; ch < 4; ch++) v[ch] += Channel(in.clamped(x + dx, y + dy), 8 * ch);
        // Adding half the count rounds to nearest in integers. At n = 1 the count is 9: a sum of
        // 13 gives 17 / 9 = 1, and 14 gives 18 / 9 = 2. The count is odd, so no sum lies exactly
        // on a half.
        for (int& s : v) s = (s + count / 2) / count;
        want.pixels.push_back(Word(v[3], v[2], v[1], v[0]));
      }
    // Tolerance 0: a box blur that rounded its row means before averaging the columns would differ
    // from this single division.
    EXPECT_EQ(Compare(Apply(BoxBlurFilter(c.radius), in), want, 0), "")
        << c.width << "x" << c.height << " radius " << c.radius;
  }
}

TEST(ImageFilterTest, GaussianOfAnImpulseIsSymmetricWithUnitGain) {
  for (double radius : {1.0, 4.0, 7.5}) {
    // The lit pixel is 15 away from each side, and the widest kernel here reaches 8 (radius 7.5),
    // so the edge copies play no part and the sum below loses nothing at the borders.
    Picture in = Flat(31, 31, 0);
    in.pixels[15 * 31 + 15] = 0xFFFFFFFF;
    Picture out = Apply(GaussianBlurFilter(radius), in);
    ASSERT_EQ(out.width, 31);
    int n = int(std::ceil(radius)), total = 0;
    for (int y = 0; y < 31; y++)
      for (int x = 0; x < 31; x++) {
        uint32_t p = out.at(x, y);
        total += Channel(p, 24);
        // Exact equality holds because mirrored pixels get the same weights at each pass; only
        // swapping x and y changes the order of the roundings.
        ASSERT_EQ(p, out.at(30 - x, y)) << "mirrored across (" << x << ", " << y << "), radius " << radius;
        ASSERT_EQ(p, out.at(x, 30 - y)) << "flipped at (" << x << ", " << y << "), radius " << radius;
        // Rows and columns are blurred in turn, rounded between: transposing may move
        // a value that lies on a half by one.
        ASSERT_LE(std::abs(Channel(p, 24) - Channel(out.at(y, x), 24)), 1)
            << "transposed at (" << x << ", " << y << "), radius " << radius;
        if (std::abs(x - 15) > n || std::abs(y - 15) > n) {
          ASSERT_EQ(p, 0u) << "beyond the radius";
        }
      }
    // The kernel's weights sum to one: what spreads out adds up to what was there, up to
    // the rounding of the pixels it reached.
    EXPECT_NEAR(total, 255, 2 * n + 1) << "radius " << radius;
    EXPECT_EQ(Compare(out, ReferenceGaussian(in, radius), 1), "") << "radius " << radius;
  }
}

TEST(ImageFilterTest, GaussianMatchesTheReferenceOnPictures) {
  const struct {
    // 9x30 at radius 6 has a kernel wider than the picture, and the one-pixel sides make a whole
    // pass read nothing but edge copies.
    int width, height;
    double radius;
  } cases[] = {{23, 17, 1}, {23, 17, 2.5}, {9, 30, 6}, {1, 12, 3}, {12, 1, 3}, {1, 1, 5}};
  uint32_t seed = 20;
  for (const auto& c : cases) {
    Picture in = Random(c.width, c.height, seed++);
    Picture out = Apply(GaussianBlurFilter(c.radius), in);
    // One level is allowed because the filter rounds between its row and column passes while the
    // reference rounds once.
    EXPECT_EQ(Compare(out, ReferenceGaussian(in, c.radius), 1), "")
        << c.width << "x" << c.height << " radius " << c.radius;
    EXPECT_EQ(ColoursWithinAlpha(out), "");
  }
  Picture in = Random(8, 8, 30);
  EXPECT_EQ(Compare(Apply(GaussianBlurFilter(0), in), in, 0), "") << "radius 0 keeps the picture";
  EXPECT_EQ(Compare(Apply(GaussianBlurFilter(NAN), in), in, 0), "") << "a NaN radius keeps the picture";
  EXPECT_EQ(Compare(Apply(GaussianBlurFilter(-3), in), in, 0), "") << "a negative radius keeps the picture";
}

TEST(ImageFilterTest, GaussianTurnsAHardEdgeIntoARampTwoRadiiWide) {
  for (int radius : {2, 5, 12}) {
    // Black up to x = 39 and white from x = 40. The three rows are equal, so the column pass
    // changes nothing and row 1 shows the row kernel alone.
    Picture in = Flat(80, 3, 0xFF000000);
    for (int y = 0; y < 3; y++)
      for (int x = 40; x < 80; x++) in.pixels[size_t(y * 80 + x)] = 0xFFFFFFFF;
    Picture out = Apply(GaussianBlurFilter(radius), in);
    // Stays -1 if no pixel is lit, and the check against 40 - radius then fails as it should.
    int firstLit = -1, lastDim = -1;
    for (int x = 0; x < 80; x++) {
      int v = Channel(out.at(x, 1), 8);
      EXPECT_EQ(out.at(x, 1), Word(255, v, v, v)) << "stays grey and opaque";
      if (x > 0) {
        EXPECT_GE(v, Channel(out.at(x - 1, 1), 8)) << "monotone at " << x << ", radius " << radius;
      }
      if (v > 0 && firstLit < 0) firstLit = x;
      if (v < 255) lastDim = x;
    }
    EXPECT_GE(firstLit, 40 - radius) << "nothing changes beyond the radius";
    EXPECT_LT(lastDim, 40 + radius) << "nothing changes beyond the radius";
    // The full ramp runs from 40 - radius to 39 + radius, 2 * radius pixels. Up to one at each end
    // may go missing because the outermost weights can be too small to move a channel by one
    // level.
    EXPECT_GE(lastDim - firstLit + 1, 2 * radius - 2) << "radius " << radius;
    // The kernel is symmetric, so pixel 39 collects as much white as pixel 40 collects black, and
    // the two shares add up to 255.
    EXPECT_EQ(Channel(out.at(39, 1), 8) + Channel(out.at(40, 1), 8), 255) << "the ramp is symmetric about the edge";
  }
}

TEST(ImageFilterTest, FrostedBlurReducesByBlockMeans) {
  const struct {
    // The sizes give partial blocks (9x6 by 4 leaves a last column one pixel wide and a last row
    // two high), a block larger than the picture (3x7 by 10) and factor 0, which counts as 1.
    int width, height, factor, wantWidth, wantHeight;
  } cases[] = {{9, 6, 4, 3, 2}, {8, 8, 4, 2, 2}, {1, 1, 4, 1, 1}, {5, 3, 1, 5, 3}, {3, 7, 10, 1, 1}, {6, 2, 0, 6, 2}};
  uint32_t seed = 40;
  for (const auto& c : cases) {
    Picture in = Random(c.width, c.height, seed++);
    int f = std::max(c.factor, 1);
    Picture want{c.wantWidth, c.wantHeight, {}};
    for (int oy = 0; oy < c.wantHeight; oy++)
      for (int ox = 0; ox < c.wantWidth; ox++) {
        int v[4] = {0, 0, 0, 0}, count = 0;
        // The count grows with the pixels actually visited, so edge blocks divide by what they
        // hold: the last block of 9x6 by 4 has 1 x 2 = 2 pixels, not 16.
        for (int y = oy * f; y < std::min(oy * f + f, c.height); y++)
          for (int x = ox * f; x < std::min(ox * f + f, c.width); x++, count++)
            for (int ch = 0; ch < 4; ch++) v[ch] += Channel(in.at(x, y), 8 * ch);
        for (int& s : v) s = (s + count / 2) / count;
        want.pixels.push_back(Word(v[3], v[2], v[1], v[0]));
      }
    // No blur, saturation 1 and no range reduction: the reduction alone.
    EXPECT_EQ(Compare(Apply(FrostedBlurFilter(0, 1, 0, c.factor), in), want, 0), "")
        << c.width << "x" << c.height << " by " << c.factor;
  }
}

// A frosted blur brought up to date from the blur of an earlier picture is the blur of the
// new picture, wherever the rows that changed lie: at the edges (where the kernel reads
// the edge row), in the middle, in a partial block of the reduction at the bottom, all of
// them; and when nothing changed, or the earlier picture cannot serve.
TEST(ImageFilterTest, FrostedBlurUpdatedFromAnEarlierBlurIsTheBlur) {
  // The blur reaches 3 rows of the reduced picture, each made of 2 source rows. A change in source
  // row 30 alters reduced row 15 and, through the blur, result rows 12 to 18.
  const FrostedBlurFilter filter(3, 0.8, 0.4, 2);
  const int width = 13, height = 61;  // 31 reduced rows, the last one a partial block
  const Picture before = Random(width, height, 70);
  const ImagePtr beforeImage = MakeImage(before);
  const ImagePtr made(filter.createImage(beforeImage.get()));
  ASSERT_TRUE(made);
  const struct {
    const char* name;
    // The middle band, 21 to 26, starts on the second row of one block and ends on the first row
    // of another, so changed rows must be widened to whole blocks. Row 60 is the only row in
    // reduced row 30.
    int first, last;  // the rows changed; none when first > last
  } cases[] = {{"nothing", 1, 0},          {"the first row", 0, 0},   {"the top", 0, 5},
               {"one middle row", 30, 30}, {"a middle band", 21, 26}, {"the partial block", 60, 60},
               {"the bottom", 52, 60},     {"every row", 0, 60}};
  uint32_t seed = 71;
  for (const auto& c : cases) {
    Picture after = before;
    const Picture noise = Random(width, height, seed++);
    for (int y = c.first; y <= c.last; y++)
      for (int x = 0; x < width; x++) after.pixels[size_t(y * width + x)] = noise.at(x, y);
    const ImagePtr afterImage = MakeImage(after);
    const ImagePtr updated(filter.createImageUpdating(afterImage.get(), beforeImage.get(), made.get()));
    ASSERT_TRUE(updated) << c.name;
    // The full filter is the reference, with tolerance 0: rows copied and rows made again must
    // join without a seam.
    EXPECT_EQ(Compare(Read(updated.get()), Apply(filter, after), 0), "") << c.name;
  }
  // An earlier picture of another size, or a result not of the reduced size, serves nothing.
  const Picture other = Random(width, height - 2, 80);
  const ImagePtr otherImage = MakeImage(other);
  const ImagePtr fromOther(filter.createImageUpdating(beforeImage.get(), otherImage.get(), made.get()));
  ASSERT_TRUE(fromOther);
  EXPECT_EQ(Compare(Read(fromOther.get()), Apply(filter, before), 0), "");
  // The 13x61 picture stands in for a 7x31 result. Since `image` and `before` are the same, no row
  // counts as changed, and only the size check keeps rows from being copied out of the wrong
  // picture.
  const ImagePtr wrongResult(filter.createImageUpdating(beforeImage.get(), beforeImage.get(), beforeImage.get()));
  ASSERT_TRUE(wrongResult);
  EXPECT_EQ(Compare(Read(wrongResult.get()), Apply(filter, before), 0), "");
  // Opaque pictures too: their undefined alpha byte reads as 255 in the band made again.
  const Picture opaque = Random(width, height, 81, true);
  const ImagePtr opaqueImage = MakeImage(opaque, true);
  const ImagePtr opaqueMade(filter.createImage(opaqueImage.get()));
  Picture changed = opaque;
  // Changes row 40 alone. The unused bytes match in both images, so the result rows around reduced
  // row 20 are the ones to make again.
  for (int x = 0; x < width; x++) changed.pixels[size_t(40 * width + x)] = Word(255, 9, 200, x);
  const ImagePtr changedImage = MakeImage(changed, true);
  const ImagePtr opaqueUpdated(filter.createImageUpdating(changedImage.get(), opaqueImage.get(), opaqueMade.get()));
  ASSERT_TRUE(opaqueUpdated);
  EXPECT_EQ(Compare(Read(opaqueUpdated.get()), Apply(filter, changed, true), 0), "");
}

// The weights add up to 1, so a grey pixel's luma is its own channel value. Taken over
// premultiplied channels, the luma is scaled by alpha as they are.
double Luma(uint32_t p) { return 0.299 * Channel(p, 16) + 0.587 * Channel(p, 8) + 0.114 * Channel(p, 0); }

TEST(ImageFilterTest, FrostedBlurColourStep) {
  Picture opaque = Random(24, 16, 50, true);
  for (double range : {0.0, 0.6}) {
    // With saturation 0 the channel's own term vanishes, and what remains, (1 - k)·Y + k·A/2, is
    // the same for red, green and blue.
    Picture grey = Apply(FrostedBlurFilter(2, 0, range, 4), opaque);
    ASSERT_EQ(grey.width, 6);
    for (uint32_t p : grey.pixels)
      EXPECT_TRUE(Channel(p, 16) == Channel(p, 8) && Channel(p, 8) == Channel(p, 0)) << "saturation 0 gives grey";
  }

  // Greys and mild colours, so that nothing is cut at 0 or 255: the luma spread narrows
  // by the reduction, the colours keep their distance from their luma times the
  // saturation, and the blur of one opaque pixel per block is the pixel.
  Picture mild{16, 1, {}};
  std::mt19937 rng(51);
  for (int i = 0; i < 16; i++)
    mild.pixels.push_back(Word(255, 60 + int(rng() % 136), 60 + int(rng() % 136), 60 + int(rng() % 136)));
  for (double range : {0.0, 0.4, 0.6}) {
    for (double saturation : {1.0, 0.8}) {
      Picture out = Apply(FrostedBlurFilter(0, saturation, range, 1), mild);
      for (int x = 0; x < 16; x++) {
        uint32_t in = mild.at(x, 0), got = out.at(x, 0);
        // Saturation drops out of the luma: s·Y + (1 - s - k)·Y + k·A/2 is Y - k·(Y - A/2), and
        // A/2 is 127.5 for an opaque pixel.
        double wantLuma = Luma(in) - range * (Luma(in) - 127.5);
        EXPECT_NEAR(Luma(got), wantLuma, 1) << "range " << range << " saturation " << saturation;
        for (int shift = 0; shift < 24; shift += 8)
          EXPECT_NEAR(Channel(got, shift) - wantLuma, saturation * (Channel(in, shift) - Luma(in)), 1);
      }
    }
  }

  // Premultiplied: a translucent pixel moves toward grey at its own alpha, and
  // transparent ones stay transparent.
  for (int alpha : {255, 128, 17}) {
    int straight = 200;
    int c = (straight * alpha + 127) / 255;
    // A flat picture passes through the reduction and blur unchanged, leaving the colour step
    // alone. Straight 200 moves to 200 - 0.6 * 72.5 = 156.5; at alpha 128 that is about 78.6
    // premultiplied, from an input of 100.
    Picture out = Apply(FrostedBlurFilter(1, 0.8, 0.6, 4), Flat(8, 8, Word(alpha, c, c, c)));
    double wantStraight = straight - 0.6 * (straight - 127.5);
    EXPECT_EQ(Channel(out.at(1, 1), 24), alpha);
    EXPECT_NEAR(Channel(out.at(1, 1), 0), wantStraight * alpha / 255, 1) << "alpha " << alpha;
  }
  // The reduction's k·A/2 term is the one that could add light to an empty pixel; with alpha 0 it
  // is 0.
  Picture clear = Apply(FrostedBlurFilter(3, 0.8, 0.6, 4), Flat(9, 9, 0));
  for (uint32_t p : clear.pixels) EXPECT_EQ(p, 0u);
}

TEST(ImageFilterTest, CrossPolynomialPerPixel) {
  using C = ColorCrossPolynomialFilter::Coefficients;
  const C red = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const C third = {0.333, 0.333, 0.333, 0, 0, 0, 0, 0, 0, 0};
  // Uses all ten terms with both signs, so a term left out or put in the wrong place shows.
  const C mixed = {0.2, -0.1, 0.5, 0.3, 0.1, -0.2, 0.4, 0.2, -0.3, 0.05};
  // 2r + 0.5 passes 1 from r = 0.25 up, so both cut and uncut pixels occur.
  const C over = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0.5};  // cut at 1
  const C under = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // cut at 0
  const struct { C r, g, b; } cases[] = {{red, third, third}, {mixed, third, red}, {over, under, mixed}};
  Picture in = Random(19, 7, 60);
  for (const auto& c : cases) {
    Picture want{in.width, in.height, {}};
    for (uint32_t p : in.pixels) {
      int a = Channel(p, 24);
      // A clear pixel has no straight colour to divide out, and it stays 0 even under the
      // constant-1 red, since the output is multiplied by alpha again.
      if (a == 0) {
        want.pixels.push_back(0);
        continue;
      }
      double r = Channel(p, 16) / double(a), g = Channel(p, 8) / double(a), b = Channel(p, 0) / double(a);
      auto eval = [&](const C& k) {
        double v = k[0] * r + k[1] * g + k[2] * b + k[3] * r * r + k[4] * g * g + k[5] * b * b + k[6] * r * g +
                   k[7] * g * b + k[8] * b * r + k[9];
        // Limiting to 0-1 before multiplying by alpha is what keeps the premultiplied result
        // within its alpha.
        return int(std::lround(std::clamp(v, 0.0, 1.0) * a));
      };
      want.pixels.push_back(Word(a, eval(c.r), eval(c.g), eval(c.b)));
    }
    EXPECT_EQ(Compare(Apply(ColorCrossPolynomialFilter(c.r, c.g, c.b), in), want, 1), "");
  }
  // The red-tinted grey: red full, green and blue a third of the sum.
  Picture tinted = Apply(ColorCrossPolynomialFilter(red, third, third), Flat(2, 2, Word(255, 30, 90, 240)));
  // 0.333 * (30 + 90 + 240) = 119.88, which rounds to 120.
  EXPECT_EQ(tinted.at(1, 1), Word(255, 255, 120, 120));
}

TEST(ImageFilterTest, LanczosKeepsFlatPicturesFlatAtTheGivenSize) {
  const struct {
    int width, height, toWidth, toHeight;
  } sizes[] = {{7, 5, 15, 11}, {100, 40, 33, 13}, {1, 1, 5, 3}, {3, 3, 1, 1}, {64, 48, 128, 96}, {2, 9, 2, 9}};
  for (uint32_t colour : {0xFF336699u, 0x80402010u, 0u}) {
    for (const auto& s : sizes) {
      Picture out =
          Apply(LanczosResamplingFilter(size_t(s.toWidth), size_t(s.toHeight)), Flat(s.width, s.height, colour));
      // Tolerance 0 means the filter's weights have to add up to exactly one at each position,
      // also at the edges and for translucent colours.
      EXPECT_EQ(Compare(out, Flat(s.toWidth, s.toHeight, colour), 0), "")
          << s.width << "x" << s.height << " to " << s.toWidth << "x" << s.toHeight;
    }
  }
}

TEST(ImageFilterTest, LanczosMatchesTheReference) {
  const struct {
    // Covers growing, shrinking, one side kept (9 to 9) and one side growing while the other
    // shrinks (5x40 to 13x3).
    int width, height, toWidth, toHeight;
  } sizes[] = {{16, 12, 32, 24}, {30, 20, 11, 7}, {9, 9, 9, 20}, {5, 40, 13, 3}};
  uint32_t seed = 70;
  for (const auto& s : sizes) {
    Picture in = Random(s.width, s.height, seed++);
    Picture out = Apply(LanczosResamplingFilter(size_t(s.toWidth), size_t(s.toHeight)), in);
    EXPECT_EQ(Compare(out, ReferenceLanczos(in, s.toWidth, s.toHeight), 1), "")
        << s.width << "x" << s.height << " to " << s.toWidth << "x" << s.toHeight;
    // Hard edges between opaque and clear pixels overshoot: cut, colours within alpha.
    EXPECT_EQ(ColoursWithinAlpha(out), "");
  }
  Picture same = Random(12, 10, 80);
  // At equal sizes the samples fall on pixel centres, where the kernel is 1 at offset 0 and 0 at
  // the other whole offsets.
  EXPECT_EQ(Compare(Apply(LanczosResamplingFilter(12, 10), same), same, 0), "") << "the same size is the picture";
}

TEST(ImageFilterTest, LanczosRefusesSizesBeyondTheLimits) {
  ImagePtr image = MakeImage(Flat(4, 4, 0xFF000000));
  // 9000x9000 has both sides within 32767 but 81,000,000 pixels, above the 64 Mi (67,108,864)
  // limit, so it tests the area separately.
  const size_t sizes[][2] = {{0, 4}, {4, 0}, {32768, 1}, {1, 32768}, {9000, 9000}};
  for (const auto& s : sizes) {
    ImagePtr out(LanczosResamplingFilter(s[0], s[1]).createImage(image.get()));
    EXPECT_FALSE(out) << s[0] << "x" << s[1];
  }
  // The longest side allowed, with few pixels, so that only the side limit is at stake.
  ImagePtr largest(LanczosResamplingFilter(32767, 2).createImage(image.get()));
  EXPECT_TRUE(largest);
}

using C = ColorCrossPolynomialFilter::Coefficients;
const C kRedTint = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Sums to 0.999, close to the plain mean of the three channels.
const C kThird = {0.333, 0.333, 0.333, 0, 0, 0, 0, 0, 0, 0};

// The names are more than labels: a test below picks out "gaussian" and "box" by them. The frosted
// and Lanczos entries change the picture's size, so tests over this list cannot expect the input's
// size.
std::vector<std::pair<std::string, std::shared_ptr<ImageFilter>>> EveryFilter() {
  return {{"gaussian", std::make_shared<GaussianBlurFilter>(3)},
          {"box", std::make_shared<BoxBlurFilter>(2)},
          {"frosted", std::make_shared<FrostedBlurFilter>(2, 0.8, 0.6, 4)},
          {"polynomial", std::make_shared<ColorCrossPolynomialFilter>(kRedTint, kThird, kThird)},
          {"lanczos", std::make_shared<LanczosResamplingFilter>(21, 9)}};
}

TEST(ImageFilterTest, EveryFilterReadsOpaquePicturesAsAlpha255) {
  Picture colours = Random(13, 6, 90, true);
  for (const auto& [name, filter] : EveryFilter()) {
    Picture fromOpaque = Apply(*filter, colours, true);
    // Two failed filters would give two empty pictures, which Compare calls equal; this rules that
    // out.
    ASSERT_GT(fromOpaque.width, 0) << name;
    // The same colours as an ARGB picture with alpha 255 must give identical pixels, so noise
    // leaking in from the unused byte shows as a difference.
    EXPECT_EQ(Compare(fromOpaque, Apply(*filter, colours), 0), "") << name;
    for (uint32_t p : fromOpaque.pixels) ASSERT_EQ(Channel(p, 24), 255) << name;
  }
}

TEST(ImageFilterTest, EveryFilterKeepsTheFormAndRefusesWhatItCannotRead) {
  // Checkered opaque and clear pixels: the hardest case for colours within alpha.
  Picture checkered = Flat(17, 11, 0);
  for (int i = 0; i < 17 * 11; i++)
    if ((i / 17 + i % 17) % 2) checkered.pixels[size_t(i)] = 0xFFFF8000;
  // One byte per pixel, two per row, shared by both 2x2 images. The provider gets no release
  // callback, and the array is declared before the images so that it outlives them.
  uint8_t alphaBytes[4] = {255, 0, 128, 9};
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, alphaBytes, 4, nullptr);
  ImagePtr alphaOnly(
      CGImageCreate(2, 2, 8, 8, 2, nullptr, kCGImageAlphaOnly, provider, nullptr, false, kCGRenderingIntentDefault));
  ImagePtr mask(CGImageMaskCreate(2, 2, 8, 8, 2, provider, nullptr, false));
  CGDataProviderRelease(provider);
  // Filters return null for a null image too, so without this check the refusals below could pass
  // for the wrong reason.
  ASSERT_TRUE(alphaOnly && mask);
  for (const auto& [name, filter] : EveryFilter()) {
    Picture out = Apply(*filter, checkered);
    ASSERT_GT(out.width, 0) << name;
    EXPECT_EQ(ColoursWithinAlpha(out), "") << name;
    Picture random = Apply(*filter, Random(9, 14, 91));
    EXPECT_EQ(ColoursWithinAlpha(random), "") << name;
    // One pixel: blurred or resampled to itself.
    Picture one = Apply(*filter, Flat(1, 1, 0xC0806040));
    ASSERT_GT(one.width, 0) << name;
    // Only these two must return the pixel as it was: the frosted and polynomial filters change
    // its colour, and the Lanczos one makes a 21x9 picture.
    if (name == "gaussian" || name == "box") {
      EXPECT_EQ(one.at(0, 0), 0xC0806040u) << name;
    }

    EXPECT_EQ(filter->createImage(nullptr), nullptr) << name;
    EXPECT_EQ(filter->createImage(alphaOnly.get()), nullptr) << name;
    EXPECT_EQ(filter->createImage(mask.get()), nullptr) << name;
  }
}

}  // namespace
}  // namespace sdk
