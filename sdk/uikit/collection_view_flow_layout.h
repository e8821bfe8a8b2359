// The flow layout (UICollectionViewFlowLayout): items in lines, one section after
// another, along the scroll direction.
//
// Vertical scrolling: a section is its header (full width, headerReferenceSize's height),
// the section inset, lines of items filled from the left within the insets, and the
// footer. A line takes items while they fit, at least one; its items stand
// minimumInteritemSpacing apart, spread so that the line fills its width when another
// line follows, centred across the line's height; lines stand minimumLineSpacing
// apart. Horizontal scrolling is the same with the axes swapped: columns filled from the
// top, headers and footers as tall as the view and as wide as their reference sizes.
// The delegate (CollectionViewDelegateFlowLayout) may give each item's size and each
// section's insets, spacings and header and footer sizes. A change of the bounds' size
// makes the layout again.
//
// Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_layout.h"

namespace sdk {

class CollectionViewFlowLayout;

inline constexpr char kCollectionElementKindSectionHeader[] = "UICollectionElementKindSectionHeader";
inline constexpr char kCollectionElementKindSectionFooter[] = "UICollectionElementKindSectionFooter";

// The platform's numbers.
enum class CollectionViewScrollDirection { Vertical = 0, Horizontal = 1 };

// What a flow layout asks its collection view's delegate; none: the layout's own value.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
 public:
  virtual std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(CollectionView* /*collection*/,
                                                                           CollectionViewLayout* /*layout*/,
                                                                           const IndexPath& /*path*/) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(CollectionView* /*collection*/,
                                                                               CollectionViewLayout* /*layout*/,
                                                                               int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
      CollectionView* /*collection*/, CollectionViewLayout* /*layout*/, int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
      CollectionView* /*collection*/, CollectionViewLayout* /*layout*/, int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(CollectionView* /*collection*/,
                                                                                    CollectionViewLayout* /*layout*/,
                                                                                    int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForFooterInSection(CollectionView* /*collection*/,
                                                                                    CollectionViewLayout* /*layout*/,
                                                                                    int64_t /*section*/) {
    return std::nullopt;
  }

 protected:
  ~CollectionViewDelegateFlowLayout() = default;
};

class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  CollectionViewFlowLayout() = default;

  // Each setter makes the layout again.
  CGSize itemSize() const { return itemSize_; }
  void setItemSize(CGSize size);
  double minimumLineSpacing() const { return lineSpacing_; }
  void setMinimumLineSpacing(double spacing);
  double minimumInteritemSpacing() const { return interitemSpacing_; }
  void setMinimumInteritemSpacing(double spacing);
  const EdgeInsets& sectionInset() const { return sectionInset_; }
  void setSectionInset(const EdgeInsets& inset);
  CGSize headerReferenceSize() const { return headerSize_; }
  void setHeaderReferenceSize(CGSize size);
  CGSize footerReferenceSize() const { return footerSize_; }
  void setFooterReferenceSize(CGSize size);
  CollectionViewScrollDirection scrollDirection() const { return direction_; }
  void setScrollDirection(CollectionViewScrollDirection direction);

  void prepareLayout() override;
  CGSize collectionViewContentSize() const override { return contentSize_; }
  std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(const CGRect& rect) const override;
  LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& path) const override;
  LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                 const IndexPath& path) const override;
  // When the size changes.
  bool shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) override;

 private:
  struct Section {
    LayoutAttributesPtr header, footer;
    std::vector<LayoutAttributesPtr> items;
  };
  bool vertical() const { return direction_ == CollectionViewScrollDirection::Vertical; }
  // Where an element starts and ends along the scroll direction.
  CGFloat mainMin(const CGRect& rect) const;
  CGFloat mainMax(const CGRect& rect) const;

  CGSize itemSize_ = CGSizeMake(50, 50);
  double lineSpacing_ = 10;
  double interitemSpacing_ = 10;
  EdgeInsets sectionInset_;
  CGSize headerSize_;
  CGSize footerSize_;
  CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;

  CGSize preparedFor_;
  CGSize contentSize_;
  std::vector<Section> sections_;
  // Every element in order along the scroll direction, and the furthest end of each
  // prefix, for rectangle queries by binary search.
  std::vector<LayoutAttributesPtr> ordered_;
  std::vector<CGFloat> reach_;
};

}  // namespace sdk
