/*
 * Tracks the first-run steps as bits in one process-wide flow object. instance() makes it once
 * through init(), which finds the steps complete, completes the pushed-content step at once or
 * waits for its notification. done() and abort() both lead to finishUp(), which stops listening,
 * runs the hooks and releases the shared flow.
 */
#include "services/shell/first_startup.h"

#include <utility>

#include "services/shell/notification.h"
#include "services/shell/settings.h"

namespace {

struct Shared {
  // Kept apart from flow because null is a valid outcome: once finished, the flow stays null
  // instead of being made again.
  bool made = false;
  std::shared_ptr<FirstStartup> flow;
  FirstStartup::CounterHooks hooks;
};

Shared& State() {
  static Shared* shared = new Shared;
  return *shared;
}

}  // namespace

void FirstStartup::setCounterHooks(CounterHooks hooks) { State().hooks = std::move(hooks); }

std::shared_ptr<FirstStartup> FirstStartup::instance() {
  Shared& s = State();
  if (!s.made) {
    s.made = true;
    // While init() runs, flow is still null, so a finish inside it does not match in finishUp()
    // and the finished object is stored here.
    s.flow = init();
  }
  return s.flow;
}

void FirstStartup::resetForTesting() {
  Shared& s = State();
  s.made = false;
  s.flow.reset();
}

std::shared_ptr<FirstStartup> FirstStartup::init() {
  std::shared_ptr<FirstStartup> flow(new FirstStartup());
  flow->steps_ = uint32_t(Settings::getInteger(kSettingsFirstStartup));
  if ((flow->steps_ & kAllSteps) == kAllSteps) return nullptr;
  // Must come before dynamicContentDone(): with 1 stored, 1 | 2 = 3 finishes the flow there and
  // sets this back to false.
  flow->compressionCountersIgnored_ = true;
  if (Settings::getBool(kSettingsPushContentSucceeded)) {
    flow->dynamicContentDone();
  } else {
    // The flow outlives no observation: finishUp and the destructor remove it.
    FirstStartup* self = flow.get();
    Notification::addObserver(
        self, [self](const sdk::Notification&) { self->dynamicContentDone(); },
        ZARVO_kNotificationPushedContentChecked);
  }
  return flow;
}

FirstStartup::~FirstStartup() { Notification::removeObserver(this); }

void FirstStartup::done(uint32_t steps) {
  if ((steps_ & kAllSteps) == kAllSteps) return;
  steps_ |= steps;
  Settings::setInteger(int64_t(steps_), kSettingsFirstStartup);
  if ((steps_ & kAllSteps) == kAllSteps) finishUp();
}

void FirstStartup::abort(int) {
  if ((steps_ & kAllSteps) == kAllSteps) return;
  // Filled in memory only, which makes later done and abort calls return early.
  steps_ = kAllSteps;
  finishUp();
}

void FirstStartup::finishUp() {
  // Held until the end: releasing the shared flow may drop the last reference.
  std::shared_ptr<FirstStartup> keep = State().flow.get() == this ? State().flow : nullptr;
  Notification::removeObserver(this);
  const CounterHooks& hooks = State().hooks;
  if (hooks.clearProxyCounters) hooks.clearProxyCounters();
  if (hooks.clearVeskDataUsage) hooks.clearVeskDataUsage();
  compressionCountersIgnored_ = false;
  if (keep) State().flow.reset();
}
