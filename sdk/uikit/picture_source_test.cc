// Picture sources: a picture run through one filter into a new image (scale 1, the
// picture's orientation) and into an output view that shows it stretched; failures
// leave the view as it was.
#include "sdk/uikit/picture_source.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/filter_output_view.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/pixels.h"

namespace sdk {
namespace {

using sdk_test::pixelAt;
using sdk_test::renderImage;

// An image of opaque 0xRRGGBB pixels, row 0 first.
std::shared_ptr<Image> MakeImage(int width, int height, const std::vector<uint32_t>& rgb, CGFloat scale = 1,
                                 ImageOrientation orientation = ImageOrientation::Up) {
  std::vector<uint32_t> words;
  // The top byte is alpha: 0x3366CC becomes 0xFF3366CC, which the little-endian, alpha-first
  // layout below reads as opaque.
  for (uint32_t p : rgb) words.push_back(0xFF000000u | p);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, words.data(), words.size() * 4, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // 8 bits a component and 32 a pixel, with rows packed without padding: 30 pixels make a row of
  // 120 bytes.
  CGImageRef cg = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(width) * 4, space,
                                kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr, false,
                                kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  auto image = Image::imageWithCGImage(cg, scale, orientation);
  CGImageRelease(cg);
  return image;
}

TEST(PictureSourceTest, ResamplesToTheCoveringSizeKeepingTheOrientation) {
  // A picture of 15 x 10 points (30 x 20 pixels at scale 2) made to cover a 37.5-point
  // square: s = 37.5 / 10, so (ceil(15 s), ceil(10 s)) = (57, 38) pixels.
  auto picture = MakeImage(30, 20, std::vector<uint32_t>(600, 0x3366CC), 2, ImageOrientation::Left);
  // The larger ratio, 3.75 rather than 2.5, makes both sides cover the square; with 2.5 the height
  // would come to only 25. The products 56.25 and 37.5 are then rounded up, so neither side falls
  // short by a fraction.
  double s = std::max(37.5 / picture->size().width, 37.5 / picture->size().height);
  size_t width = size_t(std::ceil(picture->size().width * s)), height = size_t(std::ceil(picture->size().height * s));
  PictureSource source(picture, std::make_shared<LanczosResamplingFilter>(width, height));
  ASSERT_TRUE(source.processImage());
  const std::shared_ptr<Image>& out = source.outputImage();
  ASSERT_TRUE(out);
  EXPECT_EQ(CGImageGetWidth(out->CGImage()), 57u);
  EXPECT_EQ(CGImageGetHeight(out->CGImage()), 38u);
  EXPECT_EQ(out->scale(), 1);
  EXPECT_EQ(out->imageOrientation(), ImageOrientation::Left);
  // The point lies well inside the 57 x 38 result, so this checks the resampling itself and not
  // how edges are treated.
  EXPECT_EQ(pixelAt(out.get(), 30, 20), 0xFF3366CCu) << "a flat picture stays flat";
  EXPECT_EQ(picture->imageOrientation(), ImageOrientation::Left) << "the picture itself is unchanged";
  EXPECT_EQ(picture->scale(), 2);
}

TEST(PictureSourceTest, TheOutputViewShowsTheResultStretchedToItsBounds) {
  // Four colours in a 2 x 2 picture, shown in a view twice as wide as tall.
  auto picture = MakeImage(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  auto view = std::make_shared<FilterOutputView>(CGRectMake(0, 0, 40, 20));
  // The corner checks below need the four colours to come through this filter unblended.
  PictureSource source(picture, std::make_shared<BoxBlurFilter>(0));
  source.addTarget(view);
  ASSERT_TRUE(source.processImage());
  // Compares pointers: the view must hold the very image the source reports, not an equal one.
  EXPECT_EQ(view->image(), source.outputImage());
  auto shown = renderImage(view.get());
  ASSERT_TRUE(shown);
  // Each source pixel covers 20 x 10 points, with centres at x 10 and 30 and y 5 and 15. The four
  // sampled points lie outside those centres, towards the corners, so smoothing between neighbours
  // while stretching does not mix their colours.
  EXPECT_EQ(pixelAt(shown.get(), 4, 2), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(shown.get(), 35, 2), 0xFF00FF00u);
  EXPECT_EQ(pixelAt(shown.get(), 4, 17), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(shown.get(), 35, 17), 0xFFFFFFFFu);
  // Shifting by 24 leaves only the alpha. Full alpha at the four extreme corners shows that
  // stretching leaves no transparent fringe.
  for (int x : {0, 39})
    for (int y : {0, 19}) EXPECT_EQ(pixelAt(shown.get(), x, y) >> 24, 0xFFu) << "covers (" << x << ", " << y << ")";

  // The frosted blur's reduced picture fills the same bounds.
  PictureSource frosted(MakeImage(16, 8, std::vector<uint32_t>(128, 0x808080)),
                        std::make_shared<FrostedBlurFilter>(2, 0.8, 0.6, 4));
  // The same view serves a second source, so its result must replace the image shown before.
  frosted.addTarget(view);
  ASSERT_TRUE(frosted.processImage());
  // 16 pixels across are reduced to 4, yet the last corner of the view must still be covered.
  EXPECT_EQ(CGImageGetWidth(view->image()->CGImage()), 4u);
  shown = renderImage(view.get());
  EXPECT_EQ(pixelAt(shown.get(), 39, 19) >> 24, 0xFFu);
  EXPECT_EQ(pixelAt(shown.get(), 0, 0), pixelAt(shown.get(), 39, 19)) << "a flat picture shows flat";
}

// One good run first puts a picture in the view. Each failing source then targets that same view,
// which must still hold the same image object afterwards.
TEST(PictureSourceTest, NothingToFilterLeavesTheViewAsItWas) {
  auto view = std::make_shared<FilterOutputView>(CGRectMake(0, 0, 10, 10));
  auto blur = std::make_shared<GaussianBlurFilter>(2);
  PictureSource first(MakeImage(3, 3, std::vector<uint32_t>(9, 0x102030)), blur);
  first.addTarget(view);
  ASSERT_TRUE(first.processImage());
  // Holding the image keeps it alive, so a new image cannot turn up at the same address and pass
  // the comparison.
  std::shared_ptr<Image> shown = view->image();

  uint8_t coverage[4] = {255, 255, 255, 255};
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, coverage, 4, nullptr);
  // One byte a pixel and two a row, so the four bytes fill the 2 x 2 picture. There is no colour
  // space because the picture carries coverage only.
  CGImageRef alphaOnly =
      CGImageCreate(2, 2, 8, 8, 2, nullptr, kCGImageAlphaOnly, provider, nullptr, false, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  const struct {
    const char* what;
    std::shared_ptr<Image> image;
    std::shared_ptr<const ImageFilter> filter;
  } cases[] = {
      {"no picture", nullptr, blur},
      {"a picture without pixels", std::make_shared<Image>(nullptr, 1), blur},
      {"an alpha-only picture", Image::imageWithCGImage(alphaOnly), blur},
      {"no filter", MakeImage(3, 3, std::vector<uint32_t>(9, 0)), nullptr},
      {"a result beyond the limits", MakeImage(1, 1, {0}), std::make_shared<LanczosResamplingFilter>(40000, 1)},
  };
  // Released only here because building the table still uses it.
  CGImageRelease(alphaOnly);
  for (const auto& c : cases) {
    PictureSource source(c.image, c.filter);
    source.addTarget(view);
    EXPECT_FALSE(source.processImage()) << c.what;
    // A failed run must leave the output null as well as return false.
    EXPECT_FALSE(source.outputImage()) << c.what;
    EXPECT_EQ(view->image(), shown) << c.what;
  }

  // A target that went away is simply not shown anything.
  auto gone = std::make_shared<FilterOutputView>(CGRectMake(0, 0, 10, 10));
  PictureSource late(MakeImage(2, 2, std::vector<uint32_t>(4, 0)), blur);
  late.addTarget(gone);
  // The source holds its target weakly, so this drops the last reference and the view is
  // destroyed.
  gone.reset();
  // Success depends on the filter's result alone, not on whether a view was there to receive it.
  EXPECT_TRUE(late.processImage());
}

}  // namespace
}  // namespace sdk
