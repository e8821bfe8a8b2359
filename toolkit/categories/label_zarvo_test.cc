#include "toolkit/categories/label_zarvo.h"

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "toolkit/categories/index_set_zarvo.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {
namespace {

const char kText[] = "A headline that is long enough to kern";

class SizeToFitWidthTest : public ::testing::Test {
 protected:
  SizeToFitWidthTest() {
    label_.setFont(sdk::Font::fontWithName("OpenSans", 15));
    label_.setText(kText);
  }
  // The width the text fits in at a kerning.
  CGFloat widthAt(float kern) {
    sdk::Label probe;
    probe.setFont(label_.font());
    probe.setAttributedText({{kText, nullptr, nullptr, kern, 0}});
    probe.sizeToFit();
    return boundsWidth(probe);
  }
  CGFloat kern() const { return label_.attributedText().empty() ? 0 : label_.attributedText()[0].kern; }

  sdk::Label label_;
};

TEST_F(SizeToFitWidthTest, TightensTheLettersBeforeCuttingTheWidth) {
  const CGFloat natural = widthAt(0);
  const CGFloat atThree = widthAt(-0.3f);
  ASSERT_LT(atThree, widthAt(-0.2f));
  ASSERT_LT(widthAt(-0.5f), atThree);
  ASSERT_LT(natural, 2 * atThree);

  // Fits at -0.3: kept there, at its own width.
  sizeToFitWidth(label_, atThree);
  EXPECT_FLOAT_EQ(kern(), -0.3f);
  EXPECT_EQ(boundsWidth(label_), atThree);

  // A second call with room for the plain text drops the kerning.
  sizeToFitWidth(label_, natural + 10);
  EXPECT_EQ(kern(), 0);
  EXPECT_EQ(boundsWidth(label_), natural);

  // Too wide at -0.5: plain text cut to the width.
  sizeToFitWidth(label_, widthAt(-0.5f) - 1);
  EXPECT_EQ(kern(), 0);
  EXPECT_EQ(boundsWidth(label_), widthAt(-0.5f) - 1);
  EXPECT_EQ(label_.text(), kText);

  // Twice the width or more: no kerning tried.
  sizeToFitWidth(label_, natural / 2);
  EXPECT_EQ(kern(), 0);
  EXPECT_EQ(boundsWidth(label_), natural / 2);

  // The narrowed label gets its whole width back.
  sizeToFitWidth(label_, 1000);
  EXPECT_EQ(boundsWidth(label_), natural);
}

TEST(IndexSetZarvoTest, OnePathPerIndexInTheSection) {
  std::vector<sdk::IndexPath> paths = indexPathsForItemsInSection({4, 1}, 2);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].item(), 1);
  EXPECT_EQ(paths[0].section, 2);
  EXPECT_EQ(paths[1].item(), 4);
  EXPECT_EQ(paths[1].section, 2);
  EXPECT_TRUE(indexPathsForItemsInSection({}, 3).empty());
}

TEST(TimerZarvoTest, RunsTheBlockOnceAndHoldsItUntilThen) {
  sdk_test::TestScene scene;
  auto held = std::make_shared<int>(0);
  std::shared_ptr<sdk::Timer> timer = scheduledTimerWithTimeInterval(0.5, [held] { ++*held; });
  EXPECT_EQ(held.use_count(), 2);
  sdk_test::advance(0.4);
  EXPECT_EQ(*held, 0);
  sdk_test::advance(0.2);
  EXPECT_EQ(*held, 1);
  sdk_test::advance(1);
  EXPECT_EQ(*held, 1);
  EXPECT_FALSE(timer->isValid());

  std::shared_ptr<sdk::Timer> cancelled = scheduledTimerWithTimeInterval(0.5, [held] { ++*held; });
  cancelled->invalidate();
  EXPECT_EQ(held.use_count(), 1);  // the block and what it held are let go
  sdk_test::advance(1);
  EXPECT_EQ(*held, 1);
}

}  // namespace
}  // namespace zarvo
