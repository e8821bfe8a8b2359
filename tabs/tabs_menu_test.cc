// The tabs menu: its rows and their limit, what each control does to the tabs and that
// every one closes the menu overlay.
#include "tabs/tabs_menu.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace {

using zarvo::ZarvoMenu;

// Gives each test a temporary home, fresh defaults, a reset overlay and a fake root view of 320 by
// 568 points, so that frames can be checked with plain numbers. Tests get the page through open()
// when the overlay matters, and from TabsMenu::create() when only the rows do.
class TabsMenuTest : public ::testing::Test {
 protected:
  TabsMenuTest() {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    ZarvoMenu::resetForTesting();
    // This also drops any existing Tabs, so the first Tabs::instance() in a test builds one on the
    // recording hosts.
    hosts_ = tabs_testing::InstallRecordingHosts();
    root_ = std::make_unique<zarvo_test::ScopedFakeRoot>(sdk::CGRectMake(0, 0, 320, 568));
    scene_.window()->addSubview(root_->view());
    // As the real popup container while it holds no popup: hidden, letting touches through.
    (*root_)->popupContainer()->setHidden(true);
    (*root_)->popupContainer()->setUserInteractionEnabled(false);
  }
  ~TabsMenuTest() override {
    // Animations end first, so that no completion is left to run once the overlay, the root view
    // and the tabs are gone.
    sdk_test::finishAllAnimations();
    ZarvoMenu::resetForTesting();
    root_.reset();
    Tabs::resetInstance();
    sdk::UserDefaults::resetStandard();
  }

  // Adds to each container directly and not through Tabs::addNewIncognitoTab, the call that flips
  // to private browsing.
  static void addTabs(size_t normal, size_t incognito) {
    const std::shared_ptr<Tabs>& tabs = Tabs::instance();
    for (size_t i = 0; i < normal; ++i) tabs->normalTabs()->addNewTab();
    for (size_t i = 0; i < incognito; ++i) tabs->privateTabs()->addNewTab();
  }

  // The menu opened as the gallery's menu button opens it; the page it shows.
  static TabsMenu* open() {
    openTabsMenu();
    ZarvoMenu& menu = *ZarvoMenu::instance();
    // Null when the overlay did not open, its stack is empty or the top page is of another class,
    // so callers assert on the result. The pointer is borrowed from the stack: do not use it once
    // the page has left.
    if (!menu.isOpen() || menu.stackView()->stack().empty()) return nullptr;
    return dynamic_cast<TabsMenu*>(menu.stackView()->stack().back().get());
  }

  sdk_test::TestScene scene_;
  tabs_testing::RecordingHosts hosts_;
  std::unique_ptr<zarvo_test::ScopedFakeRoot> root_;
};

TEST_F(TabsMenuTest, ThePrivateTabRowIsDisabledAtTheLimitOfBothContainersTogether) {
  struct Case {
    size_t normal, incognito;
    bool disabled;
  };
  // The sums are 98, 98, 99, 99 and 100: the row turns off at 99, however the tabs are divided,
  // and stays off beyond it.
  const Case cases[] = {{98, 0, false}, {97, 1, false}, {99, 0, true}, {60, 39, true}, {1, 99, true}};
  for (const Case& c : cases) {
    // Drops the tabs of the case before, which would otherwise count towards this one.
    Tabs::resetInstance();
    addTabs(c.normal, c.incognito);
    auto menu = TabsMenu::create();
    EXPECT_EQ(menu->privateTabCell()->isDisabled(), c.disabled) << c.normal << " + " << c.incognito;
    EXPECT_FALSE(menu->closeAllTabsCell()->isDisabled());
  }
}

TEST_F(TabsMenuTest, TheLimitIsReadOnceWhenThePageIsBuilt) {
  addTabs(98, 0);
  auto menu = TabsMenu::create();
  // The 99th tab comes after the constructor has compared the count, so this page keeps its row
  // enabled; a page built now would have it disabled.
  addTabs(1, 0);
  EXPECT_FALSE(menu->privateTabCell()->isDisabled());
}

TEST_F(TabsMenuTest, ThePageIsADarkUnscrollableStripWithOnlyACancelButton) {
  TabsMenu* page = open();
  ASSERT_NE(page, nullptr);
  ZarvoMenu& overlay = *ZarvoMenu::instance();
  EXPECT_EQ(overlay.stackView()->scrollView()->accessibilityIdentifier(), "tabs_menu");
  EXPECT_NE(dynamic_cast<DarkMainMenuStyle*>(overlay.style().get()), nullptr);
  // The frames below are those of the sheet at rest, so the opening animation has to end first.
  sdk_test::finishAllAnimations();
  // The sheet is the page's height limit from the bottom; its rows end at the toolbar's
  // shade, the toolbar shows the Cancel button, the sheet lies over the dark glass.
  EXPECT_EQ(page->frame().origin.y, 568 - TabsMenu::kMaxHeight) << "no navigation bar above it";
  // 150 - 45 - 10 = 95, so a page that starts at 418 ends at 513, 10 points above the toolbar,
  // which starts at 523.
  EXPECT_EQ(page->frame().size.height, TabsMenu::kMaxHeight - 45 - 10);
  EXPECT_EQ(overlay.firstButton()->accessibilityIdentifier(), "cancel");
  EXPECT_EQ(overlay.firstButton()->currentTitle(), page->cancelButton()->title());
  EXPECT_EQ(overlay.firstButton()->frame(), sdk::CGRectMake(0, 568 - 45, 320, 45));
  EXPECT_FALSE(overlay.firstButton()->isHidden());
  EXPECT_EQ(overlay.menuBlurView()->blurArea(),
            sdk::CGRectMake(0, 568 - TabsMenu::kMaxHeight, 320, TabsMenu::kMaxHeight));
  std::shared_ptr<sdk::Color> tint = overlay.menuBlurView()->tintView()->backgroundColor();
  ASSERT_NE(tint, nullptr);
  EXPECT_NEAR(tint->red(), 0.08, 1e-6) << "the dark glass";
  // Forces layoutSubviews, which is what gives the menu view the page's bounds.
  page->layoutIfNeeded();
  EXPECT_EQ(page->menuView()->frame(), page->bounds());
  EXPECT_FALSE(page->menuView()->table()->isScrollEnabled());
  EXPECT_TRUE(page->menuView()->clipsToBounds());
  ASSERT_EQ(page->menuView()->sections().size(), 1u);
  EXPECT_EQ(page->menuView()->cellAt({0, 0}), page->privateTabCell().get());
  EXPECT_EQ(page->menuView()->cellAt({0, 1}), page->closeAllTabsCell().get());
  EXPECT_EQ(page->privateTabCell()->accessibilityIdentifier(), "new_private_tab");
  EXPECT_EQ(page->closeAllTabsCell()->accessibilityIdentifier(), "close_all_tabs");
  EXPECT_EQ(page->privateTabCell()->style(), TabsMenu::style());
  auto buttons = page->stackButtons();
  ASSERT_TRUE(buttons);
  ASSERT_EQ(buttons->size(), 1u);
  EXPECT_EQ((*buttons)[0], page->cancelButton());
  EXPECT_EQ(page->cancelButton()->accessibilityIdentifier(), "cancel");
  EXPECT_EQ(page->cancelButton()->portraitFont()->pointSize(), 22);
  EXPECT_EQ(page->cancelButton()->landscapeFont()->pointSize(), 18);
}

TEST_F(TabsMenuTest, EveryControlDoesItsWorkAndClosesTheMenu) {
  addTabs(2, 0);
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();

  TabsMenu* page = open();
  ASSERT_NE(page, nullptr);
  // didSelect runs the row's block without a touch and hands back the block's false.
  EXPECT_FALSE(page->privateTabCell()->didSelect()) << "the row does not stay selected";
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  EXPECT_EQ(tabs->incognitoTabsCount(), 1u);
  // Moves the clock past the flip that adding the private tab began, so that its completion has
  // run before the menu opens again.
  sdk_test::advance(Tabs::kFlipDuration + 0.1);

  page = open();
  ASSERT_NE(page, nullptr);
  sdk_test::finishAllAnimations();
  // The point is at y 548, inside the toolbar that spans 523 to 568. Unlike the rows, Cancel is
  // reached by a touch, so this also needs the popup container to let touches through.
  sdk_test::tap(sdk::CGPointMake(160, 568 - 20));  // the toolbar's Cancel
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  EXPECT_EQ(tabs->tabs().size(), 3u) << "cancel changes no tab";

  // Private browsing is shown: closing all closes the private tabs only.
  page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->closeAllTabsCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  EXPECT_EQ(tabs->incognitoTabsCount(), 0u);
  EXPECT_EQ(tabs->normalTabsCount(), 2u);
}

}  // namespace
