// The icon grid's geometry, layout and pages, its model changes as the delegate hears them
// (through the pausable proxy), and taps.
#include "toolkit/icongrid/icon_grid.h"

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
#include "toolkit/icongrid/testing/recording_icon_delegate.h"

namespace {

using icongrid_test::RecordingIconDelegate;
using sdk::CGPointMake;
using sdk::CGRectMake;
using sdk::CGSizeMake;
using testing::ElementsAre;
using testing::IsEmpty;

// Each test gets a fresh scene and a recording delegate. A test usually has MakeGrid build the
// grid, acts on it, then compares the lines from take() with what the delegate should have heard.
// Since take() also empties the record, each check covers what happened after the previous take().
class IconGridTest : public testing::Test {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<sdk_test::TestScene>();
    delegate_ = std::make_shared<RecordingIconDelegate>();
  }
  void TearDown() override {
    // A test may have made neither grid, one or both, hence the null check. The grids leave the
    // window while the scene still exists, so the scene is released last.
    for (auto* grid : {grid_.get(), other_.get()})
      if (grid) grid->removeFromSuperview();
    scene_.reset();
  }

  // A grid of the size, in the window, with the recording delegate and `count` icons
  // named A, B, C...
  IconGrid& MakeGrid(sdk::CGSize size, int mode, int count) {
    // The new grid replaces the one the fixture held. In tests that call this more than once, use
    // the latest reference and not an earlier one.
    grid_ = std::make_shared<IconGrid>(CGRectMake(0, 0, size.width, size.height));
    grid_->setMode(mode);
    grid_->setDelegate(delegate_);
    scene_->window()->addSubview(grid_);
    // The delegate is already set here, so each of these icons is recorded as an "add" line.
    // Titles count up from 'A', so 20 icons end at "T".
    for (int i = 0; i < count; i++) grid_->addIcon(NewIcon(std::string(1, char('A' + i))));
    grid_->layoutIfNeeded();
    // Drops the "add" lines of the setup, so that a test's first take() holds its own actions
    // alone.
    delegate_->take();
    return *grid_;
  }
  static std::shared_ptr<Icon> NewIcon(const std::string& title) { return std::make_shared<Icon>(nullptr, title); }
  std::vector<std::string> Titles(const IconGrid& grid) {
    std::vector<std::string> titles;
    for (const auto& icon : grid.icons()) titles.push_back(icon->title());
    return titles;
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<RecordingIconDelegate> delegate_;
  std::shared_ptr<IconGrid> grid_, other_;
};

TEST_F(IconGridTest, TheDefaults) {
  IconGrid grid;
  EXPECT_EQ(grid.mode(), 0);
  EXPECT_EQ(grid.iconSize(), 64);
  EXPECT_EQ(grid.iconSpacing(), CGSizeMake(13, 26));
  EXPECT_EQ(grid.iconInsets(), (sdk::EdgeInsets{11, 11, 25, 11}));
  EXPECT_EQ(grid.iconsInRow(), 1);
  // A grid with no room for a cell still counts one column and one row.
  EXPECT_EQ(grid.iconsInColumn(), 1);
  EXPECT_EQ(grid.dragContainer(), grid.scrollView().get());
  EXPECT_FALSE(grid.scrollView()->isPagingEnabled());
  ASSERT_NE(grid.longPressRecognizer(), nullptr);
  EXPECT_EQ(grid.longPressRecognizer()->minimumPressDuration(), 0.3);
  // Mode 2 is the paged one: choosing it switches the scroll view's paging on.
  grid.setMode(2);
  EXPECT_TRUE(grid.scrollView()->isPagingEnabled());
  grid.disableLongPressRecognizer();
  // Disabling detaches the recognizer from its view, but the grid still returns the object.
  EXPECT_EQ(grid.longPressRecognizer()->view(), nullptr);
}

// Columns are (spacing + width - side insets) / 77, rounded down, where 77 is the 64 icon plus 13
// spacing. Rows are (spacing + height - top and bottom insets) / 90: for a height of 400 that is
// (26 + 400 - 36) / 90 = 4.33, so 4. Both are at least 1. Space left over is split in half along
// the directions that the mode centres.
TEST_F(IconGridTest, ColumnsRowsAndTheCellOrigin) {
  struct Case {
    sdk::CGSize size;
    int mode;
    int64_t columns, rows;
    sdk::CGPoint origin;
  } cases[] = {
      // (13 + 320 - 22) / 77 = 4.04 columns, centred: 11 + (13 + 298 - 308) / 2.
      {{320, 400}, 0, 4, 4, {12.5, 11}},
      // Narrower and lower than one cell: still one of each.
      {{50, 40}, 0, 1, 1, {11 + (13 + 50 - 22 - 77) / 2.0, 11}},
      // Mode 1 centres vertically only: (26 + 200 - 36 - 180) / 2 = 5.
      {{320, 200}, 1, 4, 2, {11, 16}},
      {{320, 200}, 2, 4, 2, {12.5, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " mode " << c.mode);
    IconGrid& grid = MakeGrid(c.size, c.mode, 1);
    EXPECT_EQ(grid.iconsInRow(), c.columns);
    EXPECT_EQ(grid.iconsInColumn(), c.rows);
    EXPECT_EQ(grid.iconOffset(), c.origin);
    // An icon's centre is half its size of 64, so 32, in from its cell's origin on both axes.
    EXPECT_EQ(grid.icons()[0]->center(), CGPointMake(c.origin.x + 32, c.origin.y + 32));
  }
}

// Modes 0 and 2 fill row by row, mode 1 column by column. With 4 columns and 2 rows, index 5 is
// therefore column 1, row 1 in mode 0 but column 2, row 1 in mode 1. In mode 2 a page holds 8
// icons, so index 9 is the second icon of page 1.
TEST_F(IconGridTest, RestPositionsFollowTheModesOrder) {
  struct Case {
    int mode;
    size_t index;
    sdk::CGPoint centre;
  } cases[] = {
      // 4 columns x 2 rows of 77 x 90 from (12.5, 16).
      {0, 5, {12.5 + 77 + 32, 11 + 90 + 32}},  // mode 0 does not centre vertically
      {1, 5, {11 + 2 * 77 + 32, 16 + 90 + 32}},    // column 2, row 1
      // Page 1, row 0, column 1: the page's width plus the centre of column 1.
      {2, 9, {320 + 12.5 + 77 + 32, 16 + 32}},
      {2, 7, {12.5 + 3 * 77 + 32, 16 + 90 + 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " index " << c.index);
    IconGrid& grid = MakeGrid({320, 200}, c.mode, 10);
    EXPECT_EQ(grid.restPositionForIcon(grid.icons()[c.index].get()), c.centre);
    EXPECT_EQ(grid.icons()[c.index]->center(), c.centre);
  }
  auto stranger = NewIcon("Z");
  // An icon that is not in the grid has no rest position and gets the zero point. The grid asked
  // here is the one left by the last case.
  EXPECT_EQ(grid_->restPositionForIcon(stranger.get()), sdk::CGPointZero);
}

// Content is the whole cells plus the insets, minus one spacing, because the last row or column
// has none after it. Five icons in mode 0 take 2 rows: 2 * 90 + 36 - 26 = 190. In mode 1, with 2
// rows to a column, they take 3 columns. Mode 2 grows by full pages of 8, so a ninth icon widens
// the content from 320 to 640, and an empty grid has no page.
TEST_F(IconGridTest, ContentSizesAndPageCounts) {
  struct Case {
    int mode;
    int count;
    sdk::CGSize content;
    int64_t pages;
  } cases[] = {
      // An empty vertical grid is t + b - sy = 10 high.
      {0, 0, {320, 10}, 1},
      {0, 5, {320, 2 * 90 + 36 - 26}, 1},
      {1, 0, {22 - 13, 200}, 1},
      {1, 5, {3 * 77 + 22 - 13, 200}, 1},
      {2, 0, {0, 200}, 0},
      {2, 1, {320, 200}, 1},
      {2, 8, {320, 200}, 1},
      {2, 9, {640, 200}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " with " << c.count);
    IconGrid& grid = MakeGrid({320, 200}, c.mode, c.count);
    EXPECT_EQ(grid.sizeThatFits({320, 200}), c.content);
    EXPECT_EQ(grid.scrollView()->contentSize(), c.content);
    EXPECT_EQ(grid.pageCount(), c.pages);
  }
  // These two follow from the cell size and insets, not from the icons present: three columns are
  // 240 wide although this grid holds nine icons on two pages.
  EXPECT_EQ(grid_->widthForColumns(3), 3 * 77 + 22 - 13);
  EXPECT_EQ(grid_->heightForRows(0), 10);
}

TEST_F(IconGridTest, PagesOfAPagedGrid) {
  IconGrid& grid = MakeGrid({320, 200}, 2, 20);
  EXPECT_EQ(grid.page(), 0);
  // The page is the nearest one, not the one at the left edge: on pages 320 wide, 159 still rounds
  // down to page 0 and 160 is the first offset of page 1.
  grid.setContentOffset(CGPointMake(159, 0));
  EXPECT_EQ(grid.page(), 0);
  grid.setContentOffset(CGPointMake(160, 0));
  EXPECT_EQ(grid.page(), 1);
  grid.setPage(2);
  // The offset still reads 160 right after the call. It becomes 2 * 320 = 640 once time has been
  // advanced past the animation.
  EXPECT_EQ(grid.contentOffset().x, 160) << "animated";
  sdk_test::advance(0.4);
  EXPECT_EQ(grid.contentOffset(), CGPointMake(640, 0));
  EXPECT_EQ(grid.page(), 2);

  IconGrid& rows = MakeGrid({320, 200}, 0, 20);
  EXPECT_EQ(rows.page(), 1);
  rows.setPage(1);
  sdk_test::advance(0.4);
  EXPECT_EQ(rows.contentOffset(), sdk::CGPointZero) << "only a paged grid turns pages";
}

TEST_F(IconGridTest, AnIconTakenFromAnotherGridLeavesItFirst) {
  // A second recorder keeps what the old grid's delegate hears apart from what the new grid's
  // hears.
  auto otherDelegate = std::make_shared<RecordingIconDelegate>();
  other_ = std::make_shared<IconGrid>(CGRectMake(0, 300, 320, 200));
  other_->setDelegate(otherDelegate);
  std::shared_ptr<Icon> x = other_->addIcon(NewIcon("X"));
  otherDelegate->take();
  IconGrid& grid = MakeGrid({320, 200}, 0, 2);
  // Both settings are made before the insert, so the checks below show that an incoming icon takes
  // on the grid's current state.
  grid.setTitlesHidden(true);
  grid.setSwipeToRemove(true);

  EXPECT_EQ(grid.insertIcon(x, 1), x);
  EXPECT_THAT(otherDelegate->take(), ElementsAre("remove X"));
  EXPECT_THAT(delegate_->take(), ElementsAre("add X"));
  EXPECT_THAT(Titles(grid), ElementsAre("A", "X", "B"));
  EXPECT_TRUE(other_->icons().empty());
  EXPECT_EQ(x->parentGrid(), grid_);
  EXPECT_EQ(x->superview(), grid.scrollView().get());
  EXPECT_EQ(x->frame().size, CGSizeMake(64, 64));
  EXPECT_TRUE(x->isTitleHidden());
  EXPECT_TRUE(x->swipeToRemove());
}

// moveIcon also accepts an icon the grid does not hold and then reports an add, not a move. The
// position is the index the icon ends up at, and one past the end is cut to the last: moving A to
// 9 among three icons is reported as "move A 0 2".
TEST_F(IconGridTest, InsertsAndMovesReportWhatChanged) {
  struct Case {
    const char* name;
    const char* icon;  // an icon of the grid, or a new one
    unsigned position;
    std::vector<std::string> titles;
    std::vector<std::string> heard;
  } cases[] = {
      {"the same position sends nothing", "B", 1, {"A", "B", "C"}, {}},
      {"a move", "A", 2, {"B", "C", "A"}, {"move A 0 2"}},
      {"a move past the end goes last", "A", 9, {"B", "C", "A"}, {"move A 0 2"}},
      {"a new icon past the end goes last", "N", 9, {"A", "B", "C", "N"}, {"add N"}},
      {"a new icon in front", "N", 0, {"N", "A", "B", "C"}, {"add N"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new grid for each case, so every move starts from A, B, C.
    IconGrid& grid = MakeGrid({320, 400}, 0, 3);
    std::shared_ptr<Icon> icon;
    for (const auto& each : grid.icons())
      if (each->title() == c.icon) icon = each;
    // No icon of the grid bears the title N, so those cases reach moveIcon with a new icon.
    if (!icon) icon = NewIcon(c.icon);
    grid.moveIcon(icon, c.position);
    EXPECT_THAT(Titles(grid), testing::ElementsAreArray(c.titles));
    EXPECT_THAT(delegate_->take(), testing::ElementsAreArray(c.heard));
  }
}

TEST_F(IconGridTest, ARemovalMovesTheOthersIntoPlaceAndIsReported) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 3);
  // Copies of the pointers, not references into icons(): the list shifts on removal, and the test
  // still looks at A after the grid has let it go.
  std::shared_ptr<Icon> a = grid.icons()[0], b = grid.icons()[1];
  const sdk::CGPoint first = a->center();
  grid.removeIcon(a);
  EXPECT_THAT(delegate_->take(), ElementsAre("remove A"));
  EXPECT_EQ(a->parentGrid(), nullptr);
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(b->center(), first) << "the model moves at once";
  sdk_test::advance(0.1);
  // The presentation layer shows where B is drawn during the animation, while center() already
  // gives the end. B started one cell, 77 points, to the right of A's place, so it must be drawn
  // somewhere between.
  const double midway = b->layer()->presentationLayer()->position().x;
  EXPECT_GT(midway, first.x);
  EXPECT_LT(midway, first.x + 77);
  sdk_test::advance(0.15);
  EXPECT_EQ(b->layer()->presentationLayer()->position(), first);

  // An icon of no grid still loses its view and is reported.
  auto stray = NewIcon("S");
  scene_->window()->addSubview(stray);
  grid.removeIcon(stray);
  EXPECT_EQ(stray->superview(), nullptr);
  EXPECT_THAT(delegate_->take(), ElementsAre("remove S"));

  // B and C are still in the grid here. Clearing takes their views out too, but sends no "remove"
  // lines.
  grid.clear();
  EXPECT_TRUE(grid.icons().empty());
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_THAT(delegate_->take(), IsEmpty()) << "clear is silent";
}

TEST_F(IconGridTest, APausedProxyHoldsMessagesBackUntilEveryPauseEnds) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 2);
  // The recorder is set to answer the opposite of what a paused proxy answers, so each result
  // below shows whether the delegate was asked.
  delegate_->refuseDrag = {"A"};
  delegate_->refuseDelete = {"A"};
  delegate_->refuseDrop = {"A"};
  delegate_->handleHover = true;
  Icon* a = grid.icons()[0].get();
  IconDelegateProxy& proxy = grid.delegateProxy();
  // Pauses are counted: after two pauses and one resume the proxy is still paused.
  grid.pauseDelegate();
  grid.pauseDelegate();
  grid.resumeDelegate();
  // The model still changes during the pause: A, B becomes B, A, then C is added and removed
  // again.
  grid.moveIcon(grid.icons()[0], 1);
  grid.addIcon(NewIcon("C"));
  grid.removeIcon(grid.icons()[2]);
  proxy.didTapIcon(a);
  proxy.didDragIcon(a);
  proxy.didDropIconTarget(a, nullptr);
  EXPECT_THAT(delegate_->take(), IsEmpty());
  EXPECT_FALSE(proxy.hoverIcon(a));
  EXPECT_TRUE(proxy.canDragIcon(a));
  EXPECT_TRUE(proxy.canDeleteIcon(a));
  EXPECT_TRUE(proxy.canDropIconTarget(a, nullptr));
  EXPECT_THAT(delegate_->take(), IsEmpty()) << "the delegate is not even asked";

  grid.resumeDelegate();
  EXPECT_TRUE(proxy.hoverIcon(a));
  EXPECT_FALSE(proxy.canDragIcon(a));
  EXPECT_FALSE(proxy.canDeleteIcon(a));
  EXPECT_FALSE(proxy.canDropIconTarget(a, nullptr));
  // B is first after the move made during the pause, hence "move B 0 1". No line from the pause
  // turns up in the record: those messages are dropped, not queued for later.
  grid.moveIcon(grid.icons()[0], 1);
  EXPECT_THAT(delegate_->take(), ElementsAre("hover A", "move B 0 1"));

  // Without a delegate the hover is not handled and every question is yes.
  delegate_.reset();
  EXPECT_FALSE(proxy.hoverIcon(a));
  EXPECT_TRUE(proxy.canDragIcon(a));
}

TEST_F(IconGridTest, ATapOnAnIconIsToldToItThenToTheDelegate) {
  // Counts the taps that reach the icon itself, while the recorder shows those that reach the
  // delegate.
  struct TappedIcon : Icon {
    using Icon::Icon;
    void didTap() override { taps++; }
    int taps = 0;
  };
  IconGrid& grid = MakeGrid({320, 400}, 0, 0);
  auto icon = std::make_shared<TappedIcon>(nullptr, "T");
  grid.addIcon(icon);
  grid.addIcon(NewIcon("U"));
  grid.layoutIfNeeded();
  delegate_->take();
  // The grid sits at the window's origin and is not scrolled, so the icon's centre can serve as a
  // window point.
  sdk_test::tap(CGPointMake(icon->center().x, icon->center().y));
  sdk_test::runUntilIdle();
  EXPECT_EQ(icon->taps, 1);
  EXPECT_THAT(delegate_->take(), ElementsAre("tap T"));
  // Between the two icons: nothing.
  sdk_test::tap(CGPointMake(icon->center().x + 32 + 6, icon->center().y));
  sdk_test::runUntilIdle();
  EXPECT_EQ(icon->taps, 1);
  EXPECT_THAT(delegate_->take(), IsEmpty());
}

TEST_F(IconGridTest, ScrollingToAnIconShowsItWithTheSpacingAround) {
  IconGrid& grid = MakeGrid({320, 200}, 0, 16);
  // Index 11 is the last icon of the third row. Its bottom edge is at 11 + 2 * 90 + 64 = 255, so
  // the offset becomes 255 + 26 - 200 = 81.
  Icon& third = *grid.icons()[11];
  grid.scrollToIcon(&third, false);
  // Its bottom edge plus the row spacing ends the visible area.
  EXPECT_EQ(grid.contentOffset().y, sdk::CGRectGetMaxY(third.frame()) + 26 - 200);
  grid.scrollToIcon(grid.icons()[15].get(), false);
  // Four rows are 4 * 90 + 36 - 26 = 370 high. The last row would ask for 345 + 26 - 200 = 171,
  // one point more than the largest offset of 170, so the result is cut to that.
  EXPECT_EQ(grid.contentOffset().y, 370 - 200) << "not past the content's end";
}

TEST_F(IconGridTest, AnIconAtALocationIsTheTopmostThatContainsIt) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 2);
  Icon* a = grid.icons()[0].get();
  Icon* b = grid.icons()[1].get();
  EXPECT_EQ(grid.iconAtLocation(a->center()), a);
  EXPECT_EQ(grid.iconAtLocation(CGPointMake(a->center().x + 38, a->center().y)), nullptr) << "the gap";
  // B now covers A's centre - 22 to + 42, so the point at + 20 lies in both icons. B was added
  // later, lies on top and wins.
  b->setCenter(CGPointMake(a->center().x + 10, a->center().y));
  EXPECT_EQ(grid.iconAtLocation(CGPointMake(a->center().x + 20, a->center().y)), b);
}

TEST_F(IconGridTest, ContentInsetsAreTheScrollViewsAndItsIndicators) {
  IconGrid& grid = MakeGrid({320, 400}, 0, 0);
  grid.setContentInset({5, 0, 7, 0});
  EXPECT_EQ(grid.scrollView()->contentInset(), (sdk::EdgeInsets{5, 0, 7, 0}));
  EXPECT_EQ(grid.scrollView()->scrollIndicatorInsets(), (sdk::EdgeInsets{5, 0, 7, 0}));
  // The free function must report the same insets as the scroll view.
  EXPECT_EQ(zarvo::contentInset(grid), (sdk::EdgeInsets{5, 0, 7, 0}));
}

}  // namespace
