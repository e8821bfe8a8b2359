/*
 * Converts a touch's stored window points into a view's coordinates; without a view or a window
 * the point comes back unchanged.
 */
#include "sdk/uikit/event.h"

#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {

CGPoint Touch::convert(CGPoint windowPoint, const View* view) const {
  if (!view || !window_) return windowPoint;
  return view->convertPointFromView(windowPoint, window_.get());
}

CGPoint Touch::locationInView(const View* view) const { return convert(location_, view); }

CGPoint Touch::previousLocationInView(const View* view) const { return convert(previousLocation_, view); }

}  // namespace sdk
