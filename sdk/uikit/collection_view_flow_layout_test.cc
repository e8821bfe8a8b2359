// The flow layout: lines of items with insets, spacings, headers and footers in either
// direction, the delegate's sizes and insets; scrolling to an item; paging onto items.
#include "sdk/uikit/collection_view_flow_layout.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// Data source and delegate in one object, driven by plain fields that a test fills in before the
// collection view is shown.
class Source : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
 public:
  int64_t numberOfSectionsInCollectionView(CollectionView*) override { return int64_t(counts.size()); }
  int64_t collectionViewNumberOfItemsInSection(CollectionView*, int64_t s) override { return counts[size_t(s)]; }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView* c,
                                                                           const IndexPath& p) override {
    return c->dequeueReusableCellWithReuseIdentifier("cell", p);
  }
  std::shared_ptr<CollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      CollectionView* c, const std::string& kind, const IndexPath& p) override {
    // The one identifier "end" serves headers and footers alike, because views are registered per
    // kind as well as per identifier.
    return c->dequeueReusableSupplementaryViewOfKind(kind, "end", p);
  }
  std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(CollectionView*, CollectionViewLayout*,
                                                                   const IndexPath& p) override {
    // While sizeOf is unset the answer is empty, which makes the layout fall back to its own
    // itemSize.
    return sizeOf ? std::optional<CGSize>(sizeOf(p)) : std::nullopt;
  }
  std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(CollectionView*, CollectionViewLayout*,
                                                                       int64_t) override {
    return inset;
  }

  // One entry per section, holding that section's number of items.
  std::vector<int64_t> counts;
  std::function<CGSize(const IndexPath&)> sizeOf;
  // Given for every section alike; when empty, the layout's sectionInset applies.
  std::optional<EdgeInsets> inset;
};

class FlowLayoutTest : public ::testing::Test {
 protected:
  // Builds a new collection view around the current layout_ and source_, so a test can configure
  // or replace both beforehand. The classes are registered before the layout pass, since the
  // source dequeues by those identifiers when views are asked for.
  void Show(CGRect frame) {
    collection_ = std::make_shared<CollectionView>(frame, layout_);
    collection_->registerClass<CollectionViewCell>("cell");
    collection_->registerClass<CollectionReusableView>(kCollectionElementKindSectionHeader, "end");
    collection_->registerClass<CollectionReusableView>(kCollectionElementKindSectionFooter, "end");
    collection_->setDataSource(source_);
    collection_->setDelegate(source_);
    scene_.window()->addSubview(collection_);
    collection_->layoutIfNeeded();
  }

  // Members are destroyed in reverse order, so the fixture lets go of its collection view first
  // and the scene goes last.
  sdk_test::TestScene scene_;
  std::shared_ptr<CollectionViewFlowLayout> layout_ = std::make_shared<CollectionViewFlowLayout>();
  std::shared_ptr<Source> source_ = std::make_shared<Source>();
  std::shared_ptr<CollectionView> collection_;
};

TEST_F(FlowLayoutTest, PlacesLinesOfItemsWithInsetsSpacingsAndSupplementaryViews) {
  using Frames = std::map<std::string, CGRect>;
  // One row of the table: the view's bounds, the items per section, a setup step, and the expected
  // content size and frames. Frames lists chosen elements, not necessarily all of them.
  struct Case {
    const char* name;
    CGRect bounds;
    std::vector<int64_t> counts;
    // Runs before Show, so the first prepareLayout already sees these settings.
    std::function<void(CollectionViewFlowLayout*, Source*)> set;
    CGSize content;
    Frames frames;  // "s.i" items, "h.s" headers, "f.s" footers
  };
  auto square = [](CollectionViewFlowLayout* l, Source*) {
    l->setItemSize(CGSizeMake(90, 90));
    l->setSectionInset({10, 10, 10, 10});
  };
  // In the first row seven squares make lines of 3, 3 and 1, so the height is 10 + 3 * 90 + 2 * 10
  // + 10 = 310. The full lines have gaps of 15, hence x at 115 and 220.
  const Case cases[] = {
      {"vertical: full lines spread, the last one does not",
       CGRectMake(0, 0, 320, 480),
       {7},
       square,
       CGSizeMake(320, 310),
       {{"0.0", CGRectMake(10, 10, 90, 90)},
        {"0.1", CGRectMake(115, 10, 90, 90)},
        {"0.2", CGRectMake(220, 10, 90, 90)},
        {"0.3", CGRectMake(10, 110, 90, 90)},
        {"0.6", CGRectMake(10, 210, 90, 90)}}},
      {"vertical with headers and footers",
       CGRectMake(0, 0, 320, 480),
       {4, 4},
       [square](CollectionViewFlowLayout* l, Source* s) {
         // Each section takes 40 for the header, 10 inset, two lines of 90 with 10 between, 10
         // inset and 20 for the footer: 270, so the second starts at 270 and the content ends at
         // 540. The zero widths of the reference sizes don't matter, since vertical layout reads
         // only their heights.
         square(l, s);
         l->setHeaderReferenceSize(CGSizeMake(0, 40));
         l->setFooterReferenceSize(CGSizeMake(0, 20));
       },
       CGSizeMake(320, 540),
       {{"h.0", CGRectMake(0, 0, 320, 40)},
        {"0.0", CGRectMake(10, 50, 90, 90)},
        {"0.3", CGRectMake(10, 150, 90, 90)},
        {"f.0", CGRectMake(0, 250, 320, 20)},
        {"h.1", CGRectMake(0, 270, 320, 40)},
        {"1.0", CGRectMake(10, 320, 90, 90)},
        {"f.1", CGRectMake(0, 520, 320, 20)}}},
      {"horizontal: columns from the top",
       CGRectMake(0, 0, 320, 200),
       {5},
       [](CollectionViewFlowLayout* l, Source*) {
         l->setScrollDirection(CollectionViewScrollDirection::Horizontal);
         // The 200 high view leaves 180 within the insets, and two items would need 113 + 10 + 113
         // = 236, so each column holds one item and columns start 94 apart.
         l->setItemSize(CGSizeMake(84, 113));
         l->setSectionInset({10, 10, 10, 10});
         l->setHeaderReferenceSize(CGSizeMake(30, 0));
       },
       CGSizeMake(30 + 10 + 5 * 84 + 4 * 10 + 10, 200),
       {{"h.0", CGRectMake(0, 0, 30, 200)},
        {"0.0", CGRectMake(40, 10, 84, 113)},
        {"0.1", CGRectMake(134, 10, 84, 113)},
        {"0.4", CGRectMake(40 + 4 * 94, 10, 84, 113)}}},
      {"the delegate's sizes and insets, centred across the line",
       CGRectMake(0, 0, 320, 480),
       {3},
       [](CollectionViewFlowLayout*, Source* s) {
         // Three widths of 100 with two gaps of 10 come to exactly 320, which still fits. The line
         // is 60 high, so heights 40, 50 and 60 are pushed down by 10, 5 and 0 from the top inset
         // of 5.
         s->sizeOf = [](const IndexPath& p) { return CGSizeMake(100, 40 + 10 * double(p.row)); };
         s->inset = EdgeInsets{5, 0, 5, 0};
       },
       CGSizeMake(320, 70),
       {{"0.0", CGRectMake(0, 15, 100, 40)},
        {"0.1", CGRectMake(110, 10, 100, 50)},
        {"0.2", CGRectMake(220, 5, 100, 60)}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Fresh objects for each row, so that no setting carries over from the row before.
    layout_ = std::make_shared<CollectionViewFlowLayout>();
    source_ = std::make_shared<Source>();
    source_->counts = row.counts;
    row.set(layout_.get(), source_.get());
    Show(row.bounds);
    EXPECT_EQ(collection_->contentSize(), row.content);
    for (const auto& [name, frame] : row.frames) {
      LayoutAttributesPtr a;
      // The number starts at the third character, so the part before the dot must be a single
      // character; section numbers in the item names are limited to one digit.
      int64_t n = std::stoll(name.substr(2));
      if (name[0] == 'h') {
        a = collection_->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionHeader, {n, 0});
      } else if (name[0] == 'f') {
        a = collection_->layoutAttributesForSupplementaryElementOfKind(kCollectionElementKindSectionFooter, {n, 0});
      } else {
        a = collection_->layoutAttributesForItemAtIndexPath({std::stoll(name.substr(0, 1)), n});
      }
      // Stops the test when nothing was found, as the next line dereferences the pointer.
      ASSERT_TRUE(a) << name;
      EXPECT_EQ(a->frame(), frame) << name;
    }
    // The rectangle query agrees with a scan of every element.
    CGRect probe = CGRectInset(collection_->bounds(), 20, 30);
    size_t expected = 0;
    for (int64_t s = 0; s < collection_->numberOfSections(); s++)
      for (int64_t i = 0; i < collection_->numberOfItemsInSection(s); i++) {
        CGRect f = layout_->layoutAttributesForItemAtIndexPath({s, i})->frame();
        // Uses the same strict edge rule as the layout, so elements that only touch the probe
        // count on neither side. Each true comparison adds one.
        expected += CGRectGetMaxX(f) > probe.origin.x && f.origin.x < CGRectGetMaxX(probe) &&
                    CGRectGetMaxY(f) > probe.origin.y && f.origin.y < CGRectGetMaxY(probe);
      }
    size_t found = 0;
    for (const LayoutAttributesPtr& a : layout_->layoutAttributesForElementsInRect(probe))
      found += a->representedElementCategory() == CollectionElementCategory::Cell;
    EXPECT_EQ(found, expected);
    // Takes this row's view off the window before the next row adds its own.
    collection_->removeFromSuperview();
  }
}

TEST_F(FlowLayoutTest, ScrollsToAnItemAtTheTopCentreOrBottomWithinReach) {
  source_->counts = {100};
  layout_->setItemSize(CGSizeMake(90, 90));
  layout_->setSectionInset({10, 10, 10, 10});
  Show(CGRectMake(0, 0, 320, 480));
  // A hundred items at three to a line make 34 lines with 33 spacings, plus both insets: 3410.
  ASSERT_EQ(collection_->contentSize().height, 10 + 34 * 90 + 33 * 10 + 10);
  struct Case {
    IndexPath item;
    unsigned position;
    double offset;
  };
  // Item 30 opens the eleventh line, so it spans 1010 to 1100 with its middle at 1055. The last
  // two rows would run past the content: item 99 starts at 3310 but the offset stops at 3410 -
  // 480, and centring item 0 would give 55 - 240, which is held at 0.
  const Case cases[] = {
      {{0, 30}, CollectionViewScrollPositionTop, 1010},
      {{0, 30}, CollectionViewScrollPositionCenteredVertically, 1055 - 240},
      {{0, 30}, CollectionViewScrollPositionBottom, 1100 - 480},
      {{0, 99}, CollectionViewScrollPositionTop, 3410 - 480},
      {{0, 0}, CollectionViewScrollPositionCenteredVertically, 0},
  };
  for (const Case& row : cases) {
    collection_->scrollToItemAtIndexPath(row.item, row.position, false);
    EXPECT_EQ(collection_->contentOffset().y, row.offset) << row.item.row << " at " << row.position;
    // No layout call is made in between, so the cell must already exist when the unanimated scroll
    // returns.
    EXPECT_NE(collection_->cellForItemAtIndexPath(row.item), nullptr);
  }
  collection_->setContentOffset({0, 1000});
  // Item 33 spans 1110 to 1200, well inside the visible 1000 to 1480.
  collection_->scrollToItemAtIndexPath({0, 33}, CollectionViewScrollPositionNone, false);
  EXPECT_EQ(collection_->contentOffset().y, 1000) << "already in view: nothing moves";
  collection_->scrollToItemAtIndexPath({0, 99}, CollectionViewScrollPositionNone, true);
  // Lets the animated scroll run out before the offset is read. The item ends at 3400, ten short
  // of the content's end because of the bottom inset.
  sdk_test::advance(0.5);
  EXPECT_EQ(collection_->contentOffset().y, 3400 - 480) << "its bottom at the view's bottom";
}

TEST_F(FlowLayoutTest, PagingLandsOnItems) {
  source_->counts = {6};
  layout_->setScrollDirection(CollectionViewScrollDirection::Horizontal);
  layout_->setItemSize(CGSizeMake(320, 480));
  // Without this the default spacing of 10 would start the second item at 330, and pages of 320
  // would no longer line up with items.
  layout_->setMinimumLineSpacing(0);
  layout_->setMinimumInteritemSpacing(0);
  Show(CGRectMake(0, 0, 320, 480));
  collection_->setPagingEnabled(true);
  EXPECT_EQ(collection_->contentSize(), CGSizeMake(6 * 320, 480));
  for (double velocity : {0.0, 1.0, -1.0}) {
    collection_->beginDragging();
    // Moves one page and 90 more, so the drag ends between pages. The offset carries over from one
    // velocity to the next.
    collection_->setContentOffset({collection_->contentOffset().x + 410, 0});
    collection_->endDragging({velocity, 0});
    sdk_test::finishAllAnimations();
    double x = collection_->contentOffset().x;
    EXPECT_EQ(std::fmod(x, 320), 0) << velocity;
    std::vector<CollectionViewCell*> cells = collection_->visibleCells();
    ASSERT_EQ(cells.size(), 1u) << "one item fills the page";
    // The cell's frame is in content coordinates and the bounds' origin is the content offset, so
    // equality means the item exactly covers the visible page.
    EXPECT_EQ(cells[0]->frame(), collection_->bounds());
  }
  collection_->setFrame(CGRectMake(0, 0, 480, 320));
  // The item takes on the view's new shape, so one item still fills a column and the content
  // becomes six pages of 480.
  layout_->setItemSize(CGSizeMake(480, 320));
  collection_->layoutIfNeeded();
  EXPECT_EQ(collection_->contentSize(), CGSizeMake(6 * 480, 320)) << "a new size makes the layout again";
}

}  // namespace
}  // namespace sdk
