/*
 * Decides for each closed tab whether its content host is suspended and kept or shut down.
 */
#include "tabs/recently_closed_tabs.h"

#include <algorithm>

void RecentlyClosedTabs::addState(std::shared_ptr<TabState> state) {
  if (!state || !state->tab()) return;
  TabContentHost& browser = *state->tab()->browser();
  if (browser.isStartPage() || state->tab()->isIncognito()) {
    browser.shutdown();
    return;
  }
  browser.suspend();
  // Room is made before the push, so with ten states kept the front one goes first.
  while (tabStates_.size() >= kMaxStates) {
    tabStates_.front()->tab()->browser()->shutdown();
    tabStates_.erase(tabStates_.begin());
  }
  tabStates_.push_back(std::move(state));
}

void RecentlyClosedTabs::wasRestored(const std::shared_ptr<TabState>& state) {
  auto it = std::find(tabStates_.begin(), tabStates_.end(), state);
  if (it != tabStates_.end()) tabStates_.erase(it);
}
