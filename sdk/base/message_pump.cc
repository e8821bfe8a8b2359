#include "sdk/base/message_pump.h"

#include <atomic>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace base {
namespace {

// Never destroyed: other threads schedule work on a pump until the process ends.
const sdk::RunLoopModes& CommonModes() {
  static const auto* modes = new sdk::RunLoopModes{sdk::kCommonRunLoopModes};
  return *modes;
}
const double kParkedInterval = 1e9;  // seconds: after a firing the timer waits for a date
const int kBatch = 32;                // tasks a turn runs at most

}  // namespace

// What the run loop's performs and timer reach the pump through: they may outlive it.
struct MessagePumpRunLoop::Core {
  MessagePumpRunLoop* pump = nullptr;  // the loop's thread only
  std::atomic<bool> work_scheduled{false};
};

MessagePumpRunLoop::MessagePumpRunLoop() : loop_(sdk::RunLoop::current()), core_(std::make_shared<Core>()) {
  core_->pump = this;
}

MessagePumpRunLoop::~MessagePumpRunLoop() {
  core_->pump = nullptr;  // performs still queued find nothing to run
  if (timer_) timer_->invalidate();
}

void MessagePumpRunLoop::Start(Delegate* delegate) {
  delegate_ = delegate;
  std::weak_ptr<Core> weak = core_;
  // A repeating timer, because a one-shot one ends with its firing, and the firing is
  // where the next delayed task's date is set; between tasks it is parked.
  timer_ = sdk::Timer::create(kParkedInterval, true, [weak](sdk::Timer&) {
    if (std::shared_ptr<Core> core = weak.lock()) {
      if (!core->pump) return;
      core->pump->timer_time_ = TimeTicks();  // a firing parks the timer
      core->pump->RunWork();
    }
  });
  timer_->setFireDate(sdk::kDistantFuture);
  loop_.addTimer(timer_, CommonModes());
}

void MessagePumpRunLoop::Attach(Delegate* delegate) {
  if (!delegate_) Start(delegate);
  attached_ = true;
  ScheduleWork();
}

void MessagePumpRunLoop::Run(Delegate* delegate) {
  if (!delegate_) Start(delegate);
  ++run_depth_;
  const bool previous = keep_running_;
  keep_running_ = true;
  ScheduleWork();  // so that work posted before, and an idle loop's QuitWhenIdle, are seen
  while (keep_running_) loop_.runMode(sdk::kDefaultRunLoopMode, sdk::kDistantFuture);
  keep_running_ = previous;
  --run_depth_;
}

void MessagePumpRunLoop::Quit() {
  keep_running_ = false;
  loop_.stop();
}

void MessagePumpRunLoop::ScheduleWork() {
  if (core_->work_scheduled.exchange(true)) return;  // one perform covers all work
  std::weak_ptr<Core> weak = core_;
  loop_.perform(
      [weak] {
        if (std::shared_ptr<Core> core = weak.lock())
          if (core->pump) core->pump->RunWork();
      },
      CommonModes());
}

void MessagePumpRunLoop::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  // Every task that runs asks again for the same time: only a change moves the timer.
  if (!timer_ || delayed_work_time == timer_time_) return;
  timer_time_ = delayed_work_time;
  if (delayed_work_time.is_null()) {
    timer_->setFireDate(sdk::kDistantFuture);
    return;
  }
  const double in = (delayed_work_time - TimeTicks::Now()).InSecondsF();
  timer_->setFireDate(sdk::Clock::now() + (in > 0 ? in : 0));
}

void MessagePumpRunLoop::RunWork() {
  core_->work_scheduled = false;
  // A loop that is not attached runs its work only inside Run, which schedules it anew.
  if (!delegate_ || (!attached_ && run_depth_ == 0)) return;
  // A task that quits the innermost Run is the last one it runs; the rest waits for
  // whoever runs the loop next.
  auto quitting = [this] { return run_depth_ > 0 && !keep_running_; };
  TimeTicks next;
  bool did_work = false;
  for (int i = 0; i < kBatch && !quitting() && delegate_->DoWork(); ++i) did_work = true;
  if (quitting()) {
    ScheduleWork();
    return;
  }
  did_work |= delegate_->DoDelayedWork(&next);
  ScheduleDelayedWork(next);
  if (did_work || delegate_->DoIdleWork()) ScheduleWork();
}

}  // namespace base
