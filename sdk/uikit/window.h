// Windows: the roots of view trees on the screen. A window is hidden when made;
// makeKeyAndVisible shows it and makes it the key window, the one that takes key input.
// Visible windows are the application's windows (sdk/uikit/application.h), back to front
// in the order they were shown; a touch goes to the frontmost one that hit-tests it.
//
// The root view controller's view fills the window while the window is visible (it is
// installed when the window shows), resizing with it. The window and the screen stay
// portrait; in another interface orientation the root view is turned by a quarter or half
// turn about the window's centre and its bounds take the turned size, so that the
// interface stands upright.
//
// sendEvent is where a window hands touches to their views; subclasses may look at every
// event first.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

namespace sdk {

class Screen;
class ViewController;

class Window : public View {
 public:
  explicit Window(const CGRect& frame = CGRectZero);
  ~Window() override;

  const char* className() const override { return "UIWindow"; }

  Screen* screen() const;

  const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
  // The previous root view leaves the window; a visible window installs the new one now.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // Showing registers the window with the application and installs the root view;
  // hiding takes it off the application's list (and from the key place).
  void setHidden(bool hidden) override;

  // Delivers the event's touches of this window to their views: for each phase that
  // changed (began, moved, ended, cancelled, in that order), each view gets the touches
  // of that phase that went down in it.
  virtual void sendEvent(Event* event);

  // Between the coordinates of this window and another's; null: the screen's.
  CGPoint convertPointToWindow(CGPoint point, const Window* window) const;
  CGPoint convertPointFromWindow(CGPoint point, const Window* window) const;

  // The application.
  Responder* nextResponder() const override;

 private:
  friend class Responder;
  friend class View;

  void installRootView();
  void placeRootView(View* view);
  void forgetFirstResponder(const Responder* responder);

  std::shared_ptr<ViewController> rootViewController_;
  Responder* firstResponder_ = nullptr;
};

}  // namespace sdk
