// Dragging in the icon grid: the long press that picks an icon up and carries it, the
// search for a drop target under it, the hover check (scrolling at the edges, taking the
// slot under the icon) and the ways a drag ends.
//
// Both timers run in the loop's common modes: a finger held in the grid's scroll view keeps
// the loop in its tracking mode for the whole drag.
#include <algorithm>
#include <cmath>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/window.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/icongrid/icon_grid.h"

namespace {

sdk::CGPoint Minus(sdk::CGPoint a, sdk::CGPoint b) { return sdk::CGPointMake(a.x - b.x, a.y - b.y); }

// A one-shot timer that runs `then` on the grid while it exists.
std::shared_ptr<sdk::Timer> StartTimer(IconGrid* grid, double seconds, void (*then)(IconGrid*)) {
  std::weak_ptr<sdk::View> weak = grid->weak_from_this();
  std::shared_ptr<sdk::Timer> timer = sdk::Timer::create(seconds, false, [weak, then](sdk::Timer&) {
    if (std::shared_ptr<sdk::View> view = weak.lock()) then(static_cast<IconGrid*>(view.get()));
  });
  sdk::RunLoop::main().addTimer(timer, {sdk::kCommonRunLoopModes});
  return timer;
}

}  // namespace

void IconGrid::didLongPress(sdk::GestureRecognizer* recognizer) {
  using State = sdk::GestureRecognizerState;
  switch (recognizer->state()) {
    case State::Began: {
      const sdk::CGPoint location = recognizer->locationInView(scrollView_.get());
      Icon* found = iconAtLocation(location);
      if (!found || !found->canDrag() || !delegate_.canDragIcon(found)) return;
      dragIcon_ = std::static_pointer_cast<Icon>(found->shared_from_this());
      dragIcon_->setTouchOffset(Minus(location, dragIcon_->center()));
      moveToDragContainer(dragIcon_.get());
      dragIcon_->setDragging(true);
      delegate_.didDragIcon(dragIcon_.get());
      return;
    }
    case State::Changed: {
      if (!dragIcon_) return;
      std::shared_ptr<Icon> icon = dragIcon_;
      icon->setCenter(Minus(recognizer->locationInView(dragContainer()), icon->touchOffset()));
      delegate_.didDragIcon(icon.get());
      if (target_ && !canDropIcon()) leaveTarget();
      if (!target_) {
        // Both checks wait until the finger has rested; while a target takes the icon,
        // neither runs.
        stopTargetTimer();
        targetTimer_ = StartTimer(this, kTargetSearchDelay, [](IconGrid* grid) { grid->searchDropTarget(); });
        scheduleHover();
      }
      return;
    }
    case State::Ended: {
      if (!dragIcon_) return;
      std::shared_ptr<Icon> icon = dragIcon_;
      icon->setDragging(false);
      if (target_ && canDropIcon()) {
        // The icon stays where it was let go, in the drag container: putting it somewhere
        // is the delegate's work.
        std::shared_ptr<sdk::View> target = target_;
        cancelHover();
        stopTargetTimer();
        if (auto* accepting = dynamic_cast<IconDropTarget*>(target.get())) accepting->didDropIcon(icon.get());
        icon->didDropInto(target.get());
        delegate_.didDropIconTarget(icon.get(), target.get());
        target_ = nullptr;
        if (dragIcon_ == icon) dragIcon_ = nullptr;
      } else {
        cancelDragAndRestore();
      }
      return;
    }
    case State::Cancelled:
      if (!dragIcon_) return;
      dragIcon_->setDragging(false);
      cancelDragAndRestore();
      return;
    default:
      return;
  }
}

void IconGrid::stopTargetTimer() {
  if (targetTimer_) targetTimer_->invalidate();
  targetTimer_ = nullptr;
}

void IconGrid::leaveTarget() {
  std::shared_ptr<sdk::View> target = std::move(target_);
  target_ = nullptr;
  if (auto* left = dynamic_cast<IconDropTarget*>(target.get())) left->mightDropIcon(nullptr);
  if (dragIcon_) dragIcon_->mightDropInto(nullptr);
}

void IconGrid::searchDropTarget() {
  stopTargetTimer();
  sdk::View* container = dragContainer();
  if (target_ || !dragIcon_ || !container) return;
  std::shared_ptr<Icon> icon = dragIcon_;
  sdk::Window* window = this->window();
  if (!window) return;
  // The dragged icon answers no hit test meanwhile, so this finds what lies under it.
  dropTargetSearch_ = true;
  sdk::View* under = window->hitTest(container->convertPointToView(icon->center(), window), nullptr);
  dropTargetSearch_ = false;
  for (sdk::View* view = under; view; view = view->superview()) {
    if (!dynamic_cast<IconDropTarget*>(view)) continue;
    if (!view->pointInside(container->convertPointToView(icon->center(), view), nullptr)) continue;
    target_ = view->shared_from_this();
    if (canDropIcon()) break;
    target_ = nullptr;
  }
  if (!target_) return;
  if (auto* accepting = dynamic_cast<IconDropTarget*>(target_.get())) accepting->mightDropIcon(icon.get());
  icon->mightDropInto(target_.get());
}

bool IconGrid::canDropIcon() {
  sdk::View* container = dragContainer();
  if (!target_ || !dragIcon_ || !container) return false;
  if (!target_->pointInside(container->convertPointToView(dragIcon_->center(), target_.get()), nullptr)) return false;
  if (!dragIcon_->canDropInto(target_.get())) return false;
  auto* accepting = dynamic_cast<IconDropTarget*>(target_.get());
  if (accepting && !accepting->canDropIcon(dragIcon_.get())) return false;
  return delegate_.canDropIconTarget(dragIcon_.get(), target_.get());
}

void IconGrid::scheduleHoverIn(double seconds) {
  cancelHover();
  hoverTimer_ = StartTimer(this, seconds, [](IconGrid* grid) {
    grid->hoverTimer_ = nullptr;
    if (grid->dragIcon_) grid->hoverIcon();
  });
}

void IconGrid::cancelHover() {
  if (hoverTimer_) hoverTimer_->invalidate();
  hoverTimer_ = nullptr;
}

bool IconGrid::hoverIcon() {
  sdk::View* container = dragContainer();
  if (!dragIcon_ || !container) return false;
  std::shared_ptr<Icon> icon = dragIcon_;
  if (delegate_.hoverIcon(icon.get())) return true;

  const sdk::CGPoint p = container->convertPointToView(icon->center(), scrollView_.get());
  const sdk::CGPoint offset = scrollView_->contentOffset();
  const sdk::CGSize content = scrollView_->contentSize();
  const sdk::CGSize visible = scrollView_->bounds().size;
  const sdk::EdgeInsets inset = scrollView_->contentInset();
  const sdk::CGFloat hw = icon->bounds().size.width / 2, hh = icon->bounds().size.height / 2;
  const sdk::CGFloat step = iconSize_ + iconSpacing_.height;
  const sdk::CGRect area = sdk::CGRectMake(offset.x + inset.left, offset.y + inset.top,
                                           visible.width - inset.left - inset.right,
                                           visible.height - inset.top - inset.bottom);
  if (sdk::CGRectContainsPoint(area, p)) {
    // A page flip happens once per rest; a row scroll repeats while the finger stays.
    if (offset.x > 0 && p.x < offset.x + hw) {
      scrollView_->setContentOffset(sdk::CGPointMake(std::max<sdk::CGFloat>(0, offset.x - visible.width), offset.y),
                                    true);
      return true;
    }
    if (offset.x < content.width - visible.width && p.x > offset.x + visible.width - hw) {
      scrollView_->setContentOffset(
          sdk::CGPointMake(std::min(content.width - visible.width, offset.x + visible.width), offset.y), true);
      return true;
    }
    if (offset.y > -inset.top && p.y < offset.y + inset.top + hh) {
      scrollView_->setContentOffset(sdk::CGPointMake(offset.x, std::max(-inset.top, offset.y - step)), true);
      scheduleHoverIn(kAutoScrollHoverDelay);
      return true;
    }
    if (offset.y < content.height + inset.bottom - visible.height &&
        p.y > offset.y + visible.height - inset.bottom - hh) {
      scrollView_->setContentOffset(
          sdk::CGPointMake(offset.x, std::min(content.height - visible.height + inset.bottom, offset.y + step)), true);
      scheduleHoverIn(kAutoScrollHoverDelay);
      return true;
    }
  }
  if (target_) return true;

  const int64_t current = indexOfIcon(icon.get());
  if (current < 0) return false;
  const int64_t slot = reorderSlot(p, current);
  if (slot == current) return false;
  icons_.erase(icons_.begin() + current);
  icons_.insert(icons_.begin() + slot, icon);
  // The others go to their new cells; the dragged icon stays under the finger.
  sdk::View::animateWithDuration(kMoveDuration, [this] { layoutIcons(); });
  delegate_.didMoveIcon(icon.get(), static_cast<unsigned>(current), static_cast<unsigned>(slot));
  return true;
}

int64_t IconGrid::reorderSlot(sdk::CGPoint point, int64_t current) const {
  const sdk::CGFloat s = iconSize_, sx = iconSpacing_.width, sy = iconSpacing_.height;
  const auto count = static_cast<int64_t>(icons_.size());
  // Each cell owns half of the gap on each side.
  sdk::CGFloat colF = (point.x - iconOffset_.x + sx / 2) / (s + sx);
  sdk::CGFloat rowF = (point.y - iconOffset_.y + sy / 2) / (s + sy);
  // Mode 1 orders down the columns first: the same rule with the axes swapped.
  int64_t across = iconsInRow_;  // cells along the order's fast axis
  sdk::CGFloat fastF = colF, slowF = rowF;
  if (mode_ == 1) {
    across = iconsInColumn_;
    fastF = rowF;
    slowF = colF;
  } else if (mode_ == 2) {
    // Rows of later pages continue the first page's numbering, which makes the row-major
    // index the paged one.
    const auto page = static_cast<int64_t>(colF / static_cast<sdk::CGFloat>(iconsInRow_));
    slowF = std::clamp<sdk::CGFloat>(rowF, 0, static_cast<sdk::CGFloat>(iconsInColumn_ - 1)) +
            static_cast<sdk::CGFloat>(page * iconsInColumn_);
    fastF = colF - static_cast<sdk::CGFloat>(page * iconsInRow_);
  }
  auto fastIndex = [across](sdk::CGFloat f) {
    return std::clamp<int64_t>(static_cast<int64_t>(std::floor(f)), 0, across - 1);
  };
  const int64_t slow = std::max<int64_t>(0, static_cast<int64_t>(std::floor(slowF)));
  const int64_t first = slow * across + fastIndex(fastF);
  if (first == current) return current;
  // A half-cell bias towards the icon's own place: it moves on only once its centre passes
  // the next cell's centre, so an icon held on a boundary does not flip back and forth.
  const int64_t biased = fastIndex(first > current ? fastF - 0.5 : fastF + 0.5);
  return std::min(slow * across + biased, count - 1);
}

void IconGrid::cancelDrop() {
  if (!dragIcon_ || dragIcon_->isLocked()) return;
  std::shared_ptr<Icon> icon = dragIcon_;
  cancelHover();
  stopTargetTimer();
  delegate_.didDropIconTarget(icon.get(), nullptr);
  if (target_) leaveTarget();
}

void IconGrid::cancelDragAndRestore() {
  if (!dragIcon_) return;
  cancelDrop();
  std::shared_ptr<Icon> icon = dragIcon_;
  sdk::View::animateWithDuration(
      kMoveDuration,
      [this, icon] {
        if (sdk::View* container = dragContainer()) {
          icon->setCenter(scrollView_->convertPointToView(restPositionForIcon(icon.get()), container));
        }
      },
      [weak = std::weak_ptr<sdk::View>(weak_from_this()), icon](bool) {
        std::shared_ptr<sdk::View> self = weak.lock();
        if (!self) return;
        // The completion acts on the icon it flew back, whatever is dragged by now.
        auto* grid = static_cast<IconGrid*>(self.get());
        grid->moveToScrollView(icon.get());
        if (grid->indexOfIcon(icon.get()) >= 0) icon->setCenter(grid->restPositionForIcon(icon.get()));
        if (grid->dragIcon_ == icon) grid->dragIcon_ = nullptr;
      });
}

void IconGrid::cancelDragAndRemove() {
  if (!dragIcon_) return;
  cancelDrop();
  std::shared_ptr<Icon> icon = std::move(dragIcon_);
  dragIcon_ = nullptr;
  if (!icon->isLocked()) icon->setDragging(false);
  icon->setParentGrid({});
  removeIcon(icon);
}
