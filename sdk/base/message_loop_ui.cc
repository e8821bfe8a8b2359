#include "sdk/base/message_loop_ui.h"

#include <atomic>

#include "sdk/base/logging.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace base {
namespace {

const sdk::RunLoopModes kCommonModes = {sdk::kCommonRunLoopModes};
const double kParkedInterval = 1e9;  // seconds: after a firing the timer waits for a date

// Runs the loop's work from the main run loop: a perform for immediate work, a timer for
// the next delayed task.
class MessagePumpForUI : public MessagePump {
 public:
  MessagePumpForUI() : core_(std::make_shared<Core>()) { core_->pump = this; }

  ~MessagePumpForUI() override {
    core_->pump = nullptr;  // performs still queued find nothing to run
    if (timer_) timer_->invalidate();
  }

  void Attach(Delegate* delegate) {
    CHECK(sdk::RunLoop::main().isMain()) << "the UI message loop belongs to the main thread";
    delegate_ = delegate;
    std::weak_ptr<Core> weak = core_;
    // A repeating timer, because a one-shot one ends with its firing, and the firing is
    // where the next delayed task's date is set; between tasks it is parked.
    timer_ = sdk::Timer::create(kParkedInterval, true, [weak](sdk::Timer&) {
      if (std::shared_ptr<Core> core = weak.lock())
        if (core->pump) core->pump->RunWork();
    });
    timer_->setFireDate(sdk::kDistantFuture);
    sdk::RunLoop::main().addTimer(timer_, kCommonModes);
    ScheduleWork();
  }

  // A nested run for MessageLoop::Run and RunUntilIdle: turns of the main run loop until
  // Quit.
  void Run(Delegate* delegate) override {
    if (!delegate_) Attach(delegate);
    const bool previous = keep_running_;
    keep_running_ = true;
    ScheduleWork();  // so that an idle loop notices QuitWhenIdle
    while (keep_running_) sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::kDistantFuture);
    keep_running_ = previous;
  }

  void Quit() override {
    keep_running_ = false;
    sdk::RunLoop::main().stop();
  }

  void ScheduleWork() override {
    if (core_->work_scheduled.exchange(true)) return;  // one perform covers all work
    std::weak_ptr<Core> weak = core_;
    sdk::RunLoop::main().perform(
        [weak] {
          if (std::shared_ptr<Core> core = weak.lock())
            if (core->pump) core->pump->RunWork();
        },
        kCommonModes);
  }

  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override {
    if (!timer_) return;
    if (delayed_work_time.is_null()) {
      timer_->setFireDate(sdk::kDistantFuture);
      return;
    }
    const double in = (delayed_work_time - TimeTicks::Now()).InSecondsF();
    timer_->setFireDate(sdk::Clock::now() + (in > 0 ? in : 0));
  }

 private:
  struct Core {
    MessagePumpForUI* pump = nullptr;  // main thread only
    std::atomic<bool> work_scheduled{false};
  };

  // One task per call, so that the run loop's other sources take turns with a long queue.
  void RunWork() {
    core_->work_scheduled = false;
    if (!delegate_) return;
    TimeTicks next;
    bool did_work = delegate_->DoWork();
    did_work |= delegate_->DoDelayedWork(&next);
    ScheduleDelayedWork(next);
    if (did_work || delegate_->DoIdleWork()) ScheduleWork();
  }

  std::shared_ptr<Core> core_;
  Delegate* delegate_ = nullptr;
  std::shared_ptr<sdk::Timer> timer_;
  bool keep_running_ = false;
};

}  // namespace

MessageLoopForUI::MessageLoopForUI() : MessageLoop(TYPE_UI, std::make_unique<MessagePumpForUI>()) {}

MessageLoopForUI::~MessageLoopForUI() = default;

void MessageLoopForUI::Attach() { static_cast<MessagePumpForUI*>(pump())->Attach(this); }

}  // namespace base
