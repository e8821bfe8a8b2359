// HistoryLayout: the history page's list layout. Each day is a block of a 36-point header
// and 44-point rows; on the phone the blocks stand in one full-width column, 20 points
// apart. On the tablet they are dealt in one pass over two columns either side of a
// timeline line down the middle (the right column starting 40 points lower, a day going
// right only when that column's next top is strictly higher, consecutive days at least 15
// points apart in height, rows 4 points lower), each heading joined to the line by a thin
// rule with a mark where they meet. Everything is worked out in prepareLayout and
// answered from that table; only a change of width lays the list out again, and while
// such a change animates, appearing elements come from where the old size put them and
// leaving ones shrink or grow to it, fading.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/collection_view_layout.h"
#include "sdk/uikit/image_view.h"

// The supplementary kind of the day headers and the reuse kind of the rows.
inline constexpr char kHistoryHeaderKind[] = "historyHeader";
inline constexpr char kHistoryCellKind[] = "historyCell";

class HistoryLayout : public sdk::CollectionViewLayout {
 public:
  static constexpr int kHeaderHeight = 36;
  static constexpr int kRowHeight = 44;
  static constexpr int kSectionGap = 20;
  static constexpr int kTabletRowOffset = 4;
  static constexpr int kRightColumnStart = 40;
  static constexpr int kLeastSectionDistance = 15;
  static constexpr int kColumnToCentre = 26;
  static constexpr int kLandscapeMargin = 45;
  static constexpr int kPortraitMargin = 26;
  static constexpr int kMilestoneHalfSize = 7;

  HistoryLayout();

  // Two columns and the timeline: the tablet.
  static bool hasTwoColumns();

  void prepareLayout() override;
  sdk::CGSize collectionViewContentSize() const override { return {size_.width, contentHeight_}; }
  std::vector<sdk::LayoutAttributesPtr> layoutAttributesForElementsInRect(const sdk::CGRect& rect) const override;
  sdk::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const sdk::IndexPath& path) const override;
  sdk::LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                      const sdk::IndexPath& path) const override;
  sdk::LayoutAttributesPtr layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                   const sdk::IndexPath& path) const override;
  bool shouldInvalidateLayoutForBoundsChange(const sdk::CGRect& newBounds) override {
    return newBounds.size.width != size_.width;
  }

  // A turn: the rows and headers fade in from, and out to, where the old width put them.
  void prepareForAnimatedBoundsChange(const sdk::CGRect& oldBounds) override;
  void finalizeAnimatedBoundsChange() override { animatingBounds_ = false; }
  sdk::LayoutAttributesPtr initialLayoutAttributesForAppearingItemAtIndexPath(const sdk::IndexPath& path) override;
  sdk::LayoutAttributesPtr initialLayoutAttributesForAppearingSupplementaryElementOfKind(
      const std::string& kind, const sdk::IndexPath& path) override;
  sdk::LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(const sdk::IndexPath& path) override;
  sdk::LayoutAttributesPtr finalLayoutAttributesForDisappearingSupplementaryElementOfKind(
      const std::string& kind, const sdk::IndexPath& path) override;
  sdk::LayoutAttributesPtr initialLayoutAttributesForAppearingDecorationElementOfKind(
      const std::string& kind, const sdk::IndexPath& path) override;
  sdk::LayoutAttributesPtr finalLayoutAttributesForDisappearingDecorationElementOfKind(
      const std::string& kind, const sdk::IndexPath& path) override;

  // The top of row `item` within its section; with the number of rows, the section's height.
  static int getStartYForItem(int64_t item) {
    return kHeaderHeight + kRowHeight * static_cast<int>(item) + (hasTwoColumns() ? kTabletRowOffset : 0);
  }
  sdk::CGSize oldSize() const { return oldSize_.width == 0 && oldSize_.height == 0 ? size_ : oldSize_; }
  // The line down the middle; null on the phone and before the first layout.
  const std::shared_ptr<sdk::ImageView>& timelineView() const { return timelineView_; }

 private:
  sdk::CGRect basicFrame(const sdk::IndexPath& path, bool header, sdk::CGSize size) const;
  sdk::LayoutAttributesPtr rowAttributes(const sdk::IndexPath& path, sdk::CGSize size) const;
  sdk::LayoutAttributesPtr headerAttributes(const sdk::IndexPath& path, sdk::CGSize size) const;
  sdk::LayoutAttributesPtr decorationAttributes(const std::string& kind, const sdk::IndexPath& path,
                                                sdk::CGSize size) const;
  void makeTimelineView();

  std::map<sdk::IndexPath, sdk::LayoutAttributesPtr> cells_;
  std::map<sdk::IndexPath, sdk::LayoutAttributesPtr> headers_;
  std::map<sdk::IndexPath, sdk::LayoutAttributesPtr> rules_;
  std::map<sdk::IndexPath, sdk::LayoutAttributesPtr> milestones_;
  std::shared_ptr<sdk::ImageView> timelineView_;
  // Per day: the y of its top, negative (-y) for a day in the right-hand column.
  std::vector<int> sectionStarts_;
  double contentHeight_ = 0;
  sdk::CGSize size_{0, 0};
  bool animatingBounds_ = false;
  sdk::CGSize oldSize_{0, 0};
};
