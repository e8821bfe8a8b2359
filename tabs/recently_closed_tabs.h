// RecentlyClosedTabs: the closed tabs of one container that the user can reopen, oldest
// first. It keeps at most kMaxStates, each with its content host suspended in memory;
// start-page and private tabs are never kept: their hosts are shut down at once, as is
// the host of the oldest state an eleventh one pushes out. Nothing here is written to disk.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tabs/tab.h"

class RecentlyClosedTabs {
 public:
  static constexpr size_t kMaxStates = 10;

  void addState(std::shared_ptr<TabState> state);
  // The state leaves the list (its tab lives in a container again); a state that is not
  // in the list changes nothing.
  void wasRestored(const std::shared_ptr<TabState>& state);
  // Every state leaves; their hosts are released with their tabs, not shut down.
  void clear() { tabStates_.clear(); }
  const std::vector<std::shared_ptr<TabState>>& tabStates() const { return tabStates_; }

 private:
  std::vector<std::shared_ptr<TabState>> tabStates_;
};
