#include "startpage/history/history_layout.h"

#include <algorithm>

#include "sdk/uikit/collection_view.h"

void HistoryLayout::prepareLayout() {
  sdk::CollectionView* collection = collectionView();
  contentHeight_ = 0;
  cells_.clear();
  headers_.clear();
  size_ = collection ? collection->bounds().size : sdk::CGSize{0, 0};
  const int64_t sections = collection ? collection->numberOfSections() : 0;
  sectionStarts_.assign(size_t(std::max<int64_t>(sections, 0)), 0);
  int top = 0;
  for (int64_t s = 0; s < sections; ++s) {
    const int height = getStartYForItem(collection->numberOfItemsInSection(s));
    contentHeight_ = std::max(contentHeight_, double(top + height));
    sectionStarts_[size_t(s)] = top;
    top += height + kSectionGap;
  }
  for (int64_t s = 0; s < sections; ++s) {
    const sdk::IndexPath header = sdk::IndexPath::indexPathForItemInSection(0, s);
    headers_[header] = headerAttributes(header, size_);
    for (int64_t i = 0, n = collection->numberOfItemsInSection(s); i < n; ++i) {
      const sdk::IndexPath row = sdk::IndexPath::indexPathForItemInSection(i, s);
      cells_[row] = rowAttributes(row, size_);
    }
  }
}

sdk::CGRect HistoryLayout::basicFrame(const sdk::IndexPath& path, bool header, sdk::CGSize size) const {
  const size_t section = size_t(path.section);
  double y = section < sectionStarts_.size() ? sectionStarts_[section] : 0;
  if (!header) y += getStartYForItem(path.item());
  return {{0, y}, {size.width, 0}};
}

sdk::LayoutAttributesPtr HistoryLayout::rowAttributes(const sdk::IndexPath& path, sdk::CGSize size) const {
  auto attributes = sdk::CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(path);
  sdk::CGRect frame = basicFrame(path, false, size);
  frame.size.height = kRowHeight;
  attributes->setFrame(frame);
  return attributes;
}

sdk::LayoutAttributesPtr HistoryLayout::headerAttributes(const sdk::IndexPath& path, sdk::CGSize size) const {
  auto attributes =
      sdk::CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kHistoryHeaderKind, path);
  sdk::CGRect frame = basicFrame(path, true, size);
  frame.size.height = kHeaderHeight;
  attributes->setFrame(frame);
  return attributes;
}

std::vector<sdk::LayoutAttributesPtr> HistoryLayout::layoutAttributesForElementsInRect(const sdk::CGRect& rect) const {
  std::vector<sdk::LayoutAttributesPtr> out;
  for (const auto* table : {&headers_, &cells_}) {
    for (const auto& [path, attributes] : *table) {
      const sdk::CGRect f = attributes->frame();
      if (sdk::CGRectGetMaxX(f) > rect.origin.x && f.origin.x < sdk::CGRectGetMaxX(rect) &&
          sdk::CGRectGetMaxY(f) > rect.origin.y && f.origin.y < sdk::CGRectGetMaxY(rect))
        out.push_back(attributes);
    }
  }
  return out;
}

sdk::LayoutAttributesPtr HistoryLayout::layoutAttributesForItemAtIndexPath(const sdk::IndexPath& path) const {
  auto found = cells_.find(path);
  return found == cells_.end() ? nullptr : found->second;
}

sdk::LayoutAttributesPtr HistoryLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                   const sdk::IndexPath& path) const {
  if (kind != kHistoryHeaderKind) return nullptr;
  auto found = headers_.find(path);
  return found == headers_.end() ? nullptr : found->second;
}

void HistoryLayout::prepareForAnimatedBoundsChange(const sdk::CGRect& oldBounds) {
  animatingBounds_ = true;
  oldSize_ = oldBounds.size;
}

sdk::LayoutAttributesPtr HistoryLayout::initialLayoutAttributesForAppearingItemAtIndexPath(const sdk::IndexPath& path) {
  if (!animatingBounds_) return CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(path);
  auto attributes = rowAttributes(path, oldSize());
  attributes->setAlpha(0);
  return attributes;
}

sdk::LayoutAttributesPtr HistoryLayout::initialLayoutAttributesForAppearingSupplementaryElementOfKind(
    const std::string& kind, const sdk::IndexPath& path) {
  if (!animatingBounds_ || kind != kHistoryHeaderKind) {
    return CollectionViewLayout::initialLayoutAttributesForAppearingSupplementaryElementOfKind(kind, path);
  }
  auto attributes = headerAttributes(path, oldSize());
  attributes->setAlpha(0);
  return attributes;
}

sdk::LayoutAttributesPtr HistoryLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    const sdk::IndexPath& path) {
  auto current = layoutAttributesForItemAtIndexPath(path);
  if (!animatingBounds_ || !current) return CollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(path);
  auto attributes = current->copy();
  attributes->setSize(rowAttributes(path, oldSize())->size());
  attributes->setAlpha(0);
  return attributes;
}

sdk::LayoutAttributesPtr HistoryLayout::finalLayoutAttributesForDisappearingSupplementaryElementOfKind(
    const std::string& kind, const sdk::IndexPath& path) {
  auto current = layoutAttributesForSupplementaryViewOfKind(kind, path);
  if (!animatingBounds_ || !current) {
    return CollectionViewLayout::finalLayoutAttributesForDisappearingSupplementaryElementOfKind(kind, path);
  }
  auto attributes = current->copy();
  attributes->setSize(headerAttributes(path, oldSize())->size());
  attributes->setAlpha(0);
  return attributes;
}
