// Collection view layouts (UICollectionViewLayout) and the attributes they give each
// element of a collection view (UICollectionViewLayoutAttributes).
//
// A layout places a collection view's elements: cells (one per item), supplementary
// views (of kinds the layout names, such as a section's header) and decoration views
// (of kinds the layout registers a class for; they show no data). The collection view
// asks it for its content size and for the attributes of the elements that meet a
// rectangle, and realises views only for those (sdk/uikit/collection_view.h).
//
// prepareLayout runs before the first question after the layout was invalidated
// (invalidateLayout, reloadData, a batch update, a bounds change the layout asks for
// through shouldInvalidateLayoutForBoundsChange, which says no here). An animated change
// (a batch update, a bounds change inside an animation block) moves each element from
// its initial attributes to its final ones; the layout may change those through the
// appearing and disappearing methods. Here, an element that was there before starts from
// where it was and one that goes ends where it goes; a new one fades in where it lands,
// a deleted one fades out where it was.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/index_path.h"

namespace sdk {

class CollectionReusableView;
class CollectionView;

// The platform's numbers.
enum class CollectionElementCategory { Cell = 0, SupplementaryView = 1, DecorationView = 2 };

// Where one element goes and how it looks. Copy to change a layout's answer.
class CollectionViewLayoutAttributes {
 public:
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForCellWithIndexPath(const IndexPath& path);
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
      const std::string& kind, const IndexPath& path);
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string& kind, const IndexPath& path);

  std::shared_ptr<CollectionViewLayoutAttributes> copy() const {
    return std::make_shared<CollectionViewLayoutAttributes>(*this);
  }

  // The untransformed frame: the size about the centre.
  CGRect frame() const;
  void setFrame(const CGRect& frame);
  CGPoint center() const { return center_; }
  void setCenter(CGPoint center) { center_ = center; }
  CGSize size() const { return size_; }
  void setSize(CGSize size) { size_ = size; }
  const CATransform3D& transform3D() const { return transform3D_; }
  void setTransform3D(const CATransform3D& transform) { transform3D_ = transform; }
  double alpha() const { return alpha_; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  // Higher stands in front; equal ones keep the order they came in.
  int64_t zIndex() const { return zIndex_; }
  void setZIndex(int64_t z) { zIndex_ = z; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  const IndexPath& indexPath() const { return indexPath_; }
  void setIndexPath(const IndexPath& path) { indexPath_ = path; }
  CollectionElementCategory representedElementCategory() const { return category_; }
  // The supplementary or decoration kind; empty for a cell.
  const std::string& representedElementKind() const { return kind_; }

  bool operator==(const CollectionViewLayoutAttributes&) const = default;

 private:
  CGPoint center_;
  CGSize size_;
  CATransform3D transform3D_ = CATransform3DIdentity;
  double alpha_ = 1;
  int64_t zIndex_ = 0;
  bool hidden_ = false;
  IndexPath indexPath_;
  CollectionElementCategory category_ = CollectionElementCategory::Cell;
  std::string kind_;
};

using LayoutAttributesPtr = std::shared_ptr<CollectionViewLayoutAttributes>;
// Makes a view of a registered class with a frame.
using ReusableViewFactory = std::function<std::shared_ptr<CollectionReusableView>(const CGRect& frame)>;

class CollectionViewLayout {
 public:
  CollectionViewLayout() = default;
  CollectionViewLayout(const CollectionViewLayout&) = delete;
  CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;
  virtual ~CollectionViewLayout();

  // The collection view that uses the layout; null while none does.
  CollectionView* collectionView() const { return collectionView_; }

  // --- What a layout answers ---

  virtual void prepareLayout() {}
  virtual CGSize collectionViewContentSize() const { return CGSizeZero; }
  // Every element whose frame meets the rectangle (content coordinates).
  virtual std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(const CGRect& /*rect*/) const {
    return {};
  }
  // Null when there is no such element.
  virtual LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& /*path*/) const { return nullptr; }
  virtual LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& /*kind*/,
                                                                         const IndexPath& /*path*/) const {
    return nullptr;
  }
  virtual LayoutAttributesPtr layoutAttributesForDecorationViewOfKind(const std::string& /*kind*/,
                                                                      const IndexPath& /*path*/) const {
    return nullptr;
  }

  // --- Invalidation ---

  // The next question prepares the layout again.
  void invalidateLayout();
  virtual bool shouldInvalidateLayoutForBoundsChange(const CGRect& /*newBounds*/) { return false; }

  // --- Animated changes ---

  // Around a bounds change inside an animation block: before the new layout is prepared,
  // and once it is in place (the animation still runs).
  virtual void prepareForAnimatedBoundsChange(const CGRect& /*oldBounds*/) {}
  virtual void finalizeAnimatedBoundsChange() {}
  // An element that is in view after the change (by its path after it): where it starts.
  virtual LayoutAttributesPtr initialLayoutAttributesForAppearingItemAtIndexPath(const IndexPath& path);
  virtual LayoutAttributesPtr initialLayoutAttributesForAppearingSupplementaryElementOfKind(const std::string& kind,
                                                                                            const IndexPath& path);
  virtual LayoutAttributesPtr initialLayoutAttributesForAppearingDecorationElementOfKind(const std::string& kind,
                                                                                         const IndexPath& path);
  // An element that was in view before the change (by its path before it): where it ends.
  virtual LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(const IndexPath& path);
  virtual LayoutAttributesPtr finalLayoutAttributesForDisappearingSupplementaryElementOfKind(const std::string& kind,
                                                                                             const IndexPath& path);
  virtual LayoutAttributesPtr finalLayoutAttributesForDisappearingDecorationElementOfKind(const std::string& kind,
                                                                                          const IndexPath& path);

  // --- Decorations ---

  void registerClassForDecorationViewOfKind(ReusableViewFactory factory, const std::string& kind);
  template <class T>
  void registerClassForDecorationViewOfKind(const std::string& kind) {
    registerClassForDecorationViewOfKind([](const CGRect& frame) { return std::make_shared<T>(frame); }, kind);
  }
  // Null for a kind with no class.
  const ReusableViewFactory* decorationFactory(const std::string& kind) const;

 private:
  friend class CollectionView;
  // The base answers for the animated changes.
  LayoutAttributesPtr initialFor(CollectionElementCategory category, const std::string& kind, const IndexPath& path);
  LayoutAttributesPtr finalFor(CollectionElementCategory category, const std::string& kind, const IndexPath& path);
  LayoutAttributesPtr currentFor(CollectionElementCategory category, const std::string& kind,
                                 const IndexPath& path) const;

  CollectionView* collectionView_ = nullptr;
  std::map<std::string, ReusableViewFactory> decorations_;
};

}  // namespace sdk
