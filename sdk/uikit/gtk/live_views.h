// Live views: views whose content a GTK widget of their own shows (a web view's page,
// drawn by WebKit). The desktop window (sdk/uikit/gtk/desktop_window.h) places each such
// widget over its picture at the view's frame on the screen while the view is shown, so
// that the pointer and the keys reach the widget there; otherwise the widget stays in its
// home, an offscreen window, where it still draws for captures (headless, or a view in
// no window).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sdk/graphics/geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace sdk {
class View;
}

namespace sdk::gtk {

struct LiveView {
  View* view = nullptr;
  // The widget, and the offscreen window it lives in when it is not placed.
  GtkWidget* widget = nullptr;
  GtkWidget* home = nullptr;
  // The part of the view the widget shows, in the view's coordinates.
  std::function<CGRect()> frame;
  // Pixels per point where the widget is now: the desktop window's zoom while placed, 1 at
  // home (a page keeps its layout in points either way).
  std::function<void(double scale)> setScale;
};

// Registers the view; its entry goes before the view or the widget does (removeLiveView
// puts a placed widget back home first).
uint64_t addLiveView(LiveView liveView);
void removeLiveView(uint64_t id);

// The registered views, in the order added.
std::vector<LiveView> liveViews();

// Told of each live view removed, before removeLiveView returns (the desktop window, which
// gives a placed widget back to its home); one at a time, null for none.
void setLiveViewRemovalObserver(std::function<void(const LiveView& removed)> observer);

}  // namespace sdk::gtk
