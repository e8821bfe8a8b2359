/*
 * Start posts a delayed Fire bound to a weak pointer. Stop leaves that posted call in the loop and
 * invalidates the pointer instead, so the call does nothing when its time comes.
 */
#include "sdk/base/timer.h"

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/base/message_loop.h"

namespace base {

OneShotTimer::OneShotTimer() : weak_factory_(this) {}

OneShotTimer::~OneShotTimer() { Stop(); }

void OneShotTimer::Start(const tracked_objects::Location& from_here, TimeDelta delay,
                         const Closure& task) {
  MessageLoop* loop = MessageLoop::current();
  CHECK(loop) << "a timer needs a message loop on its thread";
  // Without this, a second Start would leave the earlier Fire live beside the new one.
  Stop();
  task_ = task;
  running_ = true;
  loop->PostDelayedTask(from_here, Bind(&OneShotTimer::Fire, weak_factory_.GetWeakPtr()), delay);
}

void OneShotTimer::Stop() {
  weak_factory_.InvalidateWeakPtrs();
  running_ = false;
  task_.Reset();
}

void OneShotTimer::Fire() {
  running_ = false;
  // The task may restart or destroy the timer.
  Closure task = task_;
  task_.Reset();
  task.Run();
}

}  // namespace base
