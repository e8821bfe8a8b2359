// Windows for what stands over the application (the keyboard, the edit menu, popovers):
// above the other windows by their level, covering the screen, with a root view that is
// the interface in its present orientation, turned with it (sdk/uikit/window.h), in
// which their views are placed.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "sdk/uikit/window.h"

namespace sdk {

class OverlayWindow : public Window {
 public:
  // `passesTouches`: a touch that lands on no view inside the interface view goes to the
  // windows below. `controller`: the root controller (a plain one when null).
  OverlayWindow(double level, bool passesTouches, std::shared_ptr<ViewController> controller = nullptr);

  // The root view: the interface, transparent.
  View* interfaceView() const;

  View* hitTest(CGPoint point, Event* event) override;

 private:
  bool passesTouches_;
};

// Covers an overlay's interface view under what it shows, taking every touch around it:
// a touch there calls `touched` (the edit menu and popovers go away).
class OverlayTouchCatcher : public View {
 public:
  explicit OverlayTouchCatcher(std::function<void()> touched) : touched_(std::move(touched)) {}
  void touchesBegan(const TouchSet& touches, Event* event) override;

 private:
  std::function<void()> touched_;
};

}  // namespace sdk
