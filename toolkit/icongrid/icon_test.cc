// The icon: its title and picture, the dragging look and its animations, the lock, the
// middle it takes drops on, the border, and swipe to remove with a finger.
#include "toolkit/icongrid/icon.h"

#include <cmath>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "toolkit/icongrid/border.h"
#include "toolkit/icongrid/icon_grid.h"
#include "toolkit/icongrid/testing/recording_icon_delegate.h"

namespace {

using icongrid_test::RecordingIconDelegate;
using sdk::CGPointMake;
using sdk::CGRectMake;
using testing::ElementsAre;
using testing::IsEmpty;

// Tests of single icons need no grid: they size an icon by hand and, where animation or window
// coordinates matter, put it straight into the window. The grid pointer is here for the swipe
// fixture derived from this one, and stays null otherwise.
class IconTest : public testing::Test {
 protected:
  void SetUp() override { scene_ = std::make_unique<sdk_test::TestScene>(); }
  void TearDown() override {
    // The swipe fixture relies on this teardown too: its grid leaves the window before the scene
    // goes.
    if (grid_) grid_->removeFromSuperview();
    scene_.reset();
  }
  static std::shared_ptr<Icon> Sized(const std::string& title, sdk::CGFloat side) {
    auto icon = std::make_shared<Icon>(nullptr, title);
    // Outside a grid nothing sizes the icon, so the frame is set and laid out here. Tests can read
    // the frames of the title and picture straight away.
    icon->setFrame(CGRectMake(0, 0, side, side));
    icon->layoutIfNeeded();
    return icon;
  }
  // The opacity as drawn at this moment of an animation. The view's own alpha jumps to the end
  // value at once, so it serves only when there is no presentation layer.
  static double PresentedAlpha(const sdk::View& view) {
    auto presented = view.layer()->presentationLayer();
    return presented ? presented->opacity() : view.alpha();
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<IconGrid> grid_;
};

// The font size is a sixth of the side brought to a whole point: 64 / 6 = 10.67 gives 11, and 53 /
// 6 = 8.83 gives 9. The picture fills the icon's bounds, so the title lies outside them, its
// centre one label height less 2 points below the bottom edge.
TEST_F(IconTest, TheTitleHangsBelowThePictureInAFontOfASixthOfItsWidth) {
  struct Case {
    sdk::CGFloat side;
    sdk::CGFloat font;
  } cases[] = {{64, 11}, {53, 9}, {119, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    std::shared_ptr<Icon> icon = Sized("Title", c.side);
    ASSERT_NE(icon->titleLabel()->font(), nullptr);
    EXPECT_EQ(icon->titleLabel()->font()->pointSize(), c.font);
    EXPECT_EQ(icon->imageView()->frame(), icon->bounds());
    const sdk::CGRect label = icon->titleLabel()->frame();
    EXPECT_NEAR(sdk::CGRectGetMidX(label), c.side / 2, 0.5);
    EXPECT_NEAR(sdk::CGRectGetMidY(label), c.side + label.size.height - 2, 0.5);
  }
  // A title font of its own wins; a long title is cut at 1.1 x the width.
  std::shared_ptr<Icon> icon = Sized("A title far too long for a small icon", 64);
  icon->setTitleFont(sdk::Font::systemFontOfSize(15));
  icon->setNeedsLayout();
  icon->layoutIfNeeded();
  EXPECT_EQ(icon->titleLabel()->font()->pointSize(), 15);
  EXPECT_LE(icon->titleLabel()->frame().size.width, 64 * 1.1 + 0.5);
  // Cutting the title affects what is drawn; the accessibility label keeps the full text.
  EXPECT_EQ(icon->accessibilityLabel(), "A title far too long for a small icon");
  EXPECT_EQ(icon->accessibilityIdentifier(), "icon");
  EXPECT_EQ(icon->imageView()->accessibilityIdentifier(), icon->title());
  EXPECT_TRUE(icon->isAccessibilityElement());
}

TEST_F(IconTest, TheDraggingLookAndTheScaleAnimateOverAFifthOfASecond) {
  std::shared_ptr<Icon> icon = Sized("I", 64);
  scene_->window()->addSubview(icon);
  sdk_test::runUntilIdle();
  icon->setDragging(true);
  // Transform and alpha hold their final values as soon as the look is set; what is drawn follows
  // over time.
  EXPECT_EQ(icon->transform().a, 1.2);
  EXPECT_FLOAT_EQ(icon->alpha(), 0.8);
  sdk_test::advance(0.1);
  const double midway = PresentedAlpha(*icon);
  EXPECT_GT(midway, 0.8);
  EXPECT_LT(midway, 1.0);
  // The same value again starts nothing new: the running fade goes on from where it is.
  icon->setDragging(true);
  sdk_test::runUntilIdle();
  EXPECT_NEAR(PresentedAlpha(*icon), midway, 0.02);
  // This makes 0.25 seconds since the first call, past the 0.2 of the fade, but 0.15 since the
  // second. A fade restarted by the second call would not be finished yet.
  sdk_test::advance(0.15);
  EXPECT_FLOAT_EQ(PresentedAlpha(*icon), 0.8);

  // Scale and dragging look multiply, 0.5 * 1.2 = 0.6, and are kept apart, so ending the drag
  // gives back 0.5 and not 1.
  icon->setScale(0.5);
  EXPECT_EQ(icon->transform().a, 0.6) << "the scale times the dragging look";
  icon->setDragging(false);
  EXPECT_EQ(icon->transform().a, 0.5);
  EXPECT_EQ(icon->alpha(), 1.0);

  icon->setTitleHidden(true);
  EXPECT_EQ(icon->titleLabel()->alpha(), 0.0);
  icon->setTitleHidden(false);
  EXPECT_EQ(icon->titleLabel()->alpha(), 1.0);
}

// Locks are counted, so each lock() needs its own unlock() before the icon is free again.
TEST_F(IconTest, LocksNest) {
  std::shared_ptr<Icon> icon = Sized("I", 64);
  EXPECT_FALSE(icon->isLocked());
  icon->lock();
  icon->lock();
  icon->unlock();
  EXPECT_TRUE(icon->isLocked());
  icon->unlock();
  EXPECT_FALSE(icon->isLocked());
}

// What counts is the dragged icon's centre, not how far the two overlap. The target covers 68 to
// 132 on both axes, which leaves 80.8 to 119.2 as its middle: a centre at x = 78 is refused and
// one at 81 is taken.
TEST_F(IconTest, AnIconTakesADropOnlyOnItsMiddle) {
  std::shared_ptr<Icon> target = Sized("T", 64);
  target->setCenter(CGPointMake(100, 100));
  scene_->window()->addSubview(target);
  std::shared_ptr<Icon> dragged = Sized("D", 64);
  scene_->window()->addSubview(dragged);
  struct Case {
    sdk::CGPoint centre;  // in the window
    bool taken;
  } cases[] = {
      {{100, 100}, true},
      // The middle starts 64 / 5 = 12.8 points in from each edge.
      {{68 + 10, 100}, false},
      {{68 + 13, 100}, true},
      {{100, 132 - 10}, false},
      {{132 - 13, 132 - 13}, true},
      {{300, 300}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y);
    dragged->setCenter(c.centre);
    EXPECT_EQ(target->canDropIcon(dragged.get()), c.taken);
  }
}

TEST_F(IconTest, ThePictureHasAFaintBlackBorderOnePixelWide) {
  std::shared_ptr<Icon> icon = Sized("I", 64);
  const std::shared_ptr<Border>& border = icon->imageView()->border();
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(border->superview(), icon->imageView().get());
  EXPECT_EQ(border->frame(), icon->imageView()->bounds()) << "it follows the picture's size";
  EXPECT_FLOAT_EQ(border->color()->alpha(), 0.2);
  EXPECT_EQ(border->color()->components()[0], 0);
  // The border covers the whole picture, so it must not take touches meant for what lies beneath.
  EXPECT_FALSE(border->isUserInteractionEnabled());

  // Drawn: the edges only, a stroke centred on the bounds.
  auto frame = std::make_shared<Border>(CGRectMake(0, 0, 20, 10), sdk::Color::blackColor());
  // A stroke of 4 centred on the edge has 2 points inside the bounds. Columns 0 and 1 are
  // therefore black and column 2 is clear.
  frame->setWidth(4);
  std::shared_ptr<sdk::Image> image = sdk_test::renderImage(frame.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 0, 5), 0xFF000000u);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 1, 5), 0xFF000000u);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 2, 5), 0u) << "half the stroke lies outside";
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 10, 9), 0xFF000000u);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 10, 5), 0u);
  // A width of zero or less draws nothing at all, not a hairline.
  for (auto nothing : {0.0, -1.0}) {
    frame->setWidth(nothing);
    image = sdk_test::renderImage(frame.get());
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 0, 5), 0u);
  }
  // The width is put back first, so that the clear colour alone accounts for the empty result.
  frame->setWidth(4);
  frame->setColor(sdk::Color::clearColor());
  image = sdk_test::renderImage(frame.get());
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 0, 5), 0u);
}

// Swipes with a finger on icons of a grid that swipes them away.
class IconSwipeTest : public IconTest {
 protected:
  void SetUp() override {
    // The base setup comes first because it makes the scene whose window the grid is added to.
    IconTest::SetUp();
    delegate_ = std::make_shared<RecordingIconDelegate>();
    // The grid starts 100 points down, so positions inside it are not window positions and touches
    // have to be converted.
    grid_ = std::make_shared<IconGrid>(CGRectMake(0, 100, 320, 200));
    grid_->setMode(1);
    grid_->setDelegate(delegate_);
    grid_->setSwipeToRemove(true);
    scene_->window()->addSubview(grid_);
    for (const char* title : {"A", "B", "C"}) grid_->addIcon(std::make_shared<Icon>(nullptr, title));
    grid_->layoutIfNeeded();
    sdk_test::runUntilIdle();
    // Drops the three "add" lines of the setup.
    delegate_->take();
  }
  // A finger from the icon's centre straight up by `distance` over `seconds`, then the
  // scroller settles.
  void Swipe(Icon& icon, sdk::CGFloat distance, double seconds) {
    // Converting to a null view gives window coordinates, which is what the touch helpers take.
    const sdk::CGPoint start = icon.superview()->convertPointToView(icon.center(), nullptr);
    sdk_test::drag({start, CGPointMake(start.x, start.y - distance)}, seconds);
    sdk_test::advance(2);
  }

  std::shared_ptr<RecordingIconDelegate> delegate_;
};

TEST_F(IconSwipeTest, TheSwipeAreaIsOnePageUpUnlessTheIconMayNotGo) {
  Icon& a = *grid_->icons()[0];
  ASSERT_NE(a.swipeScrollView(), nullptr);
  EXPECT_EQ(a.container()->superview(), a.swipeScrollView().get());
  // Two pages of 64 points, one above the other: the icon rests on the first and is removed from
  // the second.
  EXPECT_EQ(a.swipeScrollView()->contentSize(), sdk::CGSizeMake(1, 128));
  a.setReadOnly(true);
  a.layoutIfNeeded();
  // Content this small leaves nothing to scroll, which is how an icon that must stay is kept from
  // being swiped.
  EXPECT_EQ(a.swipeScrollView()->contentSize(), sdk::CGSizeMake(1, 1));
  a.setReadOnly(false);
  delegate_->refuseDelete = {"A"};
  // The real delegate decides, even while the grid's proxy is paused.
  grid_->pauseDelegate();
  // The delegate is asked during layout, so a changed answer shows after the next one, which the
  // test has to request.
  a.setNeedsLayout();
  a.layoutIfNeeded();
  EXPECT_EQ(a.swipeScrollView()->contentSize(), sdk::CGSizeMake(1, 1));
  grid_->resumeDelegate();

  grid_->setSwipeToRemove(false);
  EXPECT_EQ(a.swipeScrollView(), nullptr);
  // With swiping off the scroll view is gone, and the container goes back directly under the icon.
  EXPECT_EQ(a.container()->superview(), &a);
}

TEST_F(IconSwipeTest, AShortSwipeComesBackAndALongOneRemovesTheIcon) {
  // Holds the icon beyond its removal, as the checks at the end still read it.
  std::shared_ptr<Icon> b = grid_->icons()[1];
  const sdk::CGPoint rest = b->center();
  // Up by a quarter of the icon, slowly: the paging brings it back.
  Swipe(*b, 16 + 10, 0.5);
  EXPECT_EQ(b->swipeScrollView()->contentOffset().y, 0);
  EXPECT_EQ(b->alpha(), 1.0);
  EXPECT_EQ(b->superview(), grid_->scrollView().get()) << "back among the grid's icons";
  EXPECT_EQ(b->center(), rest);
  EXPECT_THAT(delegate_->take(), IsEmpty());

  // Up by three quarters: it settles on the upper page and leaves the grid.
  Swipe(*b, 48 + 10, 0.5);
  EXPECT_THAT(delegate_->take(), ElementsAre("remove B"));
  EXPECT_EQ(grid_->icons().size(), 2u);
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(b->parentGrid(), nullptr);
  // The fade is undone once the icon has been removed, so it does not stay transparent if it is
  // used again.
  EXPECT_EQ(b->alpha(), 1.0);
}

TEST_F(IconSwipeTest, WhileSwipedTheIconRisesAboveTheGridAndFades) {
  std::shared_ptr<Icon> a = grid_->icons()[0];
  const sdk::CGPoint start = a->superview()->convertPointToView(a->center(), nullptr);
  sdk_test::touchDown(0, start);
  // The finger climbs in steps of 4 points and stays down, so the state in mid-swipe can be
  // checked before any settling.
  for (int y = 2; y <= 58; y += 4) sdk_test::touchMove(0, CGPointMake(start.x, start.y - y));
  const sdk::CGFloat offset = a->swipeScrollView()->contentOffset().y;
  // 32 is half the 64-point page. Beyond it, letting go settles on the upper page, which removes
  // the icon at the end of this test.
  EXPECT_GT(offset, 32);
  // The fade follows the offset in a straight line: an offset of 48 would give an alpha of 1 - 48
  // / 64 = 0.25.
  EXPECT_NEAR(a->alpha(), 1 - offset / 64, 1e-9);
  EXPECT_EQ(a->superview(), grid_->scrollView().get()) << "the default drag container is the scroll view";
  EXPECT_EQ(grid_->scrollView()->subviews().back(), a) << "in front of its neighbours";
  sdk_test::touchUp(0, CGPointMake(start.x, start.y - 58));
  sdk_test::advance(2);
  EXPECT_THAT(delegate_->take(), ElementsAre("remove A"));
}

TEST_F(IconSwipeTest, AReadOnlyIconStays) {
  std::shared_ptr<Icon> c = grid_->icons()[2];
  c->setReadOnly(true);
  c->layoutIfNeeded();
  // On a removable icon the 58-point swipe above is enough to remove it. Here 60 points move
  // nothing, because the layout has shrunk the swipe area.
  Swipe(*c, 60, 0.3);
  EXPECT_EQ(c->swipeScrollView()->contentOffset().y, 0);
  EXPECT_EQ(c->alpha(), 1.0);
  EXPECT_EQ(grid_->icons().size(), 3u);
  EXPECT_THAT(delegate_->take(), IsEmpty());
}

}  // namespace
