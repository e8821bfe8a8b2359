// Tabs: routing by tab and browser, the flips between normal and private browsing (their
// in-between state until the clock runs the completion), the toggle button, the last
// private tab, foreign tabs, and the memory policy.
#include "tabs/tabs.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using tabs_testing::HostOf;
using Lines = std::vector<std::string>;

// Runs each test once per idiom, and pad() selects the expectation where phone and tablet differ.
// Every test gets its own scene, recording hosts and Tabs. Tabs made by addNormal and addPrivate
// are given a label in the recorder, so that notifications can be compared as lines such as "will
// new=A old=-".
class TabsTest : public ::testing::TestWithParam<sdk::UserInterfaceIdiom> {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    sdk::LaunchOptions options;
    options.idiom = GetParam();
    // The scene carries the idiom, so it has to exist before Tabs is built on the last line of
    // SetUp.
    scene = std::make_unique<sdk_test::TestScene>(options);
    hosts = tabs_testing::InstallRecordingHosts();
    tabs = Tabs::instance();
  }
  void TearDown() override {
    // The fixture's own reference goes first; while it is held, resetInstance cannot destroy this
    // Tabs, which would then outlive its scene.
    tabs.reset();
    Tabs::resetInstance();
    scene.reset();
    sdk::UserDefaults::resetStandard();
  }

  bool pad() const { return GetParam() == sdk::UserInterfaceIdiom::Pad; }
  // Lets a flip end: its completion runs.
  void finishFlip() { sdk_test::advance(Tabs::kFlipDuration + 0.1); }
  std::shared_ptr<Tab> addNormal(const std::string& label) {
    std::shared_ptr<Tab> tab =
        tabs->normalTabs()->addNewForegroundTabWithURL(sdk::URL::URLWithString("http://n/" + label), 10);
    // Named only after the add, so lines recorded during the add call the tab "new". Tests that
    // compare lines either call take() beforehand to drop these or expect that word.
    recorder.name(tab, label);
    sdk_test::advance(1);  // activation times apart
    return tab;
  }
  // Returns with the flip completed and the normal foreground tab already put aside. A test that
  // looks at the state in between calls addNewIncognitoTab itself.
  std::shared_ptr<Tab> addPrivate(const std::string& label) {
    std::shared_ptr<Tab> tab = tabs->addNewIncognitoTab();
    recorder.name(tab, label);
    finishFlip();
    return tab;
  }
  // Both containers are checked, so a state with both shown or both hidden satisfies neither this
  // nor normalShown.
  bool privateShown() const { return !tabs->privateTabs()->isHidden() && tabs->normalTabs()->isHidden(); }
  bool normalShown() const { return tabs->privateTabs()->isHidden() && !tabs->normalTabs()->isHidden(); }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<Tabs> tabs;
  // Lives as long as the fixture and not from SetUp to TearDown, so it stays in place when the
  // memory warning test rebuilds everything else.
  tabs_testing::TabNotificationRecorder recorder;
};

TEST_P(TabsTest, APrivateTabFlipsOverAndTheNormalForegroundIsPutAsideWhenTheFlipEnds) {
  std::shared_ptr<Tab> a = addNormal("A");
  recorder.take();
  std::shared_ptr<Tab> p = tabs->addNewIncognitoTab();
  recorder.name(p, "P");
  ASSERT_TRUE(p && p->isIncognito());
  EXPECT_EQ(HostOf(*p).calls.front(), "openStartPage 1");
  // Between the flip and its completion: private browsing shows, with its new foreground
  // tab, while the normal container still holds its own.
  EXPECT_TRUE(privateShown());
  EXPECT_EQ(tabs->foregroundTab(), p);
  EXPECT_EQ(tabs->normalTabs()->foregroundTab(), a);
  EXPECT_FALSE(a->isActive());
  EXPECT_TRUE(p->isActive());
  // These lines tell of the private container's foreground, which was empty, so old is "-"
  // although A is still in front of the normal one. The count is one normal tab plus one private
  // tab.
  EXPECT_EQ(recorder.take(), Lines({"will new=new old=-", "did new", "count 2"}));

  finishFlip();
  EXPECT_EQ(tabs->normalTabs()->foregroundTab(), nullptr);
  EXPECT_EQ(tabs->normalTabs()->savedForeground(), a);
  // The completion takes A out of the normal container's foreground and puts nothing in its place,
  // hence "-" as the new tab. P was announced when it was added and is not announced again.
  EXPECT_EQ(recorder.take(), Lines({"will new=- old=A", "did -"}));
  EXPECT_TRUE(tabs->toggleButton()->isSelected());
  EXPECT_EQ(tabs->toggleButton()->accessibilityIdentifier(), "Private");
  EXPECT_EQ(tabs->foregroundTabIndexWithoutIncognito(), 0) << "the saved foreground's position";
}

TEST_P(TabsTest, OnThePhoneTheBackgroundRepeatsTheSkinsTabBackgroundOfTheShownKind) {
  // A bundle with the two backgrounds, one pixel each.
  std::string bundle = sdk::AppHome::home() + "/tmp/Zarvo.app";
  std::filesystem::create_directories(bundle + "/skin/tabs");
  for (auto [name, color] :
       {std::pair{"background", sdk::Color::redColor()}, {"background-private", sdk::Color::blueColor()}}) {
    // A one-point view filled with the colour is rendered and written as the PNG, so the test
    // needs no image files of its own.
    auto view = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 1, 1));
    view->setBackgroundColor(color);
    ASSERT_EQ(sdk_test::writePNG(sdk_test::renderImage(view.get()).get(), bundle + "/skin/tabs/" + name + ".png"), "");
  }
  ASSERT_TRUE(sdk::AppHome::setup(sdk::AppHome::home(), bundle));
  // The Tabs from SetUp was made before this bundle was in place, so a new one is built that can
  // find the images.
  tabs.reset();
  Tabs::resetInstance();
  tabs = Tabs::instance();

  // Null when there is no background colour or it has no pattern. The comparisons below are by
  // pointer, so they rely on imageNamed returning the same object for the same name.
  auto pattern = [&]() -> std::shared_ptr<sdk::Image> {
    return tabs->backgroundColor() ? tabs->backgroundColor()->patternImage() : nullptr;
  };
  // The tablet gets no background colour of its own in either kind of browsing, so the rest
  // applies to the phone only.
  if (pad()) {
    EXPECT_EQ(tabs->backgroundColor(), nullptr);
    addPrivate("P");
    EXPECT_EQ(tabs->backgroundColor(), nullptr);
    return;
  }
  // Without this check a missing image would make both sides of the next comparison null, and it
  // would pass without proving anything.
  ASSERT_NE(sdk::Image::imageNamed("skin/tabs/background"), nullptr);
  EXPECT_EQ(pattern(), sdk::Image::imageNamed("skin/tabs/background"));
  addPrivate("P");
  EXPECT_EQ(pattern(), sdk::Image::imageNamed("skin/tabs/background-private"));
  // Every way back to normal browsing brings the normal background back.
  tabs->toggleTabContainers();
  finishFlip();
  ASSERT_TRUE(normalShown());
  EXPECT_EQ(pattern(), sdk::Image::imageNamed("skin/tabs/background"));
  tabs->toggleTabContainers();
  finishFlip();
  EXPECT_EQ(pattern(), sdk::Image::imageNamed("skin/tabs/background-private"));
  // P is the only private tab, so closing it flips back to normal browsing just as the toggle
  // does.
  tabs->closeTab(tabs->foregroundTab());
  finishFlip();
  ASSERT_TRUE(normalShown());
  EXPECT_EQ(pattern(), sdk::Image::imageNamed("skin/tabs/background"));
}

TEST_P(TabsTest, TwoTogglesComeBackToTheFirstContainerAndItsForegroundTab) {
  std::shared_ptr<Tab> a = addNormal("A");
  std::shared_ptr<Tab> b = addNormal("B");
  std::shared_ptr<Tab> p = addPrivate("P");
  ASSERT_TRUE(privateShown());

  tabs->toggleTabContainers();
  // On the tablet the toggle is complete when it returns: the final state below is checked there
  // without moving the clock.
  if (!pad()) {
    // The switch is the flip's body; the foreground tabs change at its completion.
    EXPECT_TRUE(normalShown());
    EXPECT_EQ(tabs->privateTabs()->foregroundTab(), p);
    // B was put aside as the saved foreground when P's flip ended, and it comes back only when
    // this flip completes.
    EXPECT_EQ(tabs->normalTabs()->foregroundTab(), nullptr);
    finishFlip();
  }
  EXPECT_TRUE(normalShown());
  EXPECT_FALSE(tabs->toggleButton()->isSelected());
  // B and not A: the normal container returns to the tab that was in front when it was left.
  EXPECT_EQ(tabs->foregroundTab(), b);
  EXPECT_TRUE(b->isActive());
  EXPECT_FALSE(p->isActive());
  EXPECT_EQ(tabs->privateTabs()->savedForeground(), p);

  tabs->toggleTabContainers();
  finishFlip();
  EXPECT_TRUE(privateShown());
  EXPECT_TRUE(tabs->toggleButton()->isSelected());
  EXPECT_EQ(tabs->foregroundTab(), p);
  EXPECT_TRUE(p->isActive());
  EXPECT_FALSE(b->isActive());
  EXPECT_EQ(tabs->normalTabs()->savedForeground(), b);
  EXPECT_EQ(tabs->tabs(), TabList({a, b, p})) << "normal tabs first, whatever shows";
}

TEST_P(TabsTest, ClosingTheLastPrivateTabFlipsBackToTheNormalForegroundTab) {
  std::shared_ptr<Tab> a = addNormal("A");
  std::shared_ptr<Tab> b = addNormal("B");
  // Puts the older tab in front, so that the return to A at the end shows that the foreground was
  // remembered. Picking the newest or the last tab of the list would give B.
  tabs->normalTabs()->setForegroundTab(a);
  std::shared_ptr<Tab> p = addPrivate("P");
  std::shared_ptr<Tab> q = addPrivate("Q");

  // Another private tab is left: nothing flips.
  q->close();
  finishFlip();
  EXPECT_TRUE(privateShown());
  // P takes over from Q inside the private container, since the container still has a tab to show.
  EXPECT_EQ(tabs->foregroundTab(), p);

  recorder.take();
  p->close();
  EXPECT_TRUE(normalShown()) << "the flip's body ran";
  EXPECT_TRUE(tabs->toggleButton()->isHidden());
  EXPECT_EQ(tabs->toggleButton()->accessibilityIdentifier(), "No private tabs");
  finishFlip();
  EXPECT_EQ(tabs->foregroundTab(), a);
  EXPECT_TRUE(a->isActive());
  EXPECT_TRUE(tabs->privateTabs()->tabs().empty()) << "the private list is not refilled";
  EXPECT_TRUE(HostOf(*p).shutDown);
  // Neither P nor Q may leave a trace in the recently closed tabs, because both were private.
  EXPECT_TRUE(tabs->recentlyClosed()->tabStates().empty());
  // P leaves with no successor in its own container, and the count drops to the two normal tabs.
  // A's return is a separate change in the normal container, which had no foreground, so its old
  // tab is "-" and not P.
  EXPECT_EQ(recorder.take(), Lines({"closed P", "will new=- old=P", "did -", "count 2", "will new=A old=-", "did A"}));
}

TEST_P(TabsTest, ClosingNormalTabsNeverFlips) {
  std::shared_ptr<Tab> a = addNormal("A");
  tabs->normalTabs()->addNewTab();
  a->close();
  // Gives a flip begun by mistake the time to complete, so that it would show in the next check.
  finishFlip();
  EXPECT_TRUE(normalShown());
  EXPECT_EQ(tabs->normalTabsCount(), 1u);
  // The last normal tab is replaced by a Speed Dial tab.
  tabs->closeForegroundTab();
  ASSERT_EQ(tabs->normalTabsCount(), 1u);
  EXPECT_TRUE(HostOf(*tabs->foregroundTab()).startPage);
}

TEST_P(TabsTest, ATabOfNeitherContainerIsIgnored) {
  std::shared_ptr<Tab> a = addNormal("A");
  // A complete tab with a host of its own, but added to no container, so Tabs has no place to
  // route it to.
  std::shared_ptr<Tab> foreign = std::make_shared<Tab>(sdk::CGRectZero, hosts.factory->create(false, false));
  recorder.take();
  tabs->closeTab(foreign);
  tabs->setForegroundTab(foreign);
  foreign->close();
  EXPECT_EQ(recorder.take(), Lines());
  EXPECT_EQ(tabs->foregroundTab(), a);
  // The host must have recorded nothing at all, not even a shutdown, although close() was called
  // on the tab itself.
  EXPECT_TRUE(HostOf(*foreign).calls.empty());
  EXPECT_TRUE(tabs->recentlyClosed()->tabStates().empty());
}

TEST_P(TabsTest, CallsGoToTheContainerOfTheirKind) {
  std::shared_ptr<Tab> a = addNormal("A");
  std::shared_ptr<Tab> p = addPrivate("P");
  EXPECT_EQ(tabs->tabForBrowser(p->browser().get()), p);
  EXPECT_EQ(tabs->tabForBrowser(a->browser().get()), a);
  EXPECT_EQ(tabs->tabForBrowser(nullptr), nullptr);
  EXPECT_TRUE(tabs->hasIncognitoTabs());
  EXPECT_EQ(tabs->incognitoTabsCount(), 1u);

  // A link from the private foreground tab stays private; a plain new tab is normal.
  std::shared_ptr<Tab> link = tabs->addNewForegroundTabWithURL(sdk::URL::URLWithString("http://l/"), 1);
  EXPECT_TRUE(link->isIncognito());
  tabs->openLinkWithUrl(sdk::URL::URLWithString("http://m/"), true, 1, std::string("w"));
  // P, the link before and this one make three: the link stayed private because a private tab was
  // in front.
  EXPECT_EQ(tabs->incognitoTabsCount(), 3u);
  std::shared_ptr<Tab> speedDial = tabs->addNewTab();
  EXPECT_FALSE(speedDial->isIncognito());
  EXPECT_TRUE(privateShown()) << "a normal tab is added without switching";

  // A browser added with an index goes where its container puts new tabs, and its
  // container comes forward; a restored one goes last in either idiom, whatever the index,
  // so that a session's tabs come back in their order.
  std::shared_ptr<Tab> restored =
      tabs->addNewTabWithBrowserInBackgroundAtIndexRestoring(hosts.factory->create(false, false), true, 0, true);
  // A, the Speed Dial tab and the restored one, which ends up last although index 0 was asked for.
  ASSERT_EQ(tabs->normalTabs()->tabs().size(), 3u);
  EXPECT_EQ(tabs->normalTabs()->tabs().back().get(), restored.get());
  EXPECT_TRUE(normalShown());
  finishFlip();

  // The state takes its index and closed flag from the arguments: P is the first private tab and
  // still open, yet the state says 4 and closed.
  std::shared_ptr<TabState> state = tabs->getTabState(p, 4, true);
  EXPECT_EQ(state->tab(), p);
  EXPECT_EQ(state->index(), 4);
  EXPECT_TRUE(state->isClosed());
}

TEST_P(TabsTest, AnotherApplicationsPrivateTabShowsPrivateBrowsing) {
  std::shared_ptr<Tab> a = addNormal("A");
  std::shared_ptr<Tab> handedOver =
      tabs->addNewTabWithURL(sdk::URL::URLWithString("http://h/"), true, 11, sdk::URL(), std::string());
  ASSERT_TRUE(handedOver);
  EXPECT_TRUE(handedOver->isIncognito());
  EXPECT_TRUE(privateShown());
  EXPECT_EQ(tabs->foregroundTab(), handedOver);
  // The filter leaves out the host's other calls, so this proves a single load, with the reason 11
  // passed through unchanged.
  EXPECT_EQ(HostOf(*handedOver).callsStartingWith("loadURL"), Lines({"loadURL http://h/ 11"}));
  finishFlip();
  EXPECT_EQ(tabs->normalTabs()->savedForeground(), a);

  // A normal one flips back; the normal container's saved tab gives way to the new one.
  std::shared_ptr<Tab> normal =
      tabs->addNewTabWithURL(sdk::URL::URLWithString("http://n/"), false, 11, sdk::URL(), std::string());
  finishFlip();
  EXPECT_TRUE(normalShown());
  EXPECT_EQ(tabs->foregroundTab(), normal);
  EXPECT_EQ(tabs->privateTabs()->savedForeground(), handedOver);
}

TEST_P(TabsTest, TheToggleButtonShowsOnlyWithPrivateTabs) {
  tabs->setFrame(sdk::CGRectMake(0, 0, 768, 38));
  addNormal("A");
  // A request to show the button does not win over the lack of private tabs.
  tabs->setToggleButtonHidden(false);
  EXPECT_TRUE(tabs->toggleButton()->isHidden());
  tabs->layoutIfNeeded();
  EXPECT_EQ(tabs->toggleButton()->accessibilityIdentifier(), "No private tabs");

  addPrivate("P");
  tabs->setToggleButtonHidden(false);
  EXPECT_FALSE(tabs->toggleButton()->isHidden());
  tabs->setNeedsLayout();
  tabs->layoutIfNeeded();
  EXPECT_EQ(tabs->toggleButton()->accessibilityIdentifier(), "Private");
  if (pad()) {
    // 768 - 59 = 709, so the button, 50 wide, ends at 759, 9 points short of the right edge, and
    // fills the height of 38. On the phone only its vertical position is checked.
    EXPECT_TRUE(sdk::CGRectEqualToRect(tabs->toggleButton()->frame(), sdk::CGRectMake(768 - 59, 0, 50, 38)));
  } else {
    EXPECT_EQ(tabs->toggleButton()->frame().origin.y, 33);
  }
  EXPECT_TRUE(sdk::CGRectEqualToRect(tabs->normalTabs()->frame(), tabs->bounds()));
  // P is still open here, so it is the request alone that hides the button.
  tabs->setToggleButtonHidden(true);
  EXPECT_TRUE(tabs->toggleButton()->isHidden());

  // Insets reach both containers at once.
  tabs->setBrowserInsets(sdk::EdgeInsetsMake(1, 2, 3, 4));
  EXPECT_EQ(tabs->privateTabs()->browserInsets(), sdk::EdgeInsetsMake(1, 2, 3, 4));
  EXPECT_EQ(tabs->normalTabs()->browserInsets(), sdk::EdgeInsetsMake(1, 2, 3, 4));
}

TEST_P(TabsTest, AMemoryWarningKeepsTheTwoLatestTabsOfTheShownContainer) {
  struct Case {
    std::vector<std::string> activated;  // in this order; "+X" is added in the background
    std::string suspended;               // the labels, in order of the list
  } cases[] = {
      {{"A", "B", "C", "D", "E"}, "ABC"},
      {{"A", "B"}, ""},
      {{"A"}, ""},
      {{"A", "+N", "B"}, "N"},  // never in front: the first to go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suspended);
    // Called by hand to give every case an empty Tabs within one test. The calls still pair up:
    // this one ends the SetUp before it, and the framework's final TearDown ends the last SetUp.
    TearDown();
    SetUp();
    // Added to the container directly, so normal browsing stays in front and these two belong to
    // the container that is not shown.
    std::vector<std::shared_ptr<Tab>> privateTabs{tabs->privateTabs()->addNewTab(), tabs->privateTabs()->addNewTab()};
    std::vector<std::pair<std::string, std::shared_ptr<Tab>>> normal;
    for (const std::string& label : c.activated) {
      // A "+" tab skips addNormal, so it never comes to the front. With A, +N and B the two latest
      // tabs are therefore A and B, and N is suspended although it was added after A.
      if (label[0] == '+') {
        normal.push_back(
            {label.substr(1), tabs->normalTabs()->addNewTabWithBrowser(hosts.factory->create(false, false), true)});
      } else {
        normal.push_back({label, addNormal(label)});
      }
    }
    Notification::postNotification(sdk::kApplicationDidReceiveMemoryWarningNotification, sdk::Value());
    std::string suspended;
    for (const auto& [label, tab] : normal)
      if (tab->isSuspended()) suspended += label;
    EXPECT_EQ(suspended, c.suspended);
    EXPECT_FALSE(tabs->foregroundTab()->isSuspended());
    // The allowance of two holds for the shown container only: here there are just two private
    // tabs, and both are suspended.
    for (const std::shared_ptr<Tab>& tab : privateTabs) EXPECT_TRUE(tab->isSuspended());
  }
}

TEST_P(TabsTest, AHeavyMemoryWarningLeavesOnlyTheForegroundTab) {
  std::shared_ptr<Tab> a = addNormal("A");
  std::shared_ptr<Tab> b = addNormal("B");
  std::shared_ptr<Tab> p = addPrivate("P");
  std::shared_ptr<Tab> q = addPrivate("Q");
  Notification::postNotification(ZARVO_kNotificationDidReceiveHeavyMemoryWarning, sdk::Value());
  // P goes too, although the ordinary warning would keep it as one of the two latest private tabs.
  // B goes even though it is the normal container's saved foreground.
  for (const std::shared_ptr<Tab>& tab : {a, b, p}) EXPECT_TRUE(tab->isSuspended());
  EXPECT_FALSE(q->isSuspended());
  EXPECT_TRUE(q->isActive());
  // The normal container's saved tab comes back resumed.
  tabs->toggleTabContainers();
  finishFlip();
  EXPECT_EQ(tabs->foregroundTab(), b);
  EXPECT_FALSE(b->isSuspended());
}

INSTANTIATE_TEST_SUITE_P(Idioms, TabsTest,
                         ::testing::Values(sdk::UserInterfaceIdiom::Phone, sdk::UserInterfaceIdiom::Pad),
                         [](const ::testing::TestParamInfo<sdk::UserInterfaceIdiom>& info) {
                           // Becomes the end of the test's name, as in
                           // Idioms/TabsTest.ClosingNormalTabsNeverFlips/Phone, where gtest would
                           // otherwise put an index.
                           return info.param == sdk::UserInterfaceIdiom::Pad ? "Tablet" : "Phone";
                         });

}  // namespace
