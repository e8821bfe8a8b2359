/*
 * Lays the list out once per pass and answers from tables. prepareLayout first deals the sections
 * into one or two columns, keeping one signed top for each in sectionStarts_, then builds the
 * attributes of headers, rows, rules and marks from those tops. The builders share basicFrame and
 * take the size as an argument, so that the appearing and disappearing methods can run them again
 * with the old size while a bounds change animates.
 */
#include "startpage/history/history_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/device.h"
#include "startpage/history/history_timeline_views.h"

HistoryLayout::HistoryLayout() {
  // The same kind strings choose the table and the frame below: a further decoration needs a
  // registration, a table and a branch in decorationAttributes.
  registerClassForDecorationViewOfKind<MilestoneView>(kTimelineMilestoneKind);
  registerClassForDecorationViewOfKind<HeaderTimelineView>(kHeaderTimelineKind);
}

// Decided by the device and not by the width, so a turn does not switch the number of columns.
bool HistoryLayout::hasTwoColumns() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// Needs a collection view, which prepareLayout checks before calling. The line hangs in the
// background view and not in the attribute tables, so prepareLayout places and hides it itself.
void HistoryLayout::makeTimelineView() {
  sdk::CollectionView* collection = collectionView();
  auto background = std::make_shared<sdk::View>(collection->bounds());
  background->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  collection->setBackgroundView(background);
  std::shared_ptr<sdk::Image> line = sdk::Image::imageNamed("skin/history/timeline");
  if (line) line = line->resizableImageWithCapInsets({line->size().height, 0, 0, 0}, sdk::ImageResizingMode::Stretch);
  timelineView_ = std::make_shared<sdk::ImageView>(line);
  const sdk::CGSize room = background->bounds().size;
  timelineView_->setFrame(
      sdk::CGRectMake(std::ceil(room.width * 0.5), 0, timelineView_->frame().size.width, room.height));
  timelineView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleLeftMargin |
                                     sdk::ViewAutoresizingFlexibleRightMargin | sdk::ViewAutoresizingFlexibleHeight);
  background->addSubview(timelineView_);
}

void HistoryLayout::prepareLayout() {
  sdk::CollectionView* collection = collectionView();
  const bool two = hasTwoColumns();
  if (two && collection && !timelineView_) makeTimelineView();
  // Its margins stretch with the width, which puts a line of any width off the middle after
  // a turn: it is placed again.
  if (timelineView_ && timelineView_->superview()) {
    sdk::CGRect line = timelineView_->frame();
    line.origin.x = std::ceil(timelineView_->superview()->bounds().size.width * 0.5);
    timelineView_->setFrame(line);
  }
  // An entry left over from a removed row or day would still be answered by the lookups.
  contentHeight_ = 0;
  cells_.clear();
  headers_.clear();
  rules_.clear();
  milestones_.clear();
  size_ = collection ? collection->bounds().size : sdk::CGSize{0, 0};
  const int64_t sections = collection ? collection->numberOfSections() : 0;
  // A negative count is raised to 0 before the cast, which would turn it into a huge size.
  sectionStarts_.assign(size_t(std::max<int64_t>(sections, 0)), 0);
  if (timelineView_) timelineView_->setHidden(sections == 0);

  int left = 0;
  int right = kRightColumnStart;
  int least = 0;
  // Tablet days of 2, 1, 1 and 1 rows are 128, 84, 84 and 84 high. The first goes left at 0, so
  // that column is next free at 148. The second goes right at 40, leaving 144, and the third right
  // again, as 144 < 148, leaving 248. The fourth goes left, but at 159 rather than 148, to start
  // 15 below the third.
  for (int64_t s = 0; s < sections; ++s) {
    const int height = getStartYForItem(collection->numberOfItemsInSection(s));
    const bool isRight = two && right < left;
    int& next = isRight ? right : left;
    const int top = two ? std::max(next, least) : next;
    contentHeight_ = std::max(contentHeight_, double(top + height));
    next = top + height + kSectionGap;
    // The sign carries the column. Right-hand tops start at 40 and only grow, so they are stored
    // below 0 and cannot be confused with a left-hand top of 0.
    sectionStarts_[size_t(s)] = isRight ? -top : top;
    least = top + kLeastSectionDistance;
  }
  for (int64_t s = 0; s < sections; ++s) {
    // The header, rule and mark of a day share the path of item 0, even when the day has no rows.
    const sdk::IndexPath header = sdk::IndexPath::indexPathForItemInSection(0, s);
    headers_[header] = headerAttributes(header, size_);
    if (two) {
      rules_[header] = decorationAttributes(kHeaderTimelineKind, header, size_);
      milestones_[header] = decorationAttributes(kTimelineMilestoneKind, header, size_);
    }
    for (int64_t i = 0, n = collection->numberOfItemsInSection(s); i < n; ++i) {
      const sdk::IndexPath row = sdk::IndexPath::indexPathForItemInSection(i, s);
      cells_[row] = rowAttributes(row, size_);
    }
  }
}

// The height is left at 0 for the caller. Only x and width depend on the size; y comes from the
// last prepareLayout, so passing the old size moves an element sideways only. A section past the
// table counts as starting at 0.
sdk::CGRect HistoryLayout::basicFrame(const sdk::IndexPath& path, bool header, sdk::CGSize size) const {
  const size_t section = size_t(path.section);
  const int start = section < sectionStarts_.size() ? sectionStarts_[section] : 0;
  sdk::CGRect frame{{0, double(start)}, {size.width, 0}};
  if (hasTwoColumns()) {
    // At 1024 by 768 the margin is 45 and half is 512, so both columns are 512 - 26 - 45 = 441
    // wide: the left from 45 to 486, the right from 538 to 979.
    const double margin = size.width > size.height ? kLandscapeMargin : kPortraitMargin;
    const double half = size.width * 0.5;
    frame.origin.x = start < 0 ? half + kColumnToCentre : margin;
    frame.size.width = half - kColumnToCentre - margin;
    frame.origin.y = std::abs(start);
  }
  if (!header) frame.origin.y += getStartYForItem(path.item());
  return frame;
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

sdk::LayoutAttributesPtr HistoryLayout::decorationAttributes(const std::string& kind, const sdk::IndexPath& path,
                                                             sdk::CGSize size) const {
  auto attributes = sdk::CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(kind, path);
  const sdk::IndexPath first = sdk::IndexPath::indexPathForItemInSection(0, path.section);
  // Measured from where a first row would be, 40 below the day's top on the tablet; taking off the
  // row offset of 4 leaves 36, the header height.
  sdk::CGRect frame = basicFrame(first, false, size);
  // The bottom of the heading.
  if (hasTwoColumns()) frame.origin.y -= kTabletRowOffset;
  const size_t section = size_t(path.section);
  const bool right = section < sectionStarts_.size() && sectionStarts_[section] < 0;
  const double half = size.width * 0.5;
  if (kind == kHeaderTimelineKind) {
    attributes->setZIndex(1);
    frame.size.height = 1;
    // The rule spans the column and the 26 points to the middle. At 1024 by 768 it is 467 wide,
    // from 45 to 512 for a left-hand day and from 512 to 979 for a right-hand one, whose origin is
    // moved back.
    frame.size.width += kColumnToCentre;
    if (right) frame.origin.x -= kColumnToCentre;
    attributes->setFrame(frame);
  } else if (kind == kTimelineMilestoneKind) {
    // Centred where the rule meets the line.
    attributes->setZIndex(2);
    attributes->setFrame(sdk::CGRectMake(half - kMilestoneHalfSize, frame.origin.y - kMilestoneHalfSize,
                                         2 * kMilestoneHalfSize, 2 * kMilestoneHalfSize));
  }
  return attributes;
}

std::vector<sdk::LayoutAttributesPtr> HistoryLayout::layoutAttributesForElementsInRect(const sdk::CGRect& rect) const {
  std::vector<sdk::LayoutAttributesPtr> out;
  for (const auto* table : {&headers_, &cells_, &rules_, &milestones_}) {
    for (const auto& [path, attributes] : *table) {
      const sdk::CGRect f = attributes->frame();
      // The comparisons are strict: an element that only touches the edge of the rectangle is left
      // out. All tables are walked in full, so the cost grows with the whole list and not with the
      // visible part.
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

sdk::LayoutAttributesPtr HistoryLayout::layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                                const sdk::IndexPath& path) const {
  const auto* table = kind == kHeaderTimelineKind ? &rules_ : kind == kTimelineMilestoneKind ? &milestones_ : nullptr;
  if (!table) return nullptr;
  auto found = table->find(path);
  return found == table->end() ? nullptr : found->second;
}

void HistoryLayout::prepareForAnimatedBoundsChange(const sdk::CGRect& oldBounds) {
  // Until finalizeAnimatedBoundsChange clears this flag, the methods below may replace the base
  // class's answers.
  animatingBounds_ = true;
  oldSize_ = oldBounds.size;
}

sdk::LayoutAttributesPtr HistoryLayout::initialLayoutAttributesForAppearingItemAtIndexPath(const sdk::IndexPath& path) {
  if (!animatingBounds_) return CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(path);
  // Built anew and not taken from cells_, so the alpha of 0 does not reach the stored attributes.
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
  // Copied because the lookup returns the table's own object, which would otherwise stay
  // transparent in later answers.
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

sdk::LayoutAttributesPtr HistoryLayout::initialLayoutAttributesForAppearingDecorationElementOfKind(
    const std::string& kind, const sdk::IndexPath& path) {
  // The lookup also sends unknown kinds to the base class; decorationAttributes would set no frame
  // for them.
  if (!animatingBounds_ || !layoutAttributesForDecorationViewOfKind(kind, path)) {
    return CollectionViewLayout::initialLayoutAttributesForAppearingDecorationElementOfKind(kind, path);
  }
  auto attributes = decorationAttributes(kind, path, oldSize());
  attributes->setAlpha(0);
  return attributes;
}

sdk::LayoutAttributesPtr HistoryLayout::finalLayoutAttributesForDisappearingDecorationElementOfKind(
    const std::string& kind, const sdk::IndexPath& path) {
  auto current = layoutAttributesForDecorationViewOfKind(kind, path);
  if (!animatingBounds_ || !current) {
    return CollectionViewLayout::finalLayoutAttributesForDisappearingDecorationElementOfKind(kind, path);
  }
  // Unlike a row or header, a leaving rule or mark keeps its laid-out size and only fades.
  auto attributes = current->copy();
  attributes->setAlpha(0);
  return attributes;
}
