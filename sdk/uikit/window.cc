/*
 * Keeps a controller's view tree on the screen and tells the Application which windows show. Both
 * setRootViewController and setHidden call installRootView, which does nothing while the window is
 * hidden, so either may come first. Orientation is applied by placeInterfaceView to the
 * interface's views; the window's own bounds stay as they are. Events pass straight on to the
 * shared GestureEnvironment.
 */
#include "sdk/uikit/window.h"

#include <functional>
#include <utility>
#include <vector>

#include "sdk/uikit/application.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/gesture_environment.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view_controller.h"

namespace sdk {
namespace {

// A form sheet on a tablet, in points.
constexpr CGSize kFormSheetSize{540, 620};

}  // namespace

Window::Window(const CGRect& frame) : View(frame) {
  window_ = this;
  // The mark goes straight to the layer: setHidden would see a change and tell the application
  // that a window never shown was hidden.
  layer()->setHidden(true);
}

Window::~Window() {
  // Called whether or not the window still shows, as it may be destroyed while visible and the
  // application is given a raw pointer.
  if (Application* app = Application::shared()) app->windowDidHide(this);
  if (firstResponder_) {
    firstResponder_->firstResponderOf_ = nullptr;
    Keyboard::responderLeft(firstResponder_);
  }
}

Screen* Window::screen() const { return Screen::mainScreen(); }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  CheckMainThread("Window::setRootViewController");
  if (controller == rootViewController_) return;
  std::shared_ptr<ViewController> old = std::move(rootViewController_);
  // Checking isViewLoaded first avoids loading a view only to remove it; a view that has since
  // moved to another parent stays there.
  if (old && old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
  rootViewController_ = std::move(controller);
  installRootView();
  Application* app = Application::shared();
  if (app && isKeyWindow()) app->updateStatusBarAppearance();
}

void Window::installRootView() {
  // While hidden, view() is not called, so this does not make the controller load its view before
  // the window shows.
  if (!rootViewController_ || isHidden()) return;
  std::shared_ptr<View> view = rootViewController_->view();
  if (view->superview() == this) return;
  placeInterfaceView(view.get(), false);
  addSubview(std::move(view));
}

// Without an application the interface counts as portrait. Placement goes by bounds and centre,
// not frame, because the frame of a turned view is only its bounding box.
void Window::placeInterfaceView(View* view, bool sheet) {
  Application* app = Application::shared();
  InterfaceOrientation orientation = app ? app->statusBarOrientation() : InterfaceOrientation::Portrait;
  CGRect b = bounds();
  CGSize size = b.size;
  // Exact quarter and half turns: the sines and cosines of the library leave crumbs
  // (6e-17) that would show in every frame below.
  CGAffineTransform turn = CGAffineTransformIdentity;
  switch (orientation) {
    case InterfaceOrientation::Portrait: break;
    case InterfaceOrientation::PortraitUpsideDown: turn = CGAffineTransformMake(-1, 0, 0, -1, 0, 0); break;
    case InterfaceOrientation::LandscapeLeft:
      turn = CGAffineTransformMake(0, -1, 1, 0, 0, 0);
      size = {b.size.height, b.size.width};
      break;
    // In a 320 x 480 window the view gets bounds of 480 x 320, and its top left corner, (-240,
    // -160) from the centre, turns to (160, -240), the window's top right.
    case InterfaceOrientation::LandscapeRight:
      turn = CGAffineTransformMake(0, 1, -1, 0, 0, 0);
      size = {b.size.height, b.size.width};
      break;
  }
  if (sheet) {
    // A sheet has the same size in every orientation and only turns; its flexible margins leave
    // that size alone when the window resizes.
    size = kFormSheetSize;
    view->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin |
                              ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin);
  } else {
    view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  }
  view->setTransform(CGAffineTransformIdentity);
  CGRect viewBounds = view->bounds();
  viewBounds.size = size;
  view->setBounds(viewBounds);
  view->setCenter({CGRectGetMidX(b), CGRectGetMidY(b)});
  view->setTransform(turn);
}

void Window::placeInterfaceViews() {
  if (rootViewController_ && rootViewController_->isViewLoaded() && rootViewController_->view()->superview() == this)
    placeInterfaceView(rootViewController_->view().get(), false);
  // Each pass places what c presents: c's dimming view, which takes the whole interface even under
  // a sheet, then the presented view.
  for (ViewController* c = rootViewController_.get(); c; c = c->presented_.get()) {
    if (!c->presented_) break;
    if (c->dimmingView_) placeInterfaceView(c->dimmingView_.get(), false);
    placeInterfaceView(c->presented_->view().get(), c->presentsSheet());
  }
}

// The last controller presented full screen decides; a sheet leaves the decision beneath it. If
// the root presents A full screen and A presents B as a sheet, A decides. Null without a root
// controller.
ViewController* Window::rotationDecider() const {
  ViewController* decider = rootViewController_.get();
  for (ViewController* c = decider; c && c->presented_; c = c->presented_.get())
    if (!c->presentsSheet()) decider = c->presented_.get();
  return decider;
}

std::vector<std::shared_ptr<ViewController>> Window::rotationControllers() const {
  std::vector<std::shared_ptr<ViewController>> controllers;
  std::function<void(const std::shared_ptr<ViewController>&)> add = [&](const std::shared_ptr<ViewController>& c) {
    controllers.push_back(c);
    for (const auto& child : c->childViewControllers()) add(child);
  };
  for (std::shared_ptr<ViewController> c = rootViewController_; c; c = c->presented_) add(c);
  return controllers;
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  CheckMainThread("Window::makeKeyWindow");
  if (Application* app = Application::shared()) app->setKeyWindow(this);
}

bool Window::isKeyWindow() const {
  Application* app = Application::shared();
  return app && app->keyWindow() == this;
}

void Window::setHidden(bool hidden) {
  bool was = isHidden();
  View::setHidden(hidden);
  // Showing a visible window again stops here, so the application is not told twice.
  if (was == hidden) return;
  Application* app = Application::shared();
  if (hidden) {
    if (app) app->windowDidHide(this);
    return;
  }
  if (app) app->windowDidShow(this);
  // Must follow View::setHidden above, as installRootView returns while isHidden() is true.
  installRootView();
}

void Window::sendEvent(Event* event) {
  CheckMainThread("Window::sendEvent");
  if (event) GestureEnvironment::shared().sendEvent(this, event);
}

CGPoint Window::convertPointToWindow(CGPoint point, const Window* window) const {
  return layer()->convertPointToLayer(point, window ? window->layer().get() : nullptr);
}

CGPoint Window::convertPointFromWindow(CGPoint point, const Window* window) const {
  return layer()->convertPointFromLayer(point, window ? window->layer().get() : nullptr);
}

CGRect Window::convertRectFromWindow(const CGRect& rect, const Window* window) const {
  return layer()->convertRectFromLayer(rect, window ? window->layer().get() : nullptr);
}

Responder* Window::nextResponder() const { return Application::shared(); }

void Window::forgetFirstResponder(const Responder* responder) {
  // A responder that is not the current one is ignored, so a late call cannot drop its successor.
  if (!firstResponder_ || firstResponder_ != responder) return;
  firstResponder_->firstResponderOf_ = nullptr;
  firstResponder_ = nullptr;
  Keyboard::responderLeft(responder);
}

}  // namespace sdk
