/*
 * Counts loads under a mutex and turns the count's steps from and to zero into main-queue tasks,
 * which show the activity indicator or arm a timer to hide it. Since a load can begin while the
 * timer runs, the timer reads the count again when it fires. Body data takes a separate path
 * through a list of filters with a mutex of its own.
 */
#include "net/loading/zv_connections_monitor.h"

#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/application.h"

namespace zarvo {

namespace {

void setIndicatorVisible(bool visible) {
  if (sdk::Application* application = sdk::Application::shared())
    application->setNetworkActivityIndicatorVisible(visible);
}

}  // namespace

ConnectionDataFilter::~ConnectionDataFilter() = default;

ZVConnectionsMonitor& ZVConnectionsMonitor::shared() {
  // Never deleted, so threads still counting at exit find it alive. It is owned by a shared_ptr
  // because weak_from_this() would otherwise be empty and no hide would be scheduled.
  static const std::shared_ptr<ZVConnectionsMonitor>* monitor =
      new std::shared_ptr<ZVConnectionsMonitor>(std::make_shared<ZVConnectionsMonitor>());
  return **monitor;
}

void ZVConnectionsMonitor::increaseConnectionsCounter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Queued under the lock, so that a show and a later hide reach the main queue in the
  // order of the counts.
  if (activeConnectionsCounter_ == 0) sdk::DispatchQueue::main()->async([] { setIndicatorVisible(true); });
  ++activeConnectionsCounter_;
}

void ZVConnectionsMonitor::decreaseConnectionsCounter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this test an extra end would wrap the unsigned count to 4294967295 and the indicator
  // would stay.
  if (activeConnectionsCounter_ == 0) return;
  if (--activeConnectionsCounter_ == 0)
    sdk::DispatchQueue::main()->async([weak = weak_from_this()] {
      if (std::shared_ptr<ZVConnectionsMonitor> self = weak.lock()) self->scheduleHide();
    });
}

uint32_t ZVConnectionsMonitor::activeConnectionsCounter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activeConnectionsCounter_;
}

void ZVConnectionsMonitor::scheduleHide() {
  // A pending timer is moved, not doubled: an end 0.05 s after the first moves the hide from 0.1 s
  // to 0.15 s.
  if (hideIndicatorTimer_ && hideIndicatorTimer_->isValid()) {
    hideIndicatorTimer_->setFireDate(sdk::Clock::now() + kHideIndicatorDelay);
    return;
  }
  hideIndicatorTimer_ = sdk::Timer::scheduled(kHideIndicatorDelay, false, [weak = weak_from_this()](sdk::Timer&) {
    // A load that began meanwhile keeps the indicator; its end schedules the hide again.
    std::shared_ptr<ZVConnectionsMonitor> self = weak.lock();
    if (self && self->activeConnectionsCounter() == 0) setIndicatorVisible(false);
  });
  hideIndicatorTimer_->setTolerance(kHideIndicatorDelay);
}

void ZVConnectionsMonitor::addConnectionDataFilter(std::shared_ptr<ConnectionDataFilter> filter) {
  if (!filter) return;
  std::lock_guard<std::mutex> lock(filtersMutex_);
  auto filters = std::make_shared<std::vector<std::shared_ptr<ConnectionDataFilter>>>(*connectionDataFilters_);
  filters->push_back(std::move(filter));
  connectionDataFilters_ = std::move(filters);
}

std::string ZVConnectionsMonitor::filterConnection(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                                   std::string data) {
  if (!protocol) return data;
  std::shared_ptr<const std::vector<std::shared_ptr<ConnectionDataFilter>>> filters;
  {
    // Only the pointer is copied under the lock. The filters run without it, so a slow one holds
    // up no other thread, and a filter added meanwhile takes effect from the next piece.
    std::lock_guard<std::mutex> lock(filtersMutex_);
    filters = connectionDataFilters_;
  }
  for (const std::shared_ptr<ConnectionDataFilter>& filter : *filters)
    data = filter->filterConnection(protocol, std::move(data));
  return data;
}

}  // namespace zarvo
