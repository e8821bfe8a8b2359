// ScrollViewZoomAnimation: one running offset-and-zoom animation of a VarkView's scroll
// view, stepped by a display link in the common modes (so it goes on while a finger
// tracks). With a timing function only the offset moves, along the curve; without one the
// zoom is stepped frame by frame: each 15 ms frame moves the visible edges of the page by
// one n-th of their remaining way, n the frames left, so the edges arrive together.
//
// From its making to its finish the application ignores new touches, the view's zooming,
// scroll target and target paint width describe it, and the display link and the
// animation keep each other and the view alive. A new zoom or scroll of the view cancels
// the running one: it ends where it is, with the view's paint width set to its target.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/display_link.h"
#include "sdk/uikit/media_timing_function.h"

class VarkView;

class ScrollViewZoomAnimation : public std::enable_shared_from_this<ScrollViewZoomAnimation> {
 public:
  // The length of one step of the frame-stepped zoom, in seconds.
  static constexpr double kFrameInterval = 0.015;

  // Starts at once: target offset (points), target paint width, final zoom scale.
  static std::shared_ptr<ScrollViewZoomAnimation> initWithTarget(sdk::CGPoint target, uint32_t targetPaintWidth,
                                                                 double scale, double duration,
                                                                 std::function<void(bool)> completion,
                                                                 std::shared_ptr<VarkView> varkView);
  static std::shared_ptr<ScrollViewZoomAnimation> initWithTarget(
      sdk::CGPoint target, uint32_t targetPaintWidth, double scale, double duration,
      std::shared_ptr<sdk::CAMediaTimingFunction> timingFunction, std::function<void(bool)> completion,
      std::shared_ptr<VarkView> varkView);

  ScrollViewZoomAnimation(const ScrollViewZoomAnimation&) = delete;
  ScrollViewZoomAnimation& operator=(const ScrollViewZoomAnimation&) = delete;

  // One frame; the last one (or the end of the time) finishes with a jump to the target.
  void nextFrame();
  // Ends once: with jump the scroll view takes the target zoom and offset. The view's
  // paint width becomes the target paint width either way; the completion hears jump.
  void finish(bool jump);
  void cancel() { finish(false); }
  bool finished() const { return _finished; }

 private:
  ScrollViewZoomAnimation() = default;

  sdk::CGPoint _start{}, _target{}, _targetInDocScale{};
  double _scale = 1;
  double _targetWidth = 0;
  double _duration = 0;
  std::shared_ptr<sdk::CAMediaTimingFunction> _timingFunction;
  std::function<void(bool)> _completion;
  std::shared_ptr<VarkView> _varkView;
  std::shared_ptr<sdk::CADisplayLink> _displayLink;
  double _end = 0;
  bool _finished = false;
};
