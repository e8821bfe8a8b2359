// The grid's model, geometry, layout, paging and taps; dragging is in icon_grid_drag.cc.
#include "toolkit/icongrid/icon_grid.h"

#include <algorithm>
#include <cmath>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "toolkit/icongrid/icon.h"

namespace {

// The long-press recognizer's delegate: the grid's own filter, made before the grid is
// shared. The grid owns both it and the recognizer.
class LongPressFilter : public sdk::GestureRecognizerDelegate {
 public:
  explicit LongPressFilter(IconGrid* grid) : grid_(grid) {}
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override {
    return grid_->gestureRecognizerShouldReceiveTouch(recognizer, touch);
  }

 private:
  IconGrid* grid_;
};

}  // namespace

IconGrid::IconGrid(const sdk::CGRect& frame)
    : sdk::View(frame),
      longPressFilter_(std::make_shared<LongPressFilter>(this)),
      longPress_(std::make_shared<sdk::LongPressGestureRecognizer>()),
      tap_(std::make_shared<sdk::TapGestureRecognizer>()),
      scrollView_(std::make_shared<sdk::ScrollView>(bounds())),
      titleColor_(sdk::Color::darkGrayColor()) {
  scrollView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  addSubview(scrollView_);
  // Until another container is set, icons are lifted within the scroll view itself, where adding
  // one again brings it to the front.
  dragContainer_ = scrollView_;
  // The blocks reach the grid through its recognizers, which it owns: a raw pointer is safe.
  tap_->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didTap(recognizer); });
  longPress_->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didLongPress(recognizer); });
  longPress_->setNumberOfTouchesRequired(1);
  longPress_->setMinimumPressDuration(kLongPressDuration);
  longPress_->setDelegate(longPressFilter_);
  addGestureRecognizer(tap_);
  addGestureRecognizer(longPress_);
}

IconGrid::~IconGrid() {
  // A scheduled timer is kept by its run loop and could fire after the grid is gone, so both are
  // stopped here.
  if (hoverTimer_) hoverTimer_->invalidate();
  if (targetTimer_) targetTimer_->invalidate();
}

// --- Configuration ---

sdk::View* IconGrid::dragContainer() const {
  std::shared_ptr<sdk::View> container = dragContainer_.lock();
  return container ? container.get() : nullptr;
}

void IconGrid::setDragContainer(sdk::View* container) {
  // Held weakly, so the container may be destroyed before the grid. With null, moveToDragContainer
  // and moveToScrollView do nothing.
  dragContainer_ = container ? container->weak_from_this() : std::weak_ptr<sdk::View>();
}

// Mode 0 fills rows and grows downwards, mode 1 fills columns and grows to the right, and mode 2
// fills rows page by page, with pages side by side.
void IconGrid::setMode(int mode) {
  if (mode == mode_) return;
  mode_ = mode;
  scrollView_->setPagingEnabled(mode == 2);
  layoutIcons();
}

sdk::EdgeInsets IconGrid::contentInset() const { return scrollView_->contentInset(); }

void IconGrid::setContentInset(const sdk::EdgeInsets& inset) {
  scrollView_->setContentInset(inset);
  scrollView_->setScrollIndicatorInsets(inset);
}

void IconGrid::setIconSize(sdk::CGFloat size) {
  iconSize_ = size;
  setNeedsLayout();
}

void IconGrid::setIconSpacing(sdk::CGSize spacing) {
  iconSpacing_ = spacing;
  setNeedsLayout();
}

void IconGrid::setIconInsets(const sdk::EdgeInsets& insets) {
  iconInsets_ = insets;
  setNeedsLayout();
}

void IconGrid::setTitlesHidden(bool hidden) {
  if (hidden == titlesHidden_) return;
  titlesHidden_ = hidden;
  // The flag is also kept for later: insertIcon gives it to icons added afterwards, as it does
  // with the swipe setting and the title colour.
  for (const auto& icon : icons_) icon->setTitleHidden(hidden);
}

void IconGrid::setSwipeToRemove(bool swipe) {
  if (swipe == swipeToRemove_) return;
  swipeToRemove_ = swipe;
  for (const auto& icon : icons_) icon->setSwipeToRemove(swipe);
}

void IconGrid::setTitleColor(std::shared_ptr<sdk::Color> color) {
  titleColor_ = std::move(color);
  for (const auto& icon : icons_) icon->titleLabel()->setTextColor(titleColor_);
}

void IconGrid::disableLongPressRecognizer() {
  // The view check makes a repeated call harmless.
  if (longPress_->view() == this) removeGestureRecognizer(longPress_.get());
}

// --- Geometry ---

int64_t IconGrid::iconsInRowForWidth(sdk::CGFloat width) const {
  // A row of n icons has only n - 1 gaps, so one spacing is added to the width before dividing.
  // With size 60, spacing 20, insets of 10 on both sides and width 320 this is (20 + 320 - 20) /
  // 80 = 4. The result is at least 1, even for a width of 0, because other methods divide by it.
  const sdk::CGFloat n = (iconSpacing_.width + width - iconInsets_.left - iconInsets_.right) /
                         (iconSize_ + iconSpacing_.width);
  return std::max<int64_t>(1, static_cast<int64_t>(n));
}

int64_t IconGrid::iconsInColumnForHeight(sdk::CGFloat height) const {
  // The same sum along the height: with size 60, spacing 20, no insets and height 200, 220 / 80 =
  // 2.75 is cut to 2 rows.
  const sdk::CGFloat n = (iconSpacing_.height + height - iconInsets_.top - iconInsets_.bottom) /
                         (iconSize_ + iconSpacing_.height);
  return std::max<int64_t>(1, static_cast<int64_t>(n));
}

sdk::CGFloat IconGrid::widthForColumns(int64_t columns) const {
  // The inverse of iconsInRowForWidth: 4 columns of 60 with spacing 20 and insets of 10 need 4 x
  // 80 + 20 - 20 = 320.
  return static_cast<sdk::CGFloat>(columns) * (iconSpacing_.width + iconSize_) + iconInsets_.left +
         iconInsets_.right - iconSpacing_.width;
}

sdk::CGFloat IconGrid::heightForRows(int64_t rows) const {
  return static_cast<sdk::CGFloat>(rows) * (iconSpacing_.height + iconSize_) + iconInsets_.top +
         iconInsets_.bottom - iconSpacing_.height;
}

sdk::CGSize IconGrid::sizeThatFits(sdk::CGSize size) const {
  const auto n = static_cast<int64_t>(icons_.size());
  if (mode_ == 2) {
    return sdk::CGSizeMake(size.width * static_cast<sdk::CGFloat>(pageCountForSize(size)), size.height);
  }
  if (mode_ == 1) {
    // Division rounded up: with 4 icons to a column, 8 icons give 7 / 4 + 1 = 2 columns and 9 give
    // 3. Zero is handled apart because -1 / 4 is cut to 0 and would count one column.
    const int64_t columns = n == 0 ? 0 : (n - 1) / iconsInColumnForHeight(size.height) + 1;
    return sdk::CGSizeMake(widthForColumns(columns), size.height);
  }
  const int64_t rows = n == 0 ? 0 : (n - 1) / iconsInRowForWidth(size.width) + 1;
  return sdk::CGSizeMake(size.width, heightForRows(rows));
}

// Gives the centre of the icon's slot in the scroll view's content, or the zero point for an icon
// that is not in the grid. The row and column counts and the offset are those of the last
// layoutIcons, not worked out afresh from the bounds.
sdk::CGPoint IconGrid::restPositionForIcon(const Icon* icon) const {
  const int64_t i = indexOfIcon(icon);
  if (i < 0) return sdk::CGPointZero;
  const int64_t columns = iconsInRow_, rows = iconsInColumn_;
  int64_t row, column;
  if (mode_ == 1) {
    // With 3 rows, index 7 falls in column 2, row 1.
    column = i / rows;
    row = i % rows;
  } else {
    row = i / columns;
    column = i % columns;
    // The row has so far been counted through all pages and is brought back into its own. With 4
    // columns and 3 rows, index 17 is in overall row 4, so row 1 and column 1, and 17 / 12 puts it
    // on page 1.
    if (mode_ == 2) row %= rows;
  }
  const sdk::CGFloat s = iconSize_;
  sdk::CGFloat x = iconOffset_.x + static_cast<sdk::CGFloat>(column) * (s + iconSpacing_.width) + s / 2;
  if (mode_ == 2) {
    x += scrollView_->bounds().size.width * static_cast<sdk::CGFloat>(i / (columns * rows));
  }
  const sdk::CGFloat y = iconOffset_.y + static_cast<sdk::CGFloat>(row) * (s + iconSpacing_.height) + s / 2;
  return sdk::CGPointMake(x, y);
}

// --- Pages ---

int64_t IconGrid::page() const {
  if (mode_ != 2) return 1;
  const sdk::CGFloat width = scrollView_->bounds().size.width;
  if (width <= 0) return 0;
  // Half a width is added so that the nearest page counts: at width 320, offset 100 gives page 0
  // and offset 200 gives page 1.
  return static_cast<int64_t>((scrollView_->contentOffset().x + width / 2) / width);
}

void IconGrid::setPage(int64_t page) {
  if (mode_ != 2) return;
  const sdk::CGFloat width = scrollView_->bounds().size.width;
  scrollView_->setContentOffset(sdk::CGPointMake(static_cast<sdk::CGFloat>(page) * width, 0), true);
}

int64_t IconGrid::pageCountForSize(sdk::CGSize size) const {
  if (mode_ != 2) return 1;
  if (icons_.empty()) return 0;
  const int64_t perPage = iconsInRowForWidth(size.width) * iconsInColumnForHeight(size.height);
  // With 4 x 3 = 12 slots to a page, 12 icons need one page and 13 need two.
  return (static_cast<int64_t>(icons_.size()) - 1) / perPage + 1;
}

// --- Layout ---

void IconGrid::layoutSubviews() { layoutIcons(); }

void IconGrid::layoutIcons() {
  const sdk::CGSize size = bounds().size;
  const sdk::CGFloat s = iconSize_, sx = iconSpacing_.width, sy = iconSpacing_.height;
  const sdk::EdgeInsets& in = iconInsets_;
  // The counts and the offset must be stored before the loop below, as restPositionForIcon reads
  // them.
  iconsInRow_ = iconsInRowForWidth(size.width);
  iconsInColumn_ = iconsInColumnForHeight(size.height);
  iconOffset_ = sdk::CGPointMake(in.left, in.top);
  if (mode_ == 0 || mode_ == 2) {
    // Centres the columns in the space left over. At width 350 with size 60, spacing 20 and insets
    // of 10, 4 columns fit and (20 + 350 - 20 - 320) / 2 = 15 is added to the left inset, leaving
    // 25 on either side.
    iconOffset_.x +=
        (sx + size.width - in.left - in.right - static_cast<sdk::CGFloat>(iconsInRow_) * (s + sx)) / 2;
  }
  // Mode 0 is left out: its rows begin at the top inset and scroll on from there.
  if (mode_ == 1 || mode_ == 2) {
    iconOffset_.y +=
        (sy + size.height - in.top - in.bottom - static_cast<sdk::CGFloat>(iconsInColumn_) * (s + sy)) / 2;
  }
  scrollView_->setContentSize(sizeThatFits(size));
  for (const auto& icon : icons_) {
    // The dragged icon follows the finger. It still counts in the indices, so its slot stays open
    // among the others.
    if (icon == dragIcon_) continue;
    // Layout moves an icon without resizing it: its own size is kept and centred on the slot.
    const sdk::CGSize own = icon->frame().size;
    const sdk::CGPoint rest = restPositionForIcon(icon.get());
    icon->setFrame(zarvo::alignRectToPixels(
        sdk::CGRectMake(rest.x - own.width / 2, rest.y - own.height / 2, own.width, own.height)));
  }
}

// --- The model ---

int64_t IconGrid::indexOfIcon(const Icon* icon) const {
  // Compares by identity. insertIcon lets no null into the list, so a null argument gives -1 too.
  for (size_t i = 0; i < icons_.size(); i++) {
    if (icons_[i].get() == icon) return static_cast<int64_t>(i);
  }
  return -1;
}

std::shared_ptr<Icon> IconGrid::addIcon(std::shared_ptr<Icon> icon) {
  return insertIcon(std::move(icon), static_cast<unsigned>(icons_.size()));
}

// Handles three cases: a move within this grid, an icon taken over from another grid, and a new
// one. A move is reported as didMoveIcon and returns early; the other two run to the end and are
// reported as didAddIcon.
std::shared_ptr<Icon> IconGrid::insertIcon(std::shared_ptr<Icon> icon, unsigned position) {
  if (!icon) return icon;
  std::shared_ptr<IconGrid> owner = icon->parentGrid();
  if (owner.get() == this) {
    const int64_t from = indexOfIcon(icon.get());
    // An icon that names this grid as its parent but is not in the list, as after clear(), falls
    // through and is added like a new one.
    if (from >= 0) {
      // A move: the slot is clamped to the last index, so the Speed Dial may pass its
      // store's positions as they come.
      const auto to = std::min<size_t>(position, icons_.size() - 1);
      // Dropping an icon on its own slot is no move and is not reported.
      if (static_cast<size_t>(from) == to) return icon;
      // The target index counts after the erase, so the icon ends up exactly there: in A B C D,
      // moving A to 2 gives B C A D, and a position of 9 is cut to 3.
      icons_.erase(icons_.begin() + from);
      icons_.insert(icons_.begin() + static_cast<std::ptrdiff_t>(to), icon);
      delegate_.didMoveIcon(icon.get(), static_cast<unsigned>(from), static_cast<unsigned>(to));
      return icon;
    }
  } else if (owner) {
    // This must come before the parent is overwritten, since remove() finds the old grid through
    // it.
    icon->remove();
  }
  icon->setParentGrid(std::static_pointer_cast<IconGrid>(shared_from_this()));
  icon->setSwipeToRemove(swipeToRemove_);
  const auto at = std::min<size_t>(position, icons_.size());
  icons_.insert(icons_.begin() + static_cast<std::ptrdiff_t>(at), icon);
  icon->setTitleHidden(titlesHidden_);
  icon->titleLabel()->setTextColor(titleColor_);
  if (!icon->isLocked()) {
    // The slot is looked up by index, so the icon has to be in the list by now.
    const sdk::CGPoint rest = restPositionForIcon(icon.get());
    icon->setFrame(sdk::CGRectMake(rest.x - iconSize_ / 2, rest.y - iconSize_ / 2, iconSize_, iconSize_));
    scrollView_->addSubview(icon);
  }
  // An icon that arrives in the middle of a drag becomes this grid's dragged icon, so that layout
  // leaves it under the finger.
  if (icon->isDragging()) dragIcon_ = icon;
  setNeedsLayout();
  delegate_.didAddIcon(icon.get());
  return icon;
}

std::shared_ptr<Icon> IconGrid::removeIcon(std::shared_ptr<Icon> icon) {
  if (!icon) return icon;
  // An icon under the finger also has a drag to end, so the drag code takes over and none of the
  // steps below run here.
  if (icon == dragIcon_) {
    cancelDragAndRemove();
    return icon;
  }
  icon->setParentGrid({});
  const int64_t index = indexOfIcon(icon.get());
  if (index >= 0) icons_.erase(icons_.begin() + index);
  if (!icon->isLocked()) icon->removeFromSuperview();
  // The layout runs inside the animation, so the remaining icons slide into the gap. The report
  // comes after it, when the icon is no longer in the list.
  sdk::View::animateWithDuration(kMoveDuration, [this] { zarvo::layoutNow(*this); });
  delegate_.didRemoveIcon(icon.get());
  return icon;
}

// Unlike removeIcon this neither animates nor tells the delegate. The icons leave the view tree
// while the list still holds them.
void IconGrid::clear() {
  for (const auto& icon : icons_) icon->removeFromSuperview();
  icons_.clear();
  dragIcon_ = nullptr;
  setNeedsLayout();
}

// --- Other ---

void IconGrid::scrollToIcon(const Icon* icon, bool animated) {
  if (!icon) return;
  // The negative inset widens the target by one spacing on each side: a 60 x 60 frame at (100,
  // 100) with spacing 20 becomes 100 x 100 at (80, 80).
  const sdk::CGRect rect = sdk::CGRectInset(icon->frame(), -iconSpacing_.width, -iconSpacing_.height);
  scrollView_->scrollRectToVisible(rect, animated);
}

// Takes a point in the scroll view's coordinates. Subviews are ordered from back to front, so the
// reverse walk finds the topmost icon where several overlap. An icon lifted into another container
// is not found.
Icon* IconGrid::iconAtLocation(sdk::CGPoint point) const {
  std::vector<std::shared_ptr<sdk::View>> views = scrollView_->subviews();
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    auto* icon = dynamic_cast<Icon*>(it->get());
    // The test is made in the icon's own coordinates, so a scaled icon is hit where it is drawn.
    if (icon && icon->pointInside(scrollView_->convertPointToView(point, icon), nullptr)) return icon;
  }
  return nullptr;
}

void IconGrid::moveToDragContainer(Icon* icon) {
  sdk::View* container = dragContainer();
  // Only an icon directly in the scroll view is lifted; once it sits in another container, the
  // repeated calls during a swipe change nothing.
  if (!icon || !container || icon->superview() != scrollView_.get()) return;
  std::shared_ptr<sdk::View> keep = icon->shared_from_this();
  // The centre is converted to the new parent's coordinates, so the icon does not jump on screen
  // when it changes parents.
  icon->setCenter(scrollView_->convertPointToView(icon->center(), container));
  container->addSubview(keep);
}

void IconGrid::moveToScrollView(Icon* icon) {
  sdk::View* container = dragContainer();
  if (!icon || !container || icon->superview() != container) return;
  std::shared_ptr<sdk::View> keep = icon->shared_from_this();
  // The reverse conversion leaves the icon where it was let go; bringing it to its slot is up to
  // the next layout.
  icon->setCenter(container->convertPointToView(icon->center(), scrollView_.get()));
  scrollView_->addSubview(keep);
}

bool IconGrid::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) {
  // Only the long press is filtered. It is refused on empty space, so a drag cannot begin without
  // an icon.
  if (recognizer != longPress_.get() || !touch) return true;
  return iconAtLocation(touch->locationInView(scrollView_.get())) != nullptr;
}

void IconGrid::didTap(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() != sdk::GestureRecognizerState::Recognized) return;
  Icon* found = iconAtLocation(recognizer->locationInView(scrollView_.get()));
  if (!found) return;
  std::shared_ptr<Icon> icon = std::static_pointer_cast<Icon>(found->shared_from_this());  // alive while told
  // The icon's own hook runs first and also while the delegate is paused; the report after it is
  // then dropped.
  icon->didTap();
  delegate_.didTapIcon(icon.get());
}
