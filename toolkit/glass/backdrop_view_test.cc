// The backdrop's mask: holes where registered views are visible, recomputed as they
// change.
#include "toolkit/glass/backdrop_view.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/testing/scene.h"

namespace zarvo {
namespace {

// Backdrop and view are siblings under one root, so their frames share coordinates and a hole's
// place shows the conversion.
class BackdropViewTest : public ::testing::Test {
 protected:
  BackdropViewTest() {
    root_->addSubview(backdrop_);
    root_->addSubview(view_);
  }
  // Null for a missing mask and for one of another class alike, so the tests ask the layer itself
  // when they expect none.
  const sdk::CAShapeLayer* mask() const {
    return dynamic_cast<const sdk::CAShapeLayer*>(backdrop_->layer()->mask().get());
  }
  // A hole at the rectangle (in the backdrop's coordinates), then the backdrop's bounds.
  static sdk::CGPath HoleAt(const sdk::CGRect& hole) {
    sdk::CGPath path;
    // Same order as in updateMask, hole first and bounds last, so that the paths match piece by
    // piece.
    path.addRect(hole);
    path.addRect(sdk::CGRectMake(0, 0, 320, 80));
    return path;
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<sdk::View> root_ = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 320, 100));
  std::shared_ptr<BackdropView> backdrop_ = std::make_shared<BackdropView>(sdk::CGRectMake(0, 10, 320, 80));
  std::shared_ptr<sdk::View> view_ = std::make_shared<sdk::View>(sdk::CGRectMake(100, 20, 50, 30));
};

TEST_F(BackdropViewTest, AVisibleViewCutsAHoleAndAnInvisibleOneNone) {
  EXPECT_FALSE(backdrop_->layer()->mask());
  EXPECT_FALSE(backdrop_->isUserInteractionEnabled());
  backdrop_->maskView(view_);
  ASSERT_TRUE(mask());
  EXPECT_EQ(mask()->fillRule(), sdk::kCAFillRuleEvenOdd);
  // The view's y of 20 less the backdrop's 10 gives 10.
  EXPECT_EQ(*mask()->path(), HoleAt(sdk::CGRectMake(100, 10, 50, 30))) << "the view's place, converted";

  view_->setHidden(true);
  EXPECT_FALSE(backdrop_->layer()->mask());
  view_->setHidden(false);
  ASSERT_TRUE(mask());
  view_->setAlpha(0);
  EXPECT_FALSE(backdrop_->layer()->mask());
  // Brings the mask back, which the path checks below dereference.
  view_->setAlpha(1);

  view_->setFrame(sdk::CGRectMake(200, 20, 50, 30));
  EXPECT_EQ(*mask()->path(), HoleAt(sdk::CGRectMake(200, 10, 50, 30))) << "the hole moved with the view";
  // Only the origin changes, so HoleAt's fixed 320 by 80 still fits; the hole's y becomes 20 - 0 =
  // 20.
  backdrop_->setFrame(sdk::CGRectMake(0, 0, 320, 80));
  EXPECT_EQ(*mask()->path(), HoleAt(sdk::CGRectMake(200, 20, 50, 30))) << "and with the backdrop";

  // A second entry for the same view would survive the single unmask, which erases one entry, and
  // keep the hole.
  backdrop_->maskView(view_);
  backdrop_->unmaskView(view_);
  EXPECT_FALSE(backdrop_->layer()->mask()) << "registered once, so gone after one unmask";
  EXPECT_TRUE(backdrop_->maskedViews().empty());
}

}  // namespace
}  // namespace zarvo
