// A parallax layer: how many copies the screen gives it, how its copies move with the
// offset and wrap round, and when it lays itself out.
#include "startpage/pager/parallax_view.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

std::shared_ptr<sdk::Image> Picture(double w, double h) {
  auto view = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, w, h));
  view->setBackgroundColor(sdk::Color::blackColor());
  return sdk_test::renderImage(view.get(), 1);
}

sdk::LaunchOptions Device(sdk::UserInterfaceIdiom idiom, double w, double h) {
  sdk::LaunchOptions options;
  options.idiom = idiom;
  options.screenSize = sdk::CGSizeMake(w, h);
  return options;
}

std::vector<sdk::CGPoint> Centres(const ParallaxView& layer) {
  std::vector<sdk::CGPoint> centres;
  for (const auto& copy : layer.subviews()) centres.push_back(copy->center());
  return centres;
}

TEST(ParallaxViewTest, CopiesFollowThePhonesScreenArea) {
  const struct {
    sdk::LaunchOptions device;
    float count;
    size_t copies;
  } cases[] = {
      {Device(sdk::UserInterfaceIdiom::Phone, 320, 480), 6, 5},    // 6 x 153600 / 181760 = 5.07
      {Device(sdk::UserInterfaceIdiom::Phone, 320, 568), 6, 6},
      {Device(sdk::UserInterfaceIdiom::Phone, 320, 568), 2.5, 3},  // halves away from zero
      {Device(sdk::UserInterfaceIdiom::Phone, 320, 568), 0.4, 0},
      {Device(sdk::UserInterfaceIdiom::Phone, 320, 568), -3, 0},
      {Device(sdk::UserInterfaceIdiom::Pad, 768, 1024), 6, 6},     // the tablet's count as given
  };
  for (const auto& c : cases) {
    sdk_test::TestScene scene(c.device);
    ParallaxView layer(sdk::CGRectMake(0, 0, 100, 100), Picture(10, 10), c.count);
    EXPECT_EQ(layer.subviews().size(), c.copies) << c.device.screenSize.height << " " << c.count;
    zarvo::layoutNow(layer);  // an empty layer lays out nothing
  }
}

TEST(ParallaxViewTest, CopiesMoveBySpeedTimesOffsetAndWrapRound) {
  sdk_test::TestScene scene;
  // The field is the screen, 320 x 568; a 40 x 20 copy wraps over 360 x 588.
  ParallaxView layer(sdk::CGRectMake(0, 0, 50, 50), Picture(40, 20), 6);
  ASSERT_EQ(layer.subviews().size(), 6u);
  zarvo::layoutNow(layer);
  const std::vector<sdk::CGPoint> base = Centres(layer);
  for (const sdk::CGPoint& c : base) {
    EXPECT_GE(c.x, -20);
    EXPECT_LT(c.x, 320 + 20);
    EXPECT_GE(c.y, -10);
    EXPECT_LT(c.y, 568 + 10);
  }
  zarvo::layoutNow(layer);
  EXPECT_EQ(Centres(layer), base) << "every pass scatters the copies the same way";

  // Speed 0: nothing moves whatever the offset.
  layer.setOffset(sdk::CGPointMake(500, 30));
  EXPECT_EQ(Centres(layer), base);

  // Speed 0.5: a quarter of the wrap width to the left for half of it, and back where
  // they started after twice the width.
  layer.setSpeed(0.5f);
  layer.setOffset(sdk::CGPointMake(180, 0));
  std::vector<sdk::CGPoint> moved = Centres(layer);
  for (size_t i = 0; i < base.size(); ++i) {
    double expected = base[i].x - 90;
    if (expected < -20) expected += 360;
    EXPECT_NEAR(moved[i].x, expected, 1e-3) << i;
    EXPECT_EQ(moved[i].y, base[i].y) << i;
  }
  layer.setOffset(sdk::CGPointMake(720, 0));
  moved = Centres(layer);
  for (size_t i = 0; i < base.size(); ++i) EXPECT_NEAR(moved[i].x, base[i].x, 1e-3) << i;
}

TEST(ParallaxViewTest, OnlyANewOffsetLaysOutAndLayersScatterDifferently) {
  sdk_test::TestScene scene;
  ParallaxView first(sdk::CGRectZero, Picture(10, 10), 4);
  ParallaxView second(sdk::CGRectZero, Picture(10, 10), 4);
  EXPECT_NE(first.seed(), second.seed());
  zarvo::layoutNow(first);
  zarvo::layoutNow(second);
  EXPECT_NE(Centres(first), Centres(second));

  first.setSpeed(1);
  const int passes = first.layoutCount();
  first.setOffset(sdk::CGPointMake(10, 0));
  EXPECT_EQ(first.layoutCount(), passes + 1) << "laid out at once";
  first.setOffset(sdk::CGPointMake(10, 0));
  EXPECT_EQ(first.layoutCount(), passes + 1) << "the same offset does nothing";
  first.setSpeed(0.25f);
  EXPECT_EQ(first.layoutCount(), passes + 1) << "a speed waits for the next offset";
}

}  // namespace
