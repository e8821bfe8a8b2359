// IconGrid: icons (sdk views, toolkit/icongrid/icon.h) in equal square cells inside the
// grid's own scroll view, kept in an ordered list (index = position), in one of three
// modes:
//   0  rows, left to right, then down; scrolls vertically; the cells centred horizontally
//   1  columns, top to bottom, then right; scrolls horizontally; centred vertically
//   2  pages of rows x columns side by side; scrolls horizontally with paging; centred
//      both ways
// Taps, additions, moves and removals go to the delegate through a proxy the owner can
// pause. A long press of 0.3 s that begins on an icon picks it up: the icon follows the
// finger in the drag container, can be dropped onto a view that adopts IconDropTarget, and,
// resting, scrolls the grid at its edges or takes the slot under it.
//
// Cell side s, spacing (sx between columns, sy between rows), insets (t, l, b, r):
//   columns for a width W = int((sx + W - l - r) / (s + sx)), at least 1
//   rows for a height H    = int((sy + H - t - b) / (s + sy)), at least 1
//   width of n columns = n (sx + s) + l + r - sx; height of n rows likewise.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/icongrid/icon_delegate.h"

namespace sdk {
class Timer;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
}  // namespace sdk

class Icon;

class IconGrid : public sdk::View, public zarvo::ViewHooks {
 public:
  static constexpr sdk::CGFloat kDefaultIconSize = 64;
  static constexpr sdk::CGSize kDefaultIconSpacing{13, 26};
  static constexpr sdk::EdgeInsets kDefaultIconInsets{11, 11, 25, 11};
  // A press this long on an icon picks it up.
  static constexpr double kLongPressDuration = 0.3;
  // Icons going to new places after a move or a removal, and a released icon flying back.
  static constexpr double kMoveDuration = 0.2;
  // After each move of the finger: the look for a drop target, and the hover check.
  static constexpr double kTargetSearchDelay = 0.05;
  static constexpr double kHoverDelay = 0.1;
  // The hover check again after the grid scrolled a row by itself.
  static constexpr double kAutoScrollHoverDelay = 0.4;

  explicit IconGrid(const sdk::CGRect& frame = sdk::CGRectZero);
  ~IconGrid() override;

  const char* className() const override { return "IconGrid"; }

  // --- Configuration ---

  // The real delegate, kept weakly by the proxy.
  std::shared_ptr<IconDelegate> delegate() const { return delegate_.delegate(); }
  void setDelegate(std::weak_ptr<IconDelegate> delegate) { delegate_.setDelegate(std::move(delegate)); }
  IconDelegateProxy& delegateProxy() { return delegate_; }
  void pauseDelegate() { delegate_.pause(); }
  void resumeDelegate() { delegate_.resume(); }

  // Where dragged and swiped icons travel: the grid's scroll view until set. Held weakly.
  sdk::View* dragContainer() const;
  void setDragContainer(sdk::View* container);
  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }

  int mode() const { return mode_; }
  // Paging exactly in mode 2; the icons are laid out at once.
  void setMode(int mode);
  // Those of the scroll view; the inset setter also sets its indicator insets.
  sdk::EdgeInsets contentInset() const override;
  void setContentInset(const sdk::EdgeInsets& inset) override;
  sdk::CGPoint contentOffset() const { return scrollView_->contentOffset(); }
  void setContentOffset(sdk::CGPoint offset) { scrollView_->setContentOffset(offset); }
  void setContentOffset(sdk::CGPoint offset, bool animated) { scrollView_->setContentOffset(offset, animated); }

  const std::vector<std::shared_ptr<Icon>>& icons() const { return icons_; }
  sdk::CGFloat iconSize() const { return iconSize_; }
  void setIconSize(sdk::CGFloat size);
  sdk::CGSize iconSpacing() const { return iconSpacing_; }
  void setIconSpacing(sdk::CGSize spacing);
  const sdk::EdgeInsets& iconInsets() const { return iconInsets_; }
  void setIconInsets(const sdk::EdgeInsets& insets);
  // Of the last layout: 1 and 1 until the first.
  int64_t iconsInRow() const { return iconsInRow_; }
  int64_t iconsInColumn() const { return iconsInColumn_; }
  int64_t iconsInPage() const { return iconsInRow_ * iconsInColumn_; }
  // The cell origin of the last layout, in the scroll view's content.
  sdk::CGPoint iconOffset() const { return iconOffset_; }

  bool isTitlesHidden() const { return titlesHidden_; }
  void setTitlesHidden(bool hidden);
  bool swipeToRemove() const { return swipeToRemove_; }
  void setSwipeToRemove(bool swipe);
  const std::shared_ptr<sdk::Color>& titleColor() const { return titleColor_; }
  void setTitleColor(std::shared_ptr<sdk::Color> color);

  // Removes the long-press recognizer for good; another view may then hand its own long
  // presses in through didLongPress.
  void disableLongPressRecognizer();
  const std::shared_ptr<sdk::LongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

  // --- Geometry ---

  int64_t iconsInRowForWidth(sdk::CGFloat width) const;
  int64_t iconsInColumnForHeight(sdk::CGFloat height) const;
  sdk::CGFloat widthForColumns(int64_t columns) const;
  sdk::CGFloat heightForRows(int64_t rows) const;
  // The content size for that visible size.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  // The centre of the icon's cell in the scroll view's content; zero for an icon that is
  // not in the grid.
  virtual sdk::CGPoint restPositionForIcon(const Icon* icon) const;

  // --- Pages (mode 2; elsewhere page 1 and one page) ---

  int64_t page() const;
  // Scrolls there with animation.
  void setPage(int64_t page);
  int64_t pageCount() const { return pageCountForSize(bounds().size); }
  // 0 for an empty paged grid.
  int64_t pageCountForSize(sdk::CGSize size) const;

  // --- Layout ---

  void layoutSubviews() override;
  virtual void layoutIcons();

  // --- The model (each returns the icon given) ---

  std::shared_ptr<Icon> addIcon(std::shared_ptr<Icon> icon);
  // An icon of this grid moves (the caller lays out, animated or not); one of another grid
  // is taken from there first; a new one joins. The position is clamped to the number of
  // icons for a joining icon, to the last index for a move.
  std::shared_ptr<Icon> insertIcon(std::shared_ptr<Icon> icon, unsigned position);
  std::shared_ptr<Icon> moveIcon(std::shared_ptr<Icon> icon, unsigned position) {
    return insertIcon(std::move(icon), position);
  }
  // The dragged icon ends its drag with removal. Membership is not checked: an icon of no
  // grid still loses its view and is reported.
  std::shared_ptr<Icon> removeIcon(std::shared_ptr<Icon> icon);
  // Every icon leaves, silently; their grid is not cleared.
  void clear();
  // Index of the icon in the list; -1 when absent.
  int64_t indexOfIcon(const Icon* icon) const;

  // --- Other ---

  void scrollToIcon(const Icon* icon, bool animated);
  // The topmost icon of the scroll view containing the point (scroll view coordinates).
  Icon* iconAtLocation(sdk::CGPoint point) const;
  // Into the drag container (only from the scroll view) and back (only from the drag
  // container), the centre kept where it is on the screen.
  void moveToDragContainer(Icon* icon);
  void moveToScrollView(Icon* icon);

  // A long press only ever starts on an icon.
  virtual bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch);
  void didTap(sdk::GestureRecognizer* recognizer);

  // --- Dragging ---

  // The long-press state machine; any view may send its own recognizer's presses here.
  virtual void didLongPress(sdk::GestureRecognizer* recognizer);
  Icon* dragIcon() const { return dragIcon_.get(); }
  // The view the dragged icon would be dropped on now; null when none.
  sdk::View* dropTarget() const { return target_.get(); }
  // Yes only while the drop-target search tests what lies under the dragged icon.
  bool dropTargetSearch() const { return dropTargetSearch_; }
  void searchDropTarget();
  // Whether the current target takes the dragged icon now.
  bool canDropIcon();
  void scheduleHover() { scheduleHoverIn(kHoverDelay); }
  void scheduleHoverIn(double seconds);
  void cancelHover();
  // The hover check: true when something was done (the delegate handled it, the grid
  // scrolled, a target is active or the icon moved).
  bool hoverIcon();
  // The drag ends without a drop: the delegate hears a drop on nothing, a target is left.
  void cancelDrop();
  // cancelDrop, and the icon flies back to its cell.
  void cancelDragAndRestore();
  // cancelDrop, and the icon leaves the grid.
  void cancelDragAndRemove();

 private:
  // The slot under a point of the content for the dragged icon at `current`; `current`
  // when it stays.
  int64_t reorderSlot(sdk::CGPoint point, int64_t current) const;
  void stopTargetTimer();
  // The target hears that the icon left it, and is forgotten.
  void leaveTarget();

  IconDelegateProxy delegate_;
  std::shared_ptr<sdk::GestureRecognizerDelegate> longPressFilter_;
  sdk::CGPoint iconOffset_;
  std::vector<std::shared_ptr<Icon>> icons_;
  std::shared_ptr<sdk::Timer> hoverTimer_;
  std::shared_ptr<sdk::Timer> targetTimer_;
  std::shared_ptr<sdk::View> target_;
  std::shared_ptr<sdk::LongPressGestureRecognizer> longPress_;
  std::shared_ptr<sdk::TapGestureRecognizer> tap_;
  bool titlesHidden_ = false;
  bool swipeToRemove_ = false;
  bool dropTargetSearch_ = false;
  std::weak_ptr<sdk::View> dragContainer_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  int mode_ = 0;
  sdk::CGFloat iconSize_ = kDefaultIconSize;
  int64_t iconsInRow_ = 1;
  int64_t iconsInColumn_ = 1;
  std::shared_ptr<Icon> dragIcon_;
  std::shared_ptr<sdk::Color> titleColor_;
  sdk::CGSize iconSpacing_ = kDefaultIconSpacing;
  sdk::EdgeInsets iconInsets_ = kDefaultIconInsets;
};
