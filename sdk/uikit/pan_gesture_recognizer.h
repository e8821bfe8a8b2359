// Pan recognizers (sdk/uikit/gesture_recognizer.h): fingers dragged over the screen.
//
// A pan begins once the centroid of its fingers has moved more than kTapSlop from where
// it went down (with at least the minimum and at most the maximum number of fingers),
// changes at every move and ends when the fingers lift (or fewer than the minimum stay).
// Fingers that come down or lift while it goes on move its base, so that the translation
// does not jump. The translation is the centroid's movement since the finger went down,
// or since setTranslationInView; the velocity is that of the centroid over the last
// tenth of a second (points per second), both in the coordinates of the view asked.
//
// A screen-edge pan is a pan that must start within kScreenEdgeZone of one of its edges
// of the interface (the window's root view, else the window) and move away from it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <limits>

#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/motion_samples.h"

namespace sdk {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  PanGestureRecognizer() = default;

  const char* className() const override { return "UIPanGestureRecognizer"; }

  size_t minimumNumberOfTouches() const { return minimumTouches_; }
  void setMinimumNumberOfTouches(size_t touches) { minimumTouches_ = touches < 1 ? 1 : touches; }
  size_t maximumNumberOfTouches() const { return maximumTouches_; }
  void setMaximumNumberOfTouches(size_t touches) { maximumTouches_ = touches < 1 ? 1 : touches; }

  // In the coordinates of the view (null: the window's): a vector, unaffected by where
  // the view is.
  CGPoint translationInView(const View* view) const;
  // The translation reads `translation` from now on; the velocity starts afresh.
  void setTranslationInView(CGPoint translation, const View* view);
  CGPoint velocityInView(const View* view) const;

 protected:
  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;
  void reset() override;
  // Whether the pan may begin now that its fingers have moved far enough (else it
  // fails); the translation reads the movement so far. Yes here.
  virtual bool canBeginPanning() { return true; }

 private:
  // The centroid of the fingers down (window coordinates); of `lifted` when none is.
  CGPoint centroid(const TouchSet& lifted) const;
  // The fingers changed: the base moves with the centroid.
  void rebase(CGPoint centroid);
  // Window vector -> the view's coordinates.
  CGPoint convertVector(CGPoint from, CGPoint to, const View* view) const;

  size_t minimumTouches_ = 1;
  size_t maximumTouches_ = std::numeric_limits<size_t>::max();
  CGPoint start_;     // the centroid where the fingers went down (for the slop)
  CGPoint base_;      // the centroid at translation zero
  CGPoint centroid_;  // the last centroid
  size_t fingers_ = 0;
  MotionSamples samples_;
};

// The interface's edges, as bits (the platform's numbers).
enum RectEdge : unsigned {
  RectEdgeNone = 0,
  RectEdgeTop = 1 << 0,
  RectEdgeLeft = 1 << 1,
  RectEdgeBottom = 1 << 2,
  RectEdgeRight = 1 << 3,
  RectEdgeAll = RectEdgeTop | RectEdgeLeft | RectEdgeBottom | RectEdgeRight,
};

// How near an edge a screen-edge pan must start, in points.
inline constexpr CGFloat kScreenEdgeZone = 20;

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  ScreenEdgePanGestureRecognizer() = default;

  const char* className() const override { return "UIScreenEdgePanGestureRecognizer"; }

  // RectEdge bits; none: the recognizer fails at every touch.
  unsigned edges() const { return edges_; }
  void setEdges(unsigned edges) { edges_ = edges; }

 protected:
  void touchesBegan(const TouchSet& touches, Event* event) override;
  bool canBeginPanning() override;
  void reset() override { nearEdges_ = RectEdgeNone; }

 private:
  // The window point in the interface's coordinates, and the interface's size.
  static CGPoint interfacePoint(CGPoint windowPoint, const Window* window, CGSize* size);

  unsigned edges_ = RectEdgeNone;
  unsigned nearEdges_ = RectEdgeNone;  // the chosen edges the first finger went down near
  CGPoint startInterfacePoint_;
};

}  // namespace sdk
