// The part of a message loop that waits: it runs the loop's work as it comes and sleeps
// in between. The default pump sleeps on a condition variable until work is posted or a
// delayed task is due; on virtual time it sleeps until work is posted or the test moves
// the clock. A pump is used by one loop, on its thread; ScheduleWork may be called from
// any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/base/time.h"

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

class MessagePumpDefault : public MessagePump {
 public:
  MessagePumpDefault();
  ~MessagePumpDefault() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

 private:
  // Shared with the clock's waker, which may outlive the pump by a moment.
  struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;
  };

  void Wait();

  std::shared_ptr<Signal> signal_;
  uint64_t waker_id_;
  bool keep_running_ = true;
  TimeTicks delayed_work_time_;
};

}  // namespace base
