#include "startpage/history/history_layout.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/window.h"

namespace {

class Rows : public sdk::CollectionViewDataSource {
 public:
  int64_t numberOfSectionsInCollectionView(sdk::CollectionView*) override { return int64_t(counts.size()); }
  int64_t collectionViewNumberOfItemsInSection(sdk::CollectionView*, int64_t s) override { return counts[size_t(s)]; }
  std::shared_ptr<sdk::CollectionViewCell> collectionViewCellForItemAtIndexPath(sdk::CollectionView* c,
                                                                                const sdk::IndexPath& p) override {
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
  void Show(std::vector<int64_t> counts, sdk::CGRect frame) {
    rows_->counts = std::move(counts);
    collection_ = std::make_shared<sdk::CollectionView>(frame, layout_);
    collection_->registerClass<sdk::CollectionViewCell>("row");
    collection_->registerClass<sdk::CollectionReusableView>(kHistoryHeaderKind, "header");
    collection_->setDataSource(rows_);
    scene_.window()->addSubview(collection_);
    collection_->layoutIfNeeded();
  }
  sdk::CGRect Row(int64_t item, int64_t section) {
    return layout_->layoutAttributesForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(item, section))->frame();
  }
  sdk::CGRect Header(int64_t section) {
    return layout_
        ->layoutAttributesForSupplementaryViewOfKind(kHistoryHeaderKind,
                                                     sdk::IndexPath::indexPathForItemInSection(0, section))
        ->frame();
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<HistoryLayout> layout_ = std::make_shared<HistoryLayout>();
  std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
  std::shared_ptr<sdk::CollectionView> collection_;
};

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
  EXPECT_EQ(layout_->layoutAttributesForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(1, 1)), nullptr);
  EXPECT_EQ(layout_->layoutAttributesForSupplementaryViewOfKind("other", sdk::IndexPath::indexPathForItemInSection(0, 0)),
            nullptr);
  // The gap between days meets nothing; a band across a header and a row meets both.
  EXPECT_TRUE(layout_->layoutAttributesForElementsInRect(sdk::CGRectMake(0, 125, 320, 18)).empty());
  EXPECT_EQ(layout_->layoutAttributesForElementsInRect(sdk::CGRectMake(0, 170, 320, 20)).size(), 2u);
}

TEST_F(HistoryLayoutTest, OnlyANewWidthLaysTheListOutAgain) {
  Show({1}, sdk::CGRectMake(0, 0, 320, 480));
  EXPECT_FALSE(layout_->shouldInvalidateLayoutForBoundsChange(sdk::CGRectMake(0, 300, 320, 200))) << "a scroll";
  EXPECT_TRUE(layout_->shouldInvalidateLayoutForBoundsChange(sdk::CGRectMake(0, 0, 480, 320))) << "a turn";
  EXPECT_EQ(layout_->oldSize(), sdk::CGSizeMake(320, 480));
  layout_->prepareForAnimatedBoundsChange(sdk::CGRectMake(0, 0, 320, 480));
  collection_->setFrame(sdk::CGRectMake(0, 0, 480, 320));
  collection_->layoutIfNeeded();
  EXPECT_EQ(Row(0, 0), sdk::CGRectMake(0, 36, 480, 44));
  auto appearing = layout_->initialLayoutAttributesForAppearingItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(0, 0));
  EXPECT_EQ(appearing->frame(), sdk::CGRectMake(0, 36, 320, 44)) << "from where the old width put it";
  EXPECT_EQ(appearing->alpha(), 0);
  layout_->finalizeAnimatedBoundsChange();
}

}  // namespace
