/*
 * Drives the blur view on small pictures drawn from plain views, then judges it by rendered
 * pixels, by the frames and order of its subviews, and by which image object it hands back.
 * Pictures come from the helpers at one pixel per point, so points serve as pixel indices unless a
 * test wraps the pixels at scale 2. A scene has to be alive before a blur view is built, because
 * the constructor reads the device idiom and blurring reads the screen scale. Most tests take that
 * scene from the fixture; the idiom test builds its own.
 */
#include "toolkit/glass/static_blur_view.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/window.h"

namespace zarvo {
namespace {

using sdk::CGRectMake;
using sdk::Color;
using sdk::View;

sdk::LaunchOptions Idiom(sdk::UserInterfaceIdiom idiom) {
  sdk::LaunchOptions options;
  options.idiom = idiom;
  return options;
}

// A picture of `width` x `height` points at scale 1: black on its left half, white on
// its right half.
std::shared_ptr<sdk::Image> Picture(double width, double height) {
  // For a width of 64, columns 0 to 31 come out black and 32 to 63 white, so the hard edge lies
  // between 31 and 32. Tests that sample beside the edge count on an even width.
  auto view = std::make_shared<View>(CGRectMake(0, 0, width, height));
  view->setBackgroundColor(Color::whiteColor());
  auto left = std::make_shared<View>(CGRectMake(0, 0, width / 2, height));
  left->setBackgroundColor(Color::blackColor());
  view->addSubview(left);
  return sdk_test::renderImage(view.get());
}

std::shared_ptr<sdk::Image> White(double width, double height) {
  auto view = std::make_shared<View>(CGRectMake(0, 0, width, height));
  view->setBackgroundColor(Color::whiteColor());
  return sdk_test::renderImage(view.get());
}

// The fixture is built anew for each test, so no scene state carries over. Being a member, the
// scene also outlives the views a test body holds in locals.
class StaticBlurTest : public ::testing::Test {
 protected:
  sdk_test::TestScene scene_;
};

TEST_F(StaticBlurTest, ANewViewShowsNothingUntilItsLevelRises) {
  auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 100, 100), BlurType::Gaussian);
  EXPECT_EQ(blur->blurLevel(), 0);
  EXPECT_EQ(blur->blurRadius(), 0);
  EXPECT_FALSE(blur->isUserInteractionEnabled());
  EXPECT_EQ(blur->maskView()->superview(), blur.get());
  EXPECT_TRUE(blur->maskView()->clipsToBounds());
  EXPECT_EQ(blur->blurredImageView()->superview(), blur->maskView().get());
  EXPECT_EQ(blur->tintView()->superview(), blur->blurredImageView().get());
  blur->setTintColor(Color::blackColor());
  blur->setImage(White(100, 100));
  // The level is still 0, so the image view and the tint inside it are fully transparent and the
  // pixel is zero even in its alpha byte, although a picture and a colour are set.
  EXPECT_EQ(sdk_test::pixelAt(sdk_test::renderImage(blur.get()).get(), 50, 50), 0u);

  // White under black at 0.65 (the phone's tint).
  blur->setBlurLevel(1.0f);
  uint32_t shown = sdk_test::pixelAt(sdk_test::renderImage(blur.get()).get(), 50, 50);
  EXPECT_EQ(shown >> 24, 0xFFu);
  // The tint leaves 0.35 of the white: 255 x 0.35 is about 89. The radius is still 0, so the blur
  // that setImage runs by default leaves the white as it was.
  EXPECT_NEAR(int(shown & 0xFF), 89, 2);
  EXPECT_EQ(shown & 0xFF, shown >> 16 & 0xFF);
  EXPECT_EQ(sdk_test::writePNG(sdk_test::renderImage(blur.get()).get(), ::testing::TempDir() + "static_blur.png"), "");
}

TEST_F(StaticBlurTest, TheLevelIsLimitedToZeroToOne) {
  struct Case {
    float given, stored;
  };
  // NaN needs a case of its own: it compares false with both limits, so a clamp alone would let it
  // through to the alpha.
  const Case cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {0.3f, 0.3f}};
  auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 100, 100), BlurType::Frosted);
  for (const Case& c : cases) {
    // Starting from 0.5 makes a stored 0 prove that the setter acted; from a new view's 0, an
    // ignored call would look the same.
    blur->setBlurLevel(0.5f);
    blur->setBlurLevel(c.given);
    EXPECT_FLOAT_EQ(blur->blurLevel(), c.stored) << c.given;
    EXPECT_FLOAT_EQ(float(blur->blurredImageView()->alpha()), c.stored) << c.given;
  }
}

TEST(StaticBlurIdiomTest, TheTintFadesWithThePictureAtTheIdiomsAlpha) {
  struct Case {
    sdk::UserInterfaceIdiom idiom;
    double alpha;
  };
  // The tint's alpha is chosen once, in the constructor, so each idiom needs its own scene, made
  // before the view.
  for (const Case& c : {Case{sdk::UserInterfaceIdiom::Phone, 0.65}, Case{sdk::UserInterfaceIdiom::Pad, 0.7}}) {
    sdk_test::TestScene scene(Idiom(c.idiom));
    auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 40, 40), BlurType::Gaussian);
    EXPECT_NEAR(blur->tintView()->alpha(), c.alpha, 1e-6);
    blur->setTintColor(Color::blackColor());
    EXPECT_TRUE(blur->tintView()->backgroundColor()->isEqual(*Color::blackColor()));
    EXPECT_TRUE(blur->tintColor()->isEqual(*Color::blackColor()));
  }
}

TEST_F(StaticBlurTest, MissingOrEmptyPicturesAreIgnored) {
  auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 100, 100), BlurType::Gaussian);
  auto first = White(100, 100);
  // Taken as already blurred, the picture is stored as the same object, so later checks can
  // compare pointers to see that nothing replaced it.
  blur->setImage(first, false);
  ASSERT_EQ(blur->blurImage(), first);
  // One pixel at scale 2 is half a point.
  auto halfWide = sdk::Image::imageWithCGImage(White(1, 100)->CGImage(), 2);
  // This one is 50 points wide and half a point high, so it is turned away by its height alone, as
  // the other is by its width.
  auto halfHigh = sdk::Image::imageWithCGImage(White(100, 1)->CGImage(), 2);
  ASSERT_EQ(halfWide->size().width, 0.5);
  // The null pointer is spelled with its full type so that the braced list has a single element
  // type to deduce.
  for (auto image : {std::shared_ptr<sdk::Image>(), halfWide, halfHigh}) {
    blur->setImage(image);
    EXPECT_EQ(blur->blurImage(), first);
  }
}

TEST_F(StaticBlurTest, EachTypeBlursItsWay) {
  struct Case {
    BlurType type;
    float radius;
    double width;  // of the result, in pixels, from a 64-pixel picture
  };
  const Case cases[] = {
      {BlurType::Gaussian, 6, 64},
      {BlurType::Box, 6, 64},
      // Reduced by 4 at the screen's scale: this picture of scale 1 on a screen of scale 2
      // by 2; the radius is its own.
      {BlurType::Frosted, 0, 32},
  };
  auto picture = Picture(64, 32);
  for (const Case& c : cases) {
    auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 64, 32), c.type);
    blur->setBlurRadius(c.radius);
    // Blurring by this call shows nothing by itself, but it fills the view's memory of the last
    // blur, from which setImage below takes its result for the same picture.
    auto blurred = blur->applyBlurToImage(picture);
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(blurred->size().width, c.width);
    // Beside the border the black and the white have run into each other.
    int x = int(c.width / 2) - 1;
    // The sampled column is the last of the black half, 31 of 64 or 15 of 32. Unblurred it would
    // read 0, so a value between the bounds shows that white has spread into it.
    uint32_t edge = sdk_test::pixelAt(blurred.get(), x, 4) & 0xFF;
    EXPECT_GT(edge, 20u) << int(c.type);
    EXPECT_LT(edge, 235u) << int(c.type);
    blur->setImage(picture, true);
    EXPECT_NE(blur->blurImage(), picture);
    blur->setImage(picture, false);
    EXPECT_EQ(blur->blurImage(), picture) << "taken as already blurred";
  }
  // A picture at the screen's scale is reduced by 4, to the same size in points.
  auto frosted = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 64, 32), BlurType::Frosted);
  // 128 x 64 pixels at scale 2 make 64 x 32 points. The scale ratio is then 2 / 2 = 1, the full
  // reduction of 4 applies, and 128 / 4 gives 32.
  auto sharp = sdk::Image::imageWithCGImage(Picture(128, 64)->CGImage(), 2);
  auto reduced = frosted->applyBlurToImage(sharp);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->size().width, 32);
  // Radius 0 leaves the picture as it is.
  auto plain = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 64, 32), BlurType::Gaussian);
  auto same = plain->applyBlurToImage(picture);
  // Columns 31 and 32 are the two sides of the edge; both keep their pure colour, since this
  // view's radius was never set.
  EXPECT_EQ(sdk_test::pixelAt(same.get(), 31, 4), 0xFF000000u);
  EXPECT_EQ(sdk_test::pixelAt(same.get(), 32, 4), 0xFFFFFFFFu);
}

// The last blur is kept: a picture of the same pixels (another capture of an unchanged
// screen) gets the same result without a blur; a picture changed in a few rows, or a
// radius changed, gets a new one, the same as a view of its own would make.
TEST_F(StaticBlurTest, APictureOfTheLastBlursPixelsTakesItsResult) {
  // Each call renders a new image object, so equal colours give equal pixels under different
  // pointers. The stripe covers rows 80 to 87 of 96, which are therefore the only rows where two
  // colours differ.
  auto striped = [](uint32_t stripeRgb) {
    auto view = std::make_shared<View>(CGRectMake(0, 0, 64, 96));
    view->setBackgroundColor(Color::whiteColor());
    auto left = std::make_shared<View>(CGRectMake(0, 0, 32, 96));
    left->setBackgroundColor(Color::blackColor());
    view->addSubview(left);
    auto stripe = std::make_shared<View>(CGRectMake(40, 80, 16, 8));
    stripe->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(
        (stripeRgb >> 16 & 0xFF) / 255.0, (stripeRgb >> 8 & 0xFF) / 255.0, (stripeRgb & 0xFF) / 255.0, 1));
    view->addSubview(stripe);
    return sdk_test::renderImage(view.get());
  };
  // An updated blur and a fresh one are separate objects, so they are compared pixel by pixel.
  // Sizes are checked first, which keeps the second image's reads in range.
  auto samePixels = [](const sdk::Image& a, const sdk::Image& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < int(a.size().height); y++)
      for (int x = 0; x < int(a.size().width); x++)
        if (sdk_test::pixelAt(&a, x, y) != sdk_test::pixelAt(&b, x, y)) return false;
    return true;
  };
  for (BlurType type : {BlurType::Frosted, BlurType::Gaussian}) {
    auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 64, 96), type);
    blur->setBlurRadius(4);
    auto first = blur->applyBlurToImage(striped(0x3060C0));
    ASSERT_NE(first, nullptr);
    // Comparing pointers shows that the remembered result itself came back, which equal pixels
    // could not tell from a second blur.
    EXPECT_EQ(blur->applyBlurToImage(striped(0x3060C0)), first) << int(type) << ": the same pixels";

    auto changed = striped(0xE0A020);
    // The radius, scale and idiom still match while the pixels do not, so the previous blur is
    // passed along. The frosted type remakes just the affected rows from it; the Gaussian type
    // ignores it and blurs the whole picture.
    auto updated = blur->applyBlurToImage(changed);
    ASSERT_NE(updated, nullptr);
    EXPECT_NE(updated, first);
    // A new view remembers no blur and so makes the whole picture. Matching it shows that the rows
    // kept from the earlier result join the remade ones without a trace.
    auto fresh = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 64, 96), type);
    fresh->setBlurRadius(4);
    EXPECT_TRUE(samePixels(*updated, *fresh->applyBlurToImage(changed))) << int(type) << ": a few rows changed";
    EXPECT_EQ(blur->lastBlurredPicture(), changed);

    // The frosted type takes its radius from the idiom's constant, so a new blurRadius would make
    // it blur again but to the same pixels.
    if (type == BlurType::Gaussian) {
      blur->setBlurRadius(8);
      auto wider = blur->applyBlurToImage(changed);
      ASSERT_NE(wider, nullptr);
      EXPECT_FALSE(samePixels(*wider, *updated)) << "another radius blurs anew";
    }
  }
}

TEST_F(StaticBlurTest, MovingTheAreaLeavesThePictureOverTheViewToBlur) {
  auto window = scene_.window();
  auto target = std::make_shared<View>(CGRectMake(10, 40, 300, 400));
  window->addSubview(target);
  auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 20, 320, 500), BlurType::Frosted);
  window->addSubview(blur);
  blur->setViewToBlur(target);
  // Setting the view to blur moves nothing; it changes the coordinates the area is read in. The
  // mask still covers the bounds, which from the target's origin is (-10, -20, 320, 500).
  EXPECT_EQ(blur->blurArea(), blur->convertRectToView(blur->bounds(), target.get()));
  blur->setBlurFrame(target->bounds());
  EXPECT_EQ(blur->blurFrame(), target->bounds());

  // The target's origin lies at (10, 20) in the blur view, so the mask's frame becomes (10, 20,
  // 300, 200). Shrinking the mask also resizes the image view through its autoresizing mask, so
  // the picture stays put only because its frame is written back afterwards.
  blur->setBlurArea(CGRectMake(0, 0, 300, 200));
  EXPECT_EQ(blur->blurArea(), CGRectMake(0, 0, 300, 200));
  EXPECT_EQ(blur->blurFrame(), target->bounds());
  // Same size, moved down: the mask goes to y 220 and the picture to y -200 inside it, which
  // cancel out over the target.
  blur->setBlurArea(CGRectMake(0, 200, 300, 200));
  EXPECT_EQ(blur->blurArea(), CGRectMake(0, 200, 300, 200));
  EXPECT_EQ(blur->blurFrame(), target->bounds());
  // On screen the picture lies exactly over the view it depicts.
  EXPECT_EQ(blur->blurredImageView()->convertRectToView(blur->blurredImageView()->bounds(), nullptr), target->frame());

  // Without a view to blur there is no area, and frames are the mask view's.
  blur->setViewToBlur(nullptr);
  EXPECT_EQ(blur->blurArea(), sdk::CGRectZero);
  // With no target the rectangle is neither converted on the way in nor on the way out, so the
  // same numbers come back.
  blur->setBlurFrame(CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(blur->blurredImageView()->frame(), CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(blur->blurFrame(), CGRectMake(1, 2, 3, 4));
}

TEST_F(StaticBlurTest, ACrossFadeKeepsTheOldPictureOverTheNewForItsDuration) {
  auto blur = std::make_shared<StaticBlurView>(CGRectMake(0, 0, 100, 100), BlurType::Gaussian);
  scene_.window()->addSubview(blur);
  auto first = White(100, 100);
  auto second = Picture(100, 100);
  blur->setImage(first, false);
  blur->updateImageAnimated(second, false);
  EXPECT_EQ(blur->blurImage(), second);
  // The order runs from back to front. The fading view has to be below the tint, or the old
  // picture would cover the tint until it had gone.
  auto inside = blur->blurredImageView()->subviews();
  ASSERT_EQ(inside.size(), 2u);
  auto old = std::dynamic_pointer_cast<sdk::ImageView>(inside[0]);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->image(), first);
  EXPECT_EQ(inside[1], blur->tintView()) << "the tint stays on top";
  // The animation block runs at once, so the property already holds its final value while the fade
  // on screen is still to come.
  EXPECT_EQ(old->alpha(), 0) << "fading out";

  // 0.35 is short of the 0.4 second fade, so the old view is still there; the further 0.1 passes
  // the end, and the completion removes it.
  sdk_test::advance(0.35);
  EXPECT_EQ(blur->blurredImageView()->subviews().size(), 2u);
  sdk_test::advance(0.1);
  ASSERT_EQ(blur->blurredImageView()->subviews().size(), 1u);
  EXPECT_EQ(blur->blurredImageView()->subviews()[0], blur->tintView());
}

TEST_F(StaticBlurTest, ALightCopySharesTheBlurredPicture) {
  // The blur view holds its target weakly, so this local is what the test relies on to keep it
  // alive for the comparison with the copy's.
  auto target = std::make_shared<View>(CGRectMake(0, 0, 200, 300));
  scene_.window()->addSubview(target);
  auto blur = std::make_shared<StaticBlurView>(CGRectMake(5, 6, 200, 300), BlurType::Box);
  blur->setBlurRadius(3);
  blur->setViewToBlur(target);
  blur->setTintColor(Color::blackColor());
  blur->setImage(Picture(200, 300));
  blur->setBlurLevel(1);

  std::shared_ptr<StaticBlurView> copy = blur->makeLightCopy();
  EXPECT_EQ(copy->superview(), nullptr);
  EXPECT_EQ(copy->frame(), blur->frame());
  EXPECT_EQ(copy->type(), BlurType::Box);
  EXPECT_EQ(copy->blurRadius(), 3);
  EXPECT_EQ(copy->blurLevel(), 1);
  EXPECT_EQ(copy->blurImage(), blur->blurImage()) << "the same picture, not blurred again";
  EXPECT_EQ(copy->viewToBlur(), target);
  // The colour is carried over because it was set on the source view itself; one inherited from a
  // superview would not be.
  EXPECT_TRUE(copy->tintView()->backgroundColor()->isEqual(*Color::blackColor()));
  // The frame starts at (5, 6) but the bounds at (0, 0): the picture's place is not copied, so it
  // is where the constructor put it.
  EXPECT_EQ(copy->blurredImageView()->frame(), copy->bounds());
}

}  // namespace
}  // namespace zarvo
