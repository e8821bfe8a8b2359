// Dragging icons with a finger: picking up, dropping on targets, flying back, scrolling at
// the edges, taking another slot, cancelling and removing the dragged icon. The finger is
// the touch helpers' (down, held past the long press, moved once per frame, resting,
// lifted); time is the scene's virtual clock.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/layer.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/icongrid/icon_grid.h"
#include "toolkit/icongrid/testing/recording_icon_delegate.h"

namespace {

using icongrid_test::RecordingIconDelegate;
using sdk::CGPoint;
using sdk::CGPointMake;
using sdk::CGRectMake;
using testing::ElementsAre;
using testing::IsEmpty;

// An icon that writes what it hears as a drop target, and as the dragged icon, into the
// same record as the delegate.
class TargetIcon : public Icon {
 public:
  TargetIcon(const std::string& title, std::vector<std::string>* log) : Icon(nullptr, title), log_(log) {}
  void mightDropIcon(Icon* icon) override { log_->push_back(title() + " might take " + Name(icon)); }
  void didDropIcon(Icon* icon) override { log_->push_back(title() + " took " + Name(icon)); }
  void mightDropInto(sdk::View* target) override { log_->push_back(title() + " over " + Name(target)); }
  void didDropInto(sdk::View* target) override { log_->push_back(title() + " dropped into " + Name(target)); }

 private:
  static std::string Name(const sdk::View* view) { return RecordingIconDelegate::Name(view); }
  std::vector<std::string>* log_;
};

class IconGridDragTest : public testing::Test {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<sdk_test::TestScene>();
    delegate_ = std::make_shared<RecordingIconDelegate>();
  }
  void TearDown() override {
    if (grid_) grid_->removeFromSuperview();
    scene_.reset();
  }

  // A grid filling the top of the window, carrying its icons in the window as the Speed
  // Dial does, with `count` icons named A, B, C...
  IconGrid& MakeGrid(sdk::CGSize size, int mode, int count) {
    grid_ = std::make_shared<IconGrid>(CGRectMake(0, 0, size.width, size.height));
    grid_->setMode(mode);
    grid_->setDelegate(delegate_);
    grid_->setDragContainer(scene_->window());
    scene_->window()->addSubview(grid_);
    for (int i = 0; i < count; i++) {
      grid_->addIcon(std::make_shared<TargetIcon>(std::string(1, char('A' + i)), &delegate_->lines));
    }
    grid_->layoutIfNeeded();
    sdk_test::runUntilIdle();
    delegate_->take();
    return *grid_;
  }
  Icon& At(size_t index) { return *grid_->icons().at(index); }
  // The icon's centre on the screen.
  CGPoint Centre(const Icon& icon) { return icon.superview()->convertPointToView(icon.center(), nullptr); }

  // Finger down at the point and held past the long press.
  void Press(CGPoint point) {
    finger_ = point;
    sdk_test::touchDown(0, point);
    sdk_test::advance(IconGrid::kLongPressDuration + 0.05);
  }
  // The finger moves there in `frames` even steps, one per frame.
  void MoveTo(CGPoint point, int frames = 6) {
    const CGPoint from = finger_;
    for (int i = 1; i <= frames; i++) {
      const double f = double(i) / frames;
      finger_ = CGPointMake(from.x + (point.x - from.x) * f, from.y + (point.y - from.y) * f);
      sdk_test::touchMove(0, finger_);
    }
  }
  void Release() { sdk_test::touchUp(0, finger_); }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<RecordingIconDelegate> delegate_;
  std::shared_ptr<IconGrid> grid_;
  CGPoint finger_;
};

TEST_F(IconGridDragTest, APressBetweenIconsOrOnARefusedIconStartsNothing) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  delegate_->refuseDrag = {"B"};
  const CGPoint gap = CGPointMake(Centre(At(0)).x + 38, Centre(At(0)).y);
  for (CGPoint start : {gap, Centre(At(1))}) {
    SCOPED_TRACE(testing::Message() << start.x);
    Press(start);
    MoveTo(CGPointMake(start.x, start.y + 100));
    sdk_test::advance(0.5);
    Release();
    sdk_test::advance(0.5);
    EXPECT_EQ(grid.dragIcon(), nullptr);
    EXPECT_EQ(At(1).transform().a, 1.0);
    EXPECT_EQ(At(1).superview(), grid.scrollView().get());
    EXPECT_THAT(delegate_->take(), IsEmpty());
  }
}

TEST_F(IconGridDragTest, APickedUpIconFollowsTheFingerInTheDraggingLook) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  const CGPoint start = Centre(At(2));
  Press(CGPointMake(start.x + 5, start.y + 3));
  Icon& c = At(2);
  EXPECT_EQ(grid.dragIcon(), &c);
  EXPECT_EQ(c.touchOffset(), CGPointMake(5, 3));
  EXPECT_EQ(c.superview(), scene_->window());
  EXPECT_EQ(c.transform().a, 1.2);
  EXPECT_FLOAT_EQ(c.alpha(), 0.8);
  EXPECT_THAT(delegate_->take(), ElementsAre("drag C"));
  MoveTo(CGPointMake(start.x + 5, start.y + 203));
  EXPECT_EQ(c.center(), CGPointMake(start.x, start.y + 200));
  EXPECT_THAT(delegate_->take(), ElementsAre("drag C"));
}

TEST_F(IconGridDragTest, AReleaseOverNothingOrABorderFliesBackWithANilDrop) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  delegate_->refuseDrop = {};
  struct Case {
    const char* name;
    CGPoint offset;  // from B's centre
  } cases[] = {
      {"below the icons", {0, 200}},
      // 64 / 5 = 12.8 points in from C's left edge lies its middle; 10 is its border.
      {"on another icon's border", {77 - 32 + 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CGPoint rest = At(1).center();
    const CGPoint start = Centre(At(1));
    Press(start);
    MoveTo(CGPointMake(start.x + c.offset.x, start.y + c.offset.y));
    // Long enough for the target search, too short for the hover check.
    sdk_test::advance(0.07);
    Release();
    Icon& b = At(1);
    EXPECT_THAT(delegate_->take(), ElementsAre("drag B", "drop B nil"));
    EXPECT_EQ(b.transform().a, 1.0);
    EXPECT_EQ(b.superview(), scene_->window()) << "it flies in the drag container";
    sdk_test::advance(0.1);
    // Half way, it is between where it was let go and its cell.
    const CGPoint midway = b.layer()->presentationLayer()->position();
    const double left = std::hypot(midway.x - start.x, midway.y - start.y);
    EXPECT_GT(left, 1);
    EXPECT_LT(left, std::hypot(c.offset.x, c.offset.y) - 1);
    sdk_test::advance(0.15);
    EXPECT_EQ(b.superview(), grid.scrollView().get());
    EXPECT_EQ(b.center(), rest);
    EXPECT_EQ(grid.dragIcon(), nullptr);
    EXPECT_THAT(delegate_->take(), IsEmpty());
  }
}

TEST_F(IconGridDragTest, AReleaseOverAnIconsMiddleDropsOnIt) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  const CGPoint start = Centre(At(0));
  Press(start);
  MoveTo(Centre(At(2)));
  sdk_test::advance(IconGrid::kTargetSearchDelay + 0.01);
  EXPECT_EQ(grid.dropTarget(), &At(2));
  EXPECT_THAT(delegate_->take(), ElementsAre("drag A", "C might take A", "A over C"));
  // Resting on a target neither reorders nor searches again.
  sdk_test::advance(1);
  EXPECT_THAT(delegate_->take(), IsEmpty());
  Release();
  EXPECT_THAT(delegate_->take(), ElementsAre("C took A", "A dropped into C", "drop A C"));
  EXPECT_EQ(grid.dragIcon(), nullptr);
  EXPECT_EQ(grid.dropTarget(), nullptr);
  // Where it was let go: putting it somewhere is the delegate's work.
  EXPECT_EQ(At(0).superview(), scene_->window());
  EXPECT_EQ(At(0).center(), Centre(At(2)));
  EXPECT_EQ(At(0).transform().a, 1.0);
}

TEST_F(IconGridDragTest, LeavingATargetTellsItAndTheIcon) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  Press(Centre(At(0)));
  MoveTo(Centre(At(2)));
  sdk_test::advance(0.06);
  ASSERT_EQ(grid.dropTarget(), &At(2));
  delegate_->take();
  MoveTo(CGPointMake(Centre(At(2)).x, 300));
  EXPECT_EQ(grid.dropTarget(), nullptr);
  EXPECT_THAT(delegate_->take(), ElementsAre("drag A", "C might take nil", "A over nil", "drag A"));
  Release();
  sdk_test::advance(0.3);
}

TEST_F(IconGridDragTest, HeldAtTheBottomEdgeItScrollsARowEveryFewTenthsToExactlyTheEnd) {
  // Ten rows of four: content 10 x 90 + 10 = 910 high in 400, so the end is at 510.
  IconGrid& grid = MakeGrid({320, 400}, 0, 40);
  delegate_->refuseDrop = {"A"};
  Press(Centre(At(0)));
  MoveTo(CGPointMake(Centre(At(0)).x, 390));
  const double rows[] = {90, 180, 270, 360, 450, 510};
  sdk_test::advance(IconGrid::kHoverDelay + 0.35);
  for (double row : rows) {
    SCOPED_TRACE(row);
    EXPECT_EQ(grid.contentOffset().y, row);
    sdk_test::advance(IconGrid::kAutoScrollHoverDelay);
  }
  sdk_test::advance(2);
  EXPECT_EQ(grid.contentOffset().y, 510);
  EXPECT_EQ(grid.dragIcon(), &*grid.icons().back()) << "at the end it takes the slot under it";
  Release();
  sdk_test::advance(0.3);
}

TEST_F(IconGridDragTest, HeldAtTheTopEdgeItScrollsUpToTheContentInset) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 40);
  delegate_->refuseDrop = {"A"};
  grid.setContentInset({20, 0, 0, 0});
  grid.setContentOffset(CGPointMake(0, 200));
  sdk_test::runUntilIdle();
  Press(Centre(At(12)));
  // Inside the inset area's edge: the visible area starts 20 points down.
  MoveTo(CGPointMake(Centre(At(12)).x, 40));
  sdk_test::advance(IconGrid::kHoverDelay + 0.35);
  for (double row : {110, 20, -20}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(grid.contentOffset().y, row);
    sdk_test::advance(IconGrid::kAutoScrollHoverDelay);
  }
  sdk_test::advance(1);
  EXPECT_EQ(grid.contentOffset().y, -20) << "not past the inset";
  Release();
  sdk_test::advance(0.3);
}

TEST_F(IconGridDragTest, AtAPagedGridsRightEdgeItFlipsOnceAndWaits) {
  // Four columns and two rows a page; 20 icons make three pages.
  IconGrid& grid = MakeGrid({320, 200}, 2, 20);
  delegate_->refuseDrop = {"A"};
  Press(Centre(At(0)));
  MoveTo(CGPointMake(314, Centre(At(0)).y));
  sdk_test::advance(1.5);
  EXPECT_EQ(grid.contentOffset().x, 320);
  EXPECT_EQ(grid.page(), 1);
  MoveTo(CGPointMake(316, Centre(At(0)).y), 2);
  sdk_test::advance(1.5);
  EXPECT_EQ(grid.contentOffset().x, 640);
  MoveTo(CGPointMake(318, Centre(At(0)).y), 2);
  sdk_test::advance(1.5);
  EXPECT_EQ(grid.contentOffset().x, 640) << "the last page";
  // And back from the left edge.
  MoveTo(CGPointMake(6, Centre(At(0)).y));
  sdk_test::advance(1.5);
  EXPECT_EQ(grid.contentOffset().x, 320);
  Release();
  sdk_test::advance(0.3);
}

TEST_F(IconGridDragTest, AnIconTakesTheNextSlotOnlyPastThatCellsCentre) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 8);
  delegate_->refuseDrop = {"A"};
  // Cells 0 and 1 are centred at 44.5 and 121.5; the gap between them ends at 89.5.
  const double y = Centre(At(0)).y;
  Press(Centre(At(0)));
  for (double x : {95.0, 118.0}) {
    SCOPED_TRACE(x);
    MoveTo(CGPointMake(x, y), 2);
    sdk_test::advance(0.2);
    EXPECT_EQ(grid.indexOfIcon(grid.dragIcon()), 0);
  }
  EXPECT_THAT(delegate_->take(), ElementsAre("drag A"));
  MoveTo(CGPointMake(123, y), 2);
  sdk_test::advance(0.05);
  EXPECT_EQ(grid.indexOfIcon(grid.dragIcon()), 0) << "not before the hover check";
  sdk_test::advance(0.1);
  EXPECT_EQ(grid.indexOfIcon(grid.dragIcon()), 1);
  EXPECT_THAT(delegate_->take(), ElementsAre("drag A", "move A 0 1"));
  // B goes to cell 0 in 0.2 s; the dragged icon stays under the finger.
  Icon& b = At(0);
  EXPECT_EQ(b.center().x, 44.5);
  EXPECT_GT(b.layer()->presentationLayer()->position().x, 44.5);
  sdk_test::advance(0.2);
  EXPECT_EQ(b.layer()->presentationLayer()->position().x, 44.5);
  EXPECT_EQ(At(1).center(), CGPointMake(123, y));
  // Back: it returns to cell 0 only past cell 0's centre.
  MoveTo(CGPointMake(48, y), 2);
  sdk_test::advance(0.2);
  EXPECT_EQ(grid.indexOfIcon(grid.dragIcon()), 1);
  MoveTo(CGPointMake(42, y), 2);
  sdk_test::advance(0.2);
  EXPECT_EQ(grid.indexOfIcon(grid.dragIcon()), 0);
  Release();
  sdk_test::advance(0.3);
  EXPECT_EQ(At(0).center(), CGPointMake(44.5, y));
}

TEST_F(IconGridDragTest, BelowAPartialLastRowItLandsLast) {
  struct Case {
    int mode;
    sdk::CGSize size;
  } cases[] = {{0, {320, 400}}, {2, {320, 300}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    IconGrid& grid = MakeGrid(c.size, c.mode, 6);
    delegate_->refuseDrop = {"A"};
    Press(Centre(At(0)));
    // Under the fourth column, a row below the last.
    MoveTo(CGPointMake(Centre(At(3)).x, Centre(At(5)).y + 90));
    sdk_test::advance(0.2);
    EXPECT_THAT(delegate_->take(), ElementsAre("drag A", "move A 0 5"));
    Release();
    sdk_test::advance(0.3);
    EXPECT_EQ(grid.icons().back()->title(), "A");
    EXPECT_EQ(grid.icons().back()->center(), grid.restPositionForIcon(grid.icons().back().get()));
    grid_->removeFromSuperview();
  }
}

TEST_F(IconGridDragTest, InAColumnGridTheSlotFollowsTheColumns) {
  // Two rows: index = column x 2 + row.
  MakeGrid({320, 200}, 1, 6);
  delegate_->refuseDrop = {"A"};
  Press(Centre(At(0)));
  MoveTo(Centre(At(3)), 6);
  // Resting on D's middle would make D a target; the delegate refuses it.
  sdk_test::advance(0.2);
  EXPECT_THAT(delegate_->take(), ElementsAre("drag A", "move A 0 3"));
  Release();
  sdk_test::advance(0.3);
}

TEST_F(IconGridDragTest, ACancelledTouchRestoresTheIcon) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  const CGPoint rest = At(1).center();
  Press(Centre(At(1)));
  MoveTo(CGPointMake(200, 300));
  sdk_test::touchCancel(0);
  Icon& b = At(1);
  EXPECT_EQ(b.transform().a, 1.0);
  EXPECT_FLOAT_EQ(b.alpha(), 1.0);
  EXPECT_THAT(delegate_->take(), ElementsAre("drag B", "drop B nil"));
  sdk_test::advance(0.25);
  EXPECT_EQ(b.superview(), grid.scrollView().get());
  EXPECT_EQ(b.center(), rest);
  EXPECT_EQ(grid.dragIcon(), nullptr);
  // The timers died with the drag: nothing comes later.
  sdk_test::advance(1);
  EXPECT_THAT(delegate_->take(), IsEmpty());
}

TEST_F(IconGridDragTest, RemovingTheDraggedIconEndsTheDragFirst) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 4);
  Press(Centre(At(0)));
  MoveTo(Centre(At(2)));
  sdk_test::advance(0.06);
  ASSERT_NE(grid.dropTarget(), nullptr);
  delegate_->take();
  std::shared_ptr<Icon> a = grid.icons()[0];
  grid.removeIcon(a);
  EXPECT_THAT(delegate_->take(), ElementsAre("drop A nil", "C might take nil", "A over nil", "remove A"));
  EXPECT_EQ(grid.dragIcon(), nullptr);
  EXPECT_EQ(a->parentGrid(), nullptr);
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(a->transform().a, 1.0);
  EXPECT_EQ(grid.icons().size(), 3u);
  // The finger goes on and lifts: nothing more.
  MoveTo(CGPointMake(100, 300));
  Release();
  sdk_test::advance(1);
  EXPECT_THAT(delegate_->take(), IsEmpty());
}

TEST_F(IconGridDragTest, TheDelegateMayTakeTheHoverAndAnotherViewMayHandInItsPresses) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 8);
  delegate_->handleHover = true;
  delegate_->refuseDrop = {"A"};
  grid.disableLongPressRecognizer();
  // A recognizer of the window sends its presses to the grid.
  auto outer = std::make_shared<sdk::LongPressGestureRecognizer>();
  outer->setMinimumPressDuration(IconGrid::kLongPressDuration);
  outer->addTarget(&grid, [&grid](sdk::GestureRecognizer* recognizer) { grid.didLongPress(recognizer); });
  scene_->window()->addGestureRecognizer(outer);
  Press(Centre(At(0)));
  EXPECT_EQ(grid.dragIcon(), &At(0));
  MoveTo(CGPointMake(200, 43));
  sdk_test::advance(0.2);
  EXPECT_THAT(delegate_->take(), ElementsAre("drag A", "hover A"));
  EXPECT_EQ(grid.indexOfIcon(grid.dragIcon()), 0) << "the delegate handled it";
  Release();
  sdk_test::advance(0.3);
  scene_->window()->removeGestureRecognizer(outer.get());
}

}  // namespace
