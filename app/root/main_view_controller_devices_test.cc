// The phone's and the tablet's root controllers: the phone's turns (never upside down,
// held back during a pinch) and status bar; the tablet's sheets closed by a tap beside
// them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/root/launch_show.h"
#include "app/root/main_root_area.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller_ipad.h"
#include "app/root/main_view_controller_iphone.h"
#include "app/root/main_view_iphone.h"
#include "app/root/testing/root_test_shell.h"
#include "app/settings/settings_menu.h"
#include "app/tabs/tab_model_area.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "services/shell/page_load_reason.h"
#include "startpage/pager/start_page_view.h"
#include "startpage/pager/testing/test_start_pages.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/tabs.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themegallery/theme_gallery_view_iphone.h"
#include "toolkit/themegallery/theme_view_cell.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DeviceControllerTest : public testing::Test {
 protected:
  void SetUp() override { services_ = InstallFreshShellInTemporaryHome(); }
  void TearDown() override {
    if (host_) host_->shutdown();
    if (scene_ && scene_->window()) scene_->window()->setRootViewController(nullptr);
    scene_.reset();
    sdk::Device::reset();
    // A tablet's test settles the skin's sizes for the tablet; the next may be a phone's.
    DefaultSkin::forgetSettledValuesForTesting();
    Tabs::resetInstance();
    sdk::UserDefaults::resetStandard();
  }
  // The controller as the window's root on a scene of the device.
  template <typename Controller>
  std::shared_ptr<Controller> Root(bool tablet) {
    sdk::LaunchOptions options;
    if (tablet) {
      options.idiom = sdk::UserInterfaceIdiom::Pad;
      options.screenSize = {768, 1024};
    }
    scene_.emplace(options);
    auto controller = std::make_shared<Controller>(nullptr);
    root_->controller = controller;
    scene_->window()->setRootViewController(controller);
    sdk_test::runUntilIdle();
    return controller;
  }

  std::optional<sdk_test::TestScene> scene_;
  std::shared_ptr<zarvo_test::FakeContentServices> services_;
  std::shared_ptr<zarvo::ContentBrowserView> host_;
  // What the installed root views reach: the controller Root() made.
  std::shared_ptr<TestRootController> root_ = std::make_shared<TestRootController>();
};

TEST_F(DeviceControllerTest, TheRootAreaMakesTheDevicesController) {
  auto content = std::make_shared<AppContentServices>(nullptr);
  MainRootArea root(nullptr, content);
  auto phone = root.makeRootViewController(sdk::UserInterfaceIdiom::Phone);
  EXPECT_NE(dynamic_cast<MainViewController_iPhone*>(phone.get()), nullptr);
  auto tablet = root.makeRootViewController(sdk::UserInterfaceIdiom::Pad);
  EXPECT_NE(dynamic_cast<MainViewController_iPad*>(tablet.get()), nullptr);
  // The toolbar's menu button opens the menu overlay, whose page actions the controller
  // carries out.
  auto* controller = dynamic_cast<MainViewController*>(tablet.get());
  // The content hosts show the start page of the controller made last.
  EXPECT_EQ(content->startPage(), controller->startPage().get());
  auto* mainMenu = dynamic_cast<OverlayMainMenu*>(controller->mainMenu().get());
  ASSERT_NE(mainMenu, nullptr);
  EXPECT_NE(mainMenu->page(), nullptr) << "the overlay opens on the settings area's main menu";
  // The shared sharing controller, the root controller its owner.
  EXPECT_EQ(controller->sharingController(), SharingController::instance());
  EXPECT_EQ(SharingController::instance()->owner(), tablet);
}

// The start page reaches the real title bar through the controller, and a tap on the
// status bar takes the page on screen to its top.
TEST_F(DeviceControllerTest, TheStartPageCollapsesTheTitleBarAndScrollsToItsTopThroughTheController) {
  auto controller = Root<MainViewController_iPhone>(false);
  TitleBar& bar = *controller->mainView()->titleBar();
  controller->collapseTitleBar(false);
  EXPECT_TRUE(bar.isMinimized());
  EXPECT_TRUE(controller->isTitleBarCollapsed());
  controller->expandTitleBar(false);
  EXPECT_FALSE(bar.isMinimized());
  EXPECT_FALSE(controller->isTitleBarCollapsed());

  StartPageView& startPage = *controller->startPage();
  const sdk::CGRect bounds = startPage.bounds();
  startPage.setPages(std::make_shared<TestHistoryPage>(bounds),
                     std::make_shared<TestStartPage>(bounds, "IDS_SPEED_DIAL_HEADING", "skin/startpage/speeddial"),
                     std::make_shared<TestStartPage>(bounds, "IDS_NUVEX_HEADING", "skin/startpage/nuvex"));
  zarvo::StartPage* page = startPage.page(startPage.activePage());
  ASSERT_NE(page, nullptr);
  sdk::ScrollView* scrollView = page->pageScrollView();
  ASSERT_NE(scrollView, nullptr);
  scrollView->setContentSize(sdk::CGSizeMake(320, 3000));
  scrollView->setContentOffset(sdk::CGPointMake(0, 400));
  controller->scrollStartPageToTop();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(scrollView->contentOffset().y, -scrollView->contentInset().top);
}

// Answers whether its popover is visible as told, and records where it is asked to go.
class RecordingSharing : public SharingController {
 public:
  bool isPopoverVisible() const override { return visible; }
  void repositionPopoverInFrame(const sdk::CGRect& frame) override { moves.push_back(frame); }
  bool visible = false;
  std::vector<sdk::CGRect> moves;
};

TEST_F(DeviceControllerTest, AfterATurnTheTabletMovesAVisibleShareSheetIntoItsNewBounds) {
  auto controller = Root<MainViewController_iPad>(true);
  auto sharing = std::make_shared<RecordingSharing>();
  controller->setSharingController(sharing);
  // Closed, the sheet stays away.
  sdk::Device::setOrientation(sdk::DeviceOrientation::LandscapeLeft);
  sdk_test::advance(1);
  ASSERT_NE(scene_->app()->statusBarOrientation(), sdk::InterfaceOrientation::Portrait);
  EXPECT_THAT(sharing->moves, IsEmpty());

  sharing->visible = true;
  sdk::Device::setOrientation(sdk::DeviceOrientation::Portrait);
  sdk_test::advance(1);
  ASSERT_EQ(sharing->moves.size(), 1u);
  EXPECT_EQ(sharing->moves[0], controller->view()->bounds());
  EXPECT_EQ(sharing->moves[0].size.width, 768);
}

// --show main-menu: once the launch has given the window its root controller, the main
// loop's first turn opens the main menu as the toolbar's menu button does.
TEST_F(DeviceControllerTest, ShowMainMenuOpensTheMenuOnceLaunched) {
  scene_.emplace(sdk::LaunchOptions());
  std::string storage[] = {"zarvo", "--show", "main-menu"};
  char* argv[] = {storage[0].data(), storage[1].data(), storage[2].data(), nullptr};
  int argc = 3;
  char** args = argv;
  std::string error;
  ASSERT_TRUE(StripShowArgument(&argc, &args, &error)) << error;
  // As the launch installs it.
  auto root = std::make_shared<MainRootArea>(nullptr, nullptr);
  zarvo::RootView::install(std::make_shared<MainRootView>(root));
  ScheduleLaunchShow(root);
  std::shared_ptr<sdk::ViewController> controller = root->makeRootViewController(sdk::UserInterfaceIdiom::Phone);
  scene_->window()->setRootViewController(controller);
  EXPECT_FALSE(zarvo::ZarvoMenu::instance()->isOpen()) << "not before the main loop turns";
  sdk_test::runUntilIdle();
  EXPECT_TRUE(zarvo::ZarvoMenu::instance()->isOpen());
  auto* mainMenu = dynamic_cast<OverlayMainMenu*>(dynamic_cast<MainViewController&>(*controller).mainMenu().get());
  ASSERT_NE(mainMenu, nullptr);
  EXPECT_EQ(zarvo::ZarvoMenu::instance()->stackView()->topView(), mainMenu->page().get());

  sdk_test::finishAllAnimations();
  ResetLaunchShowForTesting();
  zarvo::ZarvoMenu::resetForTesting();
  zarvo::RootView::install(nullptr);
}

// A gallery given to the root view, counting its openings.
class CountingGallery : public ThemeGalleryView {
 public:
  CountingGallery() : ThemeGalleryView(sdk::CGRectZero) {}
  void open() override { ++opened; }
  int opened = 0;
};

// The settings page as the main menu of the root area's controller opens it on the overlay.
static zarvo::SettingsMenu* OpenSettingsOf(sdk::ViewController& controller) {
  auto* mainMenu = dynamic_cast<OverlayMainMenu*>(dynamic_cast<MainViewController&>(controller).mainMenu().get());
  if (!mainMenu || !mainMenu->page()) return nullptr;
  mainMenu->open();
  sdk_test::finishAllAnimations();
  mainMenu->page()->settingsCell()->didSelect();
  sdk_test::finishAllAnimations();
  return dynamic_cast<zarvo::SettingsMenu*>(zarvo::ZarvoMenu::instance()->stackView()->topView());
}

// The launch's root has the settings' theme row open the root view's theme gallery.
TEST_F(DeviceControllerTest, TheSettingsThemeRowOpensTheRootViewsThemeGallery) {
  scene_.emplace(sdk::LaunchOptions());
  MainRootArea root(nullptr, nullptr);
  std::shared_ptr<sdk::ViewController> controller = root.makeRootViewController(sdk::UserInterfaceIdiom::Phone);
  scene_->window()->setRootViewController(controller);
  sdk_test::runUntilIdle();
  auto gallery = std::make_shared<CountingGallery>();
  MainView* view = dynamic_cast<MainViewController&>(*controller).mainView();
  ASSERT_NE(view, nullptr);
  view->setThemeGalleryView(gallery);

  zarvo::SettingsMenu* settings = OpenSettingsOf(*controller);
  ASSERT_NE(settings, nullptr);
  zarvo::MenuCell* row = zarvo::MenuCellOf(settings->sections().at(0).at(0));
  ASSERT_EQ(row->textLabel()->text(), NvxLocalization_getString("IDS_MENU_CHANGE_THEME", -1));
  EXPECT_FALSE(row->didSelect());
  EXPECT_EQ(gallery->opened, 1);
  EXPECT_EQ(gallery->superview(), view);

  zarvo::ZarvoMenu::resetForTesting();
}

// Settings, Theme, White, Done through the launch's root: the root view's own gallery
// opens over the browser, White makes the menus bright, and a next launch on the same home
// starts with White.
TEST_F(DeviceControllerTest, SettingsThemeWhiteDoneKeepsTheBrightLookAcrossLaunches) {
  ThemeGalleryModel::resetForTesting();  // a model over this test's home
  scene_.emplace(sdk::LaunchOptions());
  MainRootArea root(nullptr, nullptr);
  std::shared_ptr<sdk::ViewController> controller = root.makeRootViewController(sdk::UserInterfaceIdiom::Phone);
  scene_->window()->setRootViewController(controller);
  sdk_test::runUntilIdle();
  ASSERT_TRUE(Skin::current()->mainMenuStyle()->isDarkGlass());

  zarvo::SettingsMenu* settings = OpenSettingsOf(*controller);
  ASSERT_NE(settings, nullptr);
  zarvo::MenuCellOf(settings->sections().at(0).at(0))->didSelect();
  sdk_test::finishAllAnimations();
  MainView* view = dynamic_cast<MainViewController&>(*controller).mainView();
  ASSERT_NE(view, nullptr);
  auto gallery = std::dynamic_pointer_cast<ThemeGalleryView_iPhone>(view->themeGalleryView());
  ASSERT_NE(gallery, nullptr);
  ASSERT_EQ(gallery->superview(), view);

  auto middle = [](const sdk::View& view) {
    const sdk::CGRect frame = view.convertRectToView(view.bounds(), nullptr);
    return sdk::CGPoint{sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)};
  };
  const auto themes = ThemeGalleryModel::instance()->themes();
  int64_t white = 0;
  while (white < int64_t(themes.size()) && themes[size_t(white)]->name() != "White") ++white;
  const sdk::IndexPath path = sdk::IndexPath::indexPathForItemInSection(white, 0);
  gallery->themesList()->scrollToItemAtIndexPath(path, sdk::CollectionViewScrollPositionCenteredHorizontally, false);
  gallery->themesList()->layoutIfNeeded();
  sdk::CollectionViewCell* cell = gallery->themesList()->cellForItemAtIndexPath(path);
  ASSERT_NE(cell, nullptr);
  sdk_test::tap(middle(*cell));
  sdk_test::finishAllAnimations();
  sdk_test::tap(middle(*gallery->bottomBar()->rightButton()));
  sdk_test::finishAllAnimations();
  EXPECT_EQ(gallery->superview(), nullptr);
  EXPECT_FALSE(Skin::current()->mainMenuStyle()->isDarkGlass());

  // The next launch on that home.
  zarvo::ZarvoMenu::resetForTesting();
  scene_->window()->setRootViewController(nullptr);
  ThemeGalleryModel::resetForTesting();
  sdk::UserDefaults::resetStandard();
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "White");
  EXPECT_FALSE(Skin::current()->mainMenuStyle()->isDarkGlass());
  ThemeGalleryModel::resetForTesting();
}

// The root controller opens the gallery as the theme row does, once its view is loaded.
TEST_F(DeviceControllerTest, TheRootControllerOpensTheThemeGallery) {
  auto controller = Root<MainViewController_iPhone>(false);
  auto gallery = std::make_shared<CountingGallery>();
  MainView* view = controller->mainView();
  view->setThemeGalleryView(gallery);
  controller->showThemeGallery();
  EXPECT_EQ(gallery->opened, 1);
  EXPECT_EQ(gallery->superview(), view);
  EXPECT_EQ(gallery->frame(), view->bounds());
  MainViewController_iPhone unloaded(nullptr);
  unloaded.showThemeGallery();  // no view yet: nothing
  EXPECT_EQ(gallery->opened, 1);
}

TEST_F(DeviceControllerTest, ThePhoneNeverTurnsUpsideDownNorWhileAPinchGoesOn) {
  auto controller = Root<MainViewController_iPhone>(false);
  sdk::Application* app = scene_->app();
  EXPECT_EQ(controller->supportedInterfaceOrientations(), 26u);
  sdk::Device::setOrientation(sdk::DeviceOrientation::PortraitUpsideDown);
  sdk_test::advance(1);
  EXPECT_EQ(app->statusBarOrientation(), sdk::InterfaceOrientation::Portrait);

  sdk::Device::setOrientation(sdk::DeviceOrientation::Portrait);
  sdk_test::advance(1);
  Notification::postNotification(ZARVO_kNotificationPinchGestureDidStart, sdk::Value());
  EXPECT_FALSE(controller->shouldAutorotate());
  sdk::Device::setOrientation(sdk::DeviceOrientation::LandscapeLeft);
  sdk_test::advance(1);
  EXPECT_EQ(app->statusBarOrientation(), sdk::InterfaceOrientation::Portrait) << "held back";
  // The end of the pinch lets the interface follow the device it missed.
  Notification::postNotification(kNotificationPinchGestureDidFinish, sdk::Value());
  EXPECT_TRUE(controller->shouldAutorotate());
  sdk_test::advance(1);
  EXPECT_NE(app->statusBarOrientation(), sdk::InterfaceOrientation::Portrait);
}

TEST_F(DeviceControllerTest, ThePhonesStatusBarIsLightOverAPrivateTabOrTheGallery) {
  struct Case {
    bool incognito, gallery;
    StatusBarStyle style;
  } cases[] = {
      {false, false, StatusBarStyle::Default},
      {true, false, StatusBarStyle::LightContent},
      {false, true, StatusBarStyle::LightContent},
      {true, true, StatusBarStyle::LightContent},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MainViewController_iPhone::statusBarStyleFor(c.incognito, c.gallery), c.style)
        << c.incognito << c.gallery;
  // The controller asks its foreground tab and the tab model.
  auto controller = Root<MainViewController_iPhone>(false);
  host_ = zarvo::ContentBrowserView::create(services_, true, false);
  controller->setBrowser(host_);
  EXPECT_EQ(controller->preferredStatusBarStyle(), StatusBarStyle::LightContent);
  host_->shutdown();
  host_ = zarvo::ContentBrowserView::create(services_, false, false);
  controller->setBrowser(host_);
  EXPECT_EQ(controller->preferredStatusBarStyle(),
            MainViewController_iPhone::statusBarStyleFor(false, Tabs::instance()->isOpen()));
  // The tablet's is always light.
  EXPECT_EQ(MainViewController_iPad(nullptr).preferredStatusBarStyle(), StatusBarStyle::LightContent);
}

// A modal screen (the news settings through the title bar's root) is the root of a new
// navigation controller with the skinned bar, presented animated with its completion:
// full screen on the phone, a form sheet a tap beside closes on the tablet.
TEST_F(DeviceControllerTest, AModalScreenComesInANavigationControllerWithTheSkinnedBar) {
  for (bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    std::shared_ptr<MainViewController> controller;
    if (tablet)
      controller = Root<MainViewController_iPad>(true);
    else
      controller = Root<MainViewController_iPhone>(false);
    auto screen = std::make_shared<sdk::ViewController>();
    int completed = 0;
    controller->showModalViewController(screen, [&completed] { ++completed; });
    auto navigation = std::dynamic_pointer_cast<sdk::NavigationController>(controller->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_THAT(navigation->viewControllers(), ElementsAre(screen));
    EXPECT_STREQ(navigation->navigationBar()->className(), "SkinnedNavigationBar");
    EXPECT_EQ(navigation->modalPresentationStyle(),
              tablet ? sdk::ModalPresentationStyle::FormSheet : sdk::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(navigation->modalTransitionStyle(), sdk::ModalTransitionStyle::CoverVertical);
    sdk_test::advance(1);
    EXPECT_EQ(completed, 1);
    ASSERT_TRUE(screen->isViewLoaded());
    EXPECT_NE(screen->view()->window(), nullptr) << "on screen";
    if (tablet) {
      auto* ipad = dynamic_cast<MainViewController_iPad*>(controller.get());
      ASSERT_NE(ipad->tapBehindRecognizer(), nullptr);
      sdk_test::tap(sdk::CGPointMake(5, 5));
      sdk_test::advance(1);
      EXPECT_EQ(controller->presentedViewController(), nullptr) << "a tap beside closes the sheet";
    } else {
      controller->dismissViewControllerAnimated(false, nullptr);
      sdk_test::advance(1);
    }

    // What the title bar's rows ask of the root: the same, without a completion.
    auto settings = std::make_shared<sdk::ViewController>();
    static_cast<TitleBarRoot&>(*controller).showModalViewController(settings);
    navigation = std::dynamic_pointer_cast<sdk::NavigationController>(controller->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_THAT(navigation->viewControllers(), ElementsAre(settings));
    controller->dismissViewControllerAnimated(false, nullptr);
    sdk_test::advance(1);
  }
}

// On the phone the tabs button opens the tab gallery over the page; a tap on a card closes
// the gallery onto it. The status bar is light only while the gallery shows.
TEST_F(DeviceControllerTest, ThePhonesTabsButtonOpensTheGalleryAndACardClosesIt) {
  LaunchedTabModel area(services_, root_);
  auto controller = Root<MainViewController_iPhone>(false);
  Tabs::instance()->setAnimationsEnabled(true);
  for (int i = 0; i < 3; i++) {
    area.addNewTabWithURL("http://" + std::to_string(i) + ".example/", false, kPageLoadReasonHandedOver, "", "");
    sdk_test::advance(1);
    EXPECT_FALSE(controller->browser()->isHidden()) << i;
    EXPECT_EQ(controller->browser()->window(), scene_->window()) << i;
  }
  auto gallery = std::dynamic_pointer_cast<TabGallery>(Tabs::instance()->normalTabs());
  ASSERT_NE(gallery, nullptr);
  auto* view = dynamic_cast<MainView_iPhone*>(controller->mainView());
  ASSERT_NE(view, nullptr);
  const std::shared_ptr<Tab> second = gallery->tabs().at(1);
  ASSERT_EQ(Tabs::instance()->foregroundTab(), gallery->tabs().back());
  EXPECT_FALSE(Tabs::instance()->isOpen());
  EXPECT_EQ(controller->preferredStatusBarStyle(), StatusBarStyle::Default);
  EXPECT_TRUE(sdk::CGRectEqualToRect(controller->browser()->convertRectToView(controller->browser()->bounds(), nullptr),
                                     view->bounds()))
      << sdk::StringFromCGRect(controller->browser()->convertRectToView(controller->browser()->bounds(), nullptr));

  view->bottomBar()->didTapButton(view->bottomBar()->tabsButton().get());
  sdk_test::advance(0.5);
  ASSERT_TRUE(Tabs::instance()->isOpen());
  EXPECT_TRUE(view->barsHidden());
  EXPECT_EQ(controller->preferredStatusBarStyle(), StatusBarStyle::LightContent);

  // The left part of the second card, which the third (in front) leaves uncovered.
  auto card = std::dynamic_pointer_cast<GalleryTab>(second);
  ASSERT_NE(card->snapshot(), nullptr);
  const sdk::CGRect box = card->snapshot()->bounds();
  sdk_test::tap(card->snapshot()->convertPointToView(
      sdk::CGPointMake(box.origin.x + box.size.width / 4, sdk::CGRectGetMidY(box)), nullptr));
  sdk_test::advance(0.5);
  EXPECT_FALSE(Tabs::instance()->isOpen());
  EXPECT_EQ(Tabs::instance()->foregroundTab(), second);
  EXPECT_EQ(controller->browser()->superview(), second.get());
  EXPECT_FALSE(controller->browser()->isHidden());
  EXPECT_TRUE(sdk::CGRectEqualToRect(controller->browser()->convertRectToView(controller->browser()->bounds(), nullptr),
                                     view->bounds()))
      << "the page fills the screen again: "
      << sdk::StringFromCGRect(controller->browser()->convertRectToView(controller->browser()->bounds(), nullptr));
  EXPECT_FALSE(view->barsHidden());
  EXPECT_EQ(controller->preferredStatusBarStyle(), StatusBarStyle::Default);
}

// While the page still slides after a flick, the gallery waits 0.3 s for it.
TEST_F(DeviceControllerTest, ThePhonesGalleryWaitsForASlidingPage) {
  LaunchedTabModel area(services_, root_);
  auto controller = Root<MainViewController_iPhone>(false);
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  auto* view = dynamic_cast<MainView_iPhone*>(controller->mainView());
  ASSERT_NE(view, nullptr);
  auto browser = std::dynamic_pointer_cast<zarvo_test::TestWebBrowser>(controller->browser()->browser());
  ASSERT_NE(browser, nullptr);
  browser->scroll = std::make_shared<sdk::ScrollView>(browser->bounds());
  browser->addSubview(browser->scroll);
  browser->scroll->setContentSize(sdk::CGSizeMake(320, 5000));
  sdk_test::drag({{160, 500}, {160, 200}}, 0.05);
  ASSERT_TRUE(controller->browser()->isDecelerating());

  view->bottomBar()->didTapButton(view->bottomBar()->tabsButton().get());
  sdk_test::advance(0.25);
  EXPECT_FALSE(Tabs::instance()->isOpen());
  sdk_test::advance(0.1);
  EXPECT_TRUE(Tabs::instance()->isOpen());
}

// A settings sheet of one or two screens presented on the tablet, and taps on the screen.
class TabletSheetTest : public DeviceControllerTest {
 protected:
  void Present(size_t screens) {
    navigation_ = std::make_shared<sdk::NavigationController>(std::make_shared<sdk::ViewController>());
    for (size_t i = 1; i < screens; i++)
      navigation_->pushViewController(std::make_shared<sdk::ViewController>(), false);
    controller_->setupNavigationController(navigation_.get());
    controller_->presentViewController(navigation_, false, nullptr);
    sdk_test::advance(1);
    ASSERT_EQ(controller_->presentedViewController(), navigation_);
  }
  sdk::CGPoint SheetMiddle() {
    sdk::View* sheet = navigation_->view().get();
    return sheet->convertPointToView(sdk::CGPointMake(sheet->bounds().size.width / 2, sheet->bounds().size.height / 2),
                                     nullptr);
  }

  std::shared_ptr<MainViewController_iPad> controller_;
  std::shared_ptr<sdk::NavigationController> navigation_;
  std::vector<std::string> posted_;
};

TEST_F(TabletSheetTest, ATapBesideASheetClosesItAndTellsOnlyForADeeperOne) {
  controller_ = Root<MainViewController_iPad>(true);
  EXPECT_EQ(controller_->supportedInterfaceOrientations(), 30u);
  Notification::addObserver(
      &posted_, [this](const sdk::Notification&) { posted_.push_back("closed"); }, ZARVO_kNotificationSettingsClosed);
  struct Case {
    size_t screens;
    std::vector<std::string> posted;
  } cases[] = {{2, {"closed"}}, {1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screens);
    posted_.clear();
    Present(c.screens);
    EXPECT_EQ(navigation_->modalPresentationStyle(), sdk::ModalPresentationStyle::FormSheet);
    ASSERT_NE(controller_->tapBehindRecognizer(), nullptr);
    EXPECT_FALSE(controller_->tapBehindRecognizer()->cancelsTouchesInView());
    sdk_test::tap(sdk::CGPointMake(5, 5));
    sdk_test::advance(1);
    EXPECT_EQ(controller_->presentedViewController(), nullptr);
    EXPECT_EQ(posted_, c.posted);
    // The sheet's own first screen tells it as it goes; then the recognizer leaves.
    if (c.posted.empty()) Notification::postNotification(ZARVO_kNotificationSettingsClosed, sdk::Value());
    EXPECT_EQ(controller_->tapBehindRecognizer(), nullptr);
  }
  Notification::removeObserver(&posted_);
}

TEST_F(TabletSheetTest, ATapInsideTheSheetIsNeverTaken) {
  controller_ = Root<MainViewController_iPad>(true);
  Present(2);
  sdk_test::tap(SheetMiddle());
  sdk_test::advance(1);
  EXPECT_EQ(controller_->presentedViewController(), navigation_);
  EXPECT_NE(controller_->tapBehindRecognizer()->state(), sdk::GestureRecognizerState::Ended);
  // While the sheet is still up, a closing notice leaves the recognizer in place.
  Notification::postNotification(ZARVO_kNotificationSettingsClosed, sdk::Value());
  EXPECT_NE(controller_->tapBehindRecognizer(), nullptr);
  controller_->dismissViewControllerAnimated(false, nullptr);
  sdk_test::advance(1);
}

}  // namespace
