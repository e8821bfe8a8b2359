// The bookkeeping behind gesture recognizers (sdk/uikit/gesture_recognizer.h): which
// recognizers follow which touches, their state changes and who wins, and what of the
// touches the views get, held back or cancelled. Window::sendEvent hands every touch
// event to it; recognizers and views call it when they change. Not for use outside the
// view layer.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/event.h"
#include "sdk/uikit/gesture_recognizer.h"

namespace sdk {

class GestureEnvironment {
 public:
  static GestureEnvironment& shared();

  GestureEnvironment(const GestureEnvironment&) = delete;
  GestureEnvironment& operator=(const GestureEnvironment&) = delete;

  // The touches of the event that belong to the window, with their changes: to the
  // recognizers first, then the resulting state changes, then to the views.
  void sendEvent(Window* window, Event* event);

  // --- From recognizers and views ---

  void requestState(GestureRecognizer* recognizer, GestureRecognizerState state);
  // A recognizer left its view: it takes no further part; recognizers waiting for it go
  // on; touches it held reach their views.
  void recognizerRemoved(GestureRecognizer* recognizer);
  // The application goes away: every gesture under way is dropped (without actions) and
  // the touches and recognizers let go of one another.
  void abandonAll();

 private:
  struct Request {
    std::weak_ptr<GestureRecognizer> recognizer;
    GestureRecognizerState state;
  };
  // How a recognizer's wait for others to fail stands.
  enum class Wait { Go, Wait, Fail };

  GestureEnvironment() = default;

  // The recognizers of the touch's view and its ancestors that take it: those following a
  // gesture already (`continuing`), or the others. Returns those added.
  std::vector<std::shared_ptr<GestureRecognizer>> gatherRecognizers(const std::shared_ptr<Touch>& touch,
                                                                    bool continuing);
  void deliverToRecognizers(Window* window, Event* event);
  void deliverToViews(Window* window, Event* event);
  // Applies the queued changes until none is left, then resets finished recognizers and
  // lets held touches go.
  void process();
  void apply(const std::shared_ptr<GestureRecognizer>& g, GestureRecognizerState state);
  void begin(const std::shared_ptr<GestureRecognizer>& g, GestureRecognizerState state);
  void fail(const std::shared_ptr<GestureRecognizer>& g);
  Wait failureWait(const GestureRecognizer* g) const;
  bool mayBegin(GestureRecognizer* g) const;
  static bool simultaneous(GestureRecognizer* a, GestureRecognizer* b);
  static bool shareTouch(const GestureRecognizer* a, const GestureRecognizer* b);
  // The recognizers waiting for `g`: they go on (or fail) now that `g` failed (recognized).
  void wakeWaiters(const GestureRecognizer* g, bool recognized);
  // The touches of `g` its views will get nothing more of; returns those they began with
  // (to be told of the cancellation).
  TouchSet takeTouchesFromViews(GestureRecognizer* g);
  bool holds(const Touch* touch, TouchPhase phase) const;
  void releaseHeldTouches();
  void resetFinished();
  static void endSession(GestureRecognizer* g);
  // One phase of touches to their views, grouped by view in the order they went down.
  void sendToViews(TouchPhase phase, const TouchSet& touches, Event* event);
  void forget(const GestureRecognizer* g);

  std::vector<std::shared_ptr<GestureRecognizer>> sessions_;  // recognizers following a gesture
  std::vector<Request> requests_;
  std::vector<std::shared_ptr<Touch>> held_;  // touches with phases held back from their views
  Event* event_ = nullptr;                    // the application's event, for held touches
  int delivering_ = 0;                        // inside sendEvent: changes wait for its end
  bool processing_ = false;
};

}  // namespace sdk
