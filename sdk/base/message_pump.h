// The part of a message loop that waits: it runs the loop's work as it comes and sleeps
// in between. A pump is used by one loop, on its thread; ScheduleWork may be called from
// any thread.
#pragma once

#include <memory>

#include "sdk/base/time.h"

namespace sdk {
class RunLoop;
class Timer;
}  // namespace sdk

namespace base {

class MessagePump {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Run one immediate task; true when one ran.
    virtual bool DoWork() = 0;
    // Run one due delayed task; sets *next_delayed_work_time to the next run time (null
    // when there is none); true when one ran.
    virtual bool DoDelayedWork(TimeTicks* next_delayed_work_time) = 0;
    // Called when there is nothing to do; true when it found something to do.
    virtual bool DoIdleWork() = 0;
  };

  virtual ~MessagePump() = default;
  // Runs until Quit; may be nested.
  virtual void Run(Delegate* delegate) = 0;
  virtual void Quit() = 0;
  // Wakes the pump to look for work. Any thread.
  virtual void ScheduleWork() = 0;
  // The next delayed task is due at that time. Loop thread only.
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;
};

// The pump of every message loop: the loop's work runs as part of the turns of its
// thread's run loop (sdk/foundation/run_loop.h), in the run loop's common modes, up to 32
// tasks per turn: a turn costs a perform and a wake-up, which one task each would pay for
// again and again, while the run loop's other sources still take turns with a long queue. Immediate
// work comes through a perform, delayed work through a run-loop timer; the waiting is the
// run loop's, so on virtual time a delayed task waits until the test moves the clock.
//
// Work runs inside Run, and after Attach also whenever the run loop turns (the main
// thread's UI loop, which the run loop drives).
class MessagePumpRunLoop : public MessagePump {
 public:
  // Bound to the calling thread's run loop.
  MessagePumpRunLoop();
  ~MessagePumpRunLoop() override;
  MessagePumpRunLoop(const MessagePumpRunLoop&) = delete;
  MessagePumpRunLoop& operator=(const MessagePumpRunLoop&) = delete;

  // Hands the delegate's work to the run loop from now on, outside Run too. Tasks posted
  // before run once attached.
  void Attach(Delegate* delegate);

  // Turns of the run loop in its default mode until Quit.
  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

 private:
  struct Core;

  void Start(Delegate* delegate);
  void RunWork();

  sdk::RunLoop& loop_;
  std::shared_ptr<Core> core_;
  Delegate* delegate_ = nullptr;
  std::shared_ptr<sdk::Timer> timer_;
  TimeTicks timer_time_;  // what the timer was last set for; null: parked
  bool attached_ = false;
  int run_depth_ = 0;
  bool keep_running_ = false;
};

}  // namespace base
