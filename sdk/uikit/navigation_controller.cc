/*
 * Keeps a stack of controllers, their views and a navigation bar in step. A push or pop first ends
 * a move still running, then changes the stack, sets the bar's items from it, places the incoming
 * view and hands the move to runTransition with a closure that cleans up at the end. Without a
 * loaded view only the stack, the bar and the parent links change; with a view outside a window
 * the clean-up runs at once. A back tap takes the same path, through the bar's delegate.
 */
#include "sdk/uikit/navigation_controller.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// How long a push or a pop takes to move.
constexpr double kMoveDuration = 0.35;

constexpr double kBarFadeDuration = 0.2;

}  // namespace

// The bar's back tap pops the top controller.
class NavigationController::BarDelegate : public NavigationBarDelegate {
 public:
  // A plain pointer, since the controller owns this delegate and a shared one would make a cycle.
  explicit BarDelegate(NavigationController* controller) : controller_(controller) {}
  bool navigationBarShouldPopItem(NavigationBar*, NavigationItem* item) override {
    ViewController* top = controller_->topViewController();
    // The size test matches popViewControllerAnimated, which pops nothing with fewer than two
    // controllers. Comparing the item ties the request to the top controller.
    if (controller_->stack_.size() > 1 && top && top->navigationItem() == item)
      controller_->popViewControllerAnimated(true);
    // The pop brought the bar in line with the stack: the bar pops nothing more.
    return true;
  }

 private:
  NavigationController* controller_;
};

// The navigation controller's view: places the bar whenever it lays out.
class NavigationController::ContainerView : public View {
 public:
  explicit ContainerView(NavigationController* controller, const CGRect& frame)
      : View(frame), controller_(controller) {}
  const char* className() const override { return "UILayoutContainerView"; }
  // Runs again when the view is laid out, so the bar takes the new width and a changed place under
  // the status bar.
  void layoutSubviews() override { controller_->placeBar(); }

 private:
  NavigationController* controller_;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController)
    : NavigationController(std::move(rootViewController), nullptr) {}

// The bar and its delegate must exist before the push, which sets the bar's items. No view is
// loaded yet, so this push places nothing.
NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController,
                                           std::shared_ptr<NavigationBar> bar)
    : bar_(bar ? std::move(bar) : std::make_shared<NavigationBar>()),
      barDelegate_(std::make_shared<BarDelegate>(this)) {
  bar_->setDelegate(barDelegate_);
  if (rootViewController) pushViewController(std::move(rootViewController), false);
}

// The bar goes in before the top controller's view, because placeChildView inserts that view below
// the bar. Controllers lower in the stack get no view placed here.
void NavigationController::loadView() {
  setView(std::make_shared<ContainerView>(this, Screen::mainScreen()->bounds()));
  view()->addSubview(bar_);
  placeBar();
  if (ViewController* top = topViewController()) placeChildView(top, nullptr);
}

void NavigationController::placeBar() {
  if (!isViewLoaded()) return;
  View* v = view().get();
  // Under the status bar when the view starts at the top of the screen.
  CGFloat top = 0;
  Application* app = Application::shared();
  // A view at the window's top puts the bar at y = kStatusBarHeight; one that starts at y = 100
  // has its bar at its own top, 0.
  if (v->window() && app && !app->isStatusBarHidden() && v->convertPointToView({0, 0}, nullptr).y <= 0)
    top = metrics::kStatusBarHeight;
  bar_->setFrame(CGRectMake(0, top, v->bounds().size.width, metrics::kBarHeight));
}

bool NavigationController::isNavigationBarHidden() const { return bar_->isHidden(); }

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  CheckMainThread("NavigationController::setNavigationBarHidden");
  if (hidden == bar_->isHidden()) return;
  // The closures below hold the bar itself and not the controller, so the fade can end after the
  // controller is gone.
  std::shared_ptr<NavigationBar> bar = bar_;
  if (!animated) {
    bar->setHidden(hidden);
    return;
  }
  // To show, the bar is made clear before it is unhidden, so it doesn't flash. To hide, it stays
  // unhidden until the fade has ended.
  if (!hidden) {
    bar->setAlpha(0);
    bar->setHidden(false);
  }
  View::animateWithDuration(
      kBarFadeDuration, [bar, hidden] { bar->setAlpha(hidden ? 0 : 1); },
      [bar, hidden](bool finished) {
        if (!finished) return;
        bar->setHidden(hidden);
        // Alpha goes back to 1 even after hiding, because a later show without animation clears
        // only the hidden flag. It comes after setHidden so the bar doesn't reappear for a moment.
        bar->setAlpha(1);
      });
}

// Sets the whole list instead of pushing or popping single items, so the bar does not ask its
// delegate and a pop cannot start a second one.
void NavigationController::updateBarItems(bool animated) {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (const auto& c : stack_) {
    // Called for its effect on navigationItem_, which is read directly on the next line; the
    // result is not needed.
    c->navigationItem();
    items.push_back(c->navigationItem_);
  }
  bar_->setItems(std::move(items), animated);
}

// `above` is the view that stays over the child: a pop passes the outgoing view here, so the one
// below is uncovered as it leaves.
void NavigationController::placeChildView(ViewController* controller, const View* above) {
  std::shared_ptr<View> v = controller->view();
  v->setFrame(view()->bounds());
  v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  if (above) {
    view()->insertSubviewBelowSubview(std::move(v), above);
  } else {
    // Under the bar.
    view()->insertSubviewBelowSubview(std::move(v), bar_.get());
  }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  CheckMainThread("NavigationController::pushViewController");
  if (!controller) return;
  // Stacked controllers are children of this one, so the parent test also catches a second push of
  // the same controller.
  if (controller->parentViewController() || controller.get() == this) {
    Log::write(
        "NavigationController: a %s that is in a stack or another container already cannot be pushed; "
        "the stack stays as it is",
        controller->className());
    return;
  }
  // Must come before the stack changes: it runs the last move's clean-up, so that move's old view
  // and appearance calls are settled first.
  finishTransition();
  std::shared_ptr<ViewController> old = stack_.empty() ? nullptr : stack_.back();
  addChildViewController(controller);
  stack_.push_back(controller);
  updateBarItems(animated && isViewLoaded() && view()->window());
  if (!isViewLoaded()) {
    controller->didMoveToParentViewController(this);
    return;
  }
  bool onScreen = view()->window() != nullptr;
  std::shared_ptr<View> incoming = controller->view();
  {
    AppearanceHold hold;
    if (onScreen) {
      if (old) old->forwardAppearance(false, animated);
      controller->forwardAppearance(true, animated);
    }
    placeChildView(controller.get(), nullptr);
  }
  // Holds both controllers by shared pointer, so they live until the move has ended.
  auto finish = [this, old, controller, onScreen] {
    {
      AppearanceHold hold;
      // Asks isViewLoaded first so that no view is loaded just to be removed, and leaves a view
      // that has since moved elsewhere where it is.
      if (old && old->isViewLoaded() && old->view()->superview() == view().get()) old->view()->removeFromSuperview();
    }
    if (onScreen) {
      if (old) old->forwardEndAppearance();
      controller->forwardEndAppearance();
    }
    controller->didMoveToParentViewController(this);
  };
  if (!onScreen) {
    finish();
    return;
  }
  CGPoint rest = incoming->center();
  // In a view 320 wide the resting centre is x = 160, so the move starts at 480, just past the
  // right edge.
  if (animated) incoming->setCenter({rest.x + view()->bounds().size.width, rest.y});
  runTransition(
      animated ? kMoveDuration : 0, [incoming, rest] { incoming->setCenter(rest); }, std::move(finish));
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  CheckMainThread("NavigationController::popViewControllerAnimated");
  if (stack_.size() < 2) return nullptr;
  finishTransition();
  std::shared_ptr<ViewController> popped = stack_.back();
  stack_.pop_back();
  std::shared_ptr<ViewController> below = stack_.back();
  // The bar is set right after the stack, so when a back tap caused this pop the bar is already in
  // line once its delegate answers.
  updateBarItems(animated && isViewLoaded() && view()->window());
  popped->willMoveToParentViewController(nullptr);
  if (!isViewLoaded()) {
    popped->removeFromParentViewController();
    return popped;
  }
  bool onScreen = view()->window() != nullptr;
  std::shared_ptr<View> outgoing = popped->view();
  {
    AppearanceHold hold;
    if (onScreen) {
      popped->forwardAppearance(false, animated);
      below->forwardAppearance(true, animated);
    }
    placeChildView(below.get(), outgoing.get());
  }
  auto finish = [popped, below, onScreen] {
    {
      AppearanceHold hold;
      popped->view()->removeFromSuperview();
    }
    if (onScreen) {
      popped->forwardEndAppearance();
      below->forwardEndAppearance();
    }
    popped->removeFromParentViewController();
  };
  if (!onScreen) {
    finish();
    return popped;
  }
  // One full width to the right: from x = 160 to 480 in a view 320 wide.
  CGPoint away{outgoing->center().x + view()->bounds().size.width, outgoing->center().y};
  runTransition(
      animated ? kMoveDuration : 0, [outgoing, away] { outgoing->setCenter(away); }, std::move(finish));
  // The caller gets the controller while its move may still be running; it stays a child until the
  // clean-up removes it.
  return popped;
}

}  // namespace sdk
