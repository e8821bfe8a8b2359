// The menu overlay: opening into the root view below its popups over the pictures of the
// browser, the phone's sheet and the tablet's panel with their ways out (a tap outside, the
// Close button, Escape), the paging of the bar and the toolbar, and page placement.
#include "toolkit/mainmenu/zarvo_menu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/text_field.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"
#include "toolkit/mainmenu/zarvo_menu_phone.h"
#include "toolkit/mainmenu/zarvo_menu_tablet.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo {
namespace {

using namespace overlay_test;

class ZarvoMenuTest : public ::testing::Test {
 protected:
  ZarvoMenuTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    ZarvoMenu::resetForTesting();
  }
  ~ZarvoMenuTest() override {
    sdk_test::finishAllAnimations();
    ZarvoMenu::resetForTesting();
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

TEST_F(ZarvoMenuTest, TheBookmarksOpenOnTheGivenPageAndNeitherMenuWithoutOne) {
  zarvo_test::ScopedFakeRoot root(sdk::CGRectMake(0, 0, 320, 568));
  scene_.window()->addSubview(root.view());
  ZarvoMenu::instance()->openMainMenu(nullptr);
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  EXPECT_FALSE(ZarvoMenu::instance()->openBookmarks(nullptr));
  EXPECT_FALSE(ZarvoMenu::instance()->isOpen());
  auto page = std::make_shared<sdk::View>();
  EXPECT_TRUE(ZarvoMenu::instance()->openBookmarks(page));
  EXPECT_TRUE(ZarvoMenu::instance()->isOpen());
  EXPECT_TRUE(page->window());
  EXPECT_EQ(ZarvoMenu::instance()->stackView()->scrollView()->accessibilityIdentifier(), "bookmarks_view");
}

// The phone's main menu: a sheet of its height limit at the bottom, over the blurred page
// under the skin's glass tint, its Close button where the main toolbar lies; above it the
// frozen picture of the page, where a tap closes the menu.
TEST_F(OverlayTest, ThePhoneSheetLiesOverItsGlassBelowTheFrozenPage) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  auto& phone = dynamic_cast<ZarvoMenu_iPhone&>(Menu());
  const double top = 568 - kPhoneSheetHeight;
  EXPECT_EQ(mainMenuPage_->frame().origin.y, top);
  EXPECT_EQ(phone.cancelArea()->frame(), sdk::CGRectMake(0, 0, 320, top));
  EXPECT_FALSE(phone.cancelArea()->isHidden());
  EXPECT_EQ(phone.menuBlurView()->blurArea(), sdk::CGRectMake(0, top, 320, kPhoneSheetHeight));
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
    Menu().openMainMenu(mainMenuPage_);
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
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(Menu().stackView()->topView(), mainMenuPage_.get());
  EXPECT_TRUE((*root_)->isToolbarDisabled());
}

TEST_F(OverlayTest, EscapeLeavesAPopupAboveTheMenuToCloseFirst) {
  Menu().openMainMenu(mainMenuPage_);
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
  Menu().openMainMenu(mainMenuPage_);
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
  EXPECT_EQ(phone.cancelArea()->frame().size.height, 568 - kPhoneSheetHeight);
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

// The paging rules: which pages are the left and right items, how far the bar and the
// toolbar have come, and whose buttons the toolbar shows, for stacks and positions that
// matter. Long because it is one table of those cases.
TEST_F(OverlayTest, ThePagePositionPicksTheItemsTheBarTheToolbarAndTheButtons) {
  using Buttons = std::optional<std::vector<std::shared_ptr<StackButton>>>;
  auto sized = [](bool hides, Buttons buttons) -> std::shared_ptr<sdk::View> {
    return std::make_shared<SizedPage>(0, hides, std::move(buttons));
  };
  auto plain = []() -> std::shared_ptr<sdk::View> { return std::make_shared<sdk::View>(); };
  const Buttons none = std::nullopt;
  const Buttons one{{Button("a")}};
  const Buttons two{{Button("a"), Button("b")}};
  const Buttons three{{Button("a"), Button("b"), Button("c")}};
  const Buttons nullFirst{{nullptr, Button("b")}};
  using Align = sdk::ControlContentHorizontalAlignment;
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<sdk::View>> pages;
    double offset, width;
    int left, right;  // page indexes; -1: no item
    double transition, bar, toolbar;
    int buttons;
    const char *first, *second;  // shown identifiers; "" none
    // A button is hidden only once the toolbar has slid away entirely and lacks it.
    bool firstHidden, secondHidden;
    Align firstAlign, secondAlign;
  };
  const Case cases[] = {
      {"one page with a button",
       {sized(false, one)},
       0,
       320,
       0,
       0,
       0,
       1,
       0,
       1,
       "a",
       "",
       false,
       false,
       Align::Center,
       Align::Center},
      {"one page hiding the bar, no toolbar",
       {sized(true, none)},
       0,
       320,
       0,
       0,
       0,
       0,
       1,
       0,
       "",
       "",
       true,
       true,
       Align::Center,
       Align::Center},
      {"a page that is no stack item",
       {plain()},
       0,
       320,
       -1,
       -1,
       0,
       1,
       1,
       0,
       "",
       "",
       true,
       true,
       Align::Center,
       Align::Center},
      {"half way from hiding with buttons to showing without",
       {sized(true, one), sized(false, none)},
       160,
       320,
       0,
       1,
       0.5,
       0.5,
       0.5,
       0,
       "",
       "",
       false,
       false,
       Align::Center,
       Align::Center},
      {"half way from showing without to hiding with two",
       {sized(false, none), sized(true, two)},
       160,
       320,
       0,
       1,
       0.5,
       0.5,
       0.5,
       2,
       "a",
       "b",
       false,
       false,
       Align::Left,
       Align::Right},
      {"a quarter of the way: the left page's buttons",
       {sized(true, one), sized(false, none)},
       80,
       320,
       0,
       1,
       0.25,
       0.25,
       0.25,
       1,
       "a",
       "",
       false,
       false,
       Align::Center,
       Align::Center},
      {"before the first page",
       {sized(true, one), sized(false, none)},
       -500,
       320,
       0,
       0,
       0,
       0,
       0,
       1,
       "a",
       "",
       false,
       false,
       Align::Center,
       Align::Center},
      {"beyond the last page",
       {sized(true, one), sized(false, none)},
       5000,
       320,
       1,
       1,
       0,
       1,
       1,
       0,
       "",
       "",
       true,
       true,
       Align::Center,
       Align::Center},
      {"exactly on the middle page of three",
       {sized(true, one), sized(false, two), sized(true, none)},
       320,
       320,
       1,
       1,
       0,
       1,
       0,
       2,
       "a",
       "b",
       false,
       false,
       Align::Left,
       Align::Right},
      {"three entries: two shown",
       {sized(false, three)},
       0,
       320,
       0,
       0,
       0,
       1,
       0,
       3,
       "a",
       "b",
       false,
       false,
       Align::Left,
       Align::Right},
      {"a null entry holds its place",
       {sized(false, nullFirst)},
       0,
       320,
       0,
       0,
       0,
       1,
       0,
       2,
       "",
       "b",
       false,
       false,
       Align::Left,
       Align::Right},
      {"no width: the first page",
       {sized(true, one), sized(false, none)},
       320,
       0,
       0,
       0,
       0,
       0,
       0,
       1,
       "a",
       "",
       false,
       false,
       Align::Center,
       Align::Center},
      {"a negative width: the first page",
       {sized(true, one), sized(false, none)},
       320,
       -320,
       0,
       0,
       0,
       0,
       0,
       1,
       "a",
       "",
       false,
       false,
       Align::Center,
       Align::Center},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Menu().openWithView(c.pages[0], nullptr)) << c.name;
    for (size_t i = 1; i < c.pages.size(); ++i) Menu().stackView()->pushView(c.pages[i], false);
    Menu().layoutIfNeeded();
    Menu().stackViewDidScroll(c.offset, c.width);
    auto item = [&c](int index) { return index < 0 ? nullptr : dynamic_cast<StackItem*>(c.pages[index].get()); };
    EXPECT_EQ(Menu().leftItem(), item(c.left)) << c.name;
    EXPECT_EQ(Menu().rightItem(), item(c.right)) << c.name;
    EXPECT_DOUBLE_EQ(Menu().transition(), c.transition) << c.name;
    EXPECT_DOUBLE_EQ(Menu().navBarTransition(), c.bar) << c.name;
    EXPECT_DOUBLE_EQ(Menu().toolbarTransition(), c.toolbar) << c.name;
    EXPECT_EQ(Menu().numberOfButtons(), c.buttons) << c.name;
    auto shown = [](ZarvoMenuButton* button) {
      return button->stackButton() ? button->stackButton()->accessibilityIdentifier() : std::string();
    };
    EXPECT_EQ(shown(Menu().firstButton()), c.first) << c.name;
    EXPECT_EQ(shown(Menu().secondButton()), c.second) << c.name;
    EXPECT_EQ(Menu().firstButton()->contentHorizontalAlignment(), c.firstAlign) << c.name;
    EXPECT_EQ(Menu().secondButton()->contentHorizontalAlignment(), c.secondAlign) << c.name;
    Menu().layoutIfNeeded();
    EXPECT_EQ(Menu().firstButton()->isHidden(), c.firstHidden) << c.name;
    EXPECT_EQ(Menu().secondButton()->isHidden(), c.secondHidden) << c.name;
    Menu().closeAnimated(false);
    sdk_test::finishAllAnimations();
    ASSERT_FALSE(Menu().isOpen()) << c.name;
  }
}

TEST_F(OverlayTest, APagesHeightIsTheOverlaysUnlessItsLimitIsLess) {
  Menu().setFrame(sdk::CGRectMake(0, 0, 320, 568));
  struct Case {
    double maxHeight, height;
  };
  const Case cases[] = {{0, 568}, {-1, 568}, {-1000, 568}, {200, 200}, {567.5, 567.5}, {568, 568}, {5000, 568}};
  for (const Case& c : cases) {
    SizedPage page(c.maxHeight, false);
    EXPECT_DOUBLE_EQ(Menu().menuHeightForItem(&page), c.height) << c.maxHeight;
  }
  EXPECT_DOUBLE_EQ(Menu().menuHeightForItem(nullptr), 568);
}

// With the keyboard up an open ends editing and waits for the keyboard to have hidden; a
// second request meanwhile is lost, and a close meanwhile does not cancel the first.
TEST_F(OverlayTest, AnOpenWithTheKeyboardUpWaitsForItToHide) {
  auto field = std::make_shared<sdk::TextField>(sdk::CGRectMake(10, 10, 200, 30));
  (*root_)->container()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  (*root_)->setKeyboardVisible(true);
  auto first = std::make_shared<SizedPage>(0, false);
  auto second = std::make_shared<SizedPage>(0, false);

  EXPECT_FALSE(Menu().openWithView(first, nullptr));
  EXPECT_FALSE(Menu().isOpen());
  EXPECT_FALSE(field->isFirstResponder()) << "editing ends";
  EXPECT_FALSE(Menu().openWithView(second, nullptr)) << "one request waits";
  Menu().close();
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Menu().isOpen());

  (*root_)->setKeyboardVisible(false);
  sdk::NotificationCenter::defaultCenter().post(sdk::kKeyboardDidHideNotification);
  EXPECT_TRUE(Menu().isOpen());
  ASSERT_EQ(Menu().stackView()->stack().size(), 1u);
  EXPECT_EQ(Menu().stackView()->topView(), first.get());

  // Only the one waiting request ran: a later hide opens nothing more.
  sdk::NotificationCenter::defaultCenter().post(sdk::kKeyboardDidHideNotification);
  EXPECT_EQ(Menu().stackView()->stack().size(), 1u);
}

TEST_F(OverlayTest, AnOpenStopsTheBrowsersScrolling) {
  EXPECT_EQ((*root_)->scrollStops(), 0);
  Menu().openMainMenu(mainMenuPage_);
  EXPECT_EQ((*root_)->scrollStops(), 1);
}

// In a desktop window the backdrop is drawn at the window's zoom, as the window shows the
// screen, not at the screen's scale: a quarter of the pixels at zoom 1, on the tap. The
// blurred picture comes out of the same size and alike.
TEST_F(OverlayTest, InADesktopWindowTheBackdropIsDrawnAtTheWindowsZoom) {
  ASSERT_EQ(sdk::Screen::mainScreen()->scale(), 2);
  auto stripe = std::make_shared<sdk::View>(sdk::CGRectMake(0, 300, 320, 80));
  stripe->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0, 0, 1, 1));
  page_->addSubview(stripe);
  struct Taken {
    std::shared_ptr<sdk::Image> sharp, blurred;
  };
  auto openAndTake = [this] {
    Menu().openMainMenu(mainMenuPage_);
    sdk_test::finishAllAnimations();
    Taken taken{Menu().viewContentSnapshot()->image(), Menu().menuBlurView()->blurImage()};
    Menu().close();
    sdk_test::finishAllAnimations();
    return taken;
  };
  const Taken headless = openAndTake();
  struct Window {
    Window() { sdk::SetDesktopWindowZoom(1); }
    ~Window() { sdk::SetDesktopWindowZoom(0); }
  };
  Taken shown;
  {
    Window window;
    shown = openAndTake();
  }
  ASSERT_TRUE(headless.sharp && headless.blurred && shown.sharp && shown.blurred);
  EXPECT_EQ(headless.sharp->scale(), 2);
  EXPECT_EQ(shown.sharp->scale(), 1);
  EXPECT_EQ(shown.sharp->size(), headless.sharp->size());
  const sdk::CGSize pixels = headless.blurred->size();
  ASSERT_EQ(headless.blurred->scale(), shown.blurred->scale());
  ASSERT_EQ(shown.blurred->size(), pixels) << "reduced to the same picture";
  // Down the middle, across the blurred stripe's edges.
  for (int y = 0; y < int(pixels.height); y += 4) {
    const int x = int(pixels.width) / 2;
    EXPECT_LE(sdk_test::channelDifference(sdk_test::pixelAt(headless.blurred.get(), x, y),
                                          sdk_test::pixelAt(shown.blurred.get(), x, y)),
              12)
        << "at row " << y;
  }
}

// The backdrop is blurred at the first stillness ahead of an open: before the first open
// of the process, and after each close (here of a screen changed meanwhile); the open then
// shows that blur rather than making one. An open never prepares on its own.
TEST_F(OverlayTest, AnOpenShowsTheBackdropBlurredWhileTheScreenWasStill) {
  StaticBlurView& blur = *Menu().menuBlurView();
  auto openAndTake = [this] {
    Menu().openMainMenu(mainMenuPage_);
    sdk_test::finishAllAnimations();
    std::shared_ptr<sdk::Image> shown = Menu().menuBlurView()->blurImage();
    Menu().close();
    sdk_test::finishAllAnimations();
    return shown;
  };
  ZarvoMenu::prepareBackdropWhenIdle();
  EXPECT_EQ(blur.lastBlurredPicture(), nullptr) << "not before the screen is still";
  sdk_test::advance(1);
  ASSERT_NE(blur.lastBlurredPicture(), nullptr);
  std::shared_ptr<sdk::Image> prepared = blur.applyBlurToImage(blur.lastBlurredPicture());
  EXPECT_EQ(openAndTake(), prepared);

  auto stripe = std::make_shared<sdk::View>(sdk::CGRectMake(0, 200, 320, 40));
  stripe->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0, 0.5, 1, 1));
  page_->addSubview(stripe);
  const std::shared_ptr<sdk::Image> before = blur.lastBlurredPicture();
  sdk_test::advance(1);
  ASSERT_NE(blur.lastBlurredPicture(), before) << "the changed screen, captured after the close";
  prepared = blur.applyBlurToImage(blur.lastBlurredPicture());
  EXPECT_EQ(openAndTake(), prepared);
}

// During a load the sharp picture is taken again at most once a second: two progress
// reports within a second make one capture, a second after the first.
TEST_F(OverlayTest, ProgressReportsRefreshTheSharpPictureAtMostOnceASecond) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  const std::shared_ptr<sdk::Image> opened = Menu().viewContentSnapshot()->image();
  const std::shared_ptr<sdk::Image> blurred = Menu().menuBlurView()->blurImage();
  ASSERT_NE(opened, nullptr);
  Notification::postNotification(ZARVO_kNotificationPageLoadProgress, sdk::Value());
  sdk_test::advance(0.5);
  Notification::postNotification(ZARVO_kNotificationPageLoadProgress, sdk::Value());
  sdk_test::advance(0.4);
  EXPECT_EQ(Menu().viewContentSnapshot()->image(), opened) << "not before a second";
  sdk_test::advance(0.2);
  const std::shared_ptr<sdk::Image> refreshed = Menu().viewContentSnapshot()->image();
  EXPECT_NE(refreshed, opened);
  sdk_test::advance(1.5);
  EXPECT_EQ(Menu().viewContentSnapshot()->image(), refreshed) << "the second report made no capture of its own";
  EXPECT_EQ(Menu().menuBlurView()->blurImage(), blurred) << "the blur waits for the load's end";
}

// A load that ends while the root view's content moves refreshes the pictures once it is at
// rest, half a second at a time; ends reported meanwhile join the retry that waits.
TEST_F(OverlayTest, ALoadEndWhileTheContentMovesRetriesEveryHalfSecondInOneChain) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  const std::shared_ptr<sdk::Image> opened = Menu().viewContentSnapshot()->image();
  sdk::View& container = *(*root_)->container();
  const sdk::CGRect rest = container.frame();
  container.setFrame(sdk::CGRectOffset(rest, 0, 40));
  sdk::View::animateWithDuration(0.8, [&container, rest] { container.setFrame(rest); });

  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value());
  EXPECT_EQ(Menu().viewContentSnapshot()->image(), opened) << "the content moves";
  sdk_test::advance(0.2);
  Notification::postNotification(ZARVO_kNotificationPageLoadDidFail, sdk::Value());
  sdk_test::advance(0.4);  // 0.6 s: the retry at 0.5 s found it still moving
  EXPECT_EQ(Menu().viewContentSnapshot()->image(), opened);
  sdk_test::advance(0.5);  // 1.1 s: the retry at 1.0 s found it at rest
  const std::shared_ptr<sdk::Image> refreshed = Menu().viewContentSnapshot()->image();
  EXPECT_NE(refreshed, opened);
  const std::shared_ptr<sdk::Image> blurred = Menu().menuBlurView()->blurImage();
  sdk_test::advance(1.0);
  EXPECT_EQ(Menu().viewContentSnapshot()->image(), refreshed) << "no second chain of retries";
  EXPECT_EQ(Menu().menuBlurView()->blurImage(), blurred);
}

// What an open listens to and a close stops listening to: the rotation steps and the
// loads of the foreground page.
TEST_F(OverlayTest, TheRotationNotificationsReachTheOverlayOnlyWhileItIsOpen) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
  EXPECT_EQ(Menu().viewContentSnapshot()->alpha(), 0);
  Menu().setFrame(sdk::CGRectMake(0, 0, 10, 10));
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, sdk::Value());
  EXPECT_EQ(Menu().frame(), Menu().frameWhenOpen());
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value());
  EXPECT_EQ(Menu().viewContentSnapshot()->alpha(), 1) << "the pictures are taken again";

  Menu().close();
  sdk_test::finishAllAnimations();
  Menu().setFrame(sdk::CGRectMake(0, 0, 10, 10));
  const std::shared_ptr<sdk::Image> closed = Menu().viewContentSnapshot()->image();
  for (const char* name : {ZARVO_kNotificationWillAnimateRotation, ZARVO_kNotificationDidRotate,
                           ZARVO_kNotificationPageLoadProgress, ZARVO_kNotificationPageDidLoad})
    Notification::postNotification(name, sdk::Value());
  sdk_test::advance(1.5);
  EXPECT_EQ(Menu().frame(), sdk::CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(Menu().viewContentSnapshot()->image(), closed);
}

}  // namespace
}  // namespace zarvo
