// The menu overlay's least form and the main menu page: opening into the root view below
// its popups, closing, page placement, and the main menu's rows over the shell's pages.
#include "toolkit/menus/zarvo_menu.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/settings.h"
#include "toolkit/menus/main_menu.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo {
namespace {

// A page that answers the overlay's questions as told.
class SizedPage : public sdk::View, public StackItem {
 public:
  // `max` is answered by maxHeight() and `hides` by hidesNavBar(), so each case below can set the
  // two apart.
  SizedPage(double max, bool hides) : max_(max), hides_(hides) {}
  // Only the four members listed are claimed; for the rest the overlay has to use its own
  // defaults.
  bool respondsTo(StackItemMember member) const override {
    return member == StackItemMember::MaxHeight || member == StackItemMember::HidesNavBar ||
           member == StackItemMember::StackButtons || member == StackItemMember::UpdateCells;
  }
  double maxHeight() const override { return max_; }
  bool hidesNavBar() const override { return hides_; }
  // Counted rather than flagged, so a test can tell one refresh from two.
  void updateCells() override { updates++; }
  int updates = 0;

 private:
  double max_;
  bool hides_;
};

// The shell's side: pages it makes and the totals it gives.
class FakePages : public MainMenuPages {
 public:
  // Each page made leaves its name in `made`, in the order of the calls. The page itself is a bare
  // view, since only its place on the stack matters here.
  std::shared_ptr<sdk::View> newDataSavingsPage() override {
    made.push_back("savings");
    return std::make_shared<sdk::View>();
  }
  std::shared_ptr<sdk::View> newSettingsPage() override {
    made.push_back("settings");
    return std::make_shared<sdk::View>();
  }
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    *compressed = compressed_;
    *uncompressed = uncompressed_;
  }
  std::vector<std::string> made;
  int64_t compressed_ = 0, uncompressed_ = 0;
};

// The root controller's side: the foreground page's state as told, and the find command
// recorded with whether the overlay was still open when it came.
class FakeCommands : public MainMenuCommands {
 public:
  // The overlay's state is read at the moment of the call, so the recorded text proves the order:
  // "find" alone means that the overlay had already closed.
  void findInPageAction() override { finds.push_back(ZarvoMenu::instance()->isOpen() ? "find, menu open" : "find"); }
  bool isForegroundPageInternal() const override { return internal; }
  bool isForegroundPageLoading() const override { return loading; }
  std::vector<std::string> finds;
  bool internal = false, loading = false;
};

class ZarvoMenuTest : public ::testing::Test {
 protected:
  // The overlay and the main menu outlive a single test, so both are dropped here and each test
  // starts with new ones and with reset defaults.
  ZarvoMenuTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    ZarvoMenu::resetForTesting();
    MainMenu::resetForTesting();
  }
  ~ZarvoMenuTest() override {
    // Pending animations run to their end first, while the overlay and the menu they may refer to
    // still exist.
    sdk_test::finishAllAnimations();
    ZarvoMenu::resetForTesting();
    MainMenu::resetForTesting();
    // The pages and commands are set on the class, not on one menu, so they are cleared lest the
    // next test meet this one's fakes.
    MainMenu::setPages(nullptr);
    MainMenu::setCommands({});
    sdk::UserDefaults::resetStandard();
  }

  // As a member it is built before the constructor's body runs and destroyed after the
  // destructor's body, so the scene is there during both resets.
  sdk_test::TestScene scene_;
};

TEST_F(ZarvoMenuTest, OpensBelowThePopupsAndClosesEmpty) {
  auto page = std::make_shared<sdk::View>();
  // The refused page is not used up: the same one is opened below, once there is a root view.
  EXPECT_FALSE(ZarvoMenu::instance()->openWithView(page, nullptr));  // no root view yet
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());

  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  ZarvoMenu& menu = *ZarvoMenu::instance();
  ASSERT_TRUE(menu.openWithView(page, nullptr));
  EXPECT_TRUE(menu.isOpen());
  const auto& subviews = root->subviews();
  // The root's content, the overlay and the popup container: opening added exactly one view.
  ASSERT_EQ(subviews.size(), 3u);
  EXPECT_EQ(subviews[1].get(), &menu);  // between the content and the popups
  EXPECT_EQ(subviews[2], root->popupContainer());
  EXPECT_EQ(menu.frame(), root->bounds());
  EXPECT_EQ(menu.stackView()->topView(), page.get());
  // A plain view sets no height limit and does not hide the bar, so it starts right under the bar,
  // at 44.
  EXPECT_EQ(page->frame().origin.y, kZarvoMenuNavBarHeight);

  // The checks follow with no animation run to its end, so closing must take effect within the
  // call.
  menu.close();
  EXPECT_FALSE(menu.isOpen());
  EXPECT_TRUE(menu.stackView()->stack().empty());
}

TEST_F(ZarvoMenuTest, PagesSitByTheirHeightLimitAndBar) {
  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  ZarvoMenu& menu = *ZarvoMenu::instance();
  // The overlay is not open yet, so nothing has given it a size. The offsets below are worked out
  // from this height of 568.
  menu.setFrame(sdk::CGRectMake(0, 0, 320, 568));
  struct Case {
    double max;
    bool hides;
    double top;
  };
  // Zero or less means no limit. A limit of 200 puts the top at 568 - 200 = 368, and a shown bar
  // adds 44, which gives 412. A limit of 10000 exceeds the overlay, so the top stays at the bar's
  // 44 and does not go negative.
  const Case cases[] = {
      {0, false, 44}, {-5, true, 0}, {200, false, 568 - 200 + 44}, {200, true, 368}, {10000, false, 44}};
  for (const Case& c : cases) {
    SizedPage page(c.max, c.hides);
    EXPECT_DOUBLE_EQ(menu.topOffsetForItem(&page), c.top) << c.max << " " << c.hides;
  }
  // A view that is no StackItem cannot be asked, and counts as unlimited with the bar shown.
  sdk::View plain;
  EXPECT_DOUBLE_EQ(menu.topOffsetForItem(&plain), 44);

  auto page = std::make_shared<SizedPage>(0, false);
  ASSERT_TRUE(menu.openWithView(page, nullptr));
  menu.update();
  // Exactly one: openWithView() does not refresh the page by itself.
  EXPECT_EQ(page->updates, 1);
}

TEST_F(ZarvoMenuTest, MainMenuRowsOpenTheShellsPagesAndShowTheMode) {
  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  auto pages = std::make_shared<FakePages>();
  // 250 bytes left of 1000 is a saving of 1 - 250 / 1000 = 0.75, the value expected of the row
  // below.
  pages->compressed_ = 250;
  pages->uncompressed_ = 1000;
  MainMenu::setPages(pages);
  ZarvoMenu::instance()->openMainMenu();
  MainMenu& menu = *MainMenu::instance();
  EXPECT_EQ(ZarvoMenu::instance()->stackView()->topView(), &menu);

  struct Case {
    int64_t mode;
    const char* title;
    const char* detail;
  };
  // Mode 1 is the disabled state; 2 and 3 are enabled, each with its own detail text. The 7 stands
  // for a value outside these and must read like 3.
  const Case cases[] = {{1, "IDS_TITLE_SAVINGS_DISABLED", "IDS_TAP_TO_CONFIGURE"},
                        {2, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_KESTO_BUTTON"},
                        {3, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"},
                        {7, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"}};
  for (const Case& c : cases) {
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    // Goes through the overlay, so this also checks that the refresh reaches the main menu as the
    // page on top.
    ZarvoMenu::instance()->update();
    EXPECT_EQ(menu.compressionCell()->textLabel()->text(), NvxLocalization_getString(c.title, -1)) << c.mode;
    EXPECT_EQ(menu.compressionCell()->detailTextLabel()->text(), NvxLocalization_getString(c.detail, -1)) << c.mode;
  }
  EXPECT_FLOAT_EQ(menu.compressionCell()->value(), 0.75f);

  EXPECT_FALSE(menu.compressionCell()->didSelect());
  // The first page's push is finished before the next row is selected.
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu.settingsCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(pages->made, (std::vector<std::string>{"savings", "settings"}));
  // The main menu at the bottom and the two pages pushed over it.
  EXPECT_EQ(ZarvoMenu::instance()->stackView()->stack().size(), 3u);
}

// The find row: disabled over the start page or a news page and while the page loads (each
// opening and each toolbar refresh reads the state again); selected, it closes the overlay
// before the root controller starts the search.
TEST_F(ZarvoMenuTest, TheFindRowFollowsThePageAndClosesTheMenuBeforeTheSearch) {
  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  auto commands = std::make_shared<FakeCommands>();
  MainMenu::setCommands(commands);
  ZarvoMenu::instance()->openMainMenu();
  MainMenu& menu = *MainMenu::instance();
  EXPECT_EQ(menu.findCell()->textLabel()->text(), NvxLocalization_getString("IDS_MENU_FIND_IN_PAGE", -1));
  EXPECT_EQ(menu.findCell()->accessibilityHint(), NvxLocalization_getString("IDS_MENU_FIND_IN_PAGE_HINT", -1));
  struct Case {
    bool internal, loading, disabled;
  };
  // All four combinations: either flag alone is enough to disable the row.
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    commands->internal = c.internal;
    commands->loading = c.loading;
    // The changed flags count only once the page reads them again, which this call makes it do.
    ZarvoMenu::instance()->update();
    EXPECT_EQ(menu.findCell()->isDisabled(), c.disabled) << c.internal << " " << c.loading;
    EXPECT_FALSE(menu.settingsCell()->isDisabled()) << "never disabled";
  }
  // The row has to be enabled again before it is selected, as the last case left it disabled.
  commands->internal = commands->loading = false;
  ZarvoMenu::instance()->update();

  EXPECT_FALSE(menu.findCell()->didSelect()) << "the page clears the selection";
  // A call made while the overlay was still open would have recorded "find, menu open" instead.
  EXPECT_EQ(commands->finds, std::vector<std::string>{"find"});
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());

  // Without a root controller the row only closes the overlay.
  MainMenu::setCommands({});
  ZarvoMenu::instance()->openMainMenu();
  // Called on the menu itself, without the overlay in between; with no commands set, the find row
  // has to stay enabled.
  menu.updateCells();
  EXPECT_FALSE(menu.findCell()->isDisabled());
  EXPECT_FALSE(menu.findCell()->didSelect());
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  // Still the one search from above: the second selection reached no commands object.
  EXPECT_EQ(commands->finds.size(), 1u);
}

}  // namespace
}  // namespace zarvo
