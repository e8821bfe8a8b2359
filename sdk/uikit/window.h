// Windows: the roots of view trees on the screen. A window is hidden when made;
// makeKeyAndVisible shows it and makes it the key window, the one that takes key input.
// Visible windows are the application's windows (sdk/uikit/application.h), back to front
// by level and, within a level, in the order they were shown; a touch goes to the
// frontmost one that hit-tests it.
//
// The root view controller's view fills the window while the window is visible (it is
// installed when the window shows), resizing with it; so do the views of the controllers
// presented over it (a form sheet on a tablet is 540 x 620 in the middle, over a view
// that takes the touches around it). The window and the screen stay portrait; in another
// interface orientation those views are turned by a quarter or half turn about the
// window's centre and their bounds take the turned size, so that the interface stands
// upright. When the interface turns (Application::attemptRotationToDeviceOrientation) they
// turn with it.
//
// sendEvent is where a window hands touches to their views; subclasses may look at every
// event first.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/view.h"

namespace sdk {

class Screen;
class ViewController;

// Window levels, the platform's: alerts and sheets stand above normal windows, and the
// keyboard above both.
inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelAlert = 2000;
inline constexpr double kWindowLevelKeyboard = 10000;

class Window : public View {
 public:
  explicit Window(const CGRect& frame = CGRectZero);
  ~Window() override;

  const char* className() const override { return "UIWindow"; }

  Screen* screen() const;

  const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
  // The previous root view leaves the window; a visible window installs the new one now.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  // Set before the window shows; a shown window keeps its place.
  double windowLevel() const { return windowLevel_; }
  void setWindowLevel(double level) { windowLevel_ = level; }

  // The window's first responder; null when none.
  Responder* firstResponder() const { return firstResponder_; }

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // Showing registers the window with the application and installs the root view;
  // hiding takes it off the application's list (and from the key place).
  void setHidden(bool hidden) override;

  // Delivers the event's touches of this window: first to the gesture recognizers that
  // follow them (sdk/uikit/gesture_recognizer.h), then to their views, unless a
  // recognizer holds them back or cancelled them: for each phase that changed (began,
  // moved, ended, cancelled, in that order), each view gets the touches of that phase
  // that went down in it.
  virtual void sendEvent(Event* event);

  // Between the coordinates of this window and another's; null: the screen's.
  CGPoint convertPointToWindow(CGPoint point, const Window* window) const;
  CGPoint convertPointFromWindow(CGPoint point, const Window* window) const;
  // The bounding box of the rectangle's converted corners.
  CGRect convertRectFromWindow(const CGRect& rect, const Window* window) const;

  // The application.
  Responder* nextResponder() const override;

  // Whether something in the window changed (a value, the tree, a running animation)
  // since the renderer last drew it: the frame clock sets the mark, the renderer clears
  // it. A new window is marked.
  bool needsRedraw() const { return needsRedraw_; }
  void clearNeedsRedraw() { needsRedraw_ = false; }

 private:
  friend class FrameClock;
  friend class Responder;
  friend class View;

  friend class Application;
  friend class ViewController;

  void installRootView();
  // Gives the view the bounds and the turn of the interface in the present orientation,
  // centred in the window: the whole interface, or a form sheet.
  void placeInterfaceView(View* view, bool sheet);
  // The root view and the presented controllers' views.
  void placeInterfaceViews();
  // The controller whose wishes decide whether the interface turns.
  ViewController* rotationDecider() const;
  // The controllers told of a turn: the root controller and its children, parents first,
  // then each presented controller and its children.
  std::vector<std::shared_ptr<ViewController>> rotationControllers() const;
  void forgetFirstResponder(const Responder* responder);

  std::shared_ptr<ViewController> rootViewController_;
  Responder* firstResponder_ = nullptr;
  double windowLevel_ = kWindowLevelNormal;
  bool needsRedraw_ = true;
};

}  // namespace sdk
