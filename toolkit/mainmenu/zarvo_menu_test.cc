// The menu overlay and the main menu page: opening into the root view below its popups over
// the pictures of the browser, the phone's sheet and the tablet's panel with their ways out
// (a tap outside, the Close button, Escape), the paging of the bar and the toolbar, page
// placement, and the main menu's rows over the shell's pages.
#include "toolkit/mainmenu/zarvo_menu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "services/shell/settings.h"
#include "toolkit/mainmenu/main_menu.h"
#include "toolkit/mainmenu/zarvo_menu_phone.h"
#include "toolkit/mainmenu/zarvo_menu_tablet.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo {
namespace {

// A page that answers the overlay's questions as told: its height limit, whether it hides
// the bar, its toolbar buttons (none: no toolbar).
class SizedPage : public sdk::View, public StackItem {
 public:
  SizedPage(double max, bool hides, std::optional<std::vector<std::shared_ptr<StackButton>>> buttons = std::nullopt)
      : max_(max), hides_(hides), buttons_(std::move(buttons)) {}
  bool respondsTo(StackItemMember member) const override {
    return member == StackItemMember::MaxHeight || member == StackItemMember::HidesNavBar ||
           member == StackItemMember::StackButtons || member == StackItemMember::UpdateCells;
  }
  double maxHeight() const override { return max_; }
  bool hidesNavBar() const override { return hides_; }
  std::optional<std::vector<std::shared_ptr<StackButton>>> stackButtons() const override { return buttons_; }
  void updateCells() override { updates++; }
  int updates = 0;

 private:
  double max_;
  bool hides_;
  std::optional<std::vector<std::shared_ptr<StackButton>>> buttons_;
};

// A view that counts the touches that begin on it.
class TouchCounter : public sdk::View {
 public:
  using sdk::View::View;
  void touchesBegan(const sdk::TouchSet& /*touches*/, sdk::Event* /*event*/) override { began++; }
  int began = 0;
};

std::shared_ptr<StackButton> Button(const std::string& title, int* taps = nullptr) {
  auto button = StackButton::stackButtonWithTitle(title, nullptr, [taps] {
    if (taps) ++*taps;
  });
  button->setAccessibilityIdentifier(title);
  return button;
}

// The shell's side: pages it makes and the totals it gives.
class FakePages : public MainMenuPages {
 public:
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
  // The overlay is still on screen while it slides out: a close sent before the search
  // has given the toolbar back already.
  void findInPageAction() override {
    auto* root = static_cast<zarvo_test::FakeRootView*>(RootView::instance());
    finds.push_back(root && root->isToolbarDisabled() ? "find, menu open" : "find, menu closing");
  }
  bool isForegroundPageInternal() const override { return internal; }
  bool isForegroundPageLoading() const override { return loading; }
  std::vector<std::string> finds;
  bool internal = false, loading = false;
};

class ZarvoMenuTest : public ::testing::Test {
 protected:
  ZarvoMenuTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    ZarvoMenu::resetForTesting();
    MainMenu::resetForTesting();
  }
  ~ZarvoMenuTest() override {
    sdk_test::finishAllAnimations();
    ZarvoMenu::resetForTesting();
    MainMenu::resetForTesting();
    MainMenu::setPages(nullptr);
    MainMenu::setCommands({});
    sdk::UserDefaults::resetStandard();
  }

  sdk_test::TestScene scene_;
};

TEST_F(ZarvoMenuTest, OpensBelowThePopupsAndLeavesTheRootViewWhenItHasSlidOut) {
  auto page = std::make_shared<sdk::View>();
  EXPECT_FALSE(ZarvoMenu::instance()->openWithView(page, nullptr));  // no root view yet
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());

  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  ZarvoMenu& menu = *ZarvoMenu::instance();
  ASSERT_TRUE(menu.openWithView(page, nullptr));
  EXPECT_TRUE(menu.isOpen());
  const auto& subviews = root->subviews();
  ASSERT_EQ(subviews.size(), 3u);
  EXPECT_EQ(subviews[1].get(), &menu);  // between the content and the popups
  EXPECT_EQ(subviews[2], root->popupContainer());
  EXPECT_EQ(menu.frame(), root->bounds());
  EXPECT_EQ(menu.stackView()->topView(), page.get());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(page->frame().origin.y, menu.navBar()->frame().size.height) << "a plain page sits below the bar";

  menu.close();
  EXPECT_TRUE(menu.isOpen()) << "open until the sheet has slid out";
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu.isOpen());
  EXPECT_TRUE(menu.stackView()->stack().empty());
  EXPECT_EQ(menu.menuBlurView()->superview(), nullptr);
  EXPECT_EQ(menu.viewContentSnapshot()->superview(), nullptr);
}

TEST_F(ZarvoMenuTest, PagesSitByTheirHeightLimitAndBar) {
  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  ZarvoMenu& menu = *ZarvoMenu::instance();
  menu.setFrame(sdk::CGRectMake(0, 0, 320, 568));
  const double bar = 20 + kZarvoMenuNavBarHeight;  // the phone's bar takes the status bar too
  ASSERT_EQ(menu.navBar()->frame().size.height, bar);
  struct Case {
    double max;
    bool hides;
    double top;
  };
  const Case cases[] = {
      {0, false, bar}, {-5, true, 0}, {200, false, 568 - 200 + bar}, {200, true, 368}, {10000, false, bar}};
  for (const Case& c : cases) {
    SizedPage page(c.max, c.hides);
    EXPECT_DOUBLE_EQ(menu.topOffsetForItem(&page), c.top) << c.max << " " << c.hides;
  }
  sdk::View plain;
  EXPECT_DOUBLE_EQ(menu.topOffsetForItem(&plain), bar);

  auto page = std::make_shared<SizedPage>(0, false);
  ASSERT_TRUE(menu.openWithView(page, nullptr));
  menu.update();
  EXPECT_EQ(page->updates, 1);
}

TEST_F(ZarvoMenuTest, MainMenuRowsOpenTheShellsPagesAndShowTheMode) {
  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  auto pages = std::make_shared<FakePages>();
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
  const Case cases[] = {{1, "IDS_TITLE_SAVINGS_DISABLED", "IDS_TAP_TO_CONFIGURE"},
                        {2, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_KESTO_BUTTON"},
                        {3, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"},
                        {7, "IDS_TITLE_SAVINGS_ENABLED", "IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"}};
  for (const Case& c : cases) {
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    ZarvoMenu::instance()->update();
    EXPECT_EQ(menu.compressionCell()->textLabel()->text(), NvxLocalization_getString(c.title, -1)) << c.mode;
    EXPECT_EQ(menu.compressionCell()->detailTextLabel()->text(), NvxLocalization_getString(c.detail, -1)) << c.mode;
  }
  EXPECT_FLOAT_EQ(menu.compressionCell()->value(), 0.75f);

  EXPECT_FALSE(menu.compressionCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(menu.settingsCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(pages->made, (std::vector<std::string>{"savings", "settings"}));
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
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    commands->internal = c.internal;
    commands->loading = c.loading;
    ZarvoMenu::instance()->update();
    EXPECT_EQ(menu.findCell()->isDisabled(), c.disabled) << c.internal << " " << c.loading;
    EXPECT_FALSE(menu.settingsCell()->isDisabled()) << "never disabled";
  }
  commands->internal = commands->loading = false;
  ZarvoMenu::instance()->update();

  EXPECT_FALSE(menu.findCell()->didSelect()) << "the page clears the selection";
  EXPECT_EQ(commands->finds, std::vector<std::string>{"find, menu closing"});
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());

  // Without a root controller the row only closes the overlay.
  MainMenu::setCommands({});
  ZarvoMenu::instance()->openMainMenu();
  menu.updateCells();
  EXPECT_FALSE(menu.findCell()->isDisabled());
  EXPECT_FALSE(menu.findCell()->didSelect());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  EXPECT_EQ(commands->finds.size(), 1u);
}

// The overlay in the application's key window over a root view whose browser is a red page
// that counts the touches reaching it.
class OverlayTest : public ::testing::Test {
 protected:
  explicit OverlayTest(sdk::LaunchOptions options = {}) : scene_(options) {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    ZarvoMenu::resetForTesting();
    MainMenu::resetForTesting();
    const sdk::CGRect screen = sdk::Screen::mainScreen()->bounds();
    window_ = std::make_shared<EventWindow>(screen);
    EventWindow::setInstance(window_);
    window_->makeKeyAndVisible();
    root_ = std::make_unique<zarvo_test::ScopedFakeRoot>(screen);
    window_->addSubview(root_->view());
    page_ = std::make_shared<TouchCounter>(screen);
    page_->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(1, 0, 0, 1));
    (*root_)->container()->addSubview(page_);
    (*root_)->setBrowser(page_);
    // As the real popup container while it holds no popup: hidden, letting touches through.
    (*root_)->popupContainer()->setHidden(true);
    (*root_)->popupContainer()->setUserInteractionEnabled(false);
  }
  ~OverlayTest() override {
    sdk_test::finishAllAnimations();
    ZarvoMenu::resetForTesting();
    MainMenu::resetForTesting();
    root_.reset();
    window_->setHidden(true);
    EventWindow::setInstance(nullptr);
    sdk::UserDefaults::resetStandard();
  }

  static ZarvoMenu& Menu() { return *ZarvoMenu::instance(); }
  static bool Escape() { return sdk::HandleKeyCommand(sdk::Application::shared(), sdk::kKeyInputEscape); }

  sdk_test::TestScene scene_;
  std::shared_ptr<EventWindow> window_;
  std::unique_ptr<zarvo_test::ScopedFakeRoot> root_;
  std::shared_ptr<TouchCounter> page_;
};

// The phone's main menu: a sheet of its height limit at the bottom, over the blurred page
// under the skin's glass tint, its Close button where the main toolbar lies; above it the
// frozen picture of the page, where a tap closes the menu.
TEST_F(OverlayTest, ThePhoneSheetLiesOverItsGlassBelowTheFrozenPage) {
  Menu().openMainMenu();
  sdk_test::finishAllAnimations();
  auto& phone = dynamic_cast<ZarvoMenu_iPhone&>(Menu());
  const double top = 568 - kMainMenuPhoneHeight;
  EXPECT_EQ(MainMenu::instance()->frame().origin.y, top);
  EXPECT_EQ(phone.cancelArea()->frame(), sdk::CGRectMake(0, 0, 320, top));
  EXPECT_FALSE(phone.cancelArea()->isHidden());
  EXPECT_EQ(phone.menuBlurView()->blurArea(), sdk::CGRectMake(0, top, 320, kMainMenuPhoneHeight));
  EXPECT_EQ(phone.viewContentSnapshot()->alpha(), 1.0);
  EXPECT_DOUBLE_EQ(phone.navBarContainer()->alpha(), 0) << "the main menu hides the bar";
  ASSERT_NE(phone.firstButton()->stackButton(), nullptr);
  EXPECT_EQ(phone.firstButton()->accessibilityIdentifier(), "close_menu");
  EXPECT_EQ(phone.firstButton()->frame(), sdk::CGRectMake(0, 568 - 45, 320, 45));
  EXPECT_FALSE(phone.firstButton()->isHidden());
  EXPECT_EQ(phone.secondButton()->frame().origin.x, 320) << "beyond the toolbar with one button";
  EXPECT_TRUE((*root_)->isToolbarDisabled());

  // Pixels: above the sheet the page's red; in the sheet, where no row lies, the page
  // blurred under the style's glass tint, far from the page's red.
  std::shared_ptr<sdk::Image> screen = sdk_test::renderImage(window_.get());
  const uint32_t red = 0xFFFF0000;
  const uint32_t above = sdk_test::pixelAt(screen.get(), 160, 100);
  EXPECT_EQ(above, red) << std::hex << above;
  for (int y : {568 - 45 - 5, 568 - 20, int(top) + 2}) {
    const uint32_t glass = sdk_test::pixelAt(screen.get(), 160, y);
    EXPECT_GT(sdk_test::channelDifference(glass, red), 100) << y << ": " << std::hex << glass;
  }
}

TEST_F(OverlayTest, EveryWayOutClosesTheMenuAndNothingReachesThePage) {
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a tap above the sheet", [] { sdk_test::tap(sdk::CGPointMake(160, 100)); }},
      {"the Close button where the menu button lies", [] { sdk_test::tap(sdk::CGPointMake(300, 545)); }},
      {"Escape", [] { EXPECT_TRUE(Escape()); }},
  };
  for (const Case& c : cases) {
    Menu().openMainMenu();
    sdk_test::finishAllAnimations();
    ASSERT_TRUE(Menu().isOpen()) << c.name;
    c.act();
    sdk_test::finishAllAnimations();
    EXPECT_FALSE(Menu().isOpen()) << c.name;
    EXPECT_TRUE(Menu().stackView()->stack().empty()) << c.name;
    EXPECT_FALSE((*root_)->isToolbarDisabled()) << c.name;
    EXPECT_EQ(page_->began, 0) << c.name;
  }
  EXPECT_FALSE(Escape()) << "nothing to close";
}

// A close may come at any time, also to a closed overlay; the end of its slide-out does not
// take away an overlay opened after it.
TEST_F(OverlayTest, AnOpenAfterACloseOutlivesTheClosesSlideOut) {
  Menu().close();
  Menu().openMainMenu();
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(Menu().stackView()->topView(), MainMenu::instance().get());
  EXPECT_TRUE((*root_)->isToolbarDisabled());
}

TEST_F(OverlayTest, EscapeLeavesAPopupAboveTheMenuToCloseFirst) {
  Menu().openMainMenu();
  sdk_test::finishAllAnimations();
  sdk::View& popups = *(*root_)->popupContainer();
  popups.setHidden(false);
  popups.setUserInteractionEnabled(true);
  EXPECT_FALSE(Escape());
  EXPECT_TRUE(Menu().isOpen());
  popups.setHidden(true);
  popups.setUserInteractionEnabled(false);
  EXPECT_TRUE(Escape());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Menu().isOpen());
}

// A pushed full-height page grows the sheet to the whole screen under the bar, with the
// glass behind it, and hides the toolbar; going back brings the sheet and its Close back.
TEST_F(OverlayTest, APushedPageTakesTheWholeScreenOverTheGlass) {
  Menu().openMainMenu();
  sdk_test::finishAllAnimations();
  auto& phone = dynamic_cast<ZarvoMenu_iPhone&>(Menu());
  auto settings = std::make_shared<sdk::View>();
  phone.stackView()->pushView(settings, true);
  sdk_test::finishAllAnimations();
  const double bar = phone.navBar()->frame().size.height;
  EXPECT_EQ(settings->frame().origin.y, bar);
  EXPECT_EQ(settings->frame().size.height, 568 - bar);
  EXPECT_TRUE(phone.cancelArea()->isHidden());
  EXPECT_DOUBLE_EQ(phone.navBarContainer()->alpha(), 1);
  EXPECT_EQ(phone.menuBlurView()->blurArea(), sdk::CGRectMake(0, 0, 320, 568));
  EXPECT_TRUE(phone.firstButton()->isHidden());

  phone.stackView()->popTopView();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(phone.cancelArea()->frame().size.height, 568 - kMainMenuPhoneHeight);
  EXPECT_FALSE(phone.firstButton()->isHidden());
  EXPECT_DOUBLE_EQ(phone.navBarContainer()->alpha(), 0);
}

// Paging between a page that hides the bar and has buttons and a plain one: the bar and
// the toolbar follow the position; the buttons are the nearer page's.
TEST_F(OverlayTest, TheBarAndTheToolbarFollowThePagePosition) {
  int taps = 0;
  auto first = std::make_shared<SizedPage>(
      300, true, std::vector<std::shared_ptr<StackButton>>{Button("one", &taps), Button("two"), Button("three")});
  ASSERT_TRUE(Menu().openWithView(first, nullptr));
  auto plain = std::make_shared<sdk::View>();
  Menu().stackView()->pushView(plain, false);
  struct Case {
    double position;
    double bar, toolbar;
    int buttons;
    bool firstHidden;
  };
  const Case cases[] = {{-1, 0, 0, 3, false},      {0, 0, 0, 3, false}, {0.25, 0.25, 0.25, 3, false},
                        {0.5, 0.5, 0.5, 0, false}, {1, 1, 1, 0, true},  {7, 1, 1, 0, true}};
  for (const Case& c : cases) {
    Menu().stackViewDidScroll(c.position * 320, 320);
    EXPECT_DOUBLE_EQ(Menu().navBarTransition(), c.bar) << c.position;
    EXPECT_DOUBLE_EQ(Menu().toolbarTransition(), c.toolbar) << c.position;
    EXPECT_EQ(Menu().numberOfButtons(), c.buttons) << c.position;
    Menu().layoutIfNeeded();
    EXPECT_EQ(Menu().firstButton()->isHidden(), c.firstHidden) << c.position;
  }
  Menu().stackViewDidScroll(0, 320);
  EXPECT_EQ(Menu().firstButton()->accessibilityIdentifier(), "one");
  EXPECT_EQ(Menu().secondButton()->accessibilityIdentifier(), "two") << "the third is not shown";
  EXPECT_EQ(Menu().firstButton()->contentHorizontalAlignment(), sdk::ControlContentHorizontalAlignment::Left);
  EXPECT_EQ(Menu().secondButton()->contentHorizontalAlignment(), sdk::ControlContentHorizontalAlignment::Right);
  Menu().firstButton()->didTap();
  EXPECT_EQ(taps, 1);
}

sdk::LaunchOptions Tablet() {
  sdk::LaunchOptions options;
  options.idiom = sdk::UserInterfaceIdiom::Pad;
  options.screenSize = {768, 1024};
  return options;
}

// The tablet's panel at the right edge: a touch on the page beside it closes it and goes
// nowhere; a touch on a bar closes it and reaches the bar; touches in the panel stay there.
class TabletOverlayTest : public OverlayTest {
 protected:
  TabletOverlayTest() : OverlayTest(Tablet()) {
    titleBar_ = std::make_shared<TouchCounter>(sdk::CGRectMake(0, 0, 768, 64));
    toolbar_ = std::make_shared<TouchCounter>(sdk::CGRectMake(0, 980, 768, 44));
    (*root_)->container()->addSubview(titleBar_);
    (*root_)->container()->addSubview(toolbar_);
    (*root_)->setTitleBar(titleBar_);
    (*root_)->setToolbar(toolbar_);
  }
  std::shared_ptr<TouchCounter> titleBar_;
  std::shared_ptr<TouchCounter> toolbar_;
};

TEST_F(TabletOverlayTest, ATouchOutsideThePanelClosesItAndOnlyTheBarsStillGetIt) {
  struct Case {
    const char* name;
    sdk::CGPoint point;
    bool closes;
    int pageTouches, titleTouches, toolbarTouches;
  };
  const Case cases[] = {
      {"in the panel", {600, 500}, false, 0, 0, 0},
      {"on the page beside it", {200, 500}, true, 0, 0, 0},
      {"on the title bar", {200, 30}, true, 0, 1, 0},
      {"on the toolbar", {200, 1000}, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    page_->began = titleBar_->began = toolbar_->began = 0;
    Menu().openMainMenu();
    sdk_test::finishAllAnimations();
    ASSERT_EQ(Menu().frame(), sdk::CGRectMake(768 - kTabletMenuWidth, 0, kTabletMenuWidth, 1024)) << c.name;
    sdk_test::tap(c.point);
    sdk_test::finishAllAnimations();
    EXPECT_EQ(Menu().isOpen(), !c.closes) << c.name;
    EXPECT_EQ(page_->began, c.pageTouches) << c.name;
    EXPECT_EQ(titleBar_->began, c.titleTouches) << c.name;
    EXPECT_EQ(toolbar_->began, c.toolbarTouches) << c.name;
    if (Menu().isOpen()) {
      EXPECT_TRUE(Escape());
      sdk_test::finishAllAnimations();
      EXPECT_FALSE(Menu().isOpen()) << c.name;
    }
  }
}
}  // namespace
}  // namespace zarvo
