// ZVConnectionsMonitor: the one process-wide monitor of network activity, and the chain
// of connection data filters.
//
// It counts the loads in progress and shows the application's network activity indicator
// while any runs; a tenth of a second after the count has returned to zero it hides it,
// unless a new load has begun by then. The indicator is shown and hidden on the main
// queue, in the order in which the count changed.
//
// The filters see every piece of response body a URL protocol hands on, in the order
// they were added, each getting the previous one's output (the page-script injector is
// one of them). Filters are never removed.
//
// Thread rules: counting and filtering from any thread; the hide timer lives on the main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_protocol.h"

namespace zarvo {

// A connection data filter: gets the loading protocol object and a piece of body data and
// returns the data to pass on (the same bytes, changed ones, or others). Called on the
// loading threads.
class ConnectionDataFilter {
 public:
  virtual ~ConnectionDataFilter();
  virtual std::string filterConnection(const std::shared_ptr<sdk::URLProtocol>& protocol, std::string data) = 0;
};

class ZVConnectionsMonitor : public std::enable_shared_from_this<ZVConnectionsMonitor> {
 public:
  // How long the indicator stays after the last load ended.
  static constexpr double kHideIndicatorDelay = 0.1;

  // The one monitor, made on first use.
  static ZVConnectionsMonitor& shared();

  // Other monitors are for tests; a monitor's queued tasks and timer do nothing once it
  // is gone, when it was made with std::make_shared.
  ZVConnectionsMonitor() = default;
  ZVConnectionsMonitor(const ZVConnectionsMonitor&) = delete;
  ZVConnectionsMonitor& operator=(const ZVConnectionsMonitor&) = delete;

  // One more load in progress; the first shows the indicator.
  void increaseConnectionsCounter();
  // One load fewer; the last schedules the delayed hide. Nothing at 0.
  void decreaseConnectionsCounter();
  uint32_t activeConnectionsCounter() const;

  void addConnectionDataFilter(std::shared_ptr<ConnectionDataFilter> filter);
  // The data passed through every filter in order; unchanged for a null protocol.
  std::string filterConnection(const std::shared_ptr<sdk::URLProtocol>& protocol, std::string data);

 private:
  // Main thread: (re)arms the delayed hide.
  void scheduleHide();

  mutable std::mutex mutex_;  // guards the counter and the order of the indicator's tasks
  uint32_t activeConnectionsCounter_ = 0;
  std::mutex filtersMutex_;
  // Copied on write, so that a chain being run is never changed under it.
  std::shared_ptr<const std::vector<std::shared_ptr<ConnectionDataFilter>>> connectionDataFilters_ =
      std::make_shared<const std::vector<std::shared_ptr<ConnectionDataFilter>>>();
  std::shared_ptr<sdk::Timer> hideIndicatorTimer_;  // main thread only
};

}  // namespace zarvo
