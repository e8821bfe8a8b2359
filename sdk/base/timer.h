// OneShotTimer: runs a task once, a delay after Start, on the thread that started it
// (which must have a message loop). Start again restarts the delay; Stop, or destroying
// the timer, cancels the task. One thread only.
#pragma once

#include "sdk/base/callback.h"
#include "sdk/base/location.h"
#include "sdk/base/time.h"
#include "sdk/base/weak_ptr.h"

namespace base {

class OneShotTimer {
 public:
  OneShotTimer();
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void Start(const tracked_objects::Location& from_here, TimeDelta delay, const Closure& task);
  template <class Receiver>
  void Start(const tracked_objects::Location& from_here, TimeDelta delay, Receiver* receiver,
             void (Receiver::*method)()) {
    Start(from_here, delay, Bind(method, Unretained(receiver)));
  }
  void Stop();
  bool IsRunning() const { return running_; }

 private:
  void Fire();

  bool running_ = false;
  Closure task_;
  WeakPtrFactory<OneShotTimer> weak_factory_;
};

}  // namespace base
