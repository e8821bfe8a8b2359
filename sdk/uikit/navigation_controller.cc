#include "sdk/uikit/navigation_controller.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/view.h"

namespace sdk {
namespace {

// How long a push or a pop takes to move.
constexpr double kMoveDuration = 0.35;

}  // namespace

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController) {
  if (rootViewController) pushViewController(std::move(rootViewController), false);
}

void NavigationController::loadView() {
  ViewController::loadView();
  if (ViewController* top = topViewController()) placeChildView(top, nullptr);
}

void NavigationController::placeChildView(ViewController* controller, const View* above) {
  std::shared_ptr<View> v = controller->view();
  v->setFrame(view()->bounds());
  v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  if (above) {
    view()->insertSubviewBelowSubview(std::move(v), above);
  } else {
    view()->addSubview(std::move(v));
  }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  CheckMainThread("NavigationController::pushViewController");
  if (!controller) return;
  if (controller->parentViewController() || controller.get() == this) {
    Log::write(
        "NavigationController: a %s that is in a stack or another container already cannot be pushed; "
        "the stack stays as it is",
        controller->className());
    return;
  }
  finishTransition();
  std::shared_ptr<ViewController> old = stack_.empty() ? nullptr : stack_.back();
  addChildViewController(controller);
  stack_.push_back(controller);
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
  auto finish = [this, old, controller, onScreen] {
    {
      AppearanceHold hold;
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
  CGPoint away{outgoing->center().x + view()->bounds().size.width, outgoing->center().y};
  runTransition(
      animated ? kMoveDuration : 0, [outgoing, away] { outgoing->setCenter(away); }, std::move(finish));
  return popped;
}

}  // namespace sdk
