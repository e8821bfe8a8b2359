// What the menu stack and the menu overlay ask of the views they show.
//
// StackItem: any view may be stacked; a view that has something to say derives from
// StackItem and names the members it answers in respondsTo, the way a page answers
// optional questions. The stack asks for the page's navigation item and tells it that it
// will appear or disappear only when it answers those. The overlay reads stackButtons,
// maxHeight and hidesNavBar of the pages that adopt the protocol (that answer all three);
// a view that does not counts as full-height, under the navigation bar and without a
// toolbar.
//
// StackDelegate: the stack's owner places the stacked views vertically and hears every
// scroll movement.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view.h"
#include "toolkit/menus/stack_button.h"

namespace zarvo {

enum class StackItemMember {
  // Required of an adopting page (read by the overlay).
  StackButtons,
  MaxHeight,
  HidesNavBar,
  // Optional (read by the stack).
  NavItem,
  WillAppear,
  WillDisappear,
  // Optional (sent by the overlay's update to the page shown).
  UpdateCells,
  // Optional (sent by the phone's overlay when the status bar is tapped).
  ScrollToTop,
};

class StackItem {
 public:
  virtual ~StackItem() = default;

  // Whether the item answers the member; none here.
  virtual bool respondsTo(StackItemMember /*member*/) const { return false; }

  // The buttons of the overlay's bottom bar (a null entry leaves that button empty); none:
  // the page has no toolbar.
  virtual std::optional<std::vector<std::shared_ptr<StackButton>>> stackButtons() const { return std::nullopt; }
  // Above 0: the page's height is limited to it.
  virtual double maxHeight() const { return 0; }
  virtual bool hidesNavBar() const { return false; }

  virtual std::shared_ptr<sdk::NavigationItem> navItem() const { return nullptr; }
  // Sent by the stack when the item is pushed (or shown again by a pop), and before it is
  // popped.
  virtual void willAppear() {}
  virtual void willDisappear() {}
  // Refreshes what the page's rows show from the state they read.
  virtual void updateCells() {}
  // Brings the page's content back to its top.
  virtual void scrollToTop() {}
};

// The view as a stack item when it answers the member; null otherwise.
StackItem* StackItemAnswering(sdk::View* view, StackItemMember member);

class StackDelegate {
 public:
  // The y of the view's frame within the stack.
  virtual double topOffsetForItem(sdk::View* view) = 0;
  // Every scroll movement of the stack: the horizontal content offset and the page width.
  virtual void stackViewDidScroll(double offset, double pageWidth) = 0;

 protected:
  ~StackDelegate() = default;
};

}  // namespace zarvo
