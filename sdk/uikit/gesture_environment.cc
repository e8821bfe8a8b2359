/*
 * Decides which gesture recognizers and views get the touches of a window's event, and settles
 * conflicts between recognizers. sendEvent lets recognizers see the touches first and runs
 * process() before the views are served, so a recognizer that wins can keep a touch from its view.
 * Recognizers change state through requestState, which queues the wish; process() applies the
 * queue, ends finished sessions and releases held touches until no request is left. sessions_ owns
 * the recognizers taking part in a gesture, and held_ lists touches with phases their views have
 * not been given yet.
 */
#include "sdk/uikit/gesture_environment.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using State = GestureRecognizerState;

// The order of delivery within one event: all touches that began are handed out before those that
// moved, ended or were cancelled.
constexpr TouchPhase kPhases[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled};

bool IsOurs(const Touch& touch, const Window* window, TouchPhase phase) {
  return touch.window() == window && touch.phase() == phase;
}

}  // namespace

GestureEnvironment& GestureEnvironment::shared() {
  static GestureEnvironment* environment = new GestureEnvironment;  // touches may outlive main()
  return *environment;
}

// --- Events ---

void GestureEnvironment::sendEvent(Window* window, Event* event) {
  // The pointer is kept after this returns, because a later requestState can release held phases
  // or cancel touches with it. The event has to stay alive until the next one replaces it or
  // abandonAll clears it.
  event_ = event;
  // gathered_ keeps a touch that is still in its Began phase in a later event from being offered
  // to recognizers again.
  TouchSet down;
  for (const std::shared_ptr<Touch>& touch : event->allTouches())
    if (IsOurs(*touch, window, TouchPhase::Began) && !touch->gathered_) down.push_back(touch);
  // Recognizers in the middle of a gesture (a second finger, a second tap) take a new
  // finger first, and what it changes for them settles...
  delivering_++;
  for (const auto& touch : down) gatherRecognizers(touch, true);
  deliverToRecognizers(window, event);
  delivering_--;
  process();
  // ...before the others join: a tap that was waiting for a double tap that has just
  // failed takes part in the new one.
  std::vector<std::pair<std::shared_ptr<GestureRecognizer>, TouchSet>> joined;
  for (const auto& touch : down) {
    touch->gathered_ = true;
    for (const auto& g : gatherRecognizers(touch, false)) {
      auto group = std::find_if(joined.begin(), joined.end(), [&g](const auto& e) { return e.first == g; });
      if (group == joined.end()) group = joined.insert(joined.end(), {g, {}});
      group->second.push_back(touch);
    }
  }
  // While delivering_ is above zero process() returns at once, so no state changes until every
  // recognizer has had its touches.
  delivering_++;
  for (auto& [g, touches] : joined)
    if (g->view_ && !g->isOver()) g->touchesBegan(touches, event);
  delivering_--;
  // This has to come before the views are served: a recognizer that begins here may take its
  // touches, and deliverToViews then skips them.
  process();
  deliverToViews(window, event);
  process();
}

// Walks from the touched view up to the root, so inner recognizers are listed, and later served,
// before outer ones. continuing selects those already in a session; false selects those that would
// start one. Only a recognizer that passes every other test has its delegate asked.
std::vector<std::shared_ptr<GestureRecognizer>> GestureEnvironment::gatherRecognizers(
    const std::shared_ptr<Touch>& touch, bool continuing) {
  std::vector<std::shared_ptr<GestureRecognizer>> added;
  for (View* v = touch->view(); v; v = v->superview()) {
    // A copy, since the delegates asked below may change the view's list.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers = v->gestureRecognizers_;
    for (const std::shared_ptr<GestureRecognizer>& g : recognizers) {
      if (!g->enabled_ || g->isOver() || g->waiting_ || g->view_ != v || g->tracks(touch.get())) continue;
      if (g->inSession_ != continuing) continue;
      if (std::shared_ptr<GestureRecognizerDelegate> d = g->delegate())
        if (!d->gestureRecognizerShouldReceiveTouch(g.get(), touch.get())) continue;
      // The touch refers to the recognizer weakly and the recognizer owns the touch, so the two
      // form no ownership cycle. The recognizer also records where the touch was when it joined.
      touch->recognizers_.push_back(g);
      g->touches_.push_back({touch, touch->location_});
      if (!g->inSession_) {
        g->inSession_ = true;
        sessions_.push_back(g);
      }
      added.push_back(g);
    }
  }
  return added;
}

void GestureEnvironment::deliverToRecognizers(Window* window, Event* event) {
  for (TouchPhase phase : kPhases) {
    // Each recognizer once per phase, with its touches of that phase, in the order the
    // touches list them.
    std::vector<std::pair<std::shared_ptr<GestureRecognizer>, TouchSet>> groups;
    for (const std::shared_ptr<Touch>& touch : event->allTouches()) {
      if (!IsOurs(*touch, window, phase)) continue;
      for (const auto& weak : touch->recognizers_) {
        std::shared_ptr<GestureRecognizer> g = weak.lock();
        if (!g || !g->view_ || g->isOver() || !g->tracks(touch.get())) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&g](const auto& e) { return e.first == g; });
        if (group == groups.end()) group = groups.insert(groups.end(), {g, {}});
        group->second.push_back(touch);
      }
    }
    for (auto& [g, touches] : groups) {
      // Tested again because a handler called earlier in this loop may have taken this recognizer
      // off its view.
      if (!g->view_ || g->isOver()) continue;
      switch (phase) {
        case TouchPhase::Began: g->touchesBegan(touches, event); break;
        case TouchPhase::Moved: g->touchesMoved(touches, event); break;
        case TouchPhase::Ended: g->touchesEnded(touches, event); break;
        default: g->touchesCancelled(touches, event); break;
      }
    }
  }
}

// viewDone_ closes a touch for its view: it is set once the view is due nothing more, after an
// end, a cancellation or a recognizer taking the touch.
void GestureEnvironment::deliverToViews(Window* window, Event* event) {
  for (TouchPhase phase : kPhases) {
    TouchSet now;
    for (const std::shared_ptr<Touch>& touch : event->allTouches()) {
      if (!IsOurs(*touch, window, phase) || touch->viewDone_ || !touch->view()) continue;
      if (phase == TouchPhase::Cancelled) {
        // What was held back is dropped; a view that began hears of the cancellation.
        touch->heldPhases_.clear();
        touch->viewDone_ = true;
        if (touch->viewBegan_) now.push_back(touch);
        continue;
      }
      // Once one phase is held, later ones queue behind it even if nothing holds them, so the view
      // never sees a move before the beginning. A quick tap may leave Began, Ended here.
      if (!touch->heldPhases_.empty() || holds(touch.get(), phase)) {
        touch->heldPhases_.push_back(phase);
        if (std::find(held_.begin(), held_.end(), touch) == held_.end()) held_.push_back(touch);
        continue;
      }
      if (phase == TouchPhase::Began) touch->viewBegan_ = true;
      if (phase == TouchPhase::Ended) touch->viewDone_ = true;
      now.push_back(touch);
    }
    sendToViews(phase, now, event);
  }
}

// Each view gets one call with all its touches of the phase, in the order the views first appear.
// An empty set calls nothing.
void GestureEnvironment::sendToViews(TouchPhase phase, const TouchSet& touches, Event* event) {
  std::vector<std::pair<View*, TouchSet>> groups;
  for (const std::shared_ptr<Touch>& touch : touches) {
    auto group = groups.begin();
    while (group != groups.end() && group->first != touch->view()) ++group;
    if (group == groups.end()) group = groups.insert(groups.end(), {touch->view(), {}});
    group->second.push_back(touch);
  }
  // The touches hold their views while the views handle them.
  for (auto& [view, group] : groups) {
    switch (phase) {
      case TouchPhase::Began: view->touchesBegan(group, event); break;
      case TouchPhase::Moved: view->touchesMoved(group, event); break;
      case TouchPhase::Ended: view->touchesEnded(group, event); break;
      default: view->touchesCancelled(group, event); break;
    }
  }
}

// Only a recognizer that is still undecided can hold a phase back; as soon as it recognizes or
// fails, the phase is free. Cancellations are not held.
bool GestureEnvironment::holds(const Touch* touch, TouchPhase phase) const {
  for (const auto& weak : touch->recognizers_) {
    std::shared_ptr<GestureRecognizer> g = weak.lock();
    if (!g || !g->view_ || g->state_ != State::Possible || !g->tracks(touch)) continue;
    if ((phase == TouchPhase::Began || phase == TouchPhase::Moved) && g->delaysTouchesBegan_) return true;
    if (phase == TouchPhase::Ended && g->delaysTouchesEnded_) return true;
  }
  return false;
}

void GestureEnvironment::releaseHeldTouches() {
  // A copy, because view handlers called from the loop may change held_.
  std::vector<std::shared_ptr<Touch>> held = held_;
  for (const std::shared_ptr<Touch>& touch : held) {
    while (!touch->heldPhases_.empty() && !touch->viewDone_) {
      TouchPhase phase = touch->heldPhases_.front();
      // Stops at the first phase still held, to keep the order. With Began, Ended queued and only
      // the end still delayed, Began goes out and Ended stays.
      if (holds(touch.get(), phase)) break;
      touch->heldPhases_.erase(touch->heldPhases_.begin());
      if (phase == TouchPhase::Began) touch->viewBegan_ = true;
      if (phase == TouchPhase::Ended) touch->viewDone_ = true;
      sendToViews(phase, {touch}, event_);
    }
  }
  std::erase_if(held_, [](const std::shared_ptr<Touch>& t) { return t->heldPhases_.empty() || t->viewDone_; });
}

// Returns just the touches whose view had heard of their beginning; the other views have nothing
// to be cancelled. The caller has to send those cancellations itself.
TouchSet GestureEnvironment::takeTouchesFromViews(GestureRecognizer* g) {
  TouchSet began;
  for (const GestureRecognizer::Tracked& tracked : g->touches_) {
    Touch* t = tracked.touch.get();
    if (t->viewDone_) continue;
    t->viewDone_ = true;
    t->takenFromView_ = true;
    t->heldPhases_.clear();
    if (t->viewBegan_) began.push_back(tracked.touch);
  }
  std::erase_if(held_, [](const std::shared_ptr<Touch>& t) { return t->viewDone_; });
  return began;
}

// --- State changes ---

void GestureEnvironment::requestState(GestureRecognizer* recognizer, State state) {
  std::weak_ptr<GestureRecognizer> weak = recognizer->weak_from_this();
  if (weak.expired()) {
    Log::write("GestureRecognizer: a %s is not shared-owned (make it with std::make_shared); its state stays",
               recognizer->className());
    return;
  }
  // The state may still be the old one when this returns: during a delivery, or while another
  // request is being applied, the wish waits in the queue. A recognizer that dies before its turn
  // is skipped.
  requests_.push_back({std::move(weak), state});
  process();
}

void GestureEnvironment::process() {
  // Requests made by actions, delegates and view handlers during the loop are only appended; the
  // loop already running picks them up.
  if (processing_ || delivering_ > 0) return;
  processing_ = true;
  for (;;) {
    while (!requests_.empty()) {
      Request request = std::move(requests_.front());
      // Taken off the queue before it is applied, since applying it can add requests or remove
      // others.
      requests_.erase(requests_.begin());
      if (std::shared_ptr<GestureRecognizer> g = request.recognizer.lock()) apply(g, request.state);
    }
    resetFinished();
    releaseHeldTouches();
    // Resetting and releasing call outside code that may queue more requests, so the queue is
    // tested again after both.
    if (requests_.empty()) break;
  }
  processing_ = false;
}

// Moves that do not fit the present state are ignored, such as Changed before Began. A recognizer
// may go straight from Possible to Ended, and that passes the same checks as Began. Cancelling one
// that never became active counts as failing.
void GestureEnvironment::apply(const std::shared_ptr<GestureRecognizer>& g, State state) {
  if (!g->view_ || !g->inSession_) return;
  switch (state) {
    case State::Began:
    case State::Ended:
      if (g->state_ == State::Possible) {
        begin(g, state);
      } else if (state == State::Ended && g->isActive()) {
        g->state_ = State::Ended;
        g->sendActions();
      }
      return;
    case State::Changed:
      if (!g->isActive()) return;
      g->state_ = State::Changed;
      g->sendActions();
      return;
    case State::Cancelled:
      if (g->isActive()) {
        g->state_ = State::Cancelled;
        g->sendActions();
      } else {
        fail(g);
      }
      return;
    case State::Failed: fail(g); return;
    case State::Possible: return;
  }
}

// Runs the checks in turn: recognizers that must fail first, the views and the delegate, then
// rivals that have already recognized. Only when all agree does the state change, and then the
// undecided rivals fail.
void GestureEnvironment::begin(const std::shared_ptr<GestureRecognizer>& g, State state) {
  switch (failureWait(g.get())) {
    case Wait::Fail: fail(g); return;
    case Wait::Wait:
      // The state stays Possible while waiting, so the recognizer can still fail and still holds
      // touches back. waitingFor_ remembers what to ask for again.
      g->waiting_ = true;
      g->waitingFor_ = state;
      return;
    case Wait::Go: break;
  }
  g->waiting_ = false;
  if (!mayBegin(g.get())) {
    fail(g);
    return;
  }
  for (const auto& other : sessions_) {
    if (other == g || !other->view_) continue;
    // Ended counts too: until its session is reset, a recognizer that has finished still keeps
    // others on the same touch from beginning.
    bool recognized = other->isActive() || other->state_ == State::Ended;
    if (recognized && shareTouch(g.get(), other.get()) && !simultaneous(g.get(), other.get())) {
      fail(g);
      return;
    }
  }
  g->state_ = state;
  TouchSet cancelled;
  // Taken before the actions run, so that views get no further phases of these touches except the
  // cancellation.
  if (g->cancelsTouchesInView_) cancelled = takeTouchesFromViews(g.get());
  std::vector<std::shared_ptr<GestureRecognizer>> others = sessions_;
  for (const auto& other : others)
    if (other != g && other->state_ == State::Possible && shareTouch(g.get(), other.get()) &&
        !simultaneous(g.get(), other.get()))
      fail(other);
  // Unlike the loop above, this fails the waiting recognizers whether or not they share a touch
  // with this one.
  wakeWaiters(g.get(), true);
  g->sendActions();
  // The views hear of it after the actions (which may have let go of the recognizer).
  sendToViews(TouchPhase::Cancelled, cancelled, event_);
}

void GestureEnvironment::fail(const std::shared_ptr<GestureRecognizer>& g) {
  // Only an undecided recognizer can fail; one that has recognized, or failed already, is left as
  // it is.
  if (g->state_ != State::Possible) return;
  g->state_ = State::Failed;
  g->waiting_ = false;
  wakeWaiters(g.get(), false);
}

// One required recognizer that has recognized decides at once, whatever the others do. Failed and
// Possible together give Wait, Possible and Ended give Fail, and all failed, or none required,
// gives Go.
GestureEnvironment::Wait GestureEnvironment::failureWait(const GestureRecognizer* g) const {
  bool wait = false;
  for (const auto& weak : g->mustFail_) {
    std::shared_ptr<GestureRecognizer> r = weak.lock();
    // A recognizer that takes no part in these touches cannot fail in them.
    if (!r || !r->view_ || !r->inSession_) continue;
    switch (r->state_) {
      case State::Failed:
      case State::Cancelled: break;
      case State::Possible: wait = true; break;
      default: return Wait::Fail;
    }
  }
  return wait ? Wait::Wait : Wait::Go;
}

// For each touch, every view from the touched one up to the recognizer's own has a veto, and then
// the delegate. Having no delegate means yes.
bool GestureEnvironment::mayBegin(GestureRecognizer* g) const {
  for (const GestureRecognizer::Tracked& tracked : g->touches_) {
    for (View* v = tracked.touch->view(); v; v = v->superview()) {
      if (!v->gestureRecognizerShouldBegin(g)) return false;
      if (v == g->view_) break;
    }
  }
  std::shared_ptr<GestureRecognizerDelegate> d = g->delegate();
  return !d || d->gestureRecognizerShouldBegin(g);
}

// One yes is enough; the second delegate is asked only if the first did not agree.
bool GestureEnvironment::simultaneous(GestureRecognizer* a, GestureRecognizer* b) {
  std::shared_ptr<GestureRecognizerDelegate> da = a->delegate();
  if (da && da->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) return true;
  std::shared_ptr<GestureRecognizerDelegate> db = b->delegate();
  return db && db->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(b, a);
}

bool GestureEnvironment::shareTouch(const GestureRecognizer* a, const GestureRecognizer* b) {
  for (const GestureRecognizer::Tracked& t : a->touches_)
    if (b->tracks(t.touch.get())) return true;
  return false;
}

// Say a single tap requires a double tap to fail and is waiting for Ended. If the double tap
// fails, Ended is requested again for the single tap, and begin now lets it through; if the double
// tap is recognized, the single tap fails.
void GestureEnvironment::wakeWaiters(const GestureRecognizer* g, bool recognized) {
  std::vector<std::shared_ptr<GestureRecognizer>> sessions = sessions_;
  for (const auto& w : sessions) {
    if (!w->waiting_) continue;
    bool waitsForG = std::any_of(w->mustFail_.begin(), w->mustFail_.end(),
                                 [g](const std::weak_ptr<GestureRecognizer>& r) { return r.lock().get() == g; });
    if (!waitsForG) continue;
    if (recognized) {
      fail(w);
    } else {
      // Queued rather than begun here, because another required recognizer may still be undecided.
      // If two of them fail and leave two equal requests, the second finds the state already
      // changed and does nothing.
      requests_.push_back({w, w->waitingFor_});
    }
  }
}

// --- Ends of gestures ---

void GestureEnvironment::resetFinished() {
  // The copy keeps each recognizer alive while its session ends and forget drops it from
  // sessions_.
  std::vector<std::shared_ptr<GestureRecognizer>> sessions = sessions_;
  for (const auto& g : sessions) {
    // A recognizer that is over waits for its last finger to lift, so it cannot join the same
    // touches again. One that is not over stays in its session with no finger down, as between the
    // two taps of a double tap.
    if (g->view_ && (!g->isOver() || !g->liveTouches().empty())) continue;
    endSession(g.get());
    forget(g.get());
  }
}

// Leaves sessions_ alone; the callers take the recognizer out themselves.
void GestureEnvironment::endSession(GestureRecognizer* g) {
  if (!g->touches_.empty()) {
    // Window and place are saved while the touches are still there to give them.
    g->lastWindow_ = g->touchWindow();
    g->lastLocation_ = g->locationInView(nullptr);
  }
  g->touches_.clear();
  g->ignored_.clear();
  g->inSession_ = false;
  g->waiting_ = false;
  // Set directly, so going back to Possible sends no action.
  g->state_ = State::Possible;
  g->reset();
}

void GestureEnvironment::forget(const GestureRecognizer* g) {
  std::erase_if(sessions_, [g](const std::shared_ptr<GestureRecognizer>& s) { return s.get() == g; });
}

void GestureEnvironment::recognizerRemoved(GestureRecognizer* g) {
  // Read before endSession puts the state back to Possible, which would make a recognizer that had
  // already recognized look undecided.
  bool participating = g->inSession_ && g->state_ == State::Possible;
  if (g->inSession_) endSession(g);
  forget(g);
  std::erase_if(requests_, [g](const Request& r) { return r.recognizer.lock().get() == g; });
  // Those waiting for it go on as if it had failed.
  if (participating) wakeWaiters(g, false);
  process();
}

// Drops everything silently: no view hears of a cancellation and no waiting recognizer is woken.
void GestureEnvironment::abandonAll() {
  std::vector<std::shared_ptr<GestureRecognizer>> sessions = sessions_;
  for (const auto& g : sessions) endSession(g.get());
  sessions_.clear();
  // Cleared after the sessions have ended, so requests made from a reset() and still queued go
  // too.
  requests_.clear();
  for (const auto& t : held_) t->heldPhases_.clear();
  held_.clear();
  event_ = nullptr;
}

}  // namespace sdk
