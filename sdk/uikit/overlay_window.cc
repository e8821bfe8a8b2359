/*
 * Makes screen-sized windows at a given level that can let touches through their empty places, and
 * runs a callback when a touch catcher is touched.
 */
#include "sdk/uikit/overlay_window.h"

#include "sdk/uikit/screen.h"
#include "sdk/uikit/view_controller.h"

namespace sdk {

OverlayWindow::OverlayWindow(double level, bool passesTouches, std::shared_ptr<ViewController> controller)
    : Window(Screen::mainScreen()->bounds()), passesTouches_(passesTouches) {
  setWindowLevel(level);
  setRootViewController(controller ? std::move(controller) : std::make_shared<ViewController>());
}

View* OverlayWindow::interfaceView() const { return rootViewController()->view().get(); }

View* OverlayWindow::hitTest(CGPoint point, Event* event) {
  View* hit = Window::hitTest(point, event);
  // Only the window and its root view let touches through; a subview that is hit still takes them.
  if (passesTouches_ && (hit == this || hit == interfaceView())) return nullptr;
  return hit;
}

void OverlayTouchCatcher::touchesBegan(const TouchSet&, Event*) {
  if (touched_) touched_();
}

}  // namespace sdk
