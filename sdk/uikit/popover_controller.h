// Popovers (UIPopoverController): a controller's view shown in a box above the
// application, pointing at a rectangle of a view, until it is dismissed.
//
// presentPopoverFromRect places the box of popoverContentSize (else kPopoverDefaultWidth
// wide and as high as there is room) next to the rectangle, its arrow pointing at it:
// the first of the permitted directions (up: the box below the rectangle; down: above;
// left: to its right; right: to its left) in which the whole box fits, else the one
// with the most room, the box shortened to it. With no direction permitted (0) the box
// has no arrow and stands over the middle of the rectangle. Either way it stays within
// the interface, kPopoverMargin from its sides and under the status bar. Presenting a
// visible popover again only moves it.
//
// The content controller's view fills the box; the controller hears it appear and
// disappear. A touch outside the box asks the delegate's
// popoverControllerShouldDismissPopover; when it agrees the popover is dismissed
// (animated) and the delegate then hears popoverControllerDidDismissPopover.
// dismissPopoverAnimated, a program's dismissal, tells the delegate nothing.
// isPopoverVisible turns false when a dismissal starts. Animated moves fade over
// kPopoverFadeDuration.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"

namespace sdk {

class PopoverController;
class View;
class ViewController;
class Window;

// The platform's numbers.
enum PopoverArrowDirection : unsigned {
  PopoverArrowDirectionUp = 1u << 0,
  PopoverArrowDirectionDown = 1u << 1,
  PopoverArrowDirectionLeft = 1u << 2,
  PopoverArrowDirectionRight = 1u << 3,
  PopoverArrowDirectionAny = 0xF,
  PopoverArrowDirectionUnknown = ~0u,
};

inline constexpr double kPopoverDefaultWidth = 320;
inline constexpr double kPopoverMargin = 10;
inline constexpr double kPopoverArrowHeight = 13;
inline constexpr double kPopoverFadeDuration = 0.2;

class PopoverControllerDelegate {
 public:
  virtual bool popoverControllerShouldDismissPopover(PopoverController* /*popover*/) { return true; }
  virtual void popoverControllerDidDismissPopover(PopoverController* /*popover*/) {}

 protected:
  ~PopoverControllerDelegate() = default;
};

class PopoverController {
 public:
  explicit PopoverController(std::shared_ptr<ViewController> content);
  ~PopoverController();
  PopoverController(const PopoverController&) = delete;
  PopoverController& operator=(const PopoverController&) = delete;

  const std::shared_ptr<ViewController>& contentViewController() const { return content_; }

  std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Zero: the default (see above).
  CGSize popoverContentSize() const { return contentSize_; }
  void setPopoverContentSize(CGSize size) { contentSize_ = size; }

  // `rect` in `view`'s coordinates; the view must be in a window (else a logged error).
  void presentPopoverFromRect(const CGRect& rect, View* view, unsigned permittedArrowDirections, bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const;
  // Where the arrow points (0: no arrow); Unknown when not visible.
  unsigned popoverArrowDirection() const;
  // The box (arrow excluded) in screen coordinates; CGRectNull when not visible.
  CGRect popoverFrame() const;
  // The window the popover stands in; null when not visible.
  Window* window() const;
  // The visible popover that shows the controller; null when none does (a controller
  // that must take itself off the screen asks).
  static PopoverController* visiblePopoverWithContent(const ViewController* content);

 private:
  struct Shown;
  void touchedOutside();
  // Where the box goes, in the interface's coordinates, and the arrow's direction.
  void place(const CGRect& aim, unsigned permitted, CGRect* box, unsigned* direction) const;
  void layoutArrow(const CGRect& aim);

  std::shared_ptr<ViewController> content_;
  std::weak_ptr<PopoverControllerDelegate> delegate_;
  CGSize contentSize_ = CGSizeZero;
  std::shared_ptr<Shown> shown_;
};

}  // namespace sdk
