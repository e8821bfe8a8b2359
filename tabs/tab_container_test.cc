// The tab container: adding, closing and restoring tabs, the foreground tab, window names,
// the recently closed list, and the notifications of each change in their order.
#include "tabs/tab_container.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using tabs_testing::HostOf;
using Lines = std::vector<std::string>;

// Each test drives a normal and a private container that are each other's peer, over hosts that
// write down the calls they get. The recorder turns the containers' notifications into text lines:
// a named tab shows as its label, an unnamed one as "new", no tab as "-". Comparing a whole list
// of lines therefore checks order and absence as well as content.
class TabContainerTest : public ::testing::Test {
 protected:
  // Tests that loop over cases also call this by hand, so it must build the hosts and both
  // containers afresh. It leaves the recorder alone, and addAll empties that.
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    hosts = tabs_testing::InstallRecordingHosts();
    normal = TabContainer::initWithIncognito(false);
    incognito = TabContainer::initWithIncognito(true);
    // The link has to be set on both sides, since either container adds its peer's tabs to the
    // count it posts. It is weak, so the fixture's own pointers are what keep the two alive.
    normal->setOther(incognito);
    incognito->setOther(normal);
  }
  void TearDown() override { sdk::UserDefaults::resetStandard(); }

  // A foreground web tab named `label` in the container.
  std::shared_ptr<Tab> add(TabContainer& container, const std::string& label) {
    // The tab can be named only once it exists, so the lines of its own adding are recorded before
    // the label is known. Tests that compare labels drop those lines first.
    std::shared_ptr<Tab> tab =
        container.addNewForegroundTabWithURL(sdk::URL::URLWithString("http://example.com/" + label), 10);
    recorder.name(tab, label);
    return tab;
  }
  // Tabs named by the labels, added in order; the last one is the foreground tab.
  std::vector<std::shared_ptr<Tab>> addAll(TabContainer& container, const std::vector<std::string>& labels) {
    // Every add lands one past the foreground tab and then becomes the foreground itself, so the
    // list ends up in label order. The final take drops the lines of this preparation, leaving a
    // test only those of its own actions.
    std::vector<std::shared_ptr<Tab>> tabs;
    for (const std::string& label : labels) tabs.push_back(add(container, label));
    recorder.take();
    return tabs;
  }
  static std::vector<const Tab*> order(const TabContainer& container) {
    std::vector<const Tab*> tabs;
    for (const std::shared_ptr<Tab>& tab : container.tabs()) tabs.push_back(tab.get());
    return tabs;
  }

  // Members are destroyed in reverse order: the recorder goes first, then the containers, and the
  // hosts' record last.
  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<TabContainer> normal, incognito;
  tabs_testing::TabNotificationRecorder recorder;
};

// In both cases the closing is announced while A is still the foreground tab, which is why "old=A"
// follows "closed A". With a refill the new tab replaces A directly, with no step through an empty
// foreground, and the count is 0 + 1 = 1.
TEST_F(TabContainerTest, ClosingTheOnlyTabRefillsWithSpeedDialOrLeavesTheContainerEmpty) {
  struct Case {
    bool openNewIfEmpty;
    Lines lines;
    size_t tabsLeft;
  } cases[] = {
      // The refill's add posts the only count.
      {true, {"closed A", "will new=new old=A", "did new", "count 1"}, 1},
      {false, {"closed A", "will new=- old=A", "did -", "count 0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openNewIfEmpty);
    // Starts over with empty containers; otherwise the second case would find the first one's
    // record in the recently closed list and the size check below would fail.
    SetUp();
    std::shared_ptr<Tab> a = addAll(*normal, {"A"})[0];
    normal->closeTabOpenNewIfEmpty(a, c.openNewIfEmpty);
    EXPECT_EQ(recorder.take(), c.lines);
    ASSERT_EQ(normal->tabs().size(), c.tabsLeft);
    // Giving up the foreground normally puts the old tab aside, and the second case does end
    // without a foreground tab, so a close has to make sure the closed tab is not the one kept.
    EXPECT_EQ(normal->savedForeground(), nullptr) << "a closed tab never stays the saved foreground";
    if (c.tabsLeft) {
      EXPECT_EQ(normal->foregroundTab(), normal->tabs()[0]);
      // 1 is StartPageSpeedDial. Opening the page is the first thing the new host is asked to do,
      // ahead of its frame and activation.
      EXPECT_EQ(HostOf(*normal->tabs()[0]).calls[0], "openStartPage 1");
      EXPECT_TRUE(normal->tabs()[0]->isActive());
    } else {
      EXPECT_EQ(normal->foregroundTab(), nullptr);
    }
    const Lines& calls = HostOf(*a).calls;
    // Suspended by the close, then by the list that keeps it (a suspended host ignores
    // the second).
    EXPECT_EQ(Lines(calls.end() - 3, calls.end()), Lines({"setActive 0", "suspend", "suspend"}));
    EXPECT_EQ(normal->recentlyClosed()->tabStates().size(), 1u);
  }
}

// The neighbour is judged by the position the tab had. Closing B at 1 leaves A, C and picks A at
// 0; closing C at 2 picks B at 1; closing A at 0 has nothing to its left, so B, now first, takes
// over.
TEST_F(TabContainerTest, ClosingTheForegroundTabGivesTheForegroundToItsLeftNeighbour) {
  struct Case {
    size_t closed;
    std::string next;
  } cases[] = {{0, "B"}, {1, "A"}, {2, "B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    SetUp();
    std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
    // For C this changes nothing, as the last tab added is already in front; for A and B it posts
    // a change, which the take below discards.
    normal->setForegroundTab(tabs[c.closed]);
    recorder.take();
    const std::string closed = std::string(1, static_cast<char>('A' + c.closed));
    normal->closeTab(tabs[c.closed]);
    EXPECT_EQ(recorder.take(),
              Lines({"closed " + closed, "will new=" + c.next + " old=" + closed, "did " + c.next, "count 2"}));
    ASSERT_TRUE(normal->foregroundTab());
    EXPECT_EQ(normal->foregroundTab().get(), tabs[c.next[0] - 'A'].get());
    EXPECT_TRUE(normal->foregroundTab()->isActive());
  }
}

// C was added last and is in front, so closing A brings no "will" or "did" line. The single
// "setActive 1" dates from C's own adding and shows that it was not activated a second time.
TEST_F(TabContainerTest, ClosingABackgroundTabLeavesTheForegroundAlone) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
  normal->closeTab(tabs[0]);
  EXPECT_EQ(recorder.take(), Lines({"closed A", "count 2"}));
  EXPECT_EQ(normal->foregroundTab(), tabs[2]);
  EXPECT_EQ(HostOf(*tabs[2]).callsStartingWith("setActive"), Lines({"setActive 1"}));
}

// Tries a tab that belongs to the peer and a null one, through both ways of closing. Neither may
// leave a record or move the foreground.
TEST_F(TabContainerTest, ATabThatIsNotInTheListIsNotClosed) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A"});
  // This tab sits in the private container, so it counts in the total: 1 normal + 1 private gives
  // the "count 2" expected below.
  std::shared_ptr<Tab> stranger = incognito->addNewTab();
  recorder.take();
  // The null is spelled as an empty shared_ptr because the elements of a braced list in a
  // range-for must all have the same type.
  for (const std::shared_ptr<Tab>& tab : {stranger, std::shared_ptr<Tab>()}) {
    normal->closeTab(tab);
    normal->closeMultipleTabs({tab});
  }
  // The multiple close still announces its (unchanged) count once.
  EXPECT_EQ(recorder.take(), Lines({"count 2", "count 2"}));
  EXPECT_EQ(normal->tabs(), tabs);
  EXPECT_EQ(normal->foregroundTab(), tabs[0]);
  EXPECT_TRUE(normal->recentlyClosed()->tabStates().empty());
}

// Setting the tab that is already in front must stay silent, or listeners would redo their work
// for no change. The rest follows B through being put aside and brought back, which also empties
// the saved slot.
TEST_F(TabContainerTest, TheForegroundChangesOnlyWhenItIsAnotherTab) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B"});
  normal->setForegroundTab(tabs[1]);
  EXPECT_EQ(recorder.take(), Lines());

  // Given up, the tab is put aside; restoring it announces the change again.
  normal->setForegroundTab(nullptr);
  EXPECT_EQ(recorder.take(), Lines({"will new=- old=B", "did -"}));
  EXPECT_EQ(normal->savedForeground(), tabs[1]);
  EXPECT_FALSE(tabs[1]->isActive());
  normal->restoreForegroundTab();
  EXPECT_EQ(recorder.take(), Lines({"will new=B old=-", "did B"}));
  EXPECT_EQ(normal->foregroundTab(), tabs[1]);
  EXPECT_EQ(normal->savedForeground(), nullptr);
  EXPECT_TRUE(tabs[1]->isActive());
  normal->restoreForegroundTab();
  EXPECT_EQ(recorder.take(), Lines()) << "nothing put aside: nothing happens";
}

// Two sizes are at work: a tab that comes to the foreground takes the container's own frame, while
// resizing the container hands the tab already in front the root view's bounds. Hence 300x400 for
// B but 320x568 for A.
TEST_F(TabContainerTest, TheForegroundTabTakesTheContainersFrameAndItsActivationTime) {
  std::shared_ptr<Tab> a = add(*normal, "A");
  EXPECT_EQ(HostOf(*a).callsStartingWith("setFrame"), Lines({"setFrame 0,0 0x0"}))
      << "an empty container frame is not given: the tab keeps its own";
  ASSERT_TRUE(a->lastActivationDate());

  normal->setFrame(sdk::CGRectMake(0, 0, 300, 400));
  EXPECT_EQ(HostOf(*a).callsStartingWith("setFrame"), Lines({"setFrame 0,0 0x0", "setFrame 0,0 320x568"}))
      << "the root view's bounds";
  std::shared_ptr<Tab> b = add(*normal, "B");
  EXPECT_EQ(HostOf(*b).callsStartingWith("setFrame"), Lines({"setFrame 0,0 300x400"}));
}

// A, B, C becomes B, C after the close and B, C, A after the restore, although the state remembers
// index 0 and the call passes true for keeping the position.
TEST_F(TabContainerTest, ARestoredTabIsAppendedAndLeavesTheRecentlyClosedList) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
  // The test's own vector also holds A, so the pointer comparison after the restore is between
  // live tabs.
  normal->closeTab(tabs[0]);
  recorder.take();
  ASSERT_EQ(normal->recentlyClosed()->tabStates().size(), 1u);
  std::shared_ptr<TabState> state = normal->recentlyClosed()->tabStates()[0];
  EXPECT_TRUE(state->isClosed());
  EXPECT_EQ(state->index(), 0);

  std::shared_ptr<Tab> back = normal->restoreRecentlyClosedTab(state, true);
  EXPECT_EQ(back, tabs[0]) << "the very tab that was closed";
  EXPECT_EQ(order(*normal), std::vector<const Tab*>({tabs[1].get(), tabs[2].get(), tabs[0].get()}));
  EXPECT_EQ(recorder.take(), Lines({"restored A", "count 3"}));
  EXPECT_TRUE(normal->recentlyClosed()->tabStates().empty());
  EXPECT_EQ(normal->foregroundTab(), tabs[2]) << "restoring does not bring the tab forward";
  EXPECT_FALSE(back->isActive());
}

// The first link creates the named tab, and the second, arriving while another tab is in front,
// reuses it: the tab count stays at 2 and the foreground moves back. The trailing 1 in the
// recorded loads is the reason passed in.
TEST_F(TabContainerTest, AWindowNameTakesLaterLinksIntoItsTab) {
  const sdk::URL first = sdk::URL::URLWithString("http://a.example/"), second = sdk::URL::URLWithString("http://b/");
  normal->openLinkWithUrl(first, false, 1, std::string("win"));
  ASSERT_EQ(normal->tabs().size(), 1u);
  std::shared_ptr<Tab> named = normal->tabs()[0];
  EXPECT_EQ(named->jsTarget(), "win");
  std::shared_ptr<Tab> other = add(*normal, "other");

  normal->openLinkWithUrl(second, false, 1, std::string("win"));
  EXPECT_EQ(normal->tabs().size(), 2u);
  EXPECT_EQ(HostOf(*named).callsStartingWith("loadURL"), Lines({"loadURL http://a.example/ 1", "loadURL http://b/ 1"}));
  EXPECT_EQ(normal->foregroundTab(), named);

  // In the background the named tab loads without coming forward; without a name, or with
  // another one, a new tab opens.
  normal->setForegroundTab(other);
  normal->openLinkWithUrl(first, true, 1, std::string("win"));
  EXPECT_EQ(normal->foregroundTab(), other);
  normal->openLinkWithUrl(first, true, 1, std::nullopt);
  // The tab held in `other` has that word only as its recorder label, not as a window name, so
  // this link finds no match. Together with the nameless link it brings the tabs from 2 to 4.
  normal->openLinkWithUrl(first, true, 1, std::string("other"));
  ASSERT_EQ(normal->tabs().size(), 4u);
  EXPECT_EQ(normal->foregroundTab(), other);
}

// With A in front at 0 the next index is 1, so D lands between A and B. An index of 99 is cut down
// to the list's size, which makes E the last tab.
TEST_F(TabContainerTest, NewTabsGoOnePastTheForegroundTab) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
  EXPECT_EQ(order(*normal), std::vector<const Tab*>({tabs[0].get(), tabs[1].get(), tabs[2].get()}));
  normal->setForegroundTab(tabs[0]);
  EXPECT_EQ(normal->newTabIndex(), 1u);
  std::shared_ptr<Tab> d = normal->addNewTabWithBrowser(hosts.factory->create(false, false), true);
  EXPECT_EQ(normal->tabs()[1], d);
  EXPECT_EQ(normal->foregroundTab(), tabs[0]) << "in the background";

  // Past the end goes to the end; without a foreground tab new tabs go first.
  std::shared_ptr<Tab> e =
      normal->addNewTabWithBrowserInBackgroundAtIndex(hosts.factory->create(false, false), true, 99);
  EXPECT_EQ(normal->tabs().back(), e);
  EXPECT_EQ(incognito->newTabIndex(), 0u);
}

// Each container answers for its own list alone: the normal one reports no private tabs although
// its peer has one, and does not find the peer's tab by its browser. Only the posted count spans
// both.
TEST_F(TabContainerTest, CountsAndPositionsOfTheNormalTabs) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
  addAll(*incognito, {"P"});
  EXPECT_EQ(normal->normalTabsCount(), 3u);
  EXPECT_EQ(normal->incognitoTabsCount(), 0u);
  EXPECT_EQ(incognito->normalTabsCount(), 0u);
  EXPECT_EQ(incognito->incognitoTabsCount(), 1u);
  EXPECT_TRUE(incognito->hasIncognitoTabs());
  EXPECT_FALSE(normal->hasIncognitoTabs());
  // C is in front with A and B before it, hence 2.
  EXPECT_EQ(normal->foregroundTabIndexWithoutIncognito(), 2);
  EXPECT_EQ(incognito->foregroundTabIndexWithoutIncognito(), 0) << "no normal tab stands before it";
  normal->setForegroundTab(nullptr);
  EXPECT_EQ(normal->foregroundTabIndexWithoutIncognito(), -1);
  EXPECT_EQ(normal->tabForBrowser(tabs[1]->browser().get()), tabs[1]);
  EXPECT_EQ(normal->tabForBrowser(incognito->tabs()[0]->browser().get()), nullptr);

  // Every count the containers post is of both containers together.
  add(*normal, "D");
  // 4 normal tabs and 1 private one.
  EXPECT_EQ(recorder.take().back(), "count 5");
}

// Writes a translation table into a temporary bundle and points the app home at it before
// resetting the localization, so that the label is built from this table.
TEST_F(TabContainerTest, TheTabBarIsReadOutWithThePositionAndBothCounts) {
  // The translation is outside input: a stray conversion in it stays text.
  std::string home = sdk::AppHome::home();
  std::string bundle = home + "/tmp/Zarvo.app";
  std::filesystem::create_directories(bundle + "/en.lproj");
  sdk::Value table = sdk::Value::emptyDictionary();
  table.set("IDS_TOOLTIP_TAB_BAR", "Tab %d of %d (%d in all) %s");
  ASSERT_TRUE(
      sdk::PropertyList::writeFile(bundle + "/en.lproj/Localizable.strings", table, sdk::PropertyList::Format::kXml));
  ASSERT_TRUE(sdk::AppHome::setup(home, bundle));
  sdk::Locale::setPreferredLanguages({"en"});
  NvxLocalization_reset();

  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
  addAll(*incognito, {"P"});
  normal->setForegroundTab(tabs[1]);
  // B at index 1 is read out as position 2, of 3 tabs here and 3 + 1 = 4 in all. The fourth
  // conversion has no argument to take, so it must come out unchanged.
  EXPECT_EQ(normal->accessibilityLabel(), "Tab 2 of 3 (4 in all) %s");
  EXPECT_EQ(incognito->accessibilityLabel(), "Tab 1 of 1 (4 in all) %s");
  normal->setForegroundTab(nullptr);
  EXPECT_EQ(normal->accessibilityLabel(), "Tab 0 of 3 (4 in all) %s");

  // The language and localization are process-wide and TearDown does not restore them, so they are
  // put back here for the tests that follow.
  NvxLocalization_reset();
  sdk::Locale::reset();
}

// Only CompressionModeVesk sets the host's Vark flag, for normal and private tabs alike. The
// containers are not rebuilt between cases; each check looks just at the tab it added, made after
// the mode was set.
TEST_F(TabContainerTest, NewTabsAreOfTheContainersKindAndTheBrowsingMode) {
  struct Case {
    int64_t mode;
    bool vark;
  } cases[] = {{0, false}, {CompressionModeNormal, false}, {CompressionModeKesto, false}, {CompressionModeVesk, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    for (const std::shared_ptr<TabContainer>& container : {normal, incognito}) {
      std::shared_ptr<Tab> tab = container->addNewTab();
      EXPECT_EQ(tab->isIncognito(), container->isIncognito());
      EXPECT_EQ(HostOf(*tab).varkMode, c.vark);
    }
  }
  // The incognito argument decides the tab's kind, not the container: a private tab comes out of
  // the normal one. The recorded calls also fix the order, with the load first, then the frame,
  // then the activation.
  std::shared_ptr<Tab> handedOver = normal->addNewTabWithURL(sdk::URL::URLWithString("http://h/"), true, 11,
                                                             sdk::URL::URLWithString("other-app://back"), "Other");
  EXPECT_TRUE(handedOver->isIncognito());
  EXPECT_EQ(HostOf(*handedOver).callbackAppName, "Other");
  EXPECT_EQ(HostOf(*handedOver).calls, Lines({"loadURL http://h/ 11", "setFrame 0,0 0x0", "setActive 1"}));
}

// Only the tabs named in the call leave the list and their superview; B keeps both of its places.
// No "will" or "did" line appears, even though C, the foreground tab, is among those closed.
TEST_F(TabContainerTest, ClosingSeveralTabsRecordsEachAndCountsOnce) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B", "C"});
  // The container shows the tabs themselves (strip entries, cards); a tab's page is shown
  // by whoever shows the foreground page.
  auto parent = std::make_shared<sdk::View>();
  auto pages = std::make_shared<sdk::View>();
  for (const std::shared_ptr<Tab>& tab : tabs) parent->addSubview(tab);
  pages->addSubview(tabs[1]->view());
  normal->closeMultipleTabs({tabs[0], tabs[2]});
  EXPECT_EQ(recorder.take(), Lines({"closed A", "closed C", "count 1"}));
  EXPECT_EQ(order(*normal), std::vector<const Tab*>({tabs[1].get()}));
  EXPECT_EQ(tabs[0]->superview(), nullptr);
  EXPECT_EQ(tabs[2]->superview(), nullptr);
  EXPECT_EQ(tabs[1]->superview(), parent.get()) << "the tab that stays open stays shown";
  EXPECT_EQ(tabs[1]->view()->superview(), pages.get());
  ASSERT_EQ(normal->recentlyClosed()->tabStates().size(), 2u);
  EXPECT_EQ(normal->recentlyClosed()->tabStates()[0]->index(), 0);
  // C started at 2, but A had already been removed when C's record was made, so C's index is 1.
  // The tabs are recorded and removed one by one, not all recorded up front.
  EXPECT_EQ(normal->recentlyClosed()->tabStates()[1]->index(), 1) << "its position when it was closed";
  // The container still points at C, which is no longer in its list, so code that closes several
  // tabs must set a new foreground tab itself afterwards.
  EXPECT_EQ(normal->foregroundTab(), tabs[2]) << "the caller picks the new foreground tab";
}

// The container hears of the clearing through the notification alone; nothing is called on it
// directly. Delivery is immediate, so the list can be checked on the next line.
TEST_F(TabContainerTest, ClearingTheHistoryEmptiesTheRecentlyClosedList) {
  std::vector<std::shared_ptr<Tab>> tabs = addAll(*normal, {"A", "B"});
  normal->closeTab(tabs[0]);
  ASSERT_EQ(normal->recentlyClosed()->tabStates().size(), 1u);
  Notification::postNotification(ZARVO_kNotificationHistoryIsCleared, sdk::Value());
  EXPECT_TRUE(normal->recentlyClosed()->tabStates().empty());
  // The test's vector still holds the tab, which keeps its host there to be asked after the list
  // has let go of it.
  EXPECT_FALSE(HostOf(*tabs[0]).shutDown) << "released, not shut down";
}

}  // namespace
