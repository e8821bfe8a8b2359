// VarkScrollingSurface: the transparent content view of a Vark browser view's scroll view.
// The scroll view scrolls and zooms it (the page view sizes it with the scaled page); it
// takes the taps, double taps and long presses on the page and hands them to the page view
// in the page view's coordinates. A single tap is reported only once the double tap has
// failed, so a double tap never also reports a single one; a long press is reported once,
// when it begins.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

class VarkView;

namespace sdk {
class GestureRecognizer;
}

// What the surface asks of its browser view.
class VarkScrollingSurfaceHost {
 public:
  virtual ~VarkScrollingSurfaceHost() = default;
  // The page takes the keyboard focus back before a tap reaches it.
  virtual void focus() = 0;
  virtual std::shared_ptr<VarkView> varkView() const = 0;
  // A long press ends the selection before it asks about the page.
  virtual void cancelTextSelection() = 0;
  // The browser view, whose coordinates a long press is also reported in.
  virtual sdk::View* hostView() = 0;
};

class VarkScrollingSurface : public sdk::View {
 public:
  static std::shared_ptr<VarkScrollingSurface> initWithFrame(const sdk::CGRect& frame);
  const char* className() const override { return "VarkScrollingSurface"; }

  std::shared_ptr<VarkScrollingSurfaceHost> varkBrowserView() const { return _varkBrowserView.lock(); }
  void setVarkBrowserView(std::weak_ptr<VarkScrollingSurfaceHost> host) { _varkBrowserView = std::move(host); }
  std::shared_ptr<VarkView> varkView() const;

  // The recognizer's location in the page view's coordinates; (0, 0) for null.
  sdk::CGPoint gestureLocation(const sdk::GestureRecognizer* recognizer) const;
  void handleTap(sdk::GestureRecognizer* recognizer);
  void handleDoubleTap(sdk::GestureRecognizer* recognizer);
  void handleLongPress(sdk::GestureRecognizer* recognizer);

 protected:
  explicit VarkScrollingSurface(const sdk::CGRect& frame) : sdk::View(frame) {}

 private:
  std::weak_ptr<VarkScrollingSurfaceHost> _varkBrowserView;
};
