// The header bar's moves between stacks of rows: which rows leave, stay and arrive, where
// an arriving row starts, what the animation moves and what is final at once.
#include "titlebar/rows/header_bar.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/time.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/categories/incognito.h"

namespace {

using titlebar_test::TitleBarScene;

// A row that counts how often a bar adds it (the title bar gives each row it adds its
// private state) and answers the masked views it is given.
class Row : public HeaderView, public zarvo::Incognito {
 public:
  // The width is left at zero because the bar sets it: the tests below expect a laid-out row to
  // span the bar's 320 points. Only the height is the row's own.
  explicit Row(double height) : HeaderView(sdk::CGRectMake(0, 0, 0, height)) {}
  bool isIncognito() const override { return incognito; }
  // Counts calls rather than changes of value, so handing the row the false it already holds still
  // raises adds.
  void setIncognito(bool value) override {
    incognito = value;
    adds++;
  }
  HeaderList maskedViews() const override { return masked; }
  bool incognito = false;
  int adds = 0;
  HeaderList masked;
};

// Rows A (20 points) full; A and B (30 points) minimized.
class TwoStateLayout : public TitleBarLayout {
 public:
  HeaderList headersWhenMinimized(bool minimized, bool, bool) override {
    // Counted once each, a and b make 20 + 30 = 50 points, and the bar's own 4 bring it to the 54
    // the tests expect; a second a would make it 74.
    if (minimized) return {a, b, a};  // a row listed twice counts once
    return {a};
  }
  std::shared_ptr<Row> a = std::make_shared<Row>(20);
  std::shared_ptr<Row> b = std::make_shared<Row>(30);
};

class HeaderBarTest : public ::testing::Test {
 protected:
  // Must stay declared before bar_, whose initializer calls it.
  TitleBarScene scene_;
  std::shared_ptr<TitleBar> bar_ = scene_.makeBar();
  TwoStateLayout layout_;
};

// Reads the opacity shown on screen in mid-animation, where alpha() already gives the final value.
// The -1 for a layer without a presentation fails the test's check for at least 0, which the check
// for below 0.1 alone would let through.
double PresentedOpacity(const sdk::View& view) {
  const sdk::CALayer* shown = view.layer()->presentationLayer();
  return shown ? shown->opacity() : -1;
}

// The vertical offset on screen. The 1e9 for a missing presentation fails both the "below -27" and
// the "equals 0" checks, so it can't pass for a row at rest.
double PresentedShift(const sdk::View& view) {
  const sdk::CALayer* shown = view.layer()->presentationLayer();
  return shown ? shown->affineTransform().ty : 1e9;
}

TEST_F(HeaderBarTest, StatusBarVisibleWithoutLayoutAndWithoutAStatusRowNot) {
  EXPECT_TRUE(bar_->isStatusBarVisible());
  bar_->setLayout(&layout_);
  EXPECT_FALSE(bar_->isStatusBarVisible());
  bar_->setLayout(TitleBar::webPageLayout());
  EXPECT_TRUE(bar_->isStatusBarVisible());
}

TEST_F(HeaderBarTest, TheSameFlagAgainMovesNothingTheSameLayoutAgainOnlyRelaysTheRows) {
  bar_->setLayout(&layout_);
  // The count of status bar updates stands for the bar's layout passes: unchanged after a repeated
  // flag, one higher after a repeated layout.
  const int updates = scene_.root().statusBarUpdates;
  bar_->setMinimized(false, true);
  bar_->setLandscape(false);
  bar_->setEditMode(false);
  bar_->setIncognito(false);
  EXPECT_EQ(scene_.root().statusBarUpdates, updates);
  EXPECT_FALSE(bar_->isAnimating());

  // Alters a row behind the bar's back. The bar should keep the new height of 25 but replace the
  // width of 100 with its own 320.
  layout_.a->setFrame(sdk::CGRectMake(0, 0, 100, 25));
  bar_->setLayout(&layout_);
  EXPECT_EQ(scene_.root().statusBarUpdates, updates + 1);
  EXPECT_EQ(layout_.a->adds, 1) << "a staying row is not added again";
  EXPECT_EQ(layout_.a->frame(), sdk::CGRectMake(0, 0, 320, 25));
  EXPECT_DOUBLE_EQ(bar_->frame().size.height, 25 + 4);
}

TEST_F(HeaderBarTest, AFirstTimeRowSlidesDownFromTheHeightChangeAndFadesIn) {
  bar_->setLayout(&layout_);
  sdk_test::advance(1.0 / 60);
  // 20 points of row a plus the bar's 4. The change to 54 below is therefore a growth of 30, the
  // distance row b slides.
  ASSERT_DOUBLE_EQ(bar_->frame().size.height, 24);

  bar_->setMinimized(true, true);
  // The model is final at once; the rows animate for the length of the change.
  EXPECT_EQ(layout_.b->frame(), sdk::CGRectMake(0, 20, 320, 30));
  EXPECT_DOUBLE_EQ(layout_.b->alpha(), 1);
  EXPECT_DOUBLE_EQ(bar_->frame().size.height, 54);
  EXPECT_TRUE(bar_->isAnimating());
  // Two rows, although the minimized stack lists three entries.
  ASSERT_EQ(bar_->currentHeaders().size(), 2u);

  // One frame in, the row has covered less than a tenth of its way: opacity under 0.1 and an
  // offset still between -30 and -27.
  sdk_test::advance(1.0 / 60);
  EXPECT_LT(PresentedOpacity(*layout_.b), 0.1);
  EXPECT_GE(PresentedOpacity(*layout_.b), 0);
  EXPECT_LT(PresentedShift(*layout_.b), -27) << "starts 30 points up, the bar's growth";

  // Added to the frame already elapsed, the full duration carries the clock past the end of the
  // animation.
  sdk_test::advance(kHeaderTransitionDuration);
  EXPECT_DOUBLE_EQ(PresentedOpacity(*layout_.b), 1);
  EXPECT_DOUBLE_EQ(PresentedShift(*layout_.b), 0);
  EXPECT_FALSE(bar_->isAnimating());
  EXPECT_FALSE(layout_.a->isAnimating());

  // Leaving, the row fades and moves by the (negative) height change, and stays in the
  // bar without touches.
  bar_->setMinimized(false, false);
  EXPECT_DOUBLE_EQ(layout_.b->alpha(), 0);
  // 24 - 54 = -30: the row leaves upwards by the distance it came down.
  EXPECT_DOUBLE_EQ(layout_.b->transform().ty, -30);
  EXPECT_FALSE(layout_.b->isUserInteractionEnabled());
  EXPECT_EQ(layout_.b->superview(), bar_.get());
}

TEST_F(HeaderBarTest, UnanimatedEveryFrameIsFinalOnReturn) {
  bar_->setLayout(&layout_);
  sdk_test::advance(1.0 / 60);
  bar_->setMinimized(true, false);
  EXPECT_FALSE(bar_->isAnimating());
  // Empty key lists show that no animation was attached at all, which is stricter than a false
  // isAnimating().
  EXPECT_TRUE(bar_->layer()->animationKeys().empty());
  EXPECT_TRUE(layout_.b->layer()->animationKeys().empty());
  EXPECT_EQ(layout_.b->frame(), sdk::CGRectMake(0, 20, 320, 30));
  EXPECT_TRUE(CGAffineTransformIsIdentity(layout_.b->transform()));
  EXPECT_DOUBLE_EQ(layout_.b->alpha(), 1);
  EXPECT_DOUBLE_EQ(bar_->frame().size.height, 54);
}

TEST_F(HeaderBarTest, TransitionFramesAreRecordedOnlyForLaidOutRows) {
  auto transition = MakeTitleBarTransition(bar_, {}, {}, {layout_.b});
  transition->setFrame(sdk::CGRectMake(1, 2, 3, 4), layout_.b.get());
  EXPECT_EQ(transition->frameForHeader(layout_.b.get()), sdk::CGRectMake(1, 2, 3, 4));
  // Row a was never given a frame, so asking for it yields the zero rectangle instead of failing.
  EXPECT_EQ(transition->frameForHeader(layout_.a.get()), sdk::CGRectZero);
  transition->setBarTargetHeight(50);
  EXPECT_DOUBLE_EQ(transition->barHeightDelta(), 50 - bar_->frame().size.height);
}

TEST_F(HeaderBarTest, AVisibleRowsMaskedViewsAreCutFromTheBackdropWhileItIsInTheBar) {
  auto row = std::make_shared<Row>(10);
  auto hole = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 10, 10));
  row->addSubview(hole);
  row->masked = {hole};
  bar_->addSubview(row);
  EXPECT_EQ(bar_->backdrop()->maskedViews(), HeaderList{hole});
  row->removeFromSuperview();
  EXPECT_TRUE(bar_->backdrop()->maskedViews().empty());

  // The alpha is set while the row is out of the bar, so the check covers what the bar does on
  // adding a row, with the same hole still listed in masked.
  row->setAlpha(0);
  bar_->addSubview(row);
  EXPECT_TRUE(bar_->backdrop()->maskedViews().empty()) << "an invisible row masks nothing";
}

// Stands apart from the fixture because the device is chosen when the scene is built, so each pass
// needs its own scene and bar.
TEST(HeaderBarEditModeTest, AnimatedOnThePhoneAtOnceOnATablet) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    TitleBarScene scene(tablet);
    std::shared_ptr<TitleBar> bar = scene.makeBar();
    bar->setLayout(TitleBar::startPageLayout());
    sdk_test::advance(1.0 / 60);
    bar->setEditMode(true);
    // The phone must report an animation and hold animation keys; the tablet must do neither.
    EXPECT_EQ(bar->isAnimating(), !tablet);
    EXPECT_EQ(bar->layer()->animationKeys().empty(), tablet);
  }
}

}  // namespace
