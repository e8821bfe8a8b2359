/*
 * Computes the frames of every header, item and footer in one pass and answers later lookups from
 * the stored result. Setters store a value and invalidate; prepareLayout then walks the sections
 * with a running position along the scroll direction and fills the caches that the query methods
 * read. Sections_ serves lookups by index path, while ordered_ and reach_ serve rectangle queries.
 * Both hold the same attributes objects, and queries hand these out uncopied, so a caller that
 * alters one alters the cache.
 */
#include "sdk/uikit/collection_view_flow_layout.h"

#include <algorithm>

namespace sdk {
namespace {

// A rectangle in the layout's own axes: `main` along the scroll direction, `cross`
// across it.
struct Span {
  CGFloat cross, main, crossLength, mainLength;
};

}  // namespace

void CollectionViewFlowLayout::setItemSize(CGSize size) {
  itemSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
  lineSpacing_ = spacing;
  invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
  interitemSpacing_ = spacing;
  invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& inset) {
  sectionInset_ = inset;
  invalidateLayout();
}

void CollectionViewFlowLayout::setHeaderReferenceSize(CGSize size) {
  headerSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::setFooterReferenceSize(CGSize size) {
  footerSize_ = size;
  invalidateLayout();
}

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection direction) {
  direction_ = direction;
  invalidateLayout();
}

CGFloat CollectionViewFlowLayout::mainMin(const CGRect& rect) const {
  return vertical() ? CGRectGetMinY(rect) : CGRectGetMinX(rect);
}

CGFloat CollectionViewFlowLayout::mainMax(const CGRect& rect) const {
  return vertical() ? CGRectGetMaxY(rect) : CGRectGetMaxX(rect);
}

// The caches are emptied before the collection view is checked, so a layout with no collection
// view has no elements to return.
void CollectionViewFlowLayout::prepareLayout() {
  sections_.clear();
  ordered_.clear();
  reach_.clear();
  CollectionView* collection = collectionView();
  if (!collection) return;
  // Kept so that shouldInvalidateLayoutForBoundsChange can compare later bounds with the size used
  // here.
  preparedFor_ = collection->bounds().size;
  const bool v = vertical();
  const CGFloat crossExtent = v ? preparedFor_.width : preparedFor_.height;
  // A delegate that doesn't implement the flow layout's interface gives null here, and the
  // layout's own values then apply throughout.
  auto* d = dynamic_cast<CollectionViewDelegateFlowLayout*>(collection->delegate().get());
  // Keeps the delegate alive for the whole pass, because d is a raw pointer that the loops below
  // call through.
  std::shared_ptr<CollectionViewDelegate> keep = collection->delegate();
  // The arithmetic below is written once in cross and main terms; this lambda is where the axes
  // are swapped back into x and y.
  auto toRect = [v](const Span& s) {
    return v ? CGRectMake(s.cross, s.main, s.crossLength, s.mainLength)
             : CGRectMake(s.main, s.cross, s.mainLength, s.crossLength);
  };
  auto mainOf = [v](CGSize size) { return v ? size.height : size.width; };
  auto crossOf = [v](CGSize size) { return v ? size.width : size.height; };

  CGFloat main = 0;
  const int64_t sections = collection->numberOfSections();
  for (int64_t s = 0; s < sections; s++) {
    Section section;
    EdgeInsets inset = sectionInset_;
    double lineSpacing = lineSpacing_, interitem = interitemSpacing_;
    CGSize header = headerSize_, footer = footerSize_;
    if (d) {
      inset = d->collectionViewLayoutInsetForSectionAtIndex(collection, this, s).value_or(inset);
      lineSpacing =
          d->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(collection, this, s).value_or(lineSpacing);
      interitem =
          d->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(collection, this, s).value_or(interitem);
      header = d->collectionViewLayoutReferenceSizeForHeaderInSection(collection, this, s).value_or(header);
      footer = d->collectionViewLayoutReferenceSizeForFooterInSection(collection, this, s).value_or(footer);
    }
    const CGFloat crossStart = v ? inset.left : inset.top, crossEnd = v ? inset.right : inset.bottom;
    const CGFloat mainStart = v ? inset.top : inset.left, mainEnd = v ? inset.bottom : inset.right;
    // A header with no length along the scroll direction gets no attributes at all, so looking it
    // up later gives null.
    if (mainOf(header) > 0) {
      section.header = CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
          kCollectionElementKindSectionHeader, {s, 0});
      section.header->setFrame(toRect({0, main, crossExtent, mainOf(header)}));
      main += mainOf(header);
    }
    // The insets are added even when the section has no items, so an empty section still takes up
    // mainStart plus mainEnd.
    main += mainStart;
    // Insets wider than the view leave zero, not a negative width; lines still form because the
    // first item is placed without a fit test.
    const CGFloat available = std::max<CGFloat>(0, crossExtent - crossStart - crossEnd);
    const int64_t count = collection->numberOfItemsInSection(s);
    std::vector<CGSize> sizes(size_t(count), itemSize_);
    if (d)
      for (int64_t i = 0; i < count; i++)
        sizes[size_t(i)] = d->collectionViewLayoutSizeForItemAtIndexPath(collection, this, {s, i}).value_or(itemSize_);
    int64_t first = 0;
    while (first < count) {
      // One line: the items that fit, at least one.
      int64_t end = first + 1;
      CGFloat used = crossOf(sizes[size_t(first)]);
      // With a 320 wide view, insets of 10, items of 90 and spacing of 10, available is 300: used
      // grows 90, 190, 290, and a fourth item would need 390, so the line holds three.
      while (end < count && used + interitem + crossOf(sizes[size_t(end)]) <= available) {
        used += interitem + crossOf(sizes[size_t(end)]);
        end++;
      }
      CGFloat lineLength = 0, itemsLength = 0;
      for (int64_t i = first; i < end; i++) {
        lineLength = std::max(lineLength, mainOf(sizes[size_t(i)]));
        itemsLength += crossOf(sizes[size_t(i)]);
      }
      // A line with another after it fills the width.
      const int64_t n = end - first;
      CGFloat gap = interitem;
      // Three items of 90 in 300 leave 30 for two gaps, so each gap is 15 and the items start at
      // 10, 115 and 220. The check on n avoids dividing by zero for a lone item. The section's
      // last line keeps the plain interitem spacing.
      if (end < count && n > 1) gap = std::max<CGFloat>(interitem, (available - itemsLength) / CGFloat(n - 1));
      CGFloat cross = crossStart;
      for (int64_t i = first; i < end; i++) {
        CGSize size = sizes[size_t(i)];
        LayoutAttributesPtr item = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath({s, i});
        // An item shorter than its line is centred in it: 40 in a line of 60 starts 10 further
        // along.
        item->setFrame(toRect({cross, main + (lineLength - mainOf(size)) / 2, crossOf(size), mainOf(size)}));
        section.items.push_back(std::move(item));
        cross += crossOf(size) + gap;
      }
      main += lineLength;
      first = end;
      // Spacing goes between lines only; after the last one the inset follows directly.
      if (first < count) main += lineSpacing;
    }
    main += mainEnd;
    if (mainOf(footer) > 0) {
      section.footer = CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
          kCollectionElementKindSectionFooter, {s, 0});
      section.footer->setFrame(toRect({0, main, crossExtent, mainOf(footer)}));
      main += mainOf(footer);
    }
    if (section.header) ordered_.push_back(section.header);
    ordered_.insert(ordered_.end(), section.items.begin(), section.items.end());
    if (section.footer) ordered_.push_back(section.footer);
    sections_.push_back(std::move(section));
  }
  contentSize_ = v ? CGSizeMake(crossExtent, main) : CGSizeMake(main, crossExtent);
  // Ends along the scroll direction can go down within a line, since shorter items are centred
  // beside taller ones. The running maximum never decreases, as the binary search requires: ends
  // of 60 then 55 are stored as 60, 60.
  CGFloat reach = 0;
  reach_.reserve(ordered_.size());
  for (const LayoutAttributesPtr& a : ordered_) {
    reach = std::max(reach, mainMax(a->frame()));
    reach_.push_back(reach);
  }
}

// Every element before the index found by upper_bound ends at or before the rectangle's start, so
// skipping them loses nothing.
std::vector<LayoutAttributesPtr> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const CGRect& rect) const {
  std::vector<LayoutAttributesPtr> in;
  const CGFloat from = mainMin(rect), to = mainMax(rect);
  // The first element that may reach into the rectangle.
  size_t i = size_t(std::upper_bound(reach_.begin(), reach_.end(), from) - reach_.begin());
  for (; i < ordered_.size(); i++) {
    const CGRect f = ordered_[i]->frame();
    if (mainMin(f) >= to) break;
    // The search covers only the scroll direction, so both axes are tested here. The comparisons
    // are strict: an element that merely touches the rectangle's edge is left out.
    if (CGRectGetMaxX(f) > rect.origin.x && f.origin.x < CGRectGetMaxX(rect) && CGRectGetMaxY(f) > rect.origin.y &&
        f.origin.y < CGRectGetMaxY(rect))
      in.push_back(ordered_[i]);
  }
  return in;
}

LayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& path) const {
  if (path.section < 0 || path.section >= int64_t(sections_.size())) return nullptr;
  const std::vector<LayoutAttributesPtr>& items = sections_[size_t(path.section)].items;
  return path.row >= 0 && path.row < int64_t(items.size()) ? items[size_t(path.row)] : nullptr;
}

// Each section has one header and one footer at most, both filed under row 0; other rows and
// unknown kinds give null.
LayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                         const IndexPath& path) const {
  if (path.section < 0 || path.section >= int64_t(sections_.size()) || path.row != 0) return nullptr;
  const Section& section = sections_[size_t(path.section)];
  if (kind == kCollectionElementKindSectionHeader) return section.header;
  if (kind == kCollectionElementKindSectionFooter) return section.footer;
  return nullptr;
}

// Only the size is compared, so scrolling, which moves the bounds' origin, keeps the prepared
// layout.
bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(const CGRect& newBounds) {
  return !(newBounds.size == preparedFor_);
}

}  // namespace sdk
