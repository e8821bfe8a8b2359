// The main menu's rows on both forms: which exist where, when they are enabled, what each
// one does to the overlay and asks of the root controller; the phone's Add-to swap, its
// portrait and landscape layouts and the measured overflow of its second page.
#include "app/settings/main_menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/testing/fake_root_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

using namespace overlay_test;

// Each factory logs a key and hands back a blank view, so a test can check which pages were asked
// for and in what order, and an empty `made` shows that none was.
class RecordingPages : public MainMenuPages {
 public:
  std::shared_ptr<sdk::View> newDataSavingsPage() override { return Made("savings"); }
  std::shared_ptr<sdk::View> newSettingsPage() override { return Made("settings"); }
  std::shared_ptr<sdk::View> newAddBookmarkPage() override { return Made("bookmark"); }
  // Reads the fields at the time of the call, so a test may set them after the menu is made. They
  // must keep compressed at or below uncompressed, as the interface demands.
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    *compressed = compressed_;
    *uncompressed = uncompressed_;
  }
  std::vector<std::string> made;
  int64_t compressed_ = 0, uncompressed_ = 0;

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
  // All three false stands for a loaded web page, the state in which every action row is enabled.
  // A change here reaches the rows only when the menu next updates.
  bool internal = false, loading = false, file = false;

 private:
  // The suffix is taken at the moment of the call, so it shows the order of closing and acting:
  // "share, closing" means the overlay had let go of the toolbar before the command came.
  void Record(const std::string& name) {
    // The overlay gives the toolbar back as soon as it begins to close.
    auto* root = static_cast<zarvo_test::FakeRootView*>(RootView::instance());
    // The cast above needs the root view of the test scene to be a FakeRootView. With no root view
    // at all the suffix is ", closing" too.
    calls.push_back(name + (root && root->isToolbarDisabled() ? ", open" : ", closing"));
  }
};

// True means enabled, the reverse of the cells' isDisabled(), hence the negations where the two
// are compared.
struct Enabled {
  bool share, find, speeddial, bookmark, save;
};

// One state of the foreground page and the rows expected for it. For a local file, share and find
// stay on while the two adding rows and save go off.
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

// The menu made, as the shell makes it, with its pages and its root controller.
template <typename Base>
class MainMenuFixture : public Base {
 protected:
  // Members are built in the order of declaration, after the base's scene, so the pages and
  // commands must stay above the menu that receives them. The menu takes the commands as a weak
  // pointer, which leaves this fixture as their owner.
  std::shared_ptr<RecordingPages> pages_ = std::make_shared<RecordingPages>();
  std::shared_ptr<RecordingCommands> commands_ = std::make_shared<RecordingCommands>();
  std::shared_ptr<MainMenu> menu_ = MainMenu::create(pages_, commands_);
};

using PhoneMainMenuTest = MainMenuFixture<OverlayTest>;

// Settings and data savings are expected to be enabled whatever the page is, so they have no
// column in the table. The trace prints the three flags run together: the loading case reads
// "falsetruefalse".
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

// The overlay is opened once and stays open; each case changes only the flags and then asks for a
// refresh, so a row left over from the previous case would be caught.
TEST_F(PhoneMainMenuTest, RowsFollowTheForegroundPageAndAddToFollowsTheSpeedDialRow) {
  Menu().openMainMenu(menu_);
  auto* menu = dynamic_cast<MainMenu_iPhone*>(menu_.get());
  ASSERT_TRUE(menu);
  for (const PageCase& c : kPageCases) {
    commands_->internal = c.internal;
    commands_->loading = c.loading;
    commands_->file = c.file;
    Menu().update();
    ExpectEnabled(*menu, c);
    // While a page loads, saving is off but the Speed Dial and bookmark rows still work, so the
    // row leading to them must stay enabled.
    EXPECT_EQ(menu->addToCell()->isDisabled(), !c.enabled.speeddial);
    EXPECT_FALSE(menu->backCell()->isDisabled());
  }
  // Loading, then loaded: the next refresh enables them again.
  commands_->loading = true;
  Menu().update();
  EXPECT_TRUE(menu->findCell()->isDisabled());
  commands_->loading = false;
  EXPECT_TRUE(menu->findCell()->isDisabled()) << "until the next refresh";
  Menu().update();
  EXPECT_FALSE(menu->findCell()->isDisabled());
  EXPECT_FALSE(menu->saveCell()->isDisabled());
}

// A false result from didSelect means the row does not stay selected. The command is checked
// before the closing animations are finished, so it has to be issued within the tap itself and not
// at the end of the animation.
TEST_F(PhoneMainMenuTest, ActionRowsCloseTheOverlayFirstAndPageRowsPushOntoIt) {
  MainMenu& menu = *menu_;
  struct Case {
    MenuCell* row;
    const char* call;
  };
  for (const Case& c : {Case{menu.shareCell(), "share, closing"}, Case{menu.findCell(), "find, closing"},
                        Case{menu.speedDialCell(), "speed dial, closing"}, Case{menu.saveCell(), "save, closing"}}) {
    // The row tapped in the previous round closed the overlay, so every round opens it anew and
    // lets the opening finish before the tap.
    Menu().openMainMenu(menu_);
    sdk_test::finishAllAnimations();
    // Cleared so that the comparison below also proves that one tap gives exactly one command.
    commands_->calls.clear();
    EXPECT_FALSE(c.row->didSelect()) << c.call;
    EXPECT_EQ(commands_->calls, std::vector<std::string>{c.call});
    sdk_test::finishAllAnimations();
    EXPECT_FALSE(Menu().isOpen()) << c.call;
  }
  Menu().openMainMenu(menu_);
  sdk_test::finishAllAnimations();
  // Both pages are pushed during the same opening, so the stack ends with three views: the menu,
  // the bookmark page and the settings page.
  EXPECT_FALSE(menu.bookmarkCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu.settingsCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(pages_->made, (std::vector<std::string>{"bookmark", "settings"}));
  EXPECT_EQ(Menu().stackView()->stack().size(), 3u);
}

TEST_F(PhoneMainMenuTest, PortraitSheetAndTheAddToSwap) {
  Menu().openMainMenu(menu_);
  sdk_test::finishAllAnimations();
  auto& menu = dynamic_cast<MainMenu_iPhone&>(*menu_);
  EXPECT_EQ(menu.maxHeight(), 383);
  EXPECT_EQ(menu.hidesNavBar(), true);
  ASSERT_TRUE(menu.stackButtons());
  ASSERT_EQ(menu.stackButtons()->size(), 1u);
  // A fixed frame makes the numbers below independent of the size the test scene gives the sheet.
  menu.setFrame(sdk::CGRectMake(0, 0, 320, 383));
  menu.layoutIfNeeded();
  // The second page starts 8 points below the data-savings row: 132 + 8 = 140.
  EXPECT_EQ(menu.compressionCell()->height(), 132);
  EXPECT_EQ(menu.secondaryMenu()->frame().origin.y, 140);
  EXPECT_EQ(menu.centerShade()->alpha(), 0);
  // A copy, not a reference: the swap changes the sections, and the last check compares the
  // reopened menu with these.
  const MenuSections normal = menu.secondaryMenu()->sections();
  ASSERT_EQ(normal.size(), 1u);
  ASSERT_EQ(normal[0].size(), 4u);

  EXPECT_TRUE(menu.addToCell()->didSelect()) << "kept selected until the swap sweeps it away";
  EXPECT_TRUE(menu.addToOpen());
  // Both states have four rows, so the count alone cannot tell them apart. The last row does: in
  // the add-to state it is Back, after the three adding rows.
  EXPECT_EQ(menu.secondaryMenu()->sections()[0].size(), 4u);
  EXPECT_EQ(std::get<std::shared_ptr<sdk::View>>(menu.secondaryMenu()->sections()[0][3]).get(), menu.backCell());
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(menu.backCell()->didSelect());
  EXPECT_FALSE(menu.addToOpen());

  // Closed in the add-to state, reopened on the normal rows at once.
  menu.setAddToOpen(true, true);
  // The overlay is closed with the animated swap just begun. After reopening, the normal rows are
  // checked without finishing the animations, because they must be there from the start and not
  // slide in.
  Menu().close();
  sdk_test::finishAllAnimations();
  Menu().openMainMenu(menu_);
  EXPECT_FALSE(menu.addToOpen());
  EXPECT_EQ(menu.secondaryMenu()->sections(), normal);
}

TEST_F(PhoneMainMenuTest, LandscapeColumnsAndTheMeasuredOverflow) {
  auto& menu = dynamic_cast<MainMenu_iPhone&>(*menu_);
  // Laid out directly, without opening the overlay: the column arithmetic needs only a frame.
  menu.setFrame(sdk::CGRectMake(0, 0, 480, 230));
  menu.layoutIfNeeded();
  EXPECT_EQ(menu.compressionCell()->height(), 176);
  // Three gaps of 8 points (left, middle, right) come off the width and the rest is halved: 480 -
  // 24 = 456, so 228 for each column.
  const double d = (480 - 24) * 0.5;
  ASSERT_EQ(d, 228);
  // The widest row depends on fonts and texts, so the expected overflow is worked out from this
  // measure. A need of 238 in a 228 column gives 45, not 10; a need of 288 gives 60.
  const double needs = menu.secondaryMenu()->widthThatFits();
  const double e = menu.overflowFromMenuWidth(d);
  EXPECT_EQ(e, needs <= d ? 0 : std::max(needs - d, 45.0));
  EXPECT_EQ(menu.menuView()->frame(), sdk::CGRectMake(8, 0, d, 230));
  // The second column grows to the left by the overflow while its right edge stays at 472, where
  // the right shade begins. With an overflow of 45 it would start at 199 and be 273 wide, reaching
  // over the first column, which ends at 236.
  EXPECT_EQ(menu.secondaryMenu()->frame(), sdk::CGRectMake(d + 16 - e, 0, d + e, 230));
  EXPECT_EQ(menu.rightShade()->frame(), sdk::CGRectMake(2 * d + 16, 0, 8, 230));
  EXPECT_EQ(menu.leftShade()->alpha(), 1);

  // Widths around the widest row: fits, 10 short (at least 45), 60 short.
  struct Case {
    // Positive when the column is narrower than the widest row, negative when there is room to
    // spare.
    double shortBy, overflow;
  };
  for (const Case& c : {Case{0, 0}, Case{-20, 0}, Case{10, 45}, Case{60, 60}})
    EXPECT_EQ(menu.overflowFromMenuWidth(needs - c.shortBy), c.overflow) << c.shortBy;
}

// A row widened after the first measure is not measured again until the width changes.
TEST_F(PhoneMainMenuTest, TheOverflowIsMeasuredOncePerWidthAndState) {
  auto& menu = dynamic_cast<MainMenu_iPhone&>(*menu_);
  const double needs = menu.secondaryMenu()->widthThatFits();
  // A column of exactly the needed width counts as fitting. This call also stores the answer that
  // the next one must return.
  EXPECT_EQ(menu.overflowFromMenuWidth(needs), 0);
  // The settings row is on the second page in its normal state, so a long text there raises the
  // width the page needs.
  menu.settingsCell()->textLabel()->setText(std::string(80, 'W'));
  EXPECT_EQ(menu.overflowFromMenuWidth(needs), 0) << "cached for this width";
  // One point more would have fitted the old text easily, so a result above 0 can come only from a
  // fresh measure.
  EXPECT_GT(menu.overflowFromMenuWidth(needs + 1), 0) << "a new width measures again";
}

// The data-savings row shows the mode and the totals of the pages the menu was made with;
// it and the settings row push those pages onto the open overlay.
TEST_F(PhoneMainMenuTest, RowsOpenTheirPagesAndTheDataSavingsRowShowsTheMode) {
  // Set before the opening, though the menu already exists: it asks the pages for the totals
  // instead of keeping those from its creation.
  pages_->compressed_ = 250;
  pages_->uncompressed_ = 1000;
  Menu().openMainMenu(menu_);
  EXPECT_EQ(Menu().stackView()->topView(), menu_.get());
  struct Case {
    int64_t mode;
    const char* title;
    const char* detail;
  };
  // 1 is off, 2 and 3 each have their own detail text, and a value outside these, such as 7, is
  // shown like 3. RecordingPages leaves isCompressingProxySetUp at its default of true, so the
  // case for mode 2 has a proxy.
  const Case cases[] = {{1, "IDS_TITLE_SAVINGS_DISABLED", "IDS_TAP_TO_CONFIGURE"},
                        {2, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_KESTO_BUTTON"},
                        {3, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"},
                        {7, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"}};
  for (const Case& c : cases) {
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    Menu().update();
    EXPECT_EQ(menu_->compressionCell()->textLabel()->text(), NvxLocalization_getString(c.title, -1)) << c.mode;
    EXPECT_EQ(menu_->compressionCell()->modeLabel()->text(), NvxLocalization_getString(c.detail, -1)) << c.mode;
  }
  // The value is the share saved, not the share received: 1 - 250 / 1000 = 0.75.
  EXPECT_FLOAT_EQ(menu_->compressionCell()->value(), 0.75f);

  EXPECT_FALSE(menu_->compressionCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu_->settingsCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(pages_->made, (std::vector<std::string>{"savings", "settings"}));
  EXPECT_EQ(Menu().stackView()->stack().size(), 3u);
}

// The menu holds its root controller weakly: once the controller is gone the action rows
// are enabled and only close the overlay. A menu made without pages opens none and reads
// no savings.
TEST_F(PhoneMainMenuTest, WithoutItsControllerOrPagesTheRowsOnlyCloseTheOverlay) {
  // An internal page switches the find row off first, so finding it enabled later shows that the
  // lost controller made the difference.
  commands_->internal = true;
  Menu().openMainMenu(menu_);
  EXPECT_TRUE(menu_->findCell()->isDisabled());
  // Watches the controller without owning it. If the menu held a strong pointer, the reset below
  // would not destroy the object and the assertion would fail.
  std::weak_ptr<RecordingCommands> gone = commands_;
  commands_.reset();
  ASSERT_TRUE(gone.expired()) << "the menu keeps no strong hold on its controller";
  Menu().update();
  EXPECT_FALSE(menu_->findCell()->isDisabled());
  EXPECT_FALSE(menu_->findCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Menu().isOpen());

  std::shared_ptr<MainMenu> bare = MainMenu::create(nullptr, {});
  Menu().openMainMenu(bare);
  sdk_test::finishAllAnimations();
  // A compressing mode is set so that the 0 below is tested with savings switched on and no totals
  // to read.
  Settings::setInteger(2, kSettingsCompressionMode);
  Menu().update();
  EXPECT_FLOAT_EQ(bare->compressionCell()->value(), 0.0f);
  EXPECT_FALSE(bare->compressionCell()->didSelect());
  EXPECT_FALSE(bare->settingsCell()->didSelect());
  EXPECT_FALSE(bare->bookmarkCell()->didSelect());
  sdk_test::finishAllAnimations();
  // Three taps on rows that open pages have pushed nothing: the bare menu is still alone on the
  // stack.
  EXPECT_EQ(Menu().stackView()->stack().size(), 1u);
  EXPECT_TRUE(pages_->made.empty());
}

// The menu is neither opened nor updated here, so the notification alone has to bring the icon
// back. Clearing the image first keeps the icon set at creation from satisfying the check.
TEST_F(PhoneMainMenuTest, ASkinChangeSetsIconsAtOnce) {
  MainMenu& menu = *menu_;
  menu.shareCell()->imageView()->setImage(nullptr);
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  EXPECT_EQ(menu.shareCell()->imageView()->image(), Skin::current()->mainMenuStyle()->shareIcon());
}

}  // namespace

// The tablet's panel: two sections, the private-tab row among the actions.
class TabletMenuRowsTest : public overlay_test::TabletOverlayTest {
 protected:
  // Declared before the menu for the same reason as in the phone's fixture. The menu gets no
  // pages, so these tests tap no row that would open one.
  std::shared_ptr<RecordingCommands> commands_ = std::make_shared<RecordingCommands>();
  std::shared_ptr<MainMenu> menu_ = MainMenu::create(nullptr, commands_);
};

TEST_F(TabletMenuRowsTest, TwoSectionsWithThePrivateTabRow) {
  Menu().openMainMenu(menu_);
  auto* menu = dynamic_cast<MainMenu_iPad*>(menu_.get());
  ASSERT_TRUE(menu);
  // 0 stands for no limit, not for an empty panel.
  EXPECT_EQ(menu->maxHeight(), 0);
  EXPECT_FALSE(menu->stackButtons());
  const MenuSections& sections = menu->menuView()->sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].size(), 1u);
  // The six action rows of the normal menu plus the private-tab row, which comes third.
  ASSERT_EQ(sections[1].size(), 7u);
  EXPECT_EQ(std::get<std::shared_ptr<sdk::View>>(sections[1][2]).get(), menu->privateCell());
  EXPECT_EQ(menu->privateCell()->textLabel()->text(), NvxLocalization_getString("IDS_ADD_PRIVATE_TAB_MENU", -1));
  for (const PageCase& c : kPageCases) {
    commands_->internal = c.internal;
    commands_->loading = c.loading;
    commands_->file = c.file;
    Menu().update();
    ExpectEnabled(*menu, c);
    // A private tab does not depend on the page on screen, so its row stays enabled in all four
    // cases.
    EXPECT_FALSE(menu->privateCell()->isDisabled());
  }
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu->privateCell()->didSelect());
  // The list was not cleared beforehand, so this also shows that the refreshes above sent no
  // command.
  EXPECT_EQ(commands_->calls, std::vector<std::string>{"private tab, closing"});
}

}  // namespace zarvo
