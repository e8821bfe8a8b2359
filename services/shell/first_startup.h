// FirstStartup: the first-run sequence, during which the data-savings counters read as
// zero. Its steps are bits kept under kSettingsFirstStartup: kNewsRequestsFinished once
// the news service's outstanding requests have all ended (with success or failure),
// kPushedContentChecked once the check for pushed content has run. When both are set the
// flow is over: the proxy's and the Vesk mode's data counters are cleared (through the
// hooks the launch installs, as those counters belong to areas above this one) and the
// counters are no longer ignored.
//
// The stored steps only grow (done); abort ends the flow of this process without storing,
// so that a later launch runs it again and clears the counters again when it ends.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class FirstStartup : public std::enable_shared_from_this<FirstStartup> {
 public:
  static constexpr uint32_t kNewsRequestsFinished = 1;
  static constexpr uint32_t kPushedContentChecked = 2;
  static constexpr uint32_t kAllSteps = kNewsRequestsFinished | kPushedContentChecked;

  // What the end of the flow clears; an empty slot clears nothing.
  struct CounterHooks {
    std::function<void()> clearProxyCounters;  // the compression proxy's byte counters
    std::function<void()> clearVeskDataUsage;  // the server-rendered mode's data usage
  };
  // The launch installs them before the first use of instance().
  static void setCounterHooks(CounterHooks hooks);

  // The shared flow, made on the first call: null when the stored steps already hold
  // both bits, and null again once the flow has finished, except when it finished while
  // being made (stored steps and the pushed-content flag completed it at once): that
  // finished object stays, ignores nothing and ignores done and abort.
  static std::shared_ptr<FirstStartup> instance();
  // Forgets the shared flow, so that the next instance() makes it again (tests).
  static void resetForTesting();

  FirstStartup(const FirstStartup&) = delete;
  FirstStartup& operator=(const FirstStartup&) = delete;
  ~FirstStartup();

  // ORs the steps in and stores them; ends the flow when both are set. Ignored once both
  // are set.
  void done(uint32_t steps);
  // The pushed-content check has run.
  void dynamicContentDone() { done(kPushedContentChecked); }
  // Ends the flow without storing (a page that is not internal starts loading, the news
  // feed is used); the argument is not read.
  void abort(int reason);
  bool isCompressionCountersIgnored() const { return compressionCountersIgnored_; }

 private:
  FirstStartup() = default;
  // null when the stored steps are complete.
  static std::shared_ptr<FirstStartup> init();
  void finishUp();

  uint32_t steps_ = 0;
  bool compressionCountersIgnored_ = false;
};
