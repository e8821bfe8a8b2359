// The main menu's rows on both forms: which exist where, when they are enabled, what each
// one does to the overlay and asks of the root controller; the phone's Add-to swap, its
// portrait and landscape layouts and the measured overflow of its second page.
#include "toolkit/mainmenu/main_menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "toolkit/mainmenu/overlay_test_scene.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/testing/fake_root_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

using namespace overlay_test;

// Hands out an empty view for each page asked for and notes its name, so a test can check which
// pages were made and in what order.
class RecordingPages : public MainMenuPages {
 public:
  std::shared_ptr<sdk::View> newDataSavingsPage() override { return Made("savings"); }
  std::shared_ptr<sdk::View> newSettingsPage() override { return Made("settings"); }
  std::shared_ptr<sdk::View> newAddBookmarkPage() override { return Made("bookmark"); }
  // Both totals are zero, which keeps the rule that compressed never exceeds uncompressed.
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    *compressed = *uncompressed = 0;
  }
  std::vector<std::string> made;

 private:
  std::shared_ptr<sdk::View> Made(const char* name) {
    made.push_back(name);
    return std::make_shared<sdk::View>();
  }
};

// Records each command with whether the overlay had begun to close when it came.
class RecordingCommands : public MainMenuCommands {
 public:
  void findInPageAction() override { Record("find"); }
  void sharePageAction() override { Record("share"); }
  void addToSpeedDialAction() override { Record("speed dial"); }
  void savePageAction() override { Record("save"); }
  void addNewIncognitoTab() override { Record("private tab"); }
  bool isForegroundPageInternal() const override { return internal; }
  bool isForegroundPageLoading() const override { return loading; }
  bool isForegroundPageFile() const override { return file; }
  std::vector<std::string> calls;
  // Tests set these directly. The rows notice a change only when the menu is next refreshed.
  bool internal = false, loading = false, file = false;

 private:
  void Record(const std::string& name) {
    // The overlay gives the toolbar back as soon as it begins to close.
    auto* root = static_cast<zarvo_test::FakeRootView*>(RootView::instance());
    // A disabled toolbar means the overlay is still fully open. A row that closes first records
    // "find, closing"; one that called its command before closing would record "find, open".
    // Without a root view the entry reads as closing.
    calls.push_back(name + (root && root->isToolbarDisabled() ? ", open" : ", closing"));
  }
};

// The expected state of each row that depends on the page; true means it can be tapped.
struct Enabled {
  bool share, find, speeddial, bookmark, save;
};

// The table fills this by position, so reordering the fields would change the meaning of its rows
// without a compile error. Its second row, for instance, is a local file, which can be shared and
// searched but not added, bookmarked or saved.
struct PageCase {
  bool internal, loading, file;
  Enabled enabled;
};

// Start page or news page; a local file; loading; a loaded web page.
const PageCase kPageCases[] = {
    {true, false, false, {false, false, false, false, false}},
    {false, false, true, {true, true, false, false, false}},
    {false, true, false, {true, false, true, true, false}},
    {false, false, false, {true, true, true, true, true}},
};

// Taking the scene as a parameter lets the handlers be installed over whichever overlay scene the
// test needs. The base is constructed first and destroyed last, so the scene exists for as long as
// the handlers are installed.
template <typename Base>
class MainMenuFixture : public Base {
 protected:
  MainMenuFixture() {
    MainMenu::setPages(pages_);
    MainMenu::setCommands(commands_);
  }
  ~MainMenuFixture() override {
    // The pages are held strongly in a process-wide holder and would otherwise stay installed for
    // the next test.
    MainMenu::setPages(nullptr);
    MainMenu::setCommands({});
  }
  std::shared_ptr<RecordingPages> pages_ = std::make_shared<RecordingPages>();
  std::shared_ptr<RecordingCommands> commands_ = std::make_shared<RecordingCommands>();
};

using PhoneMainMenuTest = MainMenuFixture<OverlayTest>;

// Compares the rows with one line of the table. The settings and compression rows are expected to
// be enabled whatever the page is.
void ExpectEnabled(const MainMenu& menu, const PageCase& c) {
  SCOPED_TRACE(testing::Message() << c.internal << c.loading << c.file);
  EXPECT_EQ(!menu.shareCell()->isDisabled(), c.enabled.share);
  EXPECT_EQ(!menu.findCell()->isDisabled(), c.enabled.find);
  EXPECT_EQ(!menu.speedDialCell()->isDisabled(), c.enabled.speeddial);
  EXPECT_EQ(!menu.bookmarkCell()->isDisabled(), c.enabled.bookmark);
  EXPECT_EQ(!menu.saveCell()->isDisabled(), c.enabled.save);
  EXPECT_FALSE(menu.settingsCell()->isDisabled());
  EXPECT_FALSE(menu.compressionCell()->isDisabled());
}

TEST_F(PhoneMainMenuTest, RowsFollowTheForegroundPageAndAddToFollowsTheSpeedDialRow) {
  Menu().openMainMenu();
  // The cast also proves that the phone scene produced the phone form of the menu.
  auto* menu = dynamic_cast<MainMenu_iPhone*>(MainMenu::instance().get());
  ASSERT_TRUE(menu);
  for (const PageCase& c : kPageCases) {
    commands_->internal = c.internal;
    commands_->loading = c.loading;
    commands_->file = c.file;
    // The overlay stays open across the cases, so each refresh must both enable and disable rows
    // left over from the case before.
    Menu().update();
    ExpectEnabled(*menu, c);
    // The row leading to the add-to rows has no column of its own: it must match the Speed Dial
    // row, while the back row stays enabled so that there is a way out.
    EXPECT_EQ(menu->addToCell()->isDisabled(), !c.enabled.speeddial);
    EXPECT_FALSE(menu->backCell()->isDisabled());
  }
  // Loading, then loaded: the next refresh enables them again.
  commands_->loading = true;
  // The last case left all three flags false, so the loading flag alone decides the result here.
  Menu().update();
  EXPECT_TRUE(menu->findCell()->isDisabled());
  commands_->loading = false;
  EXPECT_TRUE(menu->findCell()->isDisabled()) << "until the next refresh";
  Menu().update();
  EXPECT_FALSE(menu->findCell()->isDisabled());
  EXPECT_FALSE(menu->saveCell()->isDisabled());
}

// A command row must start the close before its command arrives, while the bookmark and settings
// rows must leave the overlay open and push a page.
TEST_F(PhoneMainMenuTest, ActionRowsCloseTheOverlayFirstAndPageRowsPushOntoIt) {
  MainMenu& menu = *MainMenu::instance();
  struct Case {
    MenuCell* row;
    const char* call;
  };
  for (const Case& c : {Case{menu.shareCell(), "share, closing"}, Case{menu.findCell(), "find, closing"},
                        Case{menu.speedDialCell(), "speed dial, closing"}, Case{menu.saveCell(), "save, closing"}}) {
    // The row tapped in the previous round closed the overlay, so each round opens it again.
    // Finishing the animations puts the tap after the opening is done.
    Menu().openMainMenu();
    sdk_test::finishAllAnimations();
    // Cleared so that the comparison below demands exactly one command from this tap.
    commands_->calls.clear();
    EXPECT_FALSE(c.row->didSelect()) << c.call;
    EXPECT_EQ(commands_->calls, std::vector<std::string>{c.call});
    sdk_test::finishAllAnimations();
    EXPECT_FALSE(Menu().isOpen()) << c.call;
  }
  Menu().openMainMenu();
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu.bookmarkCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu.settingsCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(pages_->made, (std::vector<std::string>{"bookmark", "settings"}));
  // Three pages: the main menu, then the bookmark page, then the settings page, because nothing
  // was popped between the two taps.
  EXPECT_EQ(Menu().stackView()->stack().size(), 3u);
}

TEST_F(PhoneMainMenuTest, PortraitSheetAndTheAddToSwap) {
  Menu().openMainMenu();
  sdk_test::finishAllAnimations();
  auto& menu = dynamic_cast<MainMenu_iPhone&>(*MainMenu::instance());
  EXPECT_EQ(menu.maxHeight(), 383);
  EXPECT_EQ(menu.hidesNavBar(), true);
  ASSERT_TRUE(menu.stackButtons());
  ASSERT_EQ(menu.stackButtons()->size(), 1u);
  menu.setFrame(sdk::CGRectMake(0, 0, 320, 383));
  menu.layoutIfNeeded();
  EXPECT_EQ(menu.compressionCell()->height(), 132);
  EXPECT_EQ(menu.secondaryMenu()->frame().origin.y, 140);
  EXPECT_EQ(menu.centerShade()->alpha(), 0);
  // A copy, not a reference, since the swap below replaces the sections and the end of the test
  // compares against the original rows.
  const MenuSections normal = menu.secondaryMenu()->sections();
  ASSERT_EQ(normal.size(), 1u);
  ASSERT_EQ(normal[0].size(), 4u);

  EXPECT_TRUE(menu.addToCell()->didSelect()) << "kept selected until the swap sweeps it away";
  EXPECT_TRUE(menu.addToOpen());
  EXPECT_EQ(menu.secondaryMenu()->sections()[0].size(), 4u);
  // The swap has already changed the rows before the animations are finished: still four of them,
  // with the back row last.
  EXPECT_EQ(std::get<std::shared_ptr<sdk::View>>(menu.secondaryMenu()->sections()[0][3]).get(), menu.backCell());
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(menu.backCell()->didSelect());
  EXPECT_FALSE(menu.addToOpen());

  // Closed in the add-to state, reopened on the normal rows at once.
  menu.setAddToOpen(true, true);
  Menu().close();
  sdk_test::finishAllAnimations();
  Menu().openMainMenu();
  EXPECT_FALSE(menu.addToOpen());
  EXPECT_EQ(menu.secondaryMenu()->sections(), normal);
}

TEST_F(PhoneMainMenuTest, LandscapeColumnsAndTheMeasuredOverflow) {
  auto& menu = dynamic_cast<MainMenu_iPhone&>(*MainMenu::instance());
  menu.setFrame(sdk::CGRectMake(0, 0, 480, 230));
  menu.layoutIfNeeded();
  EXPECT_EQ(menu.compressionCell()->height(), 176);
  // Three gaps of 8 leave 480 - 24 = 456 for two equal columns of 228. The left column spans 8 to
  // 236, and without overflow the right one spans 244 to 472, followed by the 8 wide shade.
  const double d = (480 - 24) * 0.5;
  ASSERT_EQ(d, 228);
  const double needs = menu.secondaryMenu()->widthThatFits();
  const double e = menu.overflowFromMenuWidth(d);
  // No overflow when the rows fit; otherwise what is missing, but at least 45.
  EXPECT_EQ(e, needs <= d ? 0 : std::max(needs - d, 45.0));
  EXPECT_EQ(menu.menuView()->frame(), sdk::CGRectMake(8, 0, d, 230));
  // The overflow moves the left edge and adds to the width by the same amount, so the right edge
  // stays at d + 16 + d = 472.
  EXPECT_EQ(menu.secondaryMenu()->frame(), sdk::CGRectMake(d + 16 - e, 0, d + e, 230));
  EXPECT_EQ(menu.rightShade()->frame(), sdk::CGRectMake(2 * d + 16, 0, 8, 230));
  EXPECT_EQ(menu.leftShade()->alpha(), 1);

  // Widths around the widest row: fits, 10 short (at least 45), 60 short.
  struct Case {
    double shortBy, overflow;
  };
  // A negative shortBy is a column wider than needed. Being 10 short is raised to the minimum of
  // 45, and 60 short is already above it.
  for (const Case& c : {Case{0, 0}, Case{-20, 0}, Case{10, 45}, Case{60, 60}})
    EXPECT_EQ(menu.overflowFromMenuWidth(needs - c.shortBy), c.overflow) << c.shortBy;
}

// A row widened after the first measure is not measured again until the width changes.
TEST_F(PhoneMainMenuTest, TheOverflowIsMeasuredOncePerWidthAndState) {
  auto& menu = dynamic_cast<MainMenu_iPhone&>(*MainMenu::instance());
  const double needs = menu.secondaryMenu()->widthThatFits();
  EXPECT_EQ(menu.overflowFromMenuWidth(needs), 0);
  // Makes this row far wider than the column that fitted before.
  menu.settingsCell()->textLabel()->setText(std::string(80, 'W'));
  EXPECT_EQ(menu.overflowFromMenuWidth(needs), 0) << "cached for this width";
  // The old rows would fit this wider column too, so a result above zero can come only from a
  // fresh measurement.
  EXPECT_GT(menu.overflowFromMenuWidth(needs + 1), 0) << "a new width measures again";
}

TEST_F(PhoneMainMenuTest, ASkinChangeSetsIconsAtOnce) {
  MainMenu& menu = *MainMenu::instance();
  // Clearing the icon first means that a match below must come from the notification, not from the
  // icon set at construction.
  menu.shareCell()->imageView()->setImage(nullptr);
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  EXPECT_EQ(menu.shareCell()->imageView()->image(), Skin::current()->mainMenuStyle()->shareIcon());
}

}  // namespace

// The tablet's panel: two sections, the private-tab row among the actions.
class TabletMenuRowsTest : public overlay_test::TabletOverlayTest {
 protected:
  TabletMenuRowsTest() {
    // No pages are installed, as the only row tapped here asks the command object and not the page
    // maker.
    MainMenu::setCommands(commands_);
  }
  ~TabletMenuRowsTest() override { MainMenu::setCommands({}); }
  std::shared_ptr<RecordingCommands> commands_ = std::make_shared<RecordingCommands>();
};

TEST_F(TabletMenuRowsTest, TwoSectionsWithThePrivateTabRow) {
  Menu().openMainMenu();
  auto* menu = dynamic_cast<MainMenu_iPad*>(MainMenu::instance().get());
  ASSERT_TRUE(menu);
  // Zero stands for no height limit.
  EXPECT_EQ(menu->maxHeight(), 0);
  EXPECT_FALSE(menu->stackButtons());
  const MenuSections& sections = menu->menuView()->sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].size(), 1u);
  ASSERT_EQ(sections[1].size(), 7u);
  EXPECT_EQ(std::get<std::shared_ptr<sdk::View>>(sections[1][2]).get(), menu->privateCell());
  EXPECT_EQ(menu->privateCell()->textLabel()->text(), NvxLocalization_getString("IDS_ADD_PRIVATE_TAB_MENU", -1));
  // The same table as on the phone: which actions a page allows does not depend on the form of the
  // menu.
  for (const PageCase& c : kPageCases) {
    commands_->internal = c.internal;
    commands_->loading = c.loading;
    commands_->file = c.file;
    Menu().update();
    ExpectEnabled(*menu, c);
    EXPECT_FALSE(menu->privateCell()->isDisabled());
  }
  // Lets the opening finish, so that "closing" in the record is due to the tap.
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu->privateCell()->didSelect());
  // A single entry also shows that none of the refreshes above issued a command.
  EXPECT_EQ(commands_->calls, std::vector<std::string>{"private tab, closing"});
}

}  // namespace zarvo
