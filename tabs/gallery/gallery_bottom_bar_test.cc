// The gallery's bottom bar: its buttons and their actions, the limit button swapped in at
// the tab limit and its title dropped where it would reach the done button, the long press
// that lists the recently closed tabs.
#include "tabs/gallery/gallery_bottom_bar.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/gallery/testing/gallery_test_scene.h"
#include "tabs/recently_closed_tabs_popup.h"
#include "tabs/tabs.h"
#include "tabs/tabs_menu.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/popups/testing/popup_root.h"

namespace {

using sdk::CGRectMake;

// Expected texts come from the localization, so the assertions do not depend on the language in
// use.
std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

// Places real bars in the phone scene's root view, so that simulated touches have to find the
// buttons by position. Galleries are kept next to their bars because a bar refers to its gallery
// only weakly: without that list the gallery would be destroyed when makeBar returns, and taps on
// new tab or done would do nothing.
class GalleryBottomBarTest : public ::testing::Test {
 protected:
  // Pending animations are finished while the views they act on still exist. The bars then go
  // before their galleries, and resetting Tabs keeps one test's tabs out of the next.
  ~GalleryBottomBarTest() override {
    sdk_test::finishAllAnimations();
    bars_.clear();
    galleries_.clear();
    Tabs::resetInstance();
  }

  // A bar of a new gallery, laid out at the bottom of the root view.
  std::shared_ptr<GalleryBottomBar> makeBar(bool incognito = false, double width = 320) {
    auto gallery = TabGallery::initWithIncognito(incognito);
    auto bar = GalleryBottomBar::initWithGallery(gallery);
    // initWithGallery sets no images, so they are loaded here; the limit button's width, and with
    // it the title rule, depends on its image.
    bar->updateIcons();
    // The bar's top is at 524, so its 44 points end at 568.
    bar->setFrame(CGRectMake(0, 568 - 44, width, 44));
    (*phone_.root)->container()->addSubview(bar);
    // Layout is forced because tests read frames and compute touch points as soon as they have the
    // bar.
    zarvo::layoutNow(*bar);
    galleries_.push_back(gallery);
    bars_.push_back(bar);
    return bar;
  }

  static void postCount(const sdk::Value& count) {
    // Going through the notification centre instead of calling tabCountChanged also covers the
    // bar's subscription.
    Notification::postNotification(ZARVO_kNotificationNumberOfTabsChanged, count);
    sdk_test::finishAllAnimations();
  }

  static sdk::CGPoint middleOf(const sdk::View& view) {
    // With a null target the rectangle is converted to window coordinates, which is what the
    // simulated touches take.
    const sdk::CGRect frame = view.convertRectToView(view.bounds(), nullptr);
    return {sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)};
  }

  // The popups open in the root view's popup container.
  std::vector<std::shared_ptr<RecentlyClosedTabsPopup>> openPopups() const {
    return phone_.openPopups<RecentlyClosedTabsPopup>();
  }

  sdk_test::TestScene scene_;
  GalleryTestScene phone_;
  std::vector<std::shared_ptr<TabGallery>> galleries_;
  std::vector<std::shared_ptr<GalleryBottomBar>> bars_;
};

TEST_F(GalleryBottomBarTest, MenuNewTabAndDoneInTheirSlots) {
  auto bar = makeBar();
  EXPECT_EQ(bar->menuButton(), bar->leftButton());
  EXPECT_EQ(bar->addButton(), bar->centerButton());
  EXPECT_EQ(bar->doneButton(), bar->rightButton());
  EXPECT_EQ(bar->doneButton()->titleForState(sdk::ControlStateNormal), Text("IDS_DONE_BUTTON"));
  EXPECT_TRUE(bar->addButton()->imageForState(sdk::ControlStateNormal));
  EXPECT_TRUE(bar->menuButton()->imageForState(sdk::ControlStateNormal));
  EXPECT_EQ(bar->addButton()->accessibilityLabel(), Text("IDS_NEW_TAB_BUTTON"));
  EXPECT_EQ(bar->menuButton()->accessibilityHint(), Text("IDS_TOOLTIP_HINT_TABS_MENU_SHOW"));
  EXPECT_EQ(bar->ninjaButton()->alpha(), 0);
  EXPECT_FALSE(bar->ninjaButton()->isEnabled());
  for (const auto& button : {bar->menuButton(), bar->addButton(), bar->doneButton()})
    EXPECT_EQ(button->frame().size.height, 44) << "every button as high as the bar";
}

TEST_F(GalleryBottomBarTest, TheLimitButtonStandsInForNewTabFrom99Tabs) {
  auto bar = makeBar();
  struct Step {
    sdk::Value count;
    bool limit;
  };
  // The rows share one bar, so each builds on the state the previous one left. The text "98" and
  // the empty value are ignored and leave the limit button showing from 100; only the numeric 98
  // swaps it back. The last row jumps from 98 to 120, so a crossing need not land on 99 itself.
  const Step steps[] = {
      {sdk::Value(int64_t(98)), false},
      {sdk::Value(int64_t(99)), true},
      {sdk::Value(int64_t(100)), true},
      {sdk::Value("98"), true},
      {sdk::Value(), true},
      {sdk::Value(int64_t(98)), false},
      {sdk::Value(int64_t(120)), true},
  };
  for (const Step& step : steps) {
    postCount(step.count);
    EXPECT_EQ(bar->ninjaButton()->alpha(), step.limit ? 1 : 0) << step.count.integerValue();
    EXPECT_EQ(bar->addButton()->alpha(), step.limit ? 0 : 1) << step.count.integerValue();
  }
}

TEST_F(GalleryBottomBarTest, TheLimitButtonDropsItsTitleWhereItWouldReachDoneUntilDoneMoves) {
  auto bar = makeBar(false, 1000);
  const sdk::Button& ninja = *bar->ninjaButton();
  auto expectCentred = [&](const char* what) {
    // The half-point tolerance allows for the left edge being aligned to pixels, which can shift
    // the centre slightly.
    EXPECT_NEAR(sdk::CGRectGetMidX(ninja.frame()), sdk::CGRectGetMidX(bar->addButton()->frame()), 0.5) << what;
    EXPECT_EQ(ninja.frame().origin.y, bar->addButton()->frame().origin.y) << what;
    EXPECT_EQ(ninja.frame().size.height, bar->addButton()->frame().size.height) << what;
  };
  EXPECT_EQ(ninja.titleForState(sdk::ControlStateDisabled), Text("IDS_FIGHT_THE_TABS"));
  EXPECT_LT(sdk::CGRectGetMaxX(ninja.frame()), bar->doneButton()->frame().origin.x);
  expectCentred("wide");

  // Narrowing the bar moves the done button, so this layout first sets the title again, then finds
  // it too wide and drops it.
  bar->setFrame(CGRectMake(0, 568 - 44, 200, 44));
  zarvo::layoutNow(*bar);
  EXPECT_EQ(ninja.titleForState(sdk::ControlStateDisabled), "") << "the image alone";
  // Once the title is gone the width is the plain fitted size, with no image width added on top.
  EXPECT_EQ(ninja.frame().size.width, ninja.sizeThatFits({0, 0}).width);
  expectCentred("narrow");

  // Another layout with done where it was leaves the title off; done moving brings it back.
  zarvo::layoutNow(*bar);
  EXPECT_EQ(ninja.titleForState(sdk::ControlStateDisabled), "");
  bar->setFrame(CGRectMake(0, 568 - 44, 1000, 44));
  zarvo::layoutNow(*bar);
  EXPECT_EQ(ninja.titleForState(sdk::ControlStateDisabled), Text("IDS_FIGHT_THE_TABS"));
}

TEST_F(GalleryBottomBarTest, ALongPressOpensTheRecentlyClosedTabsOnceInTheNormalGalleryOnly) {
  // The private bar has to come first: popups are counted in the root view both rounds share, so
  // one left open by the normal bar would spoil the private round's zero. The second bar is added
  // over the first at the same place, and the touches are meant for it.
  for (bool incognito : {true, false}) {
    auto bar = makeBar(incognito);
    EXPECT_EQ(bool(bar->longPressRecognizer()), !incognito);
    const sdk::CGPoint add = middleOf(*bar->addButton());
    sdk_test::touchDown(0, add);
    // Long enough for the press to be recognized while the finger is still down.
    sdk_test::advance(0.6);
    EXPECT_EQ(openPopups().size(), incognito ? 0u : 1u) << incognito;
    // Holding on and then lifting take the recognizer through further states, none of which may
    // open a second popup.
    sdk_test::advance(0.6);
    sdk_test::touchUp(0, add);
    sdk_test::advance(0.5);
    EXPECT_EQ(openPopups().size(), incognito ? 0u : 1u) << "not again when the finger lifts";
    if (!incognito) {
      const auto popup = openPopups().front();
      EXPECT_TRUE(popup->glass()->isDark()) << "the phone's style";
      EXPECT_EQ(popup->maxVisibleItems(), 5u);
      // Nothing has been closed in this new gallery, so the popup shows its placeholder instead of
      // items.
      EXPECT_TRUE(popup->placeholderView() && popup->items().empty());
    }
    // The recognizer keeps the press from the button; without one, lifting is a tap.
    EXPECT_EQ(galleries_.back()->tabs().size(), incognito ? 1u : 0u) << incognito;
  }
}

TEST_F(GalleryBottomBarTest, TheMenuButtonOpensTheTabsMenu) {
  auto bar = makeBar();
  sdk_test::tap(middleOf(*bar->menuButton()));
  zarvo::ZarvoMenu& menu = *zarvo::ZarvoMenu::instance();
  ASSERT_TRUE(menu.isOpen());
  // An open menu alone proves little, as the overlay is shared; the type of its top view shows
  // that the tabs menu is what opened.
  EXPECT_NE(dynamic_cast<TabsMenu*>(menu.stackView()->topView()), nullptr);
}

TEST_F(GalleryBottomBarTest, ARotationBringsBackTheButtonTheCountOfTabsCallsFor) {
  auto bar = makeBar();
  for (size_t tabs : {size_t(3), size_t(99)}) {
    // Starting from an empty Tabs makes the second round hold exactly 99 tabs rather than 102.
    Tabs::resetInstance();
    // The tabs go into the shared Tabs instance, not the gallery made by makeBar, because
    // didRotate counts those.
    for (size_t i = 0; i < tabs; ++i) Tabs::instance()->normalTabs()->addNewTab();
    Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(1));
    sdk_test::finishAllAnimations();
    for (const auto& button : {bar->menuButton(), bar->addButton(), bar->doneButton(), bar->ninjaButton()})
      EXPECT_EQ(button->alpha(), 0);
    // All four buttons are transparent at this point, so the alphas checked below come from the
    // fades after the rotation.
    Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value(1));
    sdk_test::finishAllAnimations();
    EXPECT_EQ(bar->addButton()->alpha(), tabs < 99 ? 1 : 0) << tabs;
    EXPECT_EQ(bar->ninjaButton()->alpha(), tabs < 99 ? 0 : 1) << tabs;
    EXPECT_EQ(bar->menuButton()->alpha(), 1);
    EXPECT_EQ(bar->doneButton()->alpha(), 1);
  }
}

TEST_F(GalleryBottomBarTest, AClosedTabChosenInThePopupComesBackAsTheLastCard) {
  auto bar = makeBar();
  TabGallery& gallery = *galleries_.back();
  for (int i = 0; i < 3; ++i) {
    auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
    host->loadURL(sdk::URL::URLWithString("http://example.com/" + std::to_string(i)), 10);
    host->pageTitle = "page " + std::to_string(i);
    // Inserting at index i keeps the cards in page order, so index 1 below is "page 1".
    gallery.addNewTabWithBrowserInBackgroundAtIndex(host, true, size_t(i));
  }
  gallery.setGalleryControlsVisible(true);
  // Making the first card current lets the final check show that choosing a closed tab moves the
  // current card.
  gallery.setCurrentTab(std::dynamic_pointer_cast<GalleryTab>(gallery.tabs()[0]));
  // Closing the middle card tells the two possible places apart: "page 1" leaves index 1 and is
  // expected back at the end, at index 2.
  gallery.closeTab(gallery.tabs()[1]);
  sdk_test::finishAllAnimations();
  ASSERT_EQ(gallery.tabs().size(), 2u);

  const sdk::CGPoint add = middleOf(*bar->addButton());
  sdk_test::touchDown(0, add);
  sdk_test::advance(0.6);
  sdk_test::touchUp(0, add);
  // Gives the popup time to finish opening, so that the item's position is settled before it is
  // tapped.
  sdk_test::advance(0.5);
  ASSERT_EQ(openPopups().size(), 1u);
  const auto popup = openPopups().front();
  ASSERT_EQ(popup->items().size(), 1u);
  EXPECT_EQ(popup->items()[0]->title(), "page 1");
  sdk_test::tap(middleOf(*popup->items()[0]));
  sdk_test::finishAllAnimations();
  ASSERT_EQ(gallery.tabs().size(), 3u);
  EXPECT_EQ(gallery.tabs().back()->browser()->title(), "page 1");
  EXPECT_EQ(gallery.currentTab(), gallery.tabs().back());
  // Restoring a tab also takes it off the recently closed list, so it cannot be brought back
  // twice.
  EXPECT_TRUE(gallery.recentlyClosed()->tabStates().empty());
  EXPECT_FALSE(popup->isOpen());
}

TEST_F(GalleryBottomBarTest, NewTabAndDoneActOnTheGallery) {
  auto bar = makeBar();
  TabGallery& gallery = *galleries_.back();
  sdk_test::tap(middleOf(*bar->addButton()));
  sdk_test::finishAllAnimations();
  // The gallery starts without tabs, so a single tap on new tab accounts for the one card, which
  // also becomes the foreground tab.
  ASSERT_EQ(gallery.tabs().size(), 1u);
  EXPECT_EQ(gallery.foregroundTab(), gallery.tabs()[0]);
  // makeBar frames only the bar; the gallery gets a size of its own and is opened here, since done
  // can be seen to close only an open gallery.
  gallery.setFrame(CGRectMake(0, 0, 320, 568));
  gallery.open();
  sdk_test::finishAllAnimations();
  ASSERT_TRUE(gallery.isOpen());
  sdk_test::tap(middleOf(*bar->doneButton()));
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(gallery.isOpen());
  EXPECT_EQ(gallery.foregroundTab(), gallery.tabs()[0]) << "done leaves onto the current card";
}

}  // namespace
