/*
 * Pins down the frames HistoryLayout gives to a list of days, reading them from its attributes and
 * from the real views of a collection placed in a test scene's window. A small data source
 * supplies only the number of rows per day; the fixture builds the collection, lays it out at once
 * and offers short frame lookups. The plain fixture checks the single column, and a derived one
 * launches a tablet scene to check the two columns, the timeline between them and the animated
 * turn. Frames follow a layout pass, so a test that resizes or reloads lays out again before it
 * looks.
 */
#include "startpage/history/history_layout.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "startpage/history/history_timeline_views.h"
#include "sdk/uikit/window.h"

namespace {

// Serves one section per entry of counts, the entry being that day's number of rows: {2, 1, 3} is
// three days, and an entry of 0 is a day with a heading and no rows.
class Rows : public sdk::CollectionViewDataSource {
 public:
  int64_t numberOfSectionsInCollectionView(sdk::CollectionView*) override { return int64_t(counts.size()); }
  int64_t collectionViewNumberOfItemsInSection(sdk::CollectionView*, int64_t s) override { return counts[size_t(s)]; }
  std::shared_ptr<sdk::CollectionViewCell> collectionViewCellForItemAtIndexPath(sdk::CollectionView* c,
                                                                                const sdk::IndexPath& p) override {
    // The identifier has to match the one Show registers, because the collection makes the cell
    // from the class registered under it.
    return c->dequeueReusableCellWithReuseIdentifier("row", p);
  }
  std::shared_ptr<sdk::CollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      sdk::CollectionView* c, const std::string& kind, const sdk::IndexPath& p) override {
    return c->dequeueReusableSupplementaryViewOfKind(kind, "header", p);
  }
  std::vector<int64_t> counts;
};

class HistoryLayoutTest : public ::testing::Test {
 protected:
  explicit HistoryLayoutTest(sdk::LaunchOptions options = {}) : scene_(std::move(options)) {}
  // Builds a new collection around the current layout_ and leaves it laid out. The counts are
  // filled in and both classes registered before the data source is attached, as the layout pass
  // at the end asks for cells and headers. Calling this again only replaces the fixture's pointer;
  // the earlier collection has to be taken out of the window by the test.
  void Show(std::vector<int64_t> counts, sdk::CGRect frame) {
    rows_->counts = std::move(counts);
    collection_ = std::make_shared<sdk::CollectionView>(frame, layout_);
    collection_->registerClass<sdk::CollectionViewCell>("row");
    collection_->registerClass<sdk::CollectionReusableView>(kHistoryHeaderKind, "header");
    collection_->setDataSource(rows_);
    scene_.window()->addSubview(collection_);
    collection_->layoutIfNeeded();
  }
  // Asks the layout and not a cell, so the row need not be on screen. The attributes are
  // dereferenced unchecked: the path must exist, and a test for a missing row has to query the
  // layout itself.
  sdk::CGRect Row(int64_t item, int64_t section) {
    return layout_->layoutAttributesForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(item, section))->frame();
  }
  sdk::CGRect Header(int64_t section) {
    return layout_
        ->layoutAttributesForSupplementaryViewOfKind(kHistoryHeaderKind,
                                                     sdk::IndexPath::indexPathForItemInSection(0, section))
        ->frame();
  }

  // Members are built in this order and destroyed in reverse, so the scene and its idiom are in
  // place before the layout is constructed, and the scene goes last.
  sdk_test::TestScene scene_;
  std::shared_ptr<HistoryLayout> layout_ = std::make_shared<HistoryLayout>();
  std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
  std::shared_ptr<sdk::CollectionView> collection_;
};

// A day is 36 for its heading plus 44 per row, with 20 between days. Day 0 ends at 36 + 88 = 124,
// day 1 runs from 144 to 224, and day 2 from 244 to 244 + 36 + 132 = 412, which is the content
// height: no gap follows the last day.
TEST_F(HistoryLayoutTest, DaysStackInOneColumnWithHeadersRowsAndGaps) {
  Show({2, 1, 3}, sdk::CGRectMake(0, 0, 320, 480));
  EXPECT_EQ(layout_->collectionViewContentSize(), sdk::CGSizeMake(320, 412));
  EXPECT_EQ(Header(0), sdk::CGRectMake(0, 0, 320, 36));
  EXPECT_EQ(Header(1), sdk::CGRectMake(0, 144, 320, 36));
  EXPECT_EQ(Header(2), sdk::CGRectMake(0, 244, 320, 36));
  EXPECT_EQ(Row(0, 0), sdk::CGRectMake(0, 36, 320, 44));
  EXPECT_EQ(Row(1, 0), sdk::CGRectMake(0, 80, 320, 44));
  EXPECT_EQ(Row(0, 1), sdk::CGRectMake(0, 180, 320, 44));
  EXPECT_EQ(Row(2, 2), sdk::CGRectMake(0, 368, 320, 44));
  // Day 1 has one row, so item 1 lies just past its end; both that and an unknown kind give null
  // instead of an empty frame.
  EXPECT_EQ(layout_->layoutAttributesForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(1, 1)), nullptr);
  EXPECT_EQ(layout_->layoutAttributesForSupplementaryViewOfKind("other", sdk::IndexPath::indexPathForItemInSection(0, 0)),
            nullptr);
  // The gap between days meets nothing; a band across a header and a row meets both.
  EXPECT_TRUE(layout_->layoutAttributesForElementsInRect(sdk::CGRectMake(0, 125, 320, 18)).empty());
  // The band covers 170 to 190: heading 1 ends at 180, where its first row begins, so exactly
  // these two are met.
  EXPECT_EQ(layout_->layoutAttributesForElementsInRect(sdk::CGRectMake(0, 170, 320, 20)).size(), 2u);
}

TEST_F(HistoryLayoutTest, OnlyANewWidthLaysTheListOutAgain) {
  Show({1}, sdk::CGRectMake(0, 0, 320, 480));
  // The origin and the height both differ here, yet the width is still 320, and the width alone
  // decides.
  EXPECT_FALSE(layout_->shouldInvalidateLayoutForBoundsChange(sdk::CGRectMake(0, 300, 320, 200))) << "a scroll";
  EXPECT_TRUE(layout_->shouldInvalidateLayoutForBoundsChange(sdk::CGRectMake(0, 0, 480, 320))) << "a turn";
  EXPECT_EQ(layout_->oldSize(), sdk::CGSizeMake(320, 480));
  // Takes the bounds from before the change and comes ahead of the resize, so the layout can still
  // place an appearing row by the old width after the new one is laid out.
  layout_->prepareForAnimatedBoundsChange(sdk::CGRectMake(0, 0, 320, 480));
  collection_->setFrame(sdk::CGRectMake(0, 0, 480, 320));
  collection_->layoutIfNeeded();
  EXPECT_EQ(Row(0, 0), sdk::CGRectMake(0, 36, 480, 44));
  auto appearing = layout_->initialLayoutAttributesForAppearingItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(0, 0));
  EXPECT_EQ(appearing->frame(), sdk::CGRectMake(0, 36, 320, 44)) << "from where the old width put it";
  EXPECT_EQ(appearing->alpha(), 0);
  layout_->finalizeAnimatedBoundsChange();
}

// The tablet: a scene of the tablet's idiom, made before the layout reads it.
class HistoryTimelineTest : public HistoryLayoutTest {
 protected:
  // Tablet() is static because it runs as an argument to the base constructor, before this
  // object's own part exists.
  HistoryTimelineTest() : HistoryLayoutTest(Tablet()) {}
  static sdk::LaunchOptions Tablet() {
    sdk::LaunchOptions options;
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = {768, 1024};
    return options;
  }
  // A missing decoration comes back as the null rectangle, so a comparison fails cleanly where Row
  // and Header would dereference null.
  sdk::CGRect Decoration(const char* kind, int64_t section) {
    auto attributes =
        layout_->layoutAttributesForDecorationViewOfKind(kind, sdk::IndexPath::indexPathForItemInSection(0, section));
    return attributes ? attributes->frame() : sdk::CGRectNull;
  }
};

TEST_F(HistoryTimelineTest, DaysAreDealtOverTwoColumnsBesideTheTimeline) {
  struct Case {
    sdk::CGSize size;
    double left, right, width;
  } cases[] = {{{768, 1024}, 26, 410, 332}, {{1024, 768}, 45, 538, 441}};
  // Each column keeps 26 from the centre: at 768 the left one ends at 26 + 332 = 358 and the right
  // one starts at 384 + 26 = 410. At 1024 the centre is 512, giving 45 + 441 = 486 and 538, with
  // 45 left at the outer edges.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width);
    if (collection_) collection_->removeFromSuperview();
    // A new layout per size, so nothing remembered from the previous case, such as its old size,
    // carries over.
    layout_ = std::make_shared<HistoryLayout>();
    // Heights 40 + 44 n: 172, 40, 128.
    Show({3, 0, 2}, sdk::CGRectMake(0, 0, c.size.width, c.size.height));
    const double half = c.size.width / 2;
    EXPECT_EQ(Header(0), sdk::CGRectMake(c.left, 0, c.width, 36));
    EXPECT_EQ(Row(0, 0), sdk::CGRectMake(c.left, 40, c.width, 44)) << "rows 4 points below the heading";
    EXPECT_EQ(Header(1), sdk::CGRectMake(c.right, 40, c.width, 36)) << "the right column starts 40 lower";
    // The right column's next top, 100, is below the left's, 192: the third day goes right.
    EXPECT_EQ(Header(2), sdk::CGRectMake(c.right, 100, c.width, 36));
    // The taller column sets the height: the left ends at 172, the right at 100 + 128 = 228.
    EXPECT_EQ(layout_->collectionViewContentSize(), sdk::CGSizeMake(c.size.width, 228));
    // The rule from the column to the centre under the heading, the mark on the centre.
    EXPECT_EQ(Decoration(kHeaderTimelineKind, 0), sdk::CGRectMake(c.left, 36, c.width + 26, 1));
    // In the right column the rule starts at the centre and runs outwards to the column's far
    // edge, at 768 from 384 to 384 + 358 = 742. Its top is the heading's, 40 + 36 = 76.
    EXPECT_EQ(Decoration(kHeaderTimelineKind, 1), sdk::CGRectMake(half, 76, c.width + 26, 1));
    // The mark is 14 wide and centred on the rule's height, here 100 + 36 = 136, hence the 7 taken
    // off both ways.
    EXPECT_EQ(Decoration(kTimelineMilestoneKind, 2), sdk::CGRectMake(half - 7, 136 - 7, 14, 14));
    EXPECT_EQ(layout_->layoutAttributesForDecorationViewOfKind(kHeaderTimelineKind,
                                                               sdk::IndexPath::indexPathForItemInSection(0, 0))
                  ->zIndex(),
              1);
    // Above the rule's 1, so the mark covers the rule's end at the centre.
    EXPECT_EQ(layout_->layoutAttributesForDecorationViewOfKind(kTimelineMilestoneKind,
                                                               sdk::IndexPath::indexPathForItemInSection(0, 0))
                  ->zIndex(),
              2);
    // The line stands at the middle over the list's whole height.
    ASSERT_NE(layout_->timelineView(), nullptr);
    EXPECT_EQ(layout_->timelineView()->frame().origin.x, std::ceil(half));
    // The line is as tall as the collection, not as its content, which is only 228 here.
    EXPECT_EQ(layout_->timelineView()->frame().size.height, c.size.height);
    EXPECT_FALSE(layout_->timelineView()->isHidden());
    EXPECT_EQ(collection_->backgroundView().get(), layout_->timelineView()->superview());
    // The decoration views are made from their classes.
    collection_->layoutIfNeeded();
    bool rule = false, mark = false;
    for (const auto& view : collection_->subviews()) {
      rule = rule || dynamic_cast<HeaderTimelineView*>(view.get());
      mark = mark || dynamic_cast<MilestoneView*>(view.get());
    }
    EXPECT_TRUE(rule && mark);
  }
}

// The left column's next top is 192 after day 0. The right one's goes 40, 100, 160 and then 220,
// which is no longer less than 192, so day 4 goes left and moves that side to 192 + 128 + 20 =
// 340. Days 5 and 6 bring the right side to 340 as well, and the tie sends day 7 left.
TEST_F(HistoryTimelineTest, TheRightColumnTakesADayOnlyWhenItsNextTopIsStrictlyHigher) {
  // After seven days the two columns' next tops are both 340: the eighth goes left.
  Show({3, 0, 0, 0, 2, 0, 0, 0}, sdk::CGRectMake(0, 0, 768, 1024));
  const double tops[] = {0, 40, 100, 160, 192, 220, 280, 340};
  const bool right[] = {false, true, true, true, false, true, true, false};
  for (int64_t s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Header(s).origin, sdk::CGPointMake(right[s] ? 410 : 26, tops[s]));
  }
}

TEST_F(HistoryTimelineTest, WithoutDaysTheLineHides) {
  Show({}, sdk::CGRectMake(0, 0, 768, 1024));
  ASSERT_NE(layout_->timelineView(), nullptr);
  EXPECT_TRUE(layout_->timelineView()->isHidden());
  EXPECT_EQ(layout_->collectionViewContentSize().height, 0);
  // The line has to come back through a plain reload, with the same layout and bounds.
  rows_->counts = {1};
  collection_->reloadData();
  collection_->layoutIfNeeded();
  EXPECT_FALSE(layout_->timelineView()->isHidden());
}

TEST_F(HistoryTimelineTest, ATurnAnimatesFromTheOldSizeAndAHeightChangeKeepsTheLayout) {
  Show({1, 1}, sdk::CGRectMake(0, 0, 768, 1024));
  // Day 0 is 84 tall, so the left side's next top is 104 and day 1 goes right at 40; its row lies
  // 40 further down, at 80.
  sdk::CollectionViewCell* cell = collection_->cellForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(0, 1));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->frame(), sdk::CGRectMake(410, 80, 332, 44));

  // The keyboard: a height change lays nothing out again.
  collection_->setFrame(sdk::CGRectMake(0, 0, 768, 700));
  collection_->layoutIfNeeded();
  EXPECT_EQ(layout_->oldSize(), sdk::CGSizeMake(768, 1024)) << "the layout's size stays";
  EXPECT_EQ(Row(0, 1), sdk::CGRectMake(410, 80, 332, 44));
  collection_->setFrame(sdk::CGRectMake(0, 0, 768, 1024));
  collection_->layoutIfNeeded();

  // A turn: the right column moves from 410 to 538 and widens from 332 to 441.
  sdk::View::animateWithDuration(0.4, [&] {
    // The resize and the layout pass both happen inside the block, so the cell's new frame is set
    // as part of the animation.
    collection_->setFrame(sdk::CGRectMake(0, 0, 1024, 768));
    collection_->layoutIfNeeded();
  });
  cell = collection_->cellForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(0, 1));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->frame(), sdk::CGRectMake(538, 80, 441, 44)) << "the model value at once";
  // Half of the 0.4 seconds; the checks ask only for values strictly between the ends, so they do
  // not depend on the timing curve.
  sdk_test::advance(0.2);
  const sdk::CGRect shown = cell->layer()->presentationLayer()->frame();
  EXPECT_GT(shown.origin.x, 410);
  EXPECT_LT(shown.origin.x, 538);
  EXPECT_GT(shown.size.width, 332);
  EXPECT_LT(shown.size.width, 441);
  sdk_test::finishAllAnimations();
  EXPECT_EQ(cell->layer()->presentationLayer()->frame(), sdk::CGRectMake(538, 80, 441, 44));
  EXPECT_EQ(layout_->timelineView()->frame().origin.x, 512) << "the line follows the middle";
}

TEST_F(HistoryTimelineTest, AppearingAndLeavingElementsFadeFromAndToTheOldSize) {
  Show({1, 1}, sdk::CGRectMake(0, 0, 768, 1024));
  layout_->prepareForAnimatedBoundsChange(sdk::CGRectMake(0, 0, 768, 1024));
  collection_->setFrame(sdk::CGRectMake(0, 0, 1024, 768));
  collection_->layoutIfNeeded();
  const auto path = sdk::IndexPath::indexPathForItemInSection(0, 1);
  auto row = layout_->initialLayoutAttributesForAppearingItemAtIndexPath(path);
  EXPECT_EQ(row->frame(), sdk::CGRectMake(410, 80, 332, 44));
  EXPECT_EQ(row->alpha(), 0);
  auto mark = layout_->initialLayoutAttributesForAppearingDecorationElementOfKind(kTimelineMilestoneKind, path);
  // The mark starts from the old geometry too: the old centre, 768 / 2 = 384, and the rule's
  // height, 40 + 36 = 76.
  EXPECT_EQ(mark->frame(), sdk::CGRectMake(384 - 7, 76 - 7, 14, 14));
  EXPECT_EQ(mark->alpha(), 0);
  auto leaving = layout_->finalLayoutAttributesForDisappearingItemAtIndexPath(path);
  // Only the size goes back. The centre stays at the new 538 + 220.5 = 758.5, so the row shrinks
  // in place while it fades.
  EXPECT_EQ(leaving->size(), sdk::CGSizeMake(332, 44)) << "resized to the old size where it stands";
  EXPECT_EQ(leaving->center(), layout_->layoutAttributesForItemAtIndexPath(path)->center());
  EXPECT_EQ(leaving->alpha(), 0);
  auto rule = layout_->finalLayoutAttributesForDisappearingDecorationElementOfKind(kHeaderTimelineKind, path);
  // A leaving rule keeps its present frame and only fades, unlike a leaving row.
  EXPECT_EQ(rule->frame(), Decoration(kHeaderTimelineKind, 1));
  EXPECT_EQ(rule->alpha(), 0);
  layout_->finalizeAnimatedBoundsChange();
  // Finalizing ends the use of the old size; without that call later insertions would still start
  // at 332 wide.
  EXPECT_EQ(layout_->initialLayoutAttributesForAppearingItemAtIndexPath(path)->size(), sdk::CGSizeMake(441, 44))
      << "after the turn, no longer from the old size";
}

}  // namespace
