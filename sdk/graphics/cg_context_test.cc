/*
 * Draws through the Core Graphics calls into small bitmaps in memory and compares the resulting
 * pixels with hand-worked values. The fixture builds images from raw bytes, makes contexts and
 * releases both when a test ends; a test sets state, draws, then reads back. Two views of a pixel
 * are used: pixelAt gives straight ARGB with row 0 first in memory, while Words and direct reads
 * of the surface give the stored premultiplied words. The fill colour and blend mode stay on a
 * context between calls, so the order of the steps inside a test matters. Image creation is tested
 * too: refused layouts, equality, cutting, and who holds the bytes and for how long.
 */
#include "sdk/graphics/cg_context.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_cairo.h"
#include "sdk/graphics/cg_context_shapes.h"
#include "sdk/graphics/cg_image_in_place.h"
#include "sdk/graphics/testing/pixels.h"

namespace sdk {
namespace {

using sdk_test::pixelAt;

// Used both for contexts and for images. Colours are stored multiplied by their alpha, so filling
// with 0x80FF0000 leaves the word 0x80800000 in memory, and pixelAt has to divide the alpha out
// again.
constexpr CGBitmapInfo kArgb = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

// Owns what a test makes; everything is released when the test ends.
class CGTest : public ::testing::Test {
 protected:
  // Gives back the one reference the fixture holds on each recorded object. A context that a test
  // hands to CGBitmapContextReleaseIntoImage must therefore not be in contexts_, unless the test
  // retained it first, or it would be released twice.
  void TearDown() override {
    for (CGImageRef image : images_) CGImageRelease(image);
    for (CGContextRef context : contexts_) CGContextRelease(context);
    CGColorSpaceRelease(space_);
  }

  // Takes over the caller's reference, so a test must not release the image itself. A null passes
  // through unrecorded, which lets a test wrap a creation call and still assert on its result.
  CGImageRef keep(CGImageRef image) {
    if (image) images_.push_back(image);
    return image;
  }

  // An image of the bytes (rows of bytesPerRow, or packed when 0).
  CGImageRef image(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo info,
                   std::vector<uint8_t> bytes, size_t bytesPerRow = 0, bool mask = false) {
    // Rounds a packed row up to whole bytes: four 4-bit samples give (16 + 7) / 8 = 2 bytes, and
    // four 1-bit samples give (4 + 7) / 8 = 1.
    if (!bytesPerRow) bytesPerRow = (width * bitsPerPixel + 7) / 8;
    // The provider points into the by-value vector, which is gone when this helper returns, and it
    // has no release callback. That works only because the images made here copy their bytes; an
    // image sharing them, as CGImageCreateSharingBytes can, must not be made this way.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
    // An alpha-only image has to be given a null colour space, since CGImageCreate refuses one
    // with a space. For a mask the info argument is not used at all.
    CGImageRef result =
        mask ? CGImageMaskCreate(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, provider, nullptr, false)
             : CGImageCreate(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow,
                             (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaOnly ? nullptr : space_, info, provider,
                             nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    return keep(result);
  }

  // A transparent ARGB context in the platform's own orientation (y up).
  CGContextRef bitmap(int width, int height) {
    CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space_, kArgb);
    contexts_.push_back(context);
    return context;
  }

  // A context flipped as a view's drawing is, with y down, so user coordinates and pixelAt
  // coordinates agree: a unit square filled at (1, 0) is read at (1, 0). In a context from
  // bitmap() the same square would land in the last row of memory.
  CGContextRef view(int width, int height) {
    CGContextRef context = sdk_test::createViewContext(width, height);
    contexts_.push_back(context);
    return context;
  }

  // Splits a straight ARGB word into red, green, blue and alpha from 0 to 1, so 0x80FF0000 becomes
  // 1, 0, 0 and 128/255. The blend mode is left as it was. The colour can be released at once
  // because the context copies it.
  void setFill(CGContextRef context, uint32_t argb) {
    CGFloat c[4] = {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                    (argb >> 24) / 255.0};
    CGColorRef color = CGColorCreate(space_, c);
    CGContextSetFillColorWithColor(context, color);
    CGColorRelease(color);
  }

  // Leaves both the colour and the blend mode set on the context. A later CGContextDrawImage uses
  // them, so a test that filled with copy has to set normal again before it expects compositing.
  void fill(CGContextRef context, CGRect rect, uint32_t argb, CGBlendMode mode = kCGBlendModeNormal) {
    setFill(context, argb);
    CGContextSetBlendMode(context, mode);
    CGContextFillRect(context, rect);
  }

  // Made anew for each test, because gtest constructs a fixture object per test, and released in
  // TearDown.
  CGColorSpaceRef space_ = CGColorSpaceCreateDeviceRGB();
  std::vector<CGImageRef> images_;
  std::vector<CGContextRef> contexts_;
};

// Channels equal within `slack` (rounding of premultiplied round trips).
::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int slack) {
  // Compares the four bytes one by one as signed ints, so a difference in either direction counts
  // and no channel can borrow from its neighbour: with slack 1, 0x7F matches 0x80 but 0x7E does
  // not.
  for (int shift = 0; shift < 32; shift += 8) {
    int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
    if (std::abs(a - e) > slack)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

struct LayoutCase {
  const char* name;
  size_t bitsPerComponent, bitsPerPixel;
  CGBitmapInfo info;
  std::vector<uint8_t> bytes;  // two pixels
  uint32_t first, second;      // as straight ARGB
  // It is 1 where a case has a partial alpha, since multiplying by it and dividing it out again
  // rounds, and 0 where the alphas are only 0 or full, which must come back exactly.
  int slack;
};

// Draws two pixels of each layout at their own size and reads them back. Narrow samples widen by
// repeating their bits: 4-bit 0x8 becomes 0x88, and the 2-bit byte 0xE4 (3, 2, 1, 0) becomes FF,
// AA, 55, 00. Premultiplied samples are divided by their alpha: 0x20 under 0x80 gives 0x20 * 255 /
// 128, about 0x40. A pixel with alpha 0 reads as 0 whatever its colour bytes held.
TEST_F(CGTest, EveryPixelLayoutReadsBackAsItsColours) {
  // One case a line: layout, pixel bytes, the colours they read as.
  // clang-format off
  const LayoutCase cases[] = {
      {"ARGB", 8, 32, kCGImageAlphaFirst | kCGBitmapByteOrder32Big, {0x80, 0x40, 0x20, 0x10, 0xFF, 1, 2, 3},
       0x80402010, 0xFF010203, 1},
      {"ARGB premultiplied", 8, 32, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big,
       {0x80, 0x20, 0x10, 0x08, 0, 0, 0, 0}, 0x80402010, 0, 1},
      {"XRGB", 8, 32, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big, {0x00, 9, 8, 7, 0x55, 1, 2, 3},
       0xFF090807, 0xFF010203, 0},
      {"RGBA", 8, 32, kCGImageAlphaLast | kCGBitmapByteOrder32Big, {0x40, 0x20, 0x10, 0x80, 1, 2, 3, 0xFF},
       0x80402010, 0xFF010203, 1},
      {"RGBA premultiplied", 8, 32, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
       {0x20, 0x10, 0x08, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 0x80402010, 0xFFFFFFFF, 1},
      {"RGBX", 8, 32, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big, {9, 8, 7, 0, 1, 2, 3, 0x55}, 0xFF090807,
       0xFF010203, 0},
      {"BGRA (native ARGB words)", 8, 32, kCGImageAlphaFirst | kCGBitmapByteOrder32Little,
       {0x10, 0x20, 0x40, 0x80, 3, 2, 1, 0xFF}, 0x80402010, 0xFF010203, 1},
      // The surface's own words are copied; a colour sample above its alpha still reads as
      // brought down to it (blue 0x90 under alpha 0x40).
      {"BGRA premultiplied (native ARGB words)", 8, 32, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
       {0x08, 0x10, 0x20, 0x80, 0x90, 0x10, 0x10, 0x40}, 0x80402010, 0x404040FF, 1},
      {"ABGR", 8, 32, kCGImageAlphaLast | kCGBitmapByteOrder32Little, {0x80, 0x10, 0x20, 0x40, 0xFF, 3, 2, 1},
       0x80402010, 0xFF010203, 1},
      {"BGRX", 8, 32, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, {7, 8, 9, 0x33, 3, 2, 1, 0},
       0xFF090807, 0xFF010203, 0},
      {"RGB", 8, 24, kCGImageAlphaNone | kCGBitmapByteOrder32Big, {9, 8, 7, 1, 2, 3}, 0xFF090807, 0xFF010203, 0},
      // 6 bits each: A 63, R 63, G 0, B 32 (widens to 0x82); then opaque grey 21 (0x55).
      {"ARGB 6666", 6, 24, kCGImageAlphaFirst | kCGBitmapByteOrder32Big, {0xFF, 0xF0, 0x20, 0xFD, 0x55, 0x55},
       0xFFFF0082, 0xFF555555, 0},
      {"XRGB 6666", 6, 24, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big, {0x03, 0xF0, 0x20, 0x00, 0, 0},
       0xFFFF0082, 0xFF000000, 0},
      {"ARGB 4444", 4, 16, kCGImageAlphaFirst | kCGBitmapByteOrder16Big, {0xF8, 0x4C, 0x00, 0xFF}, 0xFF8844CC, 0,
       0},
      {"ARGB 4444 little-endian", 4, 16, kCGImageAlphaFirst | kCGBitmapByteOrder16Little, {0x4C, 0xF8, 0xFF, 0x00},
       0xFF8844CC, 0, 0},
      {"XRGB 4444", 4, 16, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Big, {0x08, 0x4C, 0xF0, 0x00},
       0xFF8844CC, 0xFF000000, 0},
      // Premultiplied RGBA 4444: alpha 0x88 with red 0x44 reads red 0x80 once divided out.
      {"RGBA 4444 premultiplied", 4, 16, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder16Big,
       {0x40, 0x08, 0xFF, 0xFF}, 0x88800000, 0xFFFFFFFF, 1},
      {"RGBA 4444 premultiplied little-endian", 4, 16, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder16Little,
       {0x08, 0x40, 0xFF, 0xFF}, 0x88800000, 0xFFFFFFFF, 1},
      {"ARGB 2222", 2, 8, kCGImageAlphaFirst, {0xE4, 0x3F}, 0xFFAA5500, 0, 0},
      {"XRGB 2222", 2, 8, kCGImageAlphaNoneSkipFirst, {0x24, 0xFF}, 0xFFAA5500, 0xFFFFFFFF, 0},
      // 5-5-5-1: red 31, blue 16 (widens to 0x84), the alpha bit set; then the same, clear.
      {"RGBA 5551", 5, 16, kCGImageAlphaLast | kCGBitmapByteOrder16Big, {0xF8, 0x21, 0xF8, 0x20}, 0xFFFF0084, 0, 0},
      {"RGBA 5551 little-endian", 5, 16, kCGImageAlphaLast | kCGBitmapByteOrder16Little, {0x21, 0xF8, 0x20, 0xF8},
       0xFFFF0084, 0, 0},
      {"RGB 5551 (spare bit)", 5, 16, kCGImageAlphaNone | kCGBitmapByteOrder16Big, {0xF8, 0x20, 0x07, 0xC1},
       0xFFFF0084, 0xFF00FF00, 0},
      {"RGB 5551 little-endian", 5, 16, kCGImageAlphaNone | kCGBitmapByteOrder16Little, {0x20, 0xF8, 0xC1, 0x07},
       0xFFFF0084, 0xFF00FF00, 0},
  };
  // clang-format on
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CGImageRef picture = image(2, 1, c.bitsPerComponent, c.bitsPerPixel, c.info, c.bytes);
    ASSERT_NE(picture, nullptr);
    // A new context for each case, so neither pixels nor state from one layout can hide a failure
    // in the next.
    CGContextRef context = bitmap(2, 1);
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    CGContextDrawImage(context, CGRectMake(0, 0, 2, 1), picture);
    EXPECT_TRUE(Near(pixelAt(context, 0, 0), c.first, c.slack));
    EXPECT_TRUE(Near(pixelAt(context, 1, 0), c.second, c.slack));
  }
}

// A mask sample says how much to hold back, so its coverage is the inverse of the widened sample:
// 0x7F paints with 0x80. The 4-bit bytes 0x0F, 0x7C are samples 0, F, 7, C, widened to 00, FF, 77,
// CC and inverted to FF, 00, 88, 33. The 1-bit byte 0x50 starts 0101, so its first and third
// pixels paint. An alpha-only image uses its samples as they are.
TEST_F(CGTest, AlphaOnlyImagesAndMasksPaintTheFillColour) {
  struct Case {
    const char* name;
    size_t bits;
    bool mask;
    CGBitmapInfo info;
    std::vector<uint8_t> bytes;  // four pixels
    uint32_t alphas[4];          // of the painted red
  };
  const Case cases[] = {
      {"alpha-only", 8, false, kCGImageAlphaOnly, {0xFF, 0x80, 0x00, 0x40}, {0xFF, 0x80, 0x00, 0x40}},
      {"8-bit mask: 0 paints", 8, true, 0, {0x00, 0x7F, 0xFF, 0xBF}, {0xFF, 0x80, 0x00, 0x40}},
      {"4-bit mask", 4, true, 0, {0x0F, 0x7C}, {0xFF, 0x00, 0x88, 0x33}},
      {"1-bit mask", 1, true, 0, {0x50}, {0xFF, 0x00, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGImageRef picture = image(4, 1, c.bits, c.bits, c.info, c.bytes, 0, c.mask);
    ASSERT_NE(picture, nullptr);
    // Holds for the masks too, although their info is 0: both kinds report the same alpha info, so
    // it cannot tell them apart.
    EXPECT_EQ(CGImageGetAlphaInfo(picture), kCGImageAlphaOnly);
    CGContextRef context = bitmap(4, 1);
    setFill(context, 0xFFFF0000);
    CGContextDrawImage(context, CGRectMake(0, 0, 4, 1), picture);
    for (int x = 0; x < 4; x++) {
      // With no alpha nothing of the red survives premultiplying, so such a pixel reads as 0 and
      // not as 0x00FF0000.
      uint32_t want = c.alphas[x] ? c.alphas[x] << 24 | 0xFF0000 : 0;
      EXPECT_TRUE(Near(pixelAt(context, x, 0), want, 1)) << "pixel " << x;
    }
  }
}

// A context's last reference released into an image gives the image the context's own
// pixels; a context still held elsewhere, or drawing into the caller's bytes, gives a copy
// that later drawing does not reach. Either way the image holds what was drawn.
TEST_F(CGTest, ReleasingAContextIntoAnImageTakesItsPixelsOnlyWhenNothingElseHoldsThem) {
  // Collects the surface's raw premultiplied words with the row padding left out, so images with
  // different strides can be compared. The memcpy reads a word from a byte pointer without relying
  // on its alignment or type.
  auto pixels = [](CGImageRef image) {
    cairo_surface_t* surface = CGImageGetCairoSurface(image);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint32_t> out;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, data + size_t(y) * stride + 4 * x, 4);
        out.push_back(pixel);
      }
    return out;
  };
  EXPECT_EQ(CGBitmapContextReleaseIntoImage(nullptr), nullptr);

  // Not recorded in contexts_, because the release into an image below gives up its only
  // reference.
  CGContextRef sole = CGBitmapContextCreate(nullptr, 3, 2, 8, 0, space_, kArgb);
  ASSERT_NE(sole, nullptr);
  fill(sole, CGRectMake(0, 0, 3, 2), 0xFF2040C0);
  // One translucent pixel in the corner, so the content is not uniform and a flipped or shifted
  // result would differ from the copy. With y up it lands in the last row of memory.
  fill(sole, CGRectMake(0, 0, 1, 1), 0x80FF0000);
  // The address and the reference copy have to be taken while the context lives; after the release
  // below, sole must not be used. The address then shows that the pixels were handed over, and the
  // copy that they are unchanged.
  const void* drawn = CGBitmapContextGetData(sole);
  CGImageRef copy = keep(CGBitmapContextCreateImage(sole));
  CGImageRef taken = keep(CGBitmapContextReleaseIntoImage(sole));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(cairo_image_surface_get_data(CGImageGetCairoSurface(taken)), drawn) << "not copied";
  EXPECT_EQ(pixels(taken), pixels(copy));
  EXPECT_EQ(CGImageGetWidth(taken), 3u);
  EXPECT_EQ(CGImageGetHeight(taken), 2u);

  // Still held: a copy, which the context's later drawing does not change.
  CGContextRef shared = bitmap(3, 2);
  fill(shared, CGRectMake(0, 0, 3, 2), 0xFFFF0000);
  // The extra retain is what the call consumes, so the fixture's own reference keeps the context
  // alive. The blue fill that follows would show up in red's pixels if the two still shared
  // memory.
  CGImageRef red = keep(CGBitmapContextReleaseIntoImage(CGContextRetain(shared)));
  ASSERT_NE(red, nullptr);
  fill(shared, CGRectMake(0, 0, 3, 2), 0xFF0000FF);
  EXPECT_EQ(pixels(red), std::vector<uint32_t>(6, 0xFFFF0000u));
  EXPECT_EQ(pixelAt(shared, 1, 1), 0xFF0000FFu) << "the context draws on";

  // The caller's bytes: a copy; the bytes stay the caller's.
  std::vector<uint32_t> bytes(6);
  // Rows of 12 bytes hold exactly three words with no padding, which lets the vector be compared
  // directly with the packed result of pixels().
  CGContextRef borrowed = CGBitmapContextCreate(bytes.data(), 3, 2, 8, 12, space_, kArgb);
  ASSERT_NE(borrowed, nullptr);
  fill(borrowed, CGRectMake(0, 0, 3, 2), 0xFF00FF00);
  CGImageRef green = keep(CGBitmapContextReleaseIntoImage(borrowed));
  ASSERT_NE(green, nullptr);
  EXPECT_NE(cairo_image_surface_get_data(CGImageGetCairoSurface(green)), static_cast<void*>(bytes.data()));
  EXPECT_EQ(pixels(green), bytes);
  EXPECT_EQ(bytes, std::vector<uint32_t>(6, 0xFF00FF00u));
}

// Pixels decide, not how an image was made: rows laid out with padding of other bytes
// compare equal, a single changed byte or another size or form does not.
TEST_F(CGTest, ImagesAreEqualWhenTheirPixelsAre) {
  std::vector<uint8_t> bytes(2 * 3 * 4);
  // Sets the top bit in each byte, so the bytes vary and none is 0. In the pixel altered below,
  // the green byte is 0xBD under alpha 0xCF and turns into 0xBC; both are below the alpha, so the
  // change is not lost when colours are brought down to it.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 9 % 256 | 0x80);
  std::vector<uint8_t> padded;
  for (size_t y = 0; y < 3; y++) {
    padded.insert(padded.end(), bytes.begin() + ptrdiff_t(y * 8), bytes.begin() + ptrdiff_t(y * 8 + 8));
    // Four bytes of padding make rows of 12, and their first byte differs from row to row.
    // Comparing the memory whole, rather than only the 8 pixel bytes of each row, would fail here.
    padded.insert(padded.end(), {uint8_t(y), 0x55, 0xAA, 0x11});
  }
  CGImageRef a = image(2, 3, 8, 32, kArgb, bytes);
  CGImageRef same = image(2, 3, 8, 32, kArgb, bytes);
  CGImageRef laidOutApart = image(2, 3, 8, 32, kArgb, padded, 12);
  std::vector<uint8_t> changed = bytes;
  changed[21] ^= 1;  // the last row's second pixel
  CGImageRef oneByte = image(2, 3, 8, 32, kArgb, changed);
  CGImageRef shorter = image(2, 2, 8, 32, kArgb, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16));
  // The same 24 bytes read as 8 samples a row. This one goes through CGImageCreate and is
  // alpha-only; asAlpha, with the last argument true, goes through CGImageMaskCreate. Only their
  // kind differs.
  CGImageRef asMask = image(8, 3, 8, 8, kCGImageAlphaOnly, bytes, 8);
  CGImageRef asAlpha = image(8, 3, 8, 8, kCGImageAlphaOnly, bytes, 8, true);
  ASSERT_TRUE(a && same && laidOutApart && oneByte && shorter && asMask && asAlpha);

  EXPECT_TRUE(CGImageEqualToImage(a, a));
  EXPECT_TRUE(CGImageEqualToImage(a, same));
  EXPECT_TRUE(CGImageEqualToImage(a, laidOutApart));
  EXPECT_FALSE(CGImageEqualToImage(a, oneByte));
  EXPECT_FALSE(CGImageEqualToImage(oneByte, a));
  EXPECT_FALSE(CGImageEqualToImage(a, shorter));
  EXPECT_FALSE(CGImageEqualToImage(a, asMask)) << "another form";
  EXPECT_FALSE(CGImageEqualToImage(asMask, asAlpha)) << "a mask is not an alpha-only image";
  EXPECT_FALSE(CGImageEqualToImage(a, nullptr));
  // Null equals nothing, not even null, so this is not a plain comparison of pointers.
  EXPECT_FALSE(CGImageEqualToImage(nullptr, nullptr));
}

TEST_F(CGTest, RefusedLayoutsMakeNoImage) {
  // Sized so that the limits are met exactly: a 32768-pixel row takes all 131072 bytes, so that
  // case is refused for its width and not for missing data, while 8193 rows of 16 bytes need
  // 131088 and fall short.
  std::vector<uint8_t> bytes(131072, 0);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
  // Maps each component onto its own range and so would change nothing, yet it is refused: what
  // counts is that a decode array is given, not what it holds.
  const CGFloat decode[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  constexpr CGBitmapInfo big = kCGImageAlphaFirst | kCGBitmapByteOrder32Big;
  struct Case {
    const char* name;
    size_t width, height, bpc, bpp, bytesPerRow;
    CGBitmapInfo info;
    bool withSpace;
    const CGFloat* decode;
  };
  const Case cases[] = {
      {"a decode array", 2, 2, 8, 32, 8, big, true, decode},
      {"16-bit components", 2, 2, 16, 64, 16, big, true, nullptr},
      {"alpha in a pixel without room for it", 2, 2, 8, 24, 6, kCGImageAlphaFirst, true, nullptr},
      {"32-bit little-endian order for 16-bit pixels", 2, 2, 4, 16, 4, kCGImageAlphaFirst | kCGBitmapByteOrder32Little,
       true, nullptr},
      {"16-bit little-endian order for 32-bit pixels", 2, 2, 8, 32, 8, kCGImageAlphaFirst | kCGBitmapByteOrder16Little,
       true, nullptr},
      {"no colour space", 2, 2, 8, 32, 8, big, false, nullptr},
      {"a colour space for alpha only", 2, 2, 8, 8, 2, kCGImageAlphaOnly, true, nullptr},
      {"rows wider than bytesPerRow", 3, 2, 8, 32, 8, big, true, nullptr},
      {"fewer bytes than the rows", 4, 8193, 8, 32, 16, big, true, nullptr},
      {"no width", 0, 2, 8, 32, 8, big, true, nullptr},
      {"too wide", 32768, 1, 8, 32, 131072, big, true, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CGImageCreate(c.width, c.height, c.bpc, c.bpp, c.bytesPerRow, c.withSpace ? space_ : nullptr, c.info,
                            provider, c.decode, false, kCGRenderingIntentDefault),
              nullptr)
        << c.name;
  }
  // The last row only needs its own bytes, not a whole bytesPerRow.
  EXPECT_NE(keep(CGImageCreate(4, 8192, 8, 32, 16, space_, big, provider, nullptr, false, kCGRenderingIntentDefault)),
            nullptr);
  // One full row of 131056 bytes plus the last row's own 4 * 4 = 16 comes to exactly 131072.
  EXPECT_NE(keep(CGImageCreate(4, 2, 8, 32, 131056, space_, big, provider, nullptr, false, kCGRenderingIntentDefault)),
            nullptr);
  // Four bytes more per row need 131060 + 16 = 131076, just past the end of the data.
  EXPECT_EQ(CGImageCreate(4, 2, 8, 32, 131060, space_, big, provider, nullptr, false, kCGRenderingIntentDefault),
            nullptr);
  EXPECT_EQ(CGImageMaskCreate(2, 2, 8, 16, 4, provider, nullptr, false), nullptr) << "a mask of two samples";
  EXPECT_EQ(CGImageMaskCreate(2, 2, 3, 3, 1, provider, nullptr, false), nullptr) << "3-bit samples";
  EXPECT_EQ(CGImageCreate(2, 2, 8, 32, 8, space_, big, nullptr, nullptr, false, kCGRenderingIntentDefault), nullptr)
      << "no provider";
  CGDataProviderRelease(provider);
}

TEST_F(CGTest, ProviderBytesAreReleasedOnceWhenTheLastReferenceGoes) {
  struct Owner {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0xFF);
    int released = 0;
  } owner;
  // The callback captures nothing, so it converts to a plain function pointer; it reaches the
  // counter through the info argument.
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(&owner, owner.bytes.data(), owner.bytes.size(),
                                   [](void* info, const void*, size_t) { static_cast<Owner*>(info)->released++; });
  // With two references held here, one can be dropped after the image is made and the count still
  // be predicted: the first release leaves one, the second must run the callback. If the image
  // held a reference as well, released would still be 0 after the second.
  CGDataProviderRetain(provider);
  CGImageRef picture = keep(CGImageCreate(2, 2, 8, 32, 8, space_, kCGImageAlphaFirst | kCGBitmapByteOrder32Big,
                                          provider, nullptr, false, kCGRenderingIntentDefault));
  ASSERT_NE(picture, nullptr);
  CGDataProviderRelease(provider);
  EXPECT_EQ(owner.released, 0);
  CGDataProviderRelease(provider);
  EXPECT_EQ(owner.released, 1) << "the image keeps no reference to the provider";
  // The image drew from its own copy of the bytes.
  owner.bytes.assign(16, 0);
  CGContextRef context = bitmap(2, 2);
  CGContextDrawImage(context, CGRectMake(0, 0, 2, 2), picture);
  EXPECT_EQ(pixelAt(context, 1, 1), 0xFFFFFFFFu);
}

// A 2 x 3 image whose rows are red, green and blue; its left column is darker.
std::vector<uint8_t> Rows() {
  // Four bytes a pixel in the order alpha, red, green, blue, all opaque. Besides the row colours,
  // the half-bright left column (0x80 against 0xFF) makes a left-right mirroring visible.
  return {0xFF, 0x80, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0x80, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0x80, 0xFF, 0, 0, 0xFF};
}

TEST_F(CGTest, AnImagePutsItsFirstRowAtTheFarEdgeOfItsRectangle) {
  CGImageRef picture = image(2, 3, 8, 32, kCGImageAlphaFirst | kCGBitmapByteOrder32Big, Rows());
  // Unflipped (y up): the far edge is the top, so the image is upright in memory.
  CGContextRef up = bitmap(2, 3);
  CGContextDrawImage(up, CGRectMake(0, 0, 2, 3), picture);
  EXPECT_EQ(pixelAt(up, 0, 0), 0xFF800000u);
  EXPECT_EQ(pixelAt(up, 1, 0), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(up, 1, 2), 0xFF0000FFu);
  // Flipped as a view's drawing (y down): row 0 lands at the bottom.
  CGContextRef down = view(4, 5);
  CGContextDrawImage(down, CGRectMake(1, 1, 2, 3), picture);
  EXPECT_EQ(pixelAt(down, 1, 3), 0xFF800000u) << "row 0 at the rectangle's bottom";
  EXPECT_EQ(pixelAt(down, 2, 2), 0xFF00FF00u);
  EXPECT_EQ(pixelAt(down, 2, 1), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(down, 0, 1), 0u) << "nothing outside the rectangle";
  EXPECT_EQ(pixelAt(down, 1, 4), 0u);
}

TEST_F(CGTest, FillsAndImagesBlendNormallyOrReplace) {
  CGContextRef context = view(4, 1);
  fill(context, CGRectMake(0, 0, 4, 1), 0xFF0000FF);
  // Source over gives red 0x80 and leaves 127/255 of the blue, so the pixel reads 0xFF80007F. With
  // copy in the next pixel the blue is gone and the alpha itself becomes 0x80.
  fill(context, CGRectMake(0, 0, 1, 1), 0x80FF0000);                    // over blue
  fill(context, CGRectMake(1, 0, 1, 1), 0x80FF0000, kCGBlendModeCopy);  // replaces it
  EXPECT_TRUE(Near(pixelAt(context, 0, 0), 0xFF80007F, 1));
  EXPECT_TRUE(Near(pixelAt(context, 1, 0), 0x80FF0000, 1));
  // A half-covered edge pixel takes half of the copied colour.
  fill(context, CGRectMake(2.5, 0, 0.5, 1), 0xFFFF0000, kCGBlendModeCopy);
  EXPECT_TRUE(Near(pixelAt(context, 2, 0), 0xFF80007F, 1));

  CGImageRef translucent = image(1, 1, 8, 32, kCGImageAlphaFirst | kCGBitmapByteOrder32Big, {0x80, 0, 0xFF, 0});
  // The fill just before left copy set, and without this reset the translucent image would replace
  // the blue instead of blending with it.
  CGContextSetBlendMode(context, kCGBlendModeNormal);
  CGContextDrawImage(context, CGRectMake(3, 0, 1, 1), translucent);
  EXPECT_TRUE(Near(pixelAt(context, 3, 0), 0xFF00807F, 1));
  CGContextSetBlendMode(context, kCGBlendModeCopy);
  CGContextDrawImage(context, CGRectMake(3, 0, 1, 1), translucent);
  EXPECT_TRUE(Near(pixelAt(context, 3, 0), 0x8000FF00, 1));

  // A mask drawn with copy replaces only where it paints.
  CGImageRef mask = image(2, 1, 8, 8, 0, {0xFF, 0x00}, 0, true);
  // Copy is still the mode, as setFill touches only the colour. Mask sample 0xFF paints nothing,
  // so pixel 0 keeps the blend made at the start, while sample 0x00 paints fully and replaces
  // pixel 1's translucent red with the translucent green.
  setFill(context, 0x8000FF00);
  CGContextDrawImage(context, CGRectMake(0, 0, 2, 1), mask);
  EXPECT_TRUE(Near(pixelAt(context, 0, 0), 0xFF80007F, 1)) << "what was there stays";
  EXPECT_TRUE(Near(pixelAt(context, 1, 0), 0x8000FF00, 1));
}

// Stretches a black and a white pixel to eight. Pixel 3 has its centre at 3.5 / 4 = 0.875 in the
// image, still inside the black one, so nearest sampling gives 0; linear sampling between the
// centres 0.5 and 1.5 gives about 0.375 of white. The outer pixels lie beyond the outermost
// centres, so they stay opaque only if the edge is repeated rather than faded into transparency.
TEST_F(CGTest, InterpolationQualityChoosesHowStretchedImagesSample) {
  CGImageRef halves =
      image(2, 1, 8, 32, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big, {0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  struct Case {
    CGInterpolationQuality quality;
    bool smooth;
  };
  for (Case c :
       {Case{kCGInterpolationNone, false}, Case{kCGInterpolationLow, false}, Case{kCGInterpolationDefault, true},
        Case{kCGInterpolationMedium, true}, Case{kCGInterpolationHigh, true}}) {
    CGContextRef context = view(8, 1);
    CGContextSetInterpolationQuality(context, c.quality);
    CGContextDrawImage(context, CGRectMake(0, 0, 8, 1), halves);
    // One channel is enough, since the image holds only greys.
    uint32_t nearEdge = pixelAt(context, 3, 0) & 0xFF;
    EXPECT_EQ(pixelAt(context, 0, 0), 0xFF000000u) << "quality " << c.quality;
    EXPECT_EQ(pixelAt(context, 7, 0), 0xFFFFFFFFu) << "quality " << c.quality;
    if (c.smooth)
      EXPECT_TRUE(nearEdge > 0 && nearEdge < 0xFF) << "quality " << c.quality << " gives " << nearEdge;
    else
      EXPECT_EQ(nearEdge, 0u) << "quality " << c.quality;
  }
}

// The rectangle starts at (1, 1), so a tiling that began at the clip's corner would be off by one
// and fail. The view is wider and taller than the clip, so the leftover column and rows show
// whether anything spills over.
TEST_F(CGTest, TiledImagesFillTheClipFromTheirRectangle) {
  // Four colours: row 0 red, blue; row 1 green, white.
  CGImageRef tile = image(2, 2, 8, 32, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big,
                          {0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF});
  const uint32_t colours[2][2] = {{0xFFFF0000, 0xFF0000FF}, {0xFF00FF00, 0xFFFFFFFF}};
  CGContextRef context = view(7, 7);
  CGContextClipToRect(context, CGRectMake(0, 0, 6, 5));
  CGContextDrawTiledImage(context, CGRectMake(1, 1, 2, 2), tile);
  for (int y = 0; y < 7; y++) {
    for (int x = 0; x < 7; x++) {
      // Each copy is drawn as into its rectangle: in a view, row 0 at the bottom.
      int column = ((x - 1) % 2 + 2) % 2;
      // In C++ the remainder of a negative number is negative, hence the added 2: at y = 0, -1 % 2
      // is -1, which becomes 1 and gives row 0. At y = 1, the top of the given rectangle, the
      // result is image row 1, because a view puts row 0 at the bottom.
      int row = 1 - ((y - 1) % 2 + 2) % 2;
      uint32_t want = x < 6 && y < 5 ? colours[row][column] : 0;
      EXPECT_EQ(pixelAt(context, x, y), want) << x << ", " << y;
    }
  }
}

TEST_F(CGTest, ImagesCutToARectangleKeepOnlyThatPart) {
  std::vector<uint8_t> bytes;
  // Pixel i, counted along the rows, has red i * 16, so each of the sixteen pixels can be told
  // from the others by its colour.
  for (int i = 0; i < 16; i++) bytes.insert(bytes.end(), {0xFF, uint8_t(i * 16), 0, 0});
  CGImageRef grid = image(4, 4, 8, 32, kCGImageAlphaFirst | kCGBitmapByteOrder32Big, bytes);
  struct Case {
    CGRect rect;
    int x, y, width, height;  // the part expected, or width 0 for none
  };
  // The rectangle counts from the image's row 0, not in a context's y-up space. From 0.5 to 1.5
  // grows to 0 to 2; an origin of 3 with width 5 stops at the image's edge, leaving one column;
  // width -2 from 3 is the same as width 2 from 1. A rectangle with no area, or wholly outside,
  // gives null.
  const Case cases[] = {
      {CGRectMake(1, 1, 2, 2), 1, 1, 2, 2},   {CGRectMake(0.5, 0.5, 1, 1), 0, 0, 2, 2},  // made integral outward
      {CGRectMake(3, 2, 5, 5), 3, 2, 1, 2},                                              // cut to the image
      {CGRectMake(3, 1, -2, 1), 1, 1, 2, 1},                                             // standardized
      {CGRectMake(10, 10, 1, 1), 0, 0, 0, 0}, {CGRectMake(1, 1, 0, 2), 0, 0, 0, 0},     {CGRectNull, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringFromCGRect(c.rect));
    CGImageRef part = keep(CGImageCreateWithImageInRect(grid, c.rect));
    if (!c.width) {
      EXPECT_EQ(part, nullptr);
      continue;
    }
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(CGImageGetWidth(part), size_t(c.width));
    EXPECT_EQ(CGImageGetHeight(part), size_t(c.height));
    // The part reports the row length of the image it was cut from, 4 * 4 = 16, and not its own
    // width times 4. Code that walks its rows must use this value.
    EXPECT_EQ(CGImageGetBytesPerRow(part), 16u);
    EXPECT_EQ(CGImageGetAlphaInfo(part), kCGImageAlphaFirst);
    CGContextRef context = bitmap(c.width, c.height);
    CGContextDrawImage(context, CGRectMake(0, 0, c.width, c.height), part);
    // The part at (1, 1) begins with grid pixel 1 * 4 + 1 = 5, whose red is 80, so its first pixel
    // must read 0xFF500000.
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++)
        EXPECT_EQ(pixelAt(context, x, y), 0xFF000000u | uint32_t((c.y + y) * 4 + c.x + x) * 16 << 16);
  }
}

TEST_F(CGTest, ClipsNarrowAndComeBackWithTheSavedState) {
  CGContextRef context = view(10, 10);
  EXPECT_EQ(CGContextGetClipBoundingBox(context), CGRectMake(0, 0, 10, 10));
  CGContextSaveGState(context);
  CGContextClipToRect(context, CGRectMake(2, 3, 4, 5));
  // The clip becomes the overlap of both rectangles: x from 4 to 6 and y from 3 to 6, so the
  // second one's top and right edges have no effect.
  CGContextClipToRect(context, CGRectMake(4, 0, 10, 6));
  EXPECT_EQ(CGContextGetClipBoundingBox(context), CGRectMake(4, 3, 2, 3));
  // Moving user space does not move the clip. The same pixels are now described one unit lower in
  // x and y, so the box reads (3, 2) while the fill still lands from pixel (4, 3).
  CGContextTranslateCTM(context, 1, 1);
  EXPECT_EQ(CGContextGetClipBoundingBox(context), CGRectMake(3, 2, 2, 3)) << "in user space";
  fill(context, CGRectMake(-100, -100, 200, 200), 0xFF00FF00);
  EXPECT_EQ(pixelAt(context, 4, 3), 0xFF00FF00u);
  EXPECT_EQ(pixelAt(context, 3, 3), 0u);
  EXPECT_EQ(pixelAt(context, 5, 6), 0u);

  CGContextScaleCTM(context, 0, 1);
  EXPECT_EQ(CGContextGetClipBoundingBox(context), CGRectZero) << "a singular transform leaves nothing";
  fill(context, CGRectMake(-100, -100, 200, 200), 0xFFFF0000);
  // One restore undoes the translation, the zero scale and both clips together. Cairo puts a
  // drawing context given a non-invertible matrix into a lasting error state, so the blue fill
  // afterwards also shows that the singular transform did no such damage.
  CGContextRestoreGState(context);
  CGContextRestoreGState(context);  // nothing saved: does nothing
  EXPECT_EQ(CGContextGetClipBoundingBox(context), CGRectMake(0, 0, 10, 10));
  fill(context, CGRectMake(0, 0, 1, 1), 0xFF0000FF);
  EXPECT_EQ(pixelAt(context, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(context, 4, 3), 0xFF00FF00u) << "the singular fill drew nothing";

  // A clip wholly outside the bitmap leaves nothing, and the answer is the zero rectangle rather
  // than an empty one at (20, 20).
  CGContextClipToRect(context, CGRectMake(20, 20, 1, 1));
  EXPECT_EQ(CGContextGetClipBoundingBox(context), CGRectZero);
}

TEST_F(CGTest, BitmapContextsDrawIntoTheCallersMemoryInTheirLayouts) {
  // Rows of four words for a bitmap three pixels wide, so each row ends in a padding word and
  // words[4] is the first pixel of the second row.
  std::vector<uint32_t> words(4 * 2, 0);
  CGContextRef argb = CGBitmapContextCreate(words.data(), 3, 2, 8, 16, space_, kArgb);
  ASSERT_NE(argb, nullptr);
  contexts_.push_back(argb);
  fill(argb, CGRectMake(0, 1, 1, 1), 0x80FF0000);  // y up: row 0 of memory
  EXPECT_EQ(words[0], 0x80800000u) << "a premultiplied native word";
  EXPECT_EQ(words[4], 0u);

  std::vector<uint8_t> alpha(8, 0);
  CGContextRef a8 = CGBitmapContextCreate(alpha.data(), 3, 2, 8, 4, nullptr, kCGImageAlphaOnly);
  ASSERT_NE(a8, nullptr);
  contexts_.push_back(a8);
  // Only the colour's alpha, 0x40, is stored, one byte a pixel. With y up, the bottom row is
  // memory row 1, which starts at byte 4; pixelAt reads such a pixel as white with that alpha.
  fill(a8, CGRectMake(0, 0, 3, 1), 0x40FFFFFF);
  EXPECT_EQ(alpha[4], 0x40);
  EXPECT_EQ(alpha[0], 0);
  EXPECT_EQ(pixelAt(a8, 2, 1), 0x40FFFFFFu);

  struct Refused {
    const char* name;
    size_t bitsPerComponent, bytesPerRow;
    bool withSpace;
    CGBitmapInfo info;
  };
  // Three pixels need 12 bytes a row, so 8 is too short, while 14 is long enough but not a
  // multiple of 4. Words without the 32Little flag and straight alpha are refused here, although
  // CGImageCreate reads images in both forms.
  for (const Refused& r :
       {Refused{"16 bits per component", 16, 16, true, kArgb},
        Refused{"straight alpha", 8, 16, true, kCGImageAlphaFirst | kCGBitmapByteOrder32Little},
        Refused{"big-endian words", 8, 16, true, kCGImageAlphaPremultipliedFirst},
        Refused{"rows too short", 8, 8, true, kArgb}, Refused{"rows not whole words", 8, 14, true, kArgb},
        Refused{"alpha only in a colour space", 8, 4, true, kCGImageAlphaOnly}}) {
    EXPECT_EQ(CGBitmapContextCreate(words.data(), 3, 2, r.bitsPerComponent, r.bytesPerRow,
                                    r.withSpace ? space_ : nullptr, r.info),
              nullptr)
        << r.name;
  }
}

TEST_F(CGTest, AContextWritesToAPNGThatReadsBackTheSame) {
  CGContextRef context = view(3, 2);
  fill(context, CGRectMake(0, 0, 3, 2), 0xFF102030);
  // PNG stores straight alpha and Cairo premultiplies when reading, so a translucent pixel sends
  // the word 0x80800000 through both conversions. The comparison of raw words below would expose a
  // slip in either.
  fill(context, CGRectMake(1, 0, 1, 1), 0x80FF0000, kCGBlendModeCopy);
  // The process id keeps test processes running at the same time from writing over each other's
  // file.
  std::string path = ::testing::TempDir() + "cg_context_test_" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(sdk_test::writePNG(context, path), "");
  cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(read), 3);
  ASSERT_EQ(cairo_image_surface_get_height(read), 2);
  auto* data = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_EQ(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(read) +
                                                  y * cairo_image_surface_get_stride(read))[x],
                reinterpret_cast<const uint32_t*>(data + y * CGBitmapContextGetBytesPerRow(context))[x]);
  cairo_surface_destroy(read);
  unlink(path.c_str());

  std::string error = sdk_test::writePNG(context, "/nonexistent-folder/x.png");
  EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos) << error;
}

TEST_F(CGTest, EllipsesFillTheirInscribedShapeAndClearingLeavesTransparency) {
  CGContextRef context = view(20, 10);
  fill(context, CGRectMake(0, 0, 20, 10), 0xFF00FF00);
  setFill(context, 0xFFFF0000);
  CGContextFillEllipseInRect(context, CGRectMake(0, 0, 20, 10));
  EXPECT_EQ(pixelAt(context, 10, 5), 0xFFFF0000u);  // the centre
  EXPECT_EQ(pixelAt(context, 0, 0), 0xFF00FF00u);   // a corner stays outside
  EXPECT_EQ(pixelAt(context, 19, 9), 0xFF00FF00u);
  // Clearing ignores the blend mode and the fill colour.
  CGContextSetBlendMode(context, kCGBlendModeNormal);
  // Covers the left half only. Under the normal mode set above, painting a transparent colour
  // would leave the red in place, so reaching 0 needs real clearing.
  CGContextClearRect(context, CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(pixelAt(context, 5, 5), 0x00000000u);
  EXPECT_EQ(pixelAt(context, 15, 5), 0xFFFF0000u);
}

TEST_F(CGTest, StrokesOutlineRectanglesAndSegmentsInTheStrokeColourAndWidth) {
  CGContextRef context = view(40, 40);
  // A fill colour different from the stroke's, so a stroke drawn with the wrong one would show as
  // green.
  setFill(context, 0xFF00FF00);
  CGFloat red[4] = {1, 0, 0, 1};
  CGColorRef stroke = CGColorCreate(space_, red);
  CGContextSetStrokeColorWithColor(context, stroke);
  CGColorRelease(stroke);
  CGContextSetLineWidth(context, 4);
  // A 4-pixel line centred on the outline of 10,10 20x20: pixels 8..11 and 28..31.
  CGContextStrokeRect(context, CGRectMake(10, 10, 20, 20));
  EXPECT_EQ(pixelAt(context, 9, 20), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(context, 31, 20), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(context, 20, 8), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(context, 20, 20), 0u);  // the inside is not filled
  EXPECT_EQ(pixelAt(context, 6, 20), 0u);
  // The width and colour are part of the saved state.
  CGContextSaveGState(context);
  // A width of 0 draws nothing: the diagonal passes through (20, 20), inside the outlined square,
  // and that pixel has to stay transparent.
  CGContextSetLineWidth(context, 0);
  const CGPoint diagonal[] = {{0, 0}, {40, 40}};
  CGContextStrokeLineSegments(context, diagonal, 2);
  EXPECT_EQ(pixelAt(context, 20, 20), 0u);
  CGContextRestoreGState(context);
  // The first pair is drawn at the restored width of 4, covering y from 34 to 38, so row 35 is red
  // only if the restore brought the width back. The second pair would run down through pixel (2,
  // 2) but has a NaN, and the fifth point has no partner.
  const CGPoint segments[] = {{0, 36}, {40, 36}, {2, 0}, {2, NAN}, {5, 5}};
  CGContextStrokeLineSegments(context, segments, 5);
  EXPECT_EQ(pixelAt(context, 20, 35), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(context, 2, 2), 0u);  // the pair with a NaN and the odd point draw nothing
}

// The premultiplied words an image copies into a bitmap context of its size, row by row.
std::vector<uint32_t> Words(CGImageRef image) {
  std::vector<uint32_t> words;
  // Two null images would give equal, empty results, so a test has to assert that its images exist
  // before it compares their words.
  if (!image) return words;
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space, kArgb);
  CGColorSpaceRelease(space);
  CGContextSetBlendMode(context, kCGBlendModeCopy);
  // The rectangle has the image's own size, so nothing is resampled, and with y up image row 0
  // lands in memory row 0. The words therefore match the image pixel for pixel.
  CGContextDrawImage(context, CGRectMake(0, 0, double(width), double(height)), image);
  const auto* data = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
  for (size_t y = 0; y < height; y++)
    for (size_t x = 0; x < width; x++) {
      uint32_t word;
      std::memcpy(&word, data + y * CGBitmapContextGetBytesPerRow(context) + 4 * x, 4);
      words.push_back(word);
    }
  CGContextRelease(context);
  return words;
}

// Random pixel bytes of rows `bytesPerRow` apart, alphas drawn mostly from 0, 255 and a
// few between, colours anywhere (so above their alpha too).
std::vector<uint8_t> RandomRows(std::mt19937& random, size_t height, size_t bytesPerRow) {
  std::vector<uint8_t> bytes(height * bytesPerRow);
  for (uint8_t& b : bytes) b = uint8_t(random());
  // Byte 3 of each word is the alpha in little-endian ARGB. Stepping by 4 across the whole buffer
  // stays aligned with the pixels only when bytesPerRow is a multiple of 4, as it must be for
  // callers.
  for (size_t i = 3; i < bytes.size(); i += 4) {
    const uint8_t alphas[] = {0, 255, 255, 1, 128, 254};
    // About half of the alphas are replaced with values at or near the ends of the range, where
    // rounding and clamping are likeliest to go wrong; the others stay random.
    if (random() % 2) bytes[i] = alphas[random() % 6];
  }
  return bytes;
}

// The surface's own words go through a path of their own: it must read them exactly as
// the general reading reads the same pixels stored in the opposite byte order.
TEST_F(CGTest, NativeWordsReadAsTheSamePixelsInAnyByteOrder) {
  // A fixed seed: this generator's sequence is laid down by the C++ standard, so a failure repeats
  // with the same bytes.
  std::mt19937 random(7);
  const CGImageAlphaInfo infos[] = {kCGImageAlphaPremultipliedFirst, kCGImageAlphaFirst, kCGImageAlphaNoneSkipFirst};
  for (CGImageAlphaInfo info : infos) {
    // Widths on both sides of 4 and 8, and 17, so a reading that takes several pixels at a time
    // also has to deal with leftovers. The padding checks that it moves on by the row length and
    // not by the width.
    for (size_t width : {1, 3, 4, 5, 8, 9, 17}) {
      for (size_t padding : {0, 4, 12}) {
        SCOPED_TRACE(testing::Message() << "alpha info " << info << ", width " << width << ", padding " << padding);
        const size_t height = 3, bytesPerRow = width * 4 + padding;
        std::vector<uint8_t> little = RandomRows(random, height, bytesPerRow), big = little;
        // Reversing each word turns blue, green, red, alpha into alpha, red, green, blue, the same
        // pixel in big-endian order. Padding is reversed too, which does no harm, as rows are
        // whole words.
        for (size_t i = 0; i + 4 <= big.size(); i += 4) std::reverse(big.begin() + long(i), big.begin() + long(i) + 4);
        CGImageRef native = image(width, height, 8, 32, info | kCGBitmapByteOrder32Little, little, bytesPerRow);
        CGImageRef general = image(width, height, 8, 32, info | kCGBitmapByteOrder32Big, big, bytesPerRow);
        ASSERT_NE(native, nullptr);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(Words(native), Words(general));
      }
    }
  }
}

struct Releases {
  int count = 0;
  // Static, so it can serve as the provider's callback; the object to count in arrives as info and
  // must outlive the last reference to the provider.
  static void release(void* info, const void*, size_t) { static_cast<Releases*>(info)->count++; }
};

TEST_F(CGTest, ImagesShareOnlyBytesTheSurfaceTakesAsTheyAre) {
  const CGBitmapInfo native = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
  struct Case {
    const char* name;
    CGBitmapInfo info;
    std::vector<uint8_t> bytes;  // 3 x 2 pixels, rows of 16 bytes
    bool shared;
  };
  // clang-format off
  const Case cases[] = {
      {"premultiplied native words", native,
       {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9,
        1, 2, 3, 3, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 9, 9, 9, 9}, true},
      // A blue sample above its alpha is brought down to it in a copy of its own.
      {"a colour above its alpha", native,
       {0x50, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9,
        1, 2, 3, 3, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 9, 9, 9, 9}, false},
      {"straight alpha", kCGImageAlphaFirst | kCGBitmapByteOrder32Little,
       {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9,
        1, 2, 3, 3, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 9, 9, 9, 9}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared image may read this buffer until it is released, so that release is written out
    // inside the loop, and the image is not given to keep(), which would hold it past the buffer's
    // life.
    std::vector<uint8_t> bytes = c.bytes;
    Releases releases;
    CGDataProviderRef provider = CGDataProviderCreateWithData(&releases, bytes.data(), bytes.size(), Releases::release);
    CGImageRef shared = CGImageCreateSharingBytes(3, 2, 8, 32, 16, space_, c.info, provider);
    CGImageRef copied =
        keep(CGImageCreate(3, 2, 8, 32, 16, space_, c.info, provider, nullptr, false, kCGRenderingIntentDefault));
    // Drops the test's own reference, so from here the callback's count tells whether the shared
    // image still holds the provider: 0 while it does, 1 when it made a copy. After the image's
    // release it is 1 either way, never 2.
    CGDataProviderRelease(provider);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(CGImageGetBytesPerRow(shared), 16u);
    EXPECT_EQ(CGImageGetAlphaInfo(shared), CGImageGetAlphaInfo(copied));
    // Both images must draw alike even where the bytes were copied: blue 0x50 under alpha 0x40 is
    // brought down in both.
    EXPECT_EQ(Words(shared), Words(copied));
    // An image made over the bytes holds them until it goes; a copy lets them go at once.
    EXPECT_EQ(releases.count, c.shared ? 0 : 1);
    CGImageRelease(shared);
    EXPECT_EQ(releases.count, 1);
  }
  // What CGImageCreate refuses, this refuses too.
  std::vector<uint8_t> few(8);
  // Two rows need 16 + 3 * 4 = 28 bytes and only 8 are there.
  CGDataProviderRef small = CGDataProviderCreateWithData(nullptr, few.data(), few.size(), nullptr);
  EXPECT_EQ(CGImageCreateSharingBytes(3, 2, 8, 32, 16, space_, native, small), nullptr);
  EXPECT_EQ(CGImageCreateSharingBytes(3, 2, 8, 32, 16, nullptr, native, small), nullptr);
  CGDataProviderRelease(small);
}

}  // namespace
}  // namespace sdk
