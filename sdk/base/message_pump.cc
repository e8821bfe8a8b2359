#include "sdk/base/message_pump.h"

#include <chrono>

#include "sdk/foundation/clock.h"

namespace base {

MessagePumpDefault::MessagePumpDefault() : signal_(std::make_shared<Signal>()) {
  std::weak_ptr<Signal> weak = signal_;
  waker_id_ = sdk::Clock::addWaker([weak] {
    if (std::shared_ptr<Signal> signal = weak.lock()) {
      std::lock_guard<std::mutex> lock(signal->mutex);
      signal->pending = true;
      signal->cv.notify_one();
    }
  });
}

MessagePumpDefault::~MessagePumpDefault() { sdk::Clock::removeWaker(waker_id_); }

void MessagePumpDefault::Run(Delegate* delegate) {
  for (;;) {
    bool did_work = delegate->DoWork();
    if (!keep_running_) break;
    did_work |= delegate->DoDelayedWork(&delayed_work_time_);
    if (!keep_running_) break;
    if (did_work) continue;
    did_work = delegate->DoIdleWork();
    if (!keep_running_) break;
    if (did_work) continue;
    Wait();
  }
  keep_running_ = true;
}

void MessagePumpDefault::Wait() {
  std::unique_lock<std::mutex> lock(signal_->mutex);
  while (!signal_->pending) {
    if (delayed_work_time_.is_null()) {
      signal_->cv.wait(lock);
      continue;
    }
    const TimeDelta remaining = delayed_work_time_ - TimeTicks::Now();
    if (remaining <= TimeDelta()) break;
    if (sdk::Clock::isVirtual()) {
      // Only the test moves virtual time; its waker sets `pending`.
      signal_->cv.wait(lock);
    } else {
      signal_->cv.wait_for(lock, std::chrono::microseconds(remaining.InMicroseconds()));
      if (TimeTicks::Now() >= delayed_work_time_) break;
    }
  }
  signal_->pending = false;
}

void MessagePumpDefault::Quit() { keep_running_ = false; }

void MessagePumpDefault::ScheduleWork() {
  std::lock_guard<std::mutex> lock(signal_->mutex);
  signal_->pending = true;
  signal_->cv.notify_one();
}

void MessagePumpDefault::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

}  // namespace base
