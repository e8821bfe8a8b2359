// Navigation controllers: a stack of controllers of which the top one shows, filling the
// navigation controller's view. The controllers of the stack are its children.
//
// Pushing: the new controller becomes a child (willMoveToParentViewController), its view
// comes in from the right edge over 0.35 s when animated, and then the old top's view
// leaves and the new one gets didMoveToParentViewController. Popping: the top controller
// hears willMoveToParentViewController(null), the one below comes back under it, the top
// view moves out to the right, and then it leaves and hears
// didMoveToParentViewController(null). While the navigation controller's view is in a
// window, the old top controller gets viewWillDisappear and the new one viewWillAppear
// when the move starts, and viewDidDisappear and viewDidAppear when it has ended (at the
// next turn without animation); off screen the stack only changes. A move still running
// when the next one starts is finished at once first.
//
// The navigation bar stands at the top of the view (under the status bar when the view
// reaches the screen's top), above the controllers' views, which fill the view behind it;
// its items are the stack's controllers' navigation items, changed with the stack. A
// tap on its back button pops the top controller (animated).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/view_controller.h"

namespace sdk {

class NavigationBar;

class NavigationController : public ViewController {
 public:
  // The root controller (may be null: an empty stack until a push).
  explicit NavigationController(std::shared_ptr<ViewController> rootViewController = nullptr);
  // The same with a bar of the caller's class (a plain one when null).
  NavigationController(std::shared_ptr<ViewController> rootViewController, std::shared_ptr<NavigationBar> bar);

  const char* className() const override { return "UINavigationController"; }

  // Bottom to top.
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }

  // A controller that is already in the stack, or a child of another controller, is
  // refused with a logged error.
  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // The popped controller; null (and nothing moves) when only the root is left.
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);

  // The view of the top controller fills the navigation controller's view.
  void loadView() override;

  NavigationBar* navigationBar() const { return bar_.get(); }
  bool isNavigationBarHidden() const;
  void setNavigationBarHidden(bool hidden, bool animated);

 private:
  class BarDelegate;
  class ContainerView;
  // The bar's items follow the stack.
  void updateBarItems(bool animated);
  void placeBar();

  // Puts a stacked controller's view into this view, filling it: below `above`, or on
  // top when that is null.
  void placeChildView(ViewController* controller, const View* above);

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<BarDelegate> barDelegate_;
};

}  // namespace sdk
