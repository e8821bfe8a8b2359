/*
 * Implements the attributes objects and the base layout's default answers for animated changes.
 * The public appearing and disappearing methods only choose a category and pass on to initialFor
 * or finalFor. Those combine two sources: the collection view's current transition, which holds
 * the attributes from before the change and maps keys across it, and currentFor, which asks the
 * subclass where the element is now. Invalidation is passed on to the collection view, and
 * decoration factories are kept by kind.
 */
#include "sdk/uikit/collection_view_layout.h"

#include "sdk/uikit/collection_view.h"

namespace sdk {

// --- Attributes ---

LayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(const IndexPath& path) {
  auto attributes = std::make_shared<CollectionViewLayoutAttributes>();
  attributes->indexPath_ = path;
  return attributes;
}

LayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                               const IndexPath& path) {
  auto attributes = layoutAttributesForCellWithIndexPath(path);
  attributes->category_ = CollectionElementCategory::SupplementaryView;
  attributes->kind_ = kind;
  return attributes;
}

LayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                                            const IndexPath& path) {
  auto attributes = layoutAttributesForSupplementaryViewOfKind(kind, path);
  // Must follow the call above, which marks the attributes as a supplementary view.
  attributes->category_ = CollectionElementCategory::DecorationView;
  return attributes;
}

// The frame is worked out, not stored: a frame at x 10 with width 90 is kept as centre 55, and 55
// - 45 gives 10 back.
CGRect CollectionViewLayoutAttributes::frame() const {
  return CGRectMake(center_.x - size_.width / 2, center_.y - size_.height / 2, size_.width, size_.height);
}

void CollectionViewLayoutAttributes::setFrame(const CGRect& frame) {
  size_ = frame.size;
  center_ = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

// --- Layout ---

CollectionViewLayout::~CollectionViewLayout() = default;

// Does nothing while no collection view uses the layout, so a layout can be configured before it
// is attached.
void CollectionViewLayout::invalidateLayout() {
  if (collectionView_) {
    collectionView_->invalidate();
    collectionView_->setNeedsLayout();
  }
}

// An empty factory removes the kind; registering a kind again replaces its factory.
void CollectionViewLayout::registerClassForDecorationViewOfKind(ReusableViewFactory factory, const std::string& kind) {
  if (factory) {
    decorations_[kind] = std::move(factory);
  } else {
    decorations_.erase(kind);
  }
}

// The pointer leads into the map and stays valid until the kind is removed; adding other kinds
// doesn't move it.
const ReusableViewFactory* CollectionViewLayout::decorationFactory(const std::string& kind) const {
  auto it = decorations_.find(kind);
  return it == decorations_.end() ? nullptr : &it->second;
}

// The calls are virtual, so a subclass's overrides supply the answer. The kind is ignored for
// cells.
LayoutAttributesPtr CollectionViewLayout::currentFor(CollectionElementCategory category, const std::string& kind,
                                                     const IndexPath& path) const {
  switch (category) {
    case CollectionElementCategory::Cell: return layoutAttributesForItemAtIndexPath(path);
    case CollectionElementCategory::SupplementaryView: return layoutAttributesForSupplementaryViewOfKind(kind, path);
    case CollectionElementCategory::DecorationView: return layoutAttributesForDecorationViewOfKind(kind, path);
  }
  return nullptr;
}

// An element that was there before starts where it was; a new one fades in where it lands.
LayoutAttributesPtr CollectionViewLayout::initialFor(CollectionElementCategory category, const std::string& kind,
                                                     const IndexPath& path) {
  const CollectionView::Transition* t = collectionView_ ? collectionView_->transition_.get() : nullptr;
  if (t) {
    // The path is the one after the change, while before is keyed by the old one, so it is mapped
    // back first. With no old key, or nothing recorded for it, the element is treated as new
    // below.
    if (std::optional<CollectionView::Key> was = t->backward({category, kind, path})) {
      auto it = t->before.find(*was);
      if (it != t->before.end()) {
        LayoutAttributesPtr attributes = it->second->copy();
        // The copy keeps the old place but takes the new path: an item that moved from row 1 to
        // row 2 starts at row 1's frame and is labelled row 2.
        attributes->setIndexPath(path);
        return attributes;
      }
    }
  }
  LayoutAttributesPtr now = currentFor(category, kind, path);
  if (!now) return nullptr;
  // A layout may return its cached object, as the flow layout does; setting alpha on that would
  // leave the element transparent in later answers.
  now = now->copy();
  now->setAlpha(0);
  return now;
}

// An element that stays ends where it goes; one that goes fades out where it was.
LayoutAttributesPtr CollectionViewLayout::finalFor(CollectionElementCategory category, const std::string& kind,
                                                   const IndexPath& path) {
  const CollectionView::Transition* t = collectionView_ ? collectionView_->transition_.get() : nullptr;
  // Unlike initialFor, which can still offer a fade in, there is no record of the old state to end
  // from without a transition.
  if (!t) return nullptr;
  // Here the path is the old one and is mapped forward. If the layout has nothing at the new path,
  // the element fades out like a deleted one.
  if (std::optional<CollectionView::Key> to = t->forward({category, kind, path}))
    if (LayoutAttributesPtr now = currentFor(category, kind, to->path)) return now;
  auto it = t->before.find({category, kind, path});
  if (it == t->before.end()) return nullptr;
  // Copied so that the recorded state stays as it was for other lookups in the same transition.
  LayoutAttributesPtr attributes = it->second->copy();
  attributes->setAlpha(0);
  return attributes;
}

// The initial attributes are a copy in either case, so an override may call this and alter the
// result.
LayoutAttributesPtr CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(const IndexPath& path) {
  return initialFor(CollectionElementCategory::Cell, "", path);
}

LayoutAttributesPtr CollectionViewLayout::initialLayoutAttributesForAppearingSupplementaryElementOfKind(
    const std::string& kind, const IndexPath& path) {
  return initialFor(CollectionElementCategory::SupplementaryView, kind, path);
}

LayoutAttributesPtr CollectionViewLayout::initialLayoutAttributesForAppearingDecorationElementOfKind(
    const std::string& kind, const IndexPath& path) {
  return initialFor(CollectionElementCategory::DecorationView, kind, path);
}

// For an element that stays, the result is the object the layout itself returned, so an override
// should copy it before altering it.
LayoutAttributesPtr CollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(const IndexPath& path) {
  return finalFor(CollectionElementCategory::Cell, "", path);
}

LayoutAttributesPtr CollectionViewLayout::finalLayoutAttributesForDisappearingSupplementaryElementOfKind(
    const std::string& kind, const IndexPath& path) {
  return finalFor(CollectionElementCategory::SupplementaryView, kind, path);
}

LayoutAttributesPtr CollectionViewLayout::finalLayoutAttributesForDisappearingDecorationElementOfKind(
    const std::string& kind, const IndexPath& path) {
  return finalFor(CollectionElementCategory::DecorationView, kind, path);
}

}  // namespace sdk
