// A tab's activation, frame and suspension as its content host sees them, and the tab
// file: what a TabState writes, how decoding one brings its tab back (into Tabs or into
// the recently closed list), and records that hold no tab.
#include "tabs/tab.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive_format.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "tabs/tab_file_format.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using tabs_testing::HostOf;
using tabs_testing::RecordingContentHost;
using Lines = std::vector<std::string>;

// Steps one tab through inactive, active, suspended and active again. The host's call list is
// compared whole at most steps, so an extra or reordered message fails the test as surely as a
// missing one.
TEST(TabTest, TheHostHearsOfChangesOnlyAndTakesTheFrameWhileActive) {
  auto host = std::make_shared<RecordingContentHost>(false, false);
  auto tab = std::make_shared<Tab>(sdk::CGRectZero, host);
  EXPECT_TRUE(host->calls.empty()) << "a new tab sends nothing";
  EXPECT_FALSE(tab->isActive());

  // A new tab is already inactive, so this is no change and must stay silent.
  tab->setActive(false);
  tab->setBrowserFrame(sdk::CGRectMake(0, 20, 320, 500));
  EXPECT_TRUE(host->calls.empty()) << "an inactive tab keeps its frame for later";
  tab->setActive(true);
  tab->setActive(true);
  // The frame set while the tab was inactive arrives now, ahead of the activation, so the host has
  // its size before it becomes active. The second setActive(true) adds no third entry.
  EXPECT_EQ(host->calls, Lines({"setFrame 0,20 320x500", "setActive 1"}));
  tab->setBrowserFrame(sdk::CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(host->calls.back(), "setFrame 0,0 10x10");

  host->calls.clear();
  tab->setSuspended(true);
  // Suspending an active tab deactivates it first; the host must see the two calls in this order.
  EXPECT_EQ(host->calls, Lines({"setActive 0", "suspend"}));
  EXPECT_TRUE(tab->isSuspended());
  // Unsuspending only activates: the host resumes through its activation.
  tab->setSuspended(false);
  // The list was not cleared after suspending, so its first two entries are the old ones. The last
  // two are new: the kept frame is sent again before the activation.
  EXPECT_EQ(host->calls, Lines({"setActive 0", "suspend", "setFrame 0,0 10x10", "setActive 1"}));
  EXPECT_FALSE(tab->isSuspended());
  EXPECT_TRUE(tab->isActive());
}

// The pattern allows 32 upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 with four
// hyphens, which makes the 36 characters the tab file format gives for an identity.
TEST(TabTest, EveryTabHasAnIdentityOfItsOwn) {
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    Tab tab(sdk::CGRectZero, std::make_shared<RecordingContentHost>(false, false));
    EXPECT_TRUE(std::regex_match(tab.id(), uuid)) << tab.id();
    // insert().second is false when the set already holds the string, so a repeated identity fails
    // here and is printed.
    EXPECT_TRUE(seen.insert(tab.id()).second) << "made twice: " << tab.id();
  }
}

// Gives the tests a temporary home, fresh user defaults, a scene and recording hosts. Decoding
// works on the process-wide Tabs object, so that object has to be dropped between tests or the
// tabs of one would show up in the next.
class TabFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    scene = std::make_unique<sdk_test::TestScene>();
    hosts = tabs_testing::InstallRecordingHosts();
  }
  void TearDown() override {
    // Tabs is dropped while the scene still exists, because its containers and tabs go with it.
    Tabs::resetInstance();
    scene.reset();
    sdk::UserDefaults::resetStandard();
  }

  // The archive of a record of a tab on a new host showing the URL.
  std::string archiveOf(const std::string& url, bool incognito, bool closed, int32_t index, std::string* id) {
    // Host and tab are made directly and not through Tabs, so making an archive does not itself
    // add a tab to the containers the tests later inspect.
    auto host = std::make_shared<RecordingContentHost>(incognito, false);
    // "start" is a marker of these tests, not an address: it selects the start page instead of
    // loading a URL.
    if (url == "start") {
      host->openStartPage(1);
    } else {
      host->loadURL(sdk::URL::URLWithString(url), 10);
    }
    host->pageTitle = "Title of " + url;
    TabState state(std::make_shared<Tab>(sdk::CGRectZero, host), index, closed);
    if (id) *id = state.tab()->id();
    std::string bytes;
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(state, &bytes));
    return bytes;
  }
  // Decoding has a side effect besides its result: the tab joins Tabs::instance() or is offered to
  // its recently closed list. The result is null when the record holds no tab.
  static std::shared_ptr<TabState> decode(const std::string& bytes) {
    return sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<TabState>(bytes);
  }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
};

TEST_F(TabFileTest, AnOpenTabComesBackInTheBackgroundWithItsArchivedIdentity) {
  std::string archivedID;
  const std::string bytes = archiveOf("http://example.com/page", false, false, 7, &archivedID);
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  // A foreground tab must exist first, or the test could not tell whether the decoded tab stayed
  // in the background.
  std::shared_ptr<Tab> foreground = tabs->addNewTab();

  // What the containers announce while the tab is added, it does under its new identity.
  std::vector<std::string> idsAnnounced;
  // The observer reads the identity of the last tab at the moment of the announcement, which is
  // the tab being decoded. It captures locals by reference, so it is removed right after the
  // decoding.
  Notification::addObserver(
      this, [&](const sdk::Notification&) { idsAnnounced.push_back(tabs->tabs().back()->id()); },
      ZARVO_kNotificationNumberOfTabsChanged);
  std::shared_ptr<TabState> state = decode(bytes);
  Notification::removeObserver(this);

  ASSERT_TRUE(state);
  EXPECT_FALSE(state->isClosed());
  EXPECT_EQ(state->index(), 7);
  EXPECT_EQ(state->tab()->id(), archivedID);
  ASSERT_EQ(idsAnnounced.size(), 1u);
  // The archived identity is put on the tab after it has joined its container. Code that stores
  // the identity during this notification would hold one the tab is about to lose.
  EXPECT_NE(idsAnnounced[0], archivedID);
  EXPECT_EQ(tabs->normalTabs()->tabs(), TabList({foreground, state->tab()}));
  EXPECT_EQ(tabs->foregroundTab(), foreground) << "in the background";
  RecordingContentHost& host = HostOf(*state->tab());
  EXPECT_EQ(host.currentURL.absoluteString(), "http://example.com/page");
  EXPECT_EQ(host.pageTitle, "Title of http://example.com/page");
  // The insets are the one call the host gets: no frame and no activation, since the tab is in the
  // background.
  EXPECT_EQ(host.calls, Lines({"setContentInset 64,0,44,0"}));
  ASSERT_FALSE(hosts.rootView->asked.empty());
  EXPECT_EQ(hosts.rootView->asked.back().absoluteString(), "http://example.com/page");
}

TEST_F(TabFileTest, AClosedTabGoesToTheRecentlyClosedListUnlessItIsAStartPageOrPrivate) {
  struct Case {
    const char* url;
    bool incognito;
    bool kept;
  } cases[] = {
      {"http://example.com/", false, true},
      {"start", false, false},
      {"http://example.com/", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.incognito ? " private" : ""));
    std::string archivedID;
    const std::string bytes = archiveOf(c.url, c.incognito, true, 2, &archivedID);
    // Starts each case with an empty Tabs, so a tab kept by the first case cannot satisfy or spoil
    // the checks of the next two.
    Tabs::resetInstance();
    std::shared_ptr<TabState> state = decode(bytes);
    // Even a tab that the list refuses yields a TabState with its identity; the cases differ in
    // what happens to the list and the host.
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isClosed());
    EXPECT_EQ(state->tab()->id(), archivedID);
    const std::shared_ptr<Tabs>& tabs = Tabs::instance();
    EXPECT_TRUE(tabs->tabs().empty()) << "a closed tab joins no container";
    const auto& kept = tabs->recentlyClosed()->tabStates();
    RecordingContentHost& host = HostOf(*state->tab());
    if (c.kept) {
      EXPECT_EQ(kept, std::vector<std::shared_ptr<TabState>>({state}));
      // A kept tab has a suspended but living host, so it can be reopened; a refused one has its
      // host shut down instead.
      EXPECT_TRUE(host.suspended);
      EXPECT_FALSE(host.shutDown);
    } else {
      EXPECT_TRUE(kept.empty());
      EXPECT_TRUE(host.shutDown);
    }
  }
}

TEST_F(TabFileTest, PythonsPlistlibReadsTheKeysOfATabFile) {
  std::string archivedID;
  const std::string bytes = archiveOf("http://example.com/", false, true, 3, &archivedID);
  const std::string path = sdk::AppHome::tmp() + "/tab", scriptPath = sdk::AppHome::tmp() + "/read_tab.py";
  // Both streams are temporaries that close at the end of their statement, so the files are
  // complete before Python opens them.
  std::ofstream(path, std::ios::binary) << bytes;
  std::ofstream(scriptPath) << "import plistlib, sys\n"
                            << "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                            << "state = top['" << sdk::kArchiveRootKey << "']\n"
                            << "print(state['$class'], state['$0']['$class'], state['"
                            << tab_file_format::kTabWasClosedKey << "'], state['" << tab_file_format::kTabIndexKey
                            << "'], state['" << tab_file_format::kTabIDKey << "'])\n";
  FILE* pipe = popen(("python3 " + scriptPath + " " + path).c_str(), "r");
  ASSERT_TRUE(pipe);
  char line[256] = {};
  // fgets reads one line of at most 255 characters; the expected one has 74 with its line end. No
  // output gives an empty string, which fails the comparison below.
  std::string output = fgets(line, sizeof line, pipe) ? line : "";
  EXPECT_EQ(pclose(pipe), 0);
  // "True" shows that the closed flag is stored as a property list boolean, since an integer would
  // print as 1.
  EXPECT_EQ(output, "TabState RecordingContentHost True 3 " + archivedID + "\n");
}

TEST_F(TabFileTest, ARecordWithoutAContentHostFirstGivesNoTab) {
  std::string good = archiveOf("http://example.com/", false, false, 0, nullptr);
  auto archiveWithFirst = [](const sdk::Value& first) {
    sdk::Value state = sdk::Value::emptyDictionary();
    state.set(sdk::kArchiveClassKey, tab_file_format::kTabStateClassName);
    // A null argument leaves "$0" out altogether, which is the missing-value case. The other keys
    // are well formed, so the first value alone decides the result.
    if (!first.isNull()) state.set("$0", first);
    state.set(tab_file_format::kTabWasClosedKey, false);
    state.set(tab_file_format::kTabIndexKey, 0);
    state.set(tab_file_format::kTabIDKey, "ID");
    std::string bytes;
    EXPECT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(state, &bytes));
    return bytes;
  };
  sdk::Value otherClass = sdk::Value::emptyDictionary();
  otherClass.set(sdk::kArchiveClassKey, "NSURL");
  otherClass.set("url", "http://example.com/");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no first value", archiveWithFirst(sdk::Value())},
      {"a text first", archiveWithFirst(sdk::Value("http://example.com/"))},
      {"another class first", archiveWithFirst(otherClass)},
      {"cut short", good.substr(0, good.size() / 2)},
      {"no archive", "garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Besides giving no state, a bad record must leave no trace: no tab, no recently closed entry
    // and no host made by the factory. Tabs is not reset between the cases, so a leftover would
    // also fail the later ones.
    EXPECT_FALSE(decode(c.bytes));
    EXPECT_TRUE(Tabs::instance()->tabs().empty());
    EXPECT_TRUE(Tabs::instance()->recentlyClosed()->tabStates().empty());
    EXPECT_TRUE(hosts.factory->made.empty());
  }
}

TEST_F(TabFileTest, ATabOfTheOlderClientsSessionNeedsItsHistory) {
  // Without a history, create gives null and adds no tab.
  EXPECT_FALSE(TabState::create(nullptr));
  EXPECT_TRUE(Tabs::instance()->tabs().empty());

  auto history = std::make_shared<zarvo::History>();
  std::shared_ptr<Tab> first = Tabs::instance()->addNewTab();
  std::shared_ptr<TabState> state = TabState::create(history);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->isClosed());
  // One tab was open before, so the new one gets index 1, which is also its position in the list.
  EXPECT_EQ(state->index(), 1) << "the number of tabs before it";
  EXPECT_EQ(Tabs::instance()->tabs(), TabList({first, state->tab()}));
  EXPECT_EQ(Tabs::instance()->foregroundTab(), first);
  RecordingContentHost& host = HostOf(*state->tab());
  EXPECT_EQ(host.history, history);
  EXPECT_TRUE(host.varkMode) << "whatever the browsing mode";
  EXPECT_FALSE(host.incognito);
  EXPECT_EQ(host.calls, Lines({"setContentInset 64,0,44,0"}));
}

}  // namespace
