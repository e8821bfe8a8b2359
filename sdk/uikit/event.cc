#include "sdk/uikit/event.h"

#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {

CGPoint Touch::convert(CGPoint windowPoint, const View* view) const {
  if (!view || !window_) return windowPoint;
  return view->convertPointFromView(windowPoint, window_.get());
}

CGPoint Touch::locationInView(const View* view) const { return convert(location_, view); }

CGPoint Touch::previousLocationInView(const View* view) const {
  return convert(previousLocation_, view);
}

TouchSet Event::touchesForView(const View* view) const {
  TouchSet set;
  for (const auto& touch : touches_)
    if (touch->view() == view) set.push_back(touch);
  return set;
}

TouchSet Event::touchesForWindow(const Window* window) const {
  TouchSet set;
  for (const auto& touch : touches_)
    if (touch->window() == window) set.push_back(touch);
  return set;
}

}  // namespace sdk
