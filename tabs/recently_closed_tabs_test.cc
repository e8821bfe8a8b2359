// The recently closed list: what it keeps, what it shuts down, its limit.
#include "tabs/recently_closed_tabs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tabs/testing/recording_hosts.h"

namespace {

using tabs_testing::HostOf;
using tabs_testing::RecordingContentHost;

// Makes a closed tab's state over a recording host. The word "start" is a marker that opens the
// start page; any other string is loaded as an address.
std::shared_ptr<TabState> ClosedState(const std::string& url, bool incognito = false) {
  auto host = std::make_shared<RecordingContentHost>(incognito, false);
  if (url == "start") {
    host->openStartPage(1);
  } else {
    host->loadURL(sdk::URL::URLWithString(url), 10);
  }
  return std::make_shared<TabState>(std::make_shared<Tab>(sdk::CGRectZero, host), 0, true);
}

TEST(RecentlyClosedTabsTest, TheEleventhCloseShutsTheOldestDown) {
  RecentlyClosedTabs list;
  std::vector<std::shared_ptr<TabState>> states;
  // Eleven closes against a limit of ten: state 0 is pushed out and states 1 to 10 stay in order.
  // The vector keeps state 0 alive, so its host can still be examined.
  for (int i = 0; i < 11; ++i) {
    states.push_back(ClosedState("http://example.com/" + std::to_string(i)));
    list.addState(states.back());
  }
  EXPECT_EQ(list.tabStates(), std::vector<std::shared_ptr<TabState>>(states.begin() + 1, states.end()));
  EXPECT_TRUE(HostOf(*states[0]->tab()).shutDown);
  for (size_t i = 1; i < states.size(); ++i) {
    const RecordingContentHost& host = HostOf(*states[i]->tab());
    EXPECT_TRUE(host.suspended) << i;
    EXPECT_FALSE(host.shutDown) << i;
  }
}

TEST(RecentlyClosedTabsTest, StartPagesAndPrivateTabsAreShutDownNotKept) {
  RecentlyClosedTabs list;
  std::shared_ptr<TabState> kept = ClosedState("http://example.com/");
  list.addState(kept);
  for (std::shared_ptr<TabState> state : {ClosedState("start"), ClosedState("http://example.com/", true)}) {
    list.addState(state);
    // The shutdown has to be the last call the host saw, so nothing may touch it afterwards.
    EXPECT_EQ(HostOf(*state->tab()).calls.back(), "shutdown");
    EXPECT_FALSE(HostOf(*state->tab()).suspended);
  }
  EXPECT_EQ(list.tabStates(), std::vector<std::shared_ptr<TabState>>({kept}));
}

TEST(RecentlyClosedTabsTest, ARestoredStateLeavesAndAnUnknownOneChangesNothing) {
  RecentlyClosedTabs list;
  std::shared_ptr<TabState> a = ClosedState("http://a/"), b = ClosedState("http://b/");
  list.addState(a);
  list.addState(b);
  // States are matched by pointer, so this newly made one is not found and both entries stay.
  list.wasRestored(ClosedState("http://c/"));
  EXPECT_EQ(list.tabStates().size(), 2u);
  list.wasRestored(a);
  EXPECT_EQ(list.tabStates(), std::vector<std::shared_ptr<TabState>>({b}));
  // A restored tab goes on living, so leaving the list must not shut its host down.
  EXPECT_FALSE(HostOf(*a->tab()).shutDown);
  list.clear();
  EXPECT_TRUE(list.tabStates().empty());
  // The test's own pointer keeps b alive after the clear, so its host can be asked.
  EXPECT_FALSE(HostOf(*b->tab()).shutDown);
}

}  // namespace
