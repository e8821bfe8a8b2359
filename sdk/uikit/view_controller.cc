#include "sdk/uikit/view_controller.h"

#include <algorithm>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {

ViewController::ViewController() {
  NotificationCenter::defaultCenter().addObserver(this, kApplicationDidReceiveMemoryWarningNotification, nullptr,
                                                  [this](const Notification&) { didReceiveMemoryWarning(); });
}

ViewController::~ViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  for (const auto& child : children_) child->parent_ = nullptr;
}

// --- The root view ---

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    CheckMainThread("ViewController::view");
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen()->bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  CheckMainThread("ViewController::setView");
  if (view == view_) return;
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (!view_) return;
  if (ViewController* previous = view_->viewController_; previous && previous != this) previous->view_.reset();
  view_->viewController_ = this;
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::mainScreen()->bounds())); }

// --- Appearance ---

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  CheckMainThread("ViewController::beginAppearanceTransition");
  if (isAppearing) {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    appearance_ = Appearance::Appearing;
    appearanceAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
}

void ViewController::endAppearanceTransition() {
  CheckMainThread("ViewController::endAppearanceTransition");
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  }
}

void ViewController::viewWillMoveToWindow(Window* window) {
  bool inWindow = view_ && view_->window();
  if (window && !inWindow) beginAppearanceTransition(true, false);
  if (!window && inWindow) beginAppearanceTransition(false, false);
}

void ViewController::viewDidMoveToWindow() { endAppearanceTransition(); }

// --- Children ---

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  CheckMainThread("ViewController::addChildViewController");
  if (!child || child.get() == this || child->parent_ == this) return;
  if (child->parent_) child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
  CheckMainThread("ViewController::removeFromParentViewController");
  ViewController* parent = parent_;
  if (!parent) return;
  auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                         [this](const std::shared_ptr<ViewController>& c) { return c.get() == this; });
  std::shared_ptr<ViewController> self = std::move(*it);  // the parent may hold the last reference
  parent->children_.erase(it);
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// --- Orientation and status bar ---

InterfaceOrientation ViewController::interfaceOrientation() const {
  Application* app = Application::shared();
  return app ? app->statusBarOrientation() : InterfaceOrientation::Portrait;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
  if (Application* app = Application::shared()) app->updateStatusBarAppearance();
}

// --- Responder ---

Responder* ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

Window* ViewController::responderWindow() const { return view_ ? view_->window() : nullptr; }

}  // namespace sdk
