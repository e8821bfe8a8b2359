// The root view and the root controller in a scene of their own, of the idiom and
// orientation each test chooses, the controller the root of its key window.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/qr/qr_reader_view_controller.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "app/root/main_view_ipad.h"
#include "app/root/main_view_iphone.h"
#include "app/root/overlay_main_menu.h"
#include "app/root/testing/root_test_shell.h"
#include "app/settings/main_menu.h"
#include "app/tabs/tab_model_area.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "browser/model/focus_element.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/media/capture.h"
#include "sdk/media/testing/code_pictures.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "tabs/tabs.h"
#include "titlebar/addressfield/find_in_page.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/popups/toast.h"
#include "toolkit/themegallery/theme_gallery_view_iphone.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

using zarvo_test::FakeContentServices;
using zarvo_test::TestWebBrowser;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Posts a keyboard notification as the keyboard does, with the end frame in screen
// coordinates.
void PostKeyboard(const char* name, const sdk::CGRect& end) {
  sdk::Value::Dictionary info{{sdk::kKeyboardFrameEndUserInfoKey, sdk::StringFromCGRect(end)}};
  sdk::NotificationCenter::defaultCenter().post(name, sdk::Value(), sdk::Value(std::move(info)));
}

class RootSceneTest : public testing::Test {
 protected:
  void SetUp() override { services_ = InstallFreshShellInTemporaryHome(); }
  void TearDown() override {
    zarvo::RootView::install(nullptr);
    controller_ = nullptr;
    Tabs::resetInstance();
    scene_.reset();
    // The title bar's layouts and rows are the process's (the find row keeps its text and
    // its count): the next test gets new ones.
    ResetTitleBarLayoutsForTesting();
    sdk::UserDefaults::resetStandard();
  }

  // A scene in that orientation whose key window's root is a new root controller, its
  // view loaded.
  MainView* Start(sdk::InterfaceOrientation orientation = sdk::InterfaceOrientation::Portrait,
                  sdk::UserInterfaceIdiom idiom = sdk::UserInterfaceIdiom::Phone) {
    controller_ = nullptr;
    scene_.reset();
    sdk::LaunchOptions options;
    options.idiom = idiom;
    options.orientation = orientation;
    options.canOpenURLSchemes = {"caller"};
    scene_.emplace(options);
    controller_ = std::make_shared<MainViewController>(nullptr);
    root_->controller = controller_;
    scene_->window()->setRootViewController(controller_);
    zarvo::RootView::install(std::make_shared<MainRootView>(root_));
    return controller_->mainView();
  }
  std::shared_ptr<TestWebBrowser> Browser() const {
    return std::dynamic_pointer_cast<TestWebBrowser>(controller_->browser()->browser());
  }
  // The foreground page's browser reports a page it loaded as a new entry of its list.
  void Commit(const std::string& url, const std::string& title, uint32_t index) {
    std::shared_ptr<TestWebBrowser> browser = Browser();
    browser->delegateDidStartLoading(U(url), kPageLoadReasonLink);
    browser->delegateDidAddToHistory(U(url), title, index);
    browser->currentURL = U(url);
    browser->delegateDidFinishLoading(true, std::nullopt);
  }
  std::vector<std::string> Titles(const zarvo::PopupListView& list) const {
    std::vector<std::string> titles;
    for (const auto& item : list.items()) titles.push_back(item->title());
    return titles;
  }

  std::optional<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<MainViewController> controller_;
  // What the installed root views reach: the controller Start() made.
  std::shared_ptr<TestRootController> root_ = std::make_shared<TestRootController>();
};

// The keyboard's height comes from the end frame's height in portrait and its width in
// landscape (the frame is in screen coordinates); it insets the page's bottom under both
// title-bar states.
TEST_F(RootSceneTest, TheInsetsTakeTheTitleBarAndTheKeyboard) {
  struct Case {
    sdk::InterfaceOrientation orientation;
    sdk::UserInterfaceIdiom idiom;
    sdk::CGRect keyboard;
    double height;
  } cases[] = {
      {sdk::InterfaceOrientation::Portrait, sdk::UserInterfaceIdiom::Phone, {0, 352, 320, 216}, 216},
      {sdk::InterfaceOrientation::LandscapeLeft, sdk::UserInterfaceIdiom::Phone, {158, 0, 162, 568}, 162},
      {sdk::InterfaceOrientation::Portrait, sdk::UserInterfaceIdiom::Pad, {0, 760, 768, 264}, 264},
      {sdk::InterfaceOrientation::LandscapeRight, sdk::UserInterfaceIdiom::Pad, {0, 0, 352, 1024}, 352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.orientation) << " " << int(c.idiom));
    MainView* view = Start(c.orientation, c.idiom);
    ASSERT_NE(view, nullptr);
    TitleBarLayout* layout = TitleBar::webPageLayout();
    const bool landscape = c.orientation != sdk::InterfaceOrientation::Portrait;
    EXPECT_EQ(view->isLandscape(), landscape);
    for (bool minimized : {false, true}) {
      EXPECT_EQ(view->insetsForLayout(layout, minimized).top, layout->heightWhenMinimized(minimized, landscape, false));
    }
    const double bottomBar = view->isPhone() ? view->insetsForLayout(layout, false).bottom : 0;
    EXPECT_EQ(view->keyboardHeight(), 0);

    PostKeyboard(sdk::kKeyboardDidShowNotification, c.keyboard);
    EXPECT_EQ(view->keyboardHeight(), c.height);
    EXPECT_TRUE(view->isKeyboardVisible());
    for (bool minimized : {false, true}) {
      sdk::EdgeInsets insets = view->insetsForLayout(layout, minimized);
      EXPECT_EQ(insets.top, layout->heightWhenMinimized(minimized, landscape, false));
      EXPECT_EQ(insets.left, 0);
      EXPECT_EQ(insets.right, 0);
      EXPECT_EQ(insets.bottom, std::max(c.height, bottomBar));
    }
    EXPECT_EQ(view->insetsForSuggestions().top, view->titleBar()->frame().size.height);
    EXPECT_EQ(view->insetsForSuggestions().bottom, c.height);

    PostKeyboard(sdk::kKeyboardWillHideNotification, c.keyboard);
    EXPECT_EQ(view->keyboardHeight(), 0);
    EXPECT_FALSE(view->isKeyboardVisible());
  }
}

// A will-show takes only a keyboard that became shorter; the did-show after it takes any.
TEST_F(RootSceneTest, AWillShowTakesOnlyAShorterKeyboard) {
  MainView* view = Start();
  PostKeyboard(sdk::kKeyboardWillShowNotification, {0, 352, 320, 216});
  EXPECT_EQ(view->keyboardHeight(), 0) << "nothing stored before the first did-show";
  PostKeyboard(sdk::kKeyboardDidShowNotification, {0, 352, 320, 216});
  EXPECT_EQ(view->keyboardHeight(), 216);
  PostKeyboard(sdk::kKeyboardWillShowNotification, {0, 316, 320, 252});
  EXPECT_EQ(view->keyboardHeight(), 216) << "a taller keyboard waits for its did-show";
  PostKeyboard(sdk::kKeyboardDidShowNotification, {0, 316, 320, 252});
  EXPECT_EQ(view->keyboardHeight(), 252);
  PostKeyboard(sdk::kKeyboardWillShowNotification, {0, 388, 320, 180});
  EXPECT_EQ(view->keyboardHeight(), 180) << "a shorter one is taken at once";
}

// An internal page gets the keyboard's inset from the root controller once the keyboard
// has shown, and loses it once it has gone.
TEST_F(RootSceneTest, TheKeyboardInsetsTheForegroundPage) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTab();
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_TRUE(host->isStartPage());
  ASSERT_NE(host, nullptr);
  const double bottomBar = host->contentInset().bottom;
  PostKeyboard(sdk::kKeyboardDidShowNotification, {0, 268, 320, 300});
  EXPECT_EQ(view->keyboardHeight(), 300);
  EXPECT_EQ(host->contentInset().bottom, 300);
  PostKeyboard(sdk::kKeyboardWillHideNotification, {0, 268, 320, 300});
  PostKeyboard(sdk::kKeyboardDidHideNotification, {0, 568, 320, 300});
  EXPECT_EQ(host->contentInset().bottom, bottomBar);

  // Contents framed by the page's insets.
  const sdk::CGRect content = view->contentFrame();
  const sdk::CGRect container = view->browserContainer()->frame();
  EXPECT_EQ(content.origin.y, container.origin.y + host->contentInset().top);
  EXPECT_EQ(content.size.height, container.size.height - host->contentInset().top - host->contentInset().bottom);
  const sdk::CGRect visible = view->browserVisibleRect();
  EXPECT_EQ(visible.origin.y, view->insetsForLayout(view->titleBar()->layout(), false).top);
  EXPECT_EQ(visible.size.height, host->bounds().size.height - host->contentInset().top - host->contentInset().bottom);
}

TEST_F(RootSceneTest, ANewOverlayReplacesTheOpenOne) {
  MainView* view = Start();
  auto first = std::make_shared<sdk::View>();
  auto second = std::make_shared<sdk::View>();
  view->openOverlay(first, false);
  std::shared_ptr<sdk::View> firstContainer = view->overlayContainer();
  ASSERT_NE(firstContainer, nullptr);
  EXPECT_EQ(first->superview(), firstContainer.get());
  EXPECT_EQ(firstContainer->frame(), view->bounds());

  view->openOverlay(second, false);
  EXPECT_EQ(firstContainer->superview(), nullptr) << "removed before the second shows";
  std::shared_ptr<sdk::View> overlay = view->overlayContainer();
  ASSERT_NE(overlay, nullptr);
  const auto& siblings = view->container()->subviews();
  auto browserAt = std::find(siblings.begin(), siblings.end(), view->browserContainer());
  ASSERT_NE(browserAt, siblings.end());
  ASSERT_NE(browserAt + 1, siblings.end());
  EXPECT_EQ(*(browserAt + 1), overlay) << "just above the browser container, below the title bar";

  // Animated: fades out over 0.2 s, then leaves; a new one fades in.
  view->openOverlay(first, true);
  std::shared_ptr<sdk::View> third = view->overlayContainer();
  EXPECT_EQ(overlay->superview(), view->container().get()) << "still fading out";
  sdk_test::advance(0.25);
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(third->alpha(), 1);
  view->closeOverlay(false);
  EXPECT_EQ(third->superview(), nullptr);
  EXPECT_EQ(view->overlayContainer(), nullptr);
}

TEST_F(RootSceneTest, AHiddenTitleBarLiesWhollyAboveTheView) {
  MainView* view = Start();
  const std::shared_ptr<TitleBar>& bar = view->titleBar();
  view->setTitleBarHidden(true, true);
  EXPECT_TRUE(view->isTitleBarHidden());
  sdk_test::advance(0.25);
  EXPECT_LE(bar->frame().origin.y + bar->frame().size.height, 0);
  EXPECT_GT(bar->frame().size.height, 0);
  EXPECT_FALSE(bar->isHidden()) << "moved, not hidden";
  view->setTitleBarHidden(false, true);
  EXPECT_FALSE(view->isTitleBarHidden());
  sdk_test::advance(0.25);
  EXPECT_EQ(bar->frame().origin.y, 0);

  view->setTitleBarHidden(true);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(view->isTitleBarHidden());
  view->setTitleBarHidden(false);
  EXPECT_FALSE(bar->isHidden());
}

TEST_F(RootSceneTest, TheRotationNotificationTurnsTheView) {
  MainView* view = Start();
  struct Case {
    sdk::InterfaceOrientation orientation;
    bool landscape;
  } cases[] = {{sdk::InterfaceOrientation::LandscapeLeft, true},
               {sdk::InterfaceOrientation::PortraitUpsideDown, false},
               {sdk::InterfaceOrientation::LandscapeRight, true},
               {sdk::InterfaceOrientation::Portrait, false}};
  for (const Case& c : cases) {
    Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int(c.orientation)));
    EXPECT_EQ(view->isLandscape(), c.landscape) << int(c.orientation);
    EXPECT_EQ(view->titleBar()->isLandscape(), c.landscape);
  }
}

// The clipboard-URL popup: offered once per URL, never for the page on screen or over
// the keyboard; chosen on the start page it loads there, elsewhere in a new tab.
TEST_F(RootSceneTest, TheClipboardURLPopupOpensOnTheStartPageOrInANewTab) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTab();
  std::shared_ptr<zarvo::ContentBrowserView> start = controller_->browser();
  ASSERT_TRUE(start->isStartPage());

  view->showPopupForURL(sdk::URL());
  EXPECT_EQ(view->overlayContainer(), nullptr);
  PostKeyboard(sdk::kKeyboardDidShowNotification, {0, 352, 320, 216});
  view->showPopupForURL(U("http://clip.example/"));
  EXPECT_EQ(view->overlayContainer(), nullptr) << "not over the keyboard";
  PostKeyboard(sdk::kKeyboardWillHideNotification, {0, 352, 320, 216});

  view->showPopupForURL(U("http://clip.example/"));
  ASSERT_NE(view->urlPopup(), nullptr);
  ASSERT_NE(view->overlayContainer(), nullptr);
  std::shared_ptr<sdk::View> popup = view->urlPopup();
  EXPECT_EQ(popup->superview(), view->overlayContainer().get());
  view->layoutIfNeeded();
  const double bottomBar = dynamic_cast<MainView_iPhone&>(*view).bottomBar()->frame().size.height;
  EXPECT_GT(bottomBar, 0);
  EXPECT_EQ(popup->frame(),
            sdk::CGRectMake(0, view->bounds().size.height - 60 - bottomBar, view->bounds().size.width, 60))
      << "on the bottom edge, above the bottom bar";

  const size_t tabs = Tabs::instance()->tabs().size();
  view->urlPopupOpenURL(view->urlPopup().get(), U("http://clip.example/"));
  sdk_test::advance(0.25);
  EXPECT_EQ(view->overlayContainer(), nullptr);
  EXPECT_EQ(popup->superview(), nullptr);
  EXPECT_EQ(Tabs::instance()->tabs().size(), tabs);
  EXPECT_EQ(controller_->browser(), start);
  auto browser = std::dynamic_pointer_cast<TestWebBrowser>(start->browser());
  ASSERT_NE(browser, nullptr) << "the start page's tab loads the URL";
  EXPECT_NE(std::find(browser->calls.begin(), browser->calls.end(), "load http://clip.example/ 10"),
            browser->calls.end());
  Commit("http://clip.example/", "Clip", 0);
  ASSERT_FALSE(start->isStartPage());

  // The same URL again is not offered again; on a web page another opens a new tab.
  view->showPopupForURL(U("http://clip.example/"));
  EXPECT_EQ(view->overlayContainer(), nullptr);
  view->urlPopupOpenURL(view->urlPopup().get(), U("http://other.example/"));
  EXPECT_EQ(Tabs::instance()->tabs().size(), tabs + 1);
  EXPECT_NE(controller_->browser(), start) << "in the foreground";
  auto opened = std::dynamic_pointer_cast<TestWebBrowser>(controller_->browser()->browser());
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(std::find(opened->calls.begin(), opened->calls.end(), "load http://other.example/ 10"),
            opened->calls.end());
}

// Only an absolute http or https address, trimmed of white space, is offered from the
// pasteboard.
TEST(ClipboardURLTest, OnlyAnAbsoluteWebAddressIsOffered) {
  const struct {
    const char* text;
    const char* offered;  // "" for nothing
  } cases[] = {
      {"http://clip.example/", "http://clip.example/"},
      {" \t https://clip.example/a?b=c\n", "https://clip.example/a?b=c"},
      {"javascript:alert(1)", ""},
      {"data:text/html,<b>x</b>", ""},
      {"file:///etc/passwd", ""},
      {"zarvo:startpage?favorites", ""},
      {"nuvex://view/1", ""},
      {"ftp://clip.example/", ""},
      {"clip.example", ""},
      {"two words", ""},
      {"http://", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const sdk::URL url = MainViewController::clipboardURL(c.text);
    EXPECT_EQ(url.isNull() ? std::string() : url.absoluteString(), c.offered) << c.text;
  }
}

// Becoming active offers the pasteboard's address once; the glass blurs the foreground
// browser of the offer and lets it go when the popup is dismissed.
TEST_F(RootSceneTest, BecomingActiveOffersThePasteboardsAddress) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTab();
  auto becomeActive = [] {
    sdk::NotificationCenter::defaultCenter().post(sdk::kApplicationDidBecomeActiveNotification);
  };
  sdk::Pasteboard::general().setString("javascript:alert(1)");
  becomeActive();
  EXPECT_EQ(view->overlayContainer(), nullptr);
  EXPECT_EQ(view->urlPopup(), nullptr);

  sdk::Pasteboard::general().setString("  http://clip.example/\n");
  becomeActive();
  ASSERT_NE(view->urlPopup(), nullptr);
  EXPECT_EQ(view->urlPopup()->url(), U("http://clip.example/"));
  EXPECT_EQ(view->urlPopup()->urlLabel()->text(), "http://clip.example/");
  EXPECT_EQ(view->urlPopup()->superview(), view->overlayContainer().get());
  EXPECT_EQ(view->urlPopup()->glassView()->backgroundView(), controller_->browser());
  view->urlPopupClose(view->urlPopup().get());
  sdk_test::advance(0.25);
  EXPECT_EQ(view->overlayContainer(), nullptr);
  EXPECT_EQ(view->urlPopup()->glassView()->backgroundView(), nullptr) << "the page is let go";
  becomeActive();
  EXPECT_EQ(view->overlayContainer(), nullptr) << "the same address is offered once";
}

// A theme preview brings a start page to the front in a tab of its own (private for a
// private page) and gives the old tab back at its end; from the start page nothing moves.
TEST_F(RootSceneTest, AThemePreviewOpensAStartPageTabAndGivesTheOldOneBack) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  MainViewContentContainer& preview = *view->container();
  area.addNewTab();
  const std::vector<std::shared_ptr<Tab>> before = Tabs::instance()->tabs();
  preview.beginThemePreview();
  EXPECT_EQ(preview.themePreviewTab(), nullptr);
  EXPECT_EQ(Tabs::instance()->tabs(), before);
  preview.endThemePreview();
  EXPECT_EQ(Tabs::instance()->tabs(), before);

  for (bool incognito : {false, true}) {
    SCOPED_TRACE(incognito);
    area.addNewTabWithURL("http://a.example/", incognito, kPageLoadReasonHandedOver, "", "");
    std::shared_ptr<Tab> page = Tabs::instance()->foregroundTab();
    const size_t count = Tabs::instance()->tabs().size();
    preview.beginThemePreview();
    std::shared_ptr<Tab> shown = Tabs::instance()->foregroundTab();
    ASSERT_NE(preview.themePreviewTab(), nullptr);
    EXPECT_EQ(shown, preview.themePreviewTab());
    EXPECT_TRUE(shown->browser()->isStartPage());
    EXPECT_EQ(shown->browser()->isIncognito(), incognito);
    EXPECT_EQ(Tabs::instance()->tabs().size(), count + 1);
    EXPECT_TRUE(Tabs::instance()->animationsEnabled());

    preview.endThemePreview();
    sdk_test::advance(1);
    EXPECT_EQ(preview.themePreviewTab(), nullptr);
    EXPECT_EQ(Tabs::instance()->foregroundTab(), page);
    EXPECT_EQ(Tabs::instance()->tabs().size(), count);
  }
}

// The gallery lies over everything while open and leaves when it says it has closed.
class RecordingGallery : public ThemeGalleryView {
 public:
  RecordingGallery() : ThemeGalleryView(sdk::CGRectZero) {}
  void open() override { ++opened; }
  int opened = 0;
};

TEST_F(RootSceneTest, TheThemeGalleryLiesOverEverythingWhileOpen) {
  MainView* view = Start();
  // The gallery the view makes previews on its content container and tells the view.
  auto* made = dynamic_cast<ThemeGalleryView_iPhone*>(view->themeGalleryView().get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->preview().get(), static_cast<ThemeGalleryViewPreview*>(view->container().get()));
  EXPECT_EQ(made->delegate().get(), static_cast<ThemeGalleryViewDelegate*>(view));
  EXPECT_EQ(made->model(), ThemeGalleryModel::instance());
  EXPECT_EQ(made->frame(), view->bounds());
  EXPECT_EQ(made->superview(), nullptr);
  // A gallery that stays open once opened.
  auto gallery = std::make_shared<RecordingGallery>();
  view->setThemeGalleryView(gallery);
  view->showThemeGallery();
  EXPECT_EQ(gallery->opened, 1);
  EXPECT_EQ(view->subviews().back(), gallery);
  EXPECT_EQ(gallery->delegate().get(), static_cast<ThemeGalleryViewDelegate*>(view));
  view->layoutIfNeeded();
  EXPECT_EQ(gallery->frame(), view->bounds());
  view->themeGalleryViewDidClose(gallery.get());
  EXPECT_EQ(gallery->superview(), nullptr);
}

// While the theme gallery scales the content container, the phone's layout keeps the
// container where it is and as large as the view, also when the view turns.
TEST_F(RootSceneTest, ThePhonesLayoutKeepsAScaledContainerInPlace) {
  MainView* view = Start();
  const std::shared_ptr<MainViewContentContainer>& container = view->container();
  container->setTransform(sdk::CGAffineTransformMakeScale(0.8, 0.8));
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_EQ(container->center(), sdk::CGPointMake(160, 284));
  EXPECT_EQ(container->bounds().size, sdk::CGSizeMake(320, 568));
  view->setFrame(sdk::CGRectMake(0, 0, 568, 320));
  view->layoutIfNeeded();
  EXPECT_EQ(container->center(), sdk::CGPointMake(284, 160));
  EXPECT_EQ(container->bounds().size, sdk::CGSizeMake(568, 320));
  container->setTransform(sdk::CGAffineTransformIdentity);
  EXPECT_EQ(container->frame(), view->bounds());
}

TEST_F(RootSceneTest, TheToolkitReachesTheRootViewThroughTheInstalledRoot) {
  MainView* view = Start();
  MainRootView root(root_);
  EXPECT_EQ(root.container(), view->container());
  EXPECT_EQ(root.popupContainer(), view->popupContainer());
  EXPECT_EQ(view->subviews().back(), view->popupContainer()) << "above the content";
  EXPECT_EQ(view->accessibilityIdentifier(), "main_view");
}

// ---- The root controller: content-host events ----

// Which notification each load event posts, and when: a resource finish posts nothing, a
// stop posts the failure at once for any tab, a finish after a tenth of a second.
TEST_F(RootSceneTest, LoadEventsBecomePageNotifications) {
  LaunchedTabModel area(services_, root_);
  Start();
  area.addNewTabWithURL("http://back.example/", false, kPageLoadReasonHandedOver, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> background = controller_->browser();
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> foreground = controller_->browser();
  ASSERT_NE(background, foreground);

  // Each notification by its name and the tab of its host.
  std::vector<std::string> posted;
  for (const char* name : {ZARVO_kNotificationPageDidLoad, ZARVO_kNotificationPageLoadDidFail}) {
    Notification::addObserver(
        this,
        [&posted, name, &foreground, &background](const sdk::Notification& n) {
          std::shared_ptr<TabContentHost> host = n.object().object<TabContentHost>();
          const sdk::View* view = host ? host->view().get() : nullptr;
          posted.push_back(std::string(name) + (view == foreground.get()   ? " a.example"
                                                : view == background.get() ? " back.example"
                                                                           : " none"));
        },
        name);
  }
  struct Case {
    const char* event;
    bool foregroundHost;
    std::vector<std::string> atOnce;
    std::vector<std::string> later;
  } cases[] = {
      {"finish", true, {}, {std::string(ZARVO_kNotificationPageDidLoad) + " a.example"}},
      {"fail", true, {}, {std::string(ZARVO_kNotificationPageLoadDidFail) + " a.example"}},
      {"finish", false, {}, {std::string(ZARVO_kNotificationPageDidLoad) + " back.example"}},
      {"resource", true, {}, {}},
      {"failed resource", true, {}, {}},
      {"stop", true, {std::string(ZARVO_kNotificationPageLoadDidFail) + " a.example"}, {}},
      {"stop", false, {std::string(ZARVO_kNotificationPageLoadDidFail) + " back.example"}, {}},
      {"start", true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.event << " " << c.foregroundHost);
    zarvo::ContentBrowserView* host = c.foregroundHost ? foreground.get() : background.get();
    posted.clear();
    const std::string event = c.event;
    if (event == "finish") controller_->browserDidFinishLoad(host, true, std::nullopt, false);
    if (event == "fail") controller_->browserDidFinishLoad(host, false, sdk::Error("test", 1), false);
    if (event == "resource") controller_->browserDidFinishLoad(host, true, std::nullopt, true);
    if (event == "failed resource") controller_->browserDidFinishLoad(host, false, sdk::Error("test", 1), true);
    if (event == "stop") controller_->browserDidStopLoad(host, host->url());
    if (event == "start") controller_->browserDidStartLoad(host, host->url(), false);
    EXPECT_EQ(posted, c.atOnce);
    sdk_test::advance(0.05);
    EXPECT_EQ(posted, c.atOnce);
    sdk_test::advance(0.1);
    std::vector<std::string> all = c.atOnce;
    all.insert(all.end(), c.later.begin(), c.later.end());
    EXPECT_EQ(posted, all);
  }
  Notification::removeObserver(this);
}

// A start, even of a resource, brings the title bar back to its full height.
TEST_F(RootSceneTest, AnyStartExpandsTheTitleBar) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  view->titleBar()->setMinimized(true);
  controller_->browserDidStartLoad(controller_->browser().get(), U("http://a.example/theme.zip"), true);
  EXPECT_FALSE(view->titleBar()->isMinimized());
}

// Windows a page opens: dropped without a tap while pop-ups are blocked; else a new tab,
// behind the page with new tabs in the background; "_blank" is no target.
TEST_F(RootSceneTest, WindowsAPageOpensFollowThePopUpSettings) {
  LaunchedTabModel area(services_, root_);
  Start();
  struct Case {
    bool block;
    bool onClick;
    int newTabsMode;
    const char* target;
    bool opens;
    bool background;
    std::optional<std::string> jsTarget;
  } cases[] = {
      {true, false, 0, "", false, false, std::nullopt}, {true, true, 0, "", true, false, std::nullopt},
      {false, false, 0, "", true, false, std::nullopt}, {true, true, 2, "", true, true, std::nullopt},
      {false, true, 1, "", true, false, std::nullopt},  {false, true, 0, "_blank", true, false, std::nullopt},
      {false, true, 0, "help", true, false, "help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << c.onClick << c.newTabsMode << c.target);
    area.addNewTabWithURL("http://opener.example/", false, kPageLoadReasonHandedOver, "", "");
    std::shared_ptr<Tab> opener = Tabs::instance()->foregroundTab();
    Settings::setBool(c.block, kSettingsBlockPopups);
    Settings::setInteger(c.newTabsMode, kSettingsNewTabsMode);
    const size_t count = Tabs::instance()->tabs().size();
    controller_->browserPopup(controller_->browser().get(), U("http://window.example/"), c.onClick, c.target,
                              sdk::CGRectZero);
    ASSERT_EQ(Tabs::instance()->tabs().size(), count + (c.opens ? 1 : 0));
    if (!c.opens) continue;
    EXPECT_EQ(Tabs::instance()->foregroundTab() == opener, c.background);
    std::shared_ptr<Tab> front = Tabs::instance()->foregroundTab();
    if (!c.background) {
      EXPECT_EQ(front->jsTarget(), c.jsTarget);
    }
    // Closed again, so that the next case finds a tab of its own for its target.
    for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs())
      if (tab != opener && tab->browser()->url().host() != "opener.example") Tabs::instance()->closeTab(tab);
    sdk_test::advance(1);
  }
}

// A page still sliding stops where it is, within its content, when the toolbar moves.
TEST_F(RootSceneTest, TheDecelerationClampKeepsThePageWithinItsContent) {
  struct Case {
    double y;
    double expected;
  } cases[] = {
      {-200, -64},                         // pulled beyond the top: at the top inset
      {2000 - 500 + 30, 2000 - 500 + 44},  // beyond the end: the end plus the bottom inset
      {700, 700},                          // within: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(MainViewController::stoppedOffset({0, c.y}, {64, 0, 44, 0}, {320, 2000}, {320, 500}).y, c.expected);
    EXPECT_EQ(MainViewController::stoppedOffset({12, c.y}, {64, 0, 44, 0}, {320, 2000}, {320, 500}).x, 12);
  }
}

// ---- The root controller: the history lists ----

TEST_F(RootSceneTest, HistoryListsReadInThePhonesAndTheTabletsOrder) {
  for (sdk::UserInterfaceIdiom idiom : {sdk::UserInterfaceIdiom::Phone, sdk::UserInterfaceIdiom::Pad}) {
    SCOPED_TRACE(int(idiom));
    LaunchedTabModel area(services_, root_);
    MainView* view = Start(sdk::InterfaceOrientation::Portrait, idiom);
    area.addNewTabWithURL("http://far.example/", false, kPageLoadReasonHandedOver, "", "");
    Commit("http://far.example/", "Far", 0);
    Commit("http://middle.example/", "Middle", 1);
    Commit("http://near.example/", "Near", 2);
    Commit("http://here.example/", "Here", 3);
    ASSERT_EQ(controller_->browser()->historyPast().size(), 3u);
    const std::string history = NvxLocalization_getString("IDS_NAV_STACK_MENU_SHOW_HISTORY", -1);

    auto toolbar = std::make_shared<BottomBar>(sdk::CGRectMake(0, 500, 320, 44));
    view->addSubview(toolbar);
    controller_->toolbarDidLongPressButton(toolbar.get(), toolbar->backButton().get());
    std::shared_ptr<zarvo::PopupListView> list = controller_->historyPopup();
    ASSERT_NE(list, nullptr);
    const bool phone = idiom == sdk::UserInterfaceIdiom::Phone;
    if (phone)
      EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Far", "Middle", "Near", history}));
    else
      EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Near", "Middle", "Far", history}));
    EXPECT_EQ(list->minContentSize().width, phone ? 200 : 190);
    EXPECT_EQ(list->maxVisibleItems(), 10u);
    EXPECT_FALSE(list->closesOnRotation());
    EXPECT_TRUE(list->isOpen());

    // The middle one is two steps back: the page's browser is asked for it.
    list->items()[1]->performAction();
    EXPECT_EQ(Browser()->calls.back().rfind("load http://middle.example/", 0), 0u) << Browser()->calls.back();
    list->close();

    // Forward from the far end (the browser went back there): the nearest first on the
    // tablet, last on the phone; the second row is two steps on.
    Browser()->delegateDidNavigateInHistory(controller_->browser()->historyPast().front());
    ASSERT_EQ(controller_->browser()->historyFuture().size(), 3u);
    controller_->toolbarDidLongPressButton(toolbar.get(), toolbar->forwardButton().get());
    list = controller_->historyPopup();
    ASSERT_NE(list, nullptr);
    if (phone)
      EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Here", "Near", "Middle", history}));
    else
      EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Middle", "Near", "Here", history}));
    list->items()[1]->performAction();
    EXPECT_EQ(Browser()->calls.back().rfind("load http://near.example/", 0), 0u) << Browser()->calls.back();
    list->close();

    // The history page's row opens the start page's history.
    controller_->toolbarDidLongPressButton(toolbar.get(), toolbar->backButton().get());
    controller_->historyPopup()->items().back()->performAction();
    EXPECT_TRUE(controller_->browser()->isStartPage());
    EXPECT_EQ(controller_->browser()->url(), zarvo::ContentBrowserView::urlWithStartPage(0));
    Tabs::resetInstance();
  }
}

// A tab another application opened with a way back and no history of its own offers
// that way above the history page; choosing it goes back there and closes the tab.
TEST_F(RootSceneTest, TheCallingApplicationIsTheWayBack) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTab();
  area.addNewTabWithURL("http://handed.example/", false, kPageLoadReasonHandedOver, "caller://back", "Caller");
  std::shared_ptr<Tab> handed = Tabs::instance()->foregroundTab();
  auto* toolbar = dynamic_cast<MainView_iPhone&>(*view).bottomBar().get();
  controller_->toolbarDidLongPressButton(toolbar, toolbar->backButton().get());
  std::shared_ptr<zarvo::PopupListView> list = controller_->historyPopup();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items().size(), 2u);
  EXPECT_EQ(list->items()[0]->title(), "Caller");
  list->items()[0]->performAction();
  EXPECT_EQ(scene_->app()->openedURLs(), std::vector<std::string>{"caller://back"});
  sdk_test::advance(1);
  for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs()) EXPECT_NE(tab, handed);

  // Forward never offers the way back.
  controller_->toolbarDidLongPressButton(toolbar, toolbar->forwardButton().get());
  ASSERT_NE(controller_->historyPopup(), nullptr);
  EXPECT_EQ(controller_->historyPopup()->items().size(), 1u);
}

// ---- The root controller: the toolbar and the commands ----

class RecordingMenu : public MainMenu {
 public:
  bool isOpen() const override { return open_; }
  void open() override { calls.push_back("open"), open_ = true; }
  void close() override { calls.push_back("close"), open_ = false; }
  void update() override { calls.push_back("update"); }
  std::vector<std::string> calls;
  bool open_ = false;
};

class RecordingSharing : public SharingController {
 public:
  void shareBrowserContent(zarvo::ContentBrowserView* browser, const sdk::CGRect& frame) override {
    shared = browser;
    in = frame;
  }
  zarvo::ContentBrowserView* shared = nullptr;
  sdk::CGRect in;
};

class RecordingFavorites : public SpeedDialFavorites {
 public:
  void addFavoriteFromBrowser(zarvo::ContentBrowserView* browser) override { added.push_back(browser); }
  void collapse() override { ++collapsed; }
  sdk::View* speedDialView() override { return nullptr; }
  std::vector<zarvo::ContentBrowserView*> added;
  int collapsed = 0;
};

TEST_F(RootSceneTest, EachCommandReachesWhatCarriesItOut) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  Commit("http://a.example/", "A", 0);
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  auto menu = std::make_shared<RecordingMenu>();
  auto sharing = std::make_shared<RecordingSharing>();
  auto favorites = std::make_shared<RecordingFavorites>();
  controller_->setMainMenu(menu);
  controller_->setSharingController(sharing);

  // Speed Dial: nothing and no toast while there is no Speed Dial; then added, with a toast.
  const size_t toasts = zarvo::Toast::liveToasts().size();
  controller_->addToSpeedDialAction();
  EXPECT_EQ(zarvo::Toast::liveToasts().size(), toasts);
  controller_->setSpeedDialFavorites(favorites);
  controller_->addToSpeedDialAction();
  EXPECT_EQ(favorites->added, std::vector<zarvo::ContentBrowserView*>{host.get()});
  EXPECT_EQ(zarvo::Toast::liveToasts().size(), toasts + 1);

  controller_->sharePageAction();
  EXPECT_EQ(sharing->shared, host.get());
  EXPECT_EQ(sharing->in, view->bounds());

  std::string savedTo;
  Browser()->onSave = [&savedTo](const std::string& path, TestWebBrowser::SaveCompletion completion) {
    savedTo = path;
    completion(path, std::nullopt);
  };
  controller_->savePageAction();
  EXPECT_FALSE(savedTo.empty()) << "the page is saved";

  controller_->performCopyURL(U("http://copied.example/x"));
  EXPECT_EQ(sdk::Pasteboard::general().string(), "http://copied.example/x");

  // The menu button opens and closes the menu; every toolbar update reaches it.
  auto* toolbar = dynamic_cast<MainView_iPhone&>(*view).bottomBar().get();
  menu->calls.clear();
  controller_->toolbarDidTapButton(toolbar, toolbar->menuButton().get());
  controller_->toolbarDidTapButton(toolbar, toolbar->menuButton().get());
  controller_->updateToolbar();
  EXPECT_EQ(menu->calls, (std::vector<std::string>{"open", "close", "update"}));

  // Find in page: the title bar's find row, editing.
  controller_->findInPageAction();
  EXPECT_EQ(view->titleBar()->layout(), TitleBar::findInPageLayout());
  EXPECT_TRUE(view->titleBar()->isEditing());

  // The start page's Speed Dial folder closes when the page shows content.
  controller_->browserDidReceiveContent(host.get(), host->url());
  EXPECT_EQ(favorites->collapsed, 1);
}

// Every page's context menu offers its link in a new tab first, through the controller:
// only a link or a linked image the menu accepts, below the limit of 99 tabs; search is
// never offered.
TEST_F(RootSceneTest, TheContextMenuOpensLinksInNewTabsBelowTheTabLimit) {
  LaunchedTabModel area(services_, root_);
  Start();
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  std::shared_ptr<zarvo::BrowserPopupMenu> menu = host->popupMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->items().empty());
  std::shared_ptr<zarvo::PopupMenuAction> item = menu->items().front();
  EXPECT_EQ(item->selector(), MainViewController::kActionOpenInNewTab);
  EXPECT_EQ(item->title(), NvxLocalization_getString("IDS_CTX_MENU_OPEN_IN_NEW_TAB", -1));
  EXPECT_EQ(item->target().get(), static_cast<sdk::Responder*>(controller_.get()));
  controller_->setupBrowser(host);
  EXPECT_EQ(std::count_if(menu->items().begin(), menu->items().end(),
                          [](const auto& i) { return i->selector() == MainViewController::kActionOpenInNewTab; }),
            1)
      << "added once";

  EXPECT_FALSE(controller_->canPerformAction(MainViewController::kActionPerformSearch, nullptr));
  EXPECT_FALSE(controller_->canPerformOpenInNewTab(*menu)) << "no focus element";

  struct Case {
    int32_t type;
    const char* link;
    bool offered;
  } cases[] = {
      {16, "http://link.example/", true},
      {48, "https://link.example/", true},
      {16, "ftp://link.example/", false},  // the menu refuses what is not http or https
      {17, "http://link.example/", false},
      {32, "http://link.example/", false},
      {16, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.link);
    auto element = std::make_shared<zarvo::FocusElement>();
    element->setType(c.type);
    element->setLinkURL(U(c.link));
    host->browser()->setFocusElement(element);
    EXPECT_EQ(controller_->canPerformOpenInNewTab(*menu), c.offered);
    EXPECT_EQ(item->canPerformAction(MainViewController::kActionOpenInNewTab, menu->asSender()), c.offered);
    EXPECT_FALSE(controller_->canPerformAction(MainViewController::kActionOpenInNewTab, nullptr))
        << "only the menu is the sender";
  }

  // A long press on a link offers it first; choosing it opens the link in a new tab.
  auto element = std::make_shared<zarvo::FocusElement>();
  element->setType(16);
  element->setLinkURL(U("http://link.example/"));
  host->browser()->setFocusElement(element);
  Settings::setInteger(0, kSettingsNewTabsMode);
  const size_t before = Tabs::instance()->tabs().size();
  host->longPressedElement(element);
  sdk_test::advance(0.5);
  ASSERT_TRUE(sdk_test::alerts());
  std::vector<std::string> buttons = sdk_test::alerts().buttonTitles();
  ASSERT_GE(buttons.size(), 2u);
  EXPECT_EQ(buttons.front(), item->title());
  EXPECT_EQ(buttons[1], NvxLocalization_getString("IDS_CTX_MENU_COPY_URL", -1));
  EXPECT_EQ(buttons.back(), NvxLocalization_getString("IDS_CANCEL_BUTTON", -1));
  ASSERT_TRUE(sdk_test::alerts().tapButton(item->title()));
  sdk_test::advance(0.5);
  EXPECT_EQ(Tabs::instance()->tabs().size(), before + 1);
  EXPECT_NE(controller_->browser(), host) << "opened in front";
  auto opened = std::dynamic_pointer_cast<TestWebBrowser>(controller_->browser()->browser());
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(std::find(opened->calls.begin(), opened->calls.end(), "load http://link.example/ 1"), opened->calls.end());
  sdk_test::advance(1);

  while (Tabs::instance()->tabs().size() < 98) Tabs::instance()->addNewTab();
  host->browser()->setFocusElement(element);
  EXPECT_TRUE(controller_->canPerformOpenInNewTab(*menu)) << "98 tabs";
  Tabs::instance()->addNewTab();
  EXPECT_EQ(Tabs::instance()->tabs().size(), 99u);
  EXPECT_FALSE(controller_->canPerformOpenInNewTab(*menu)) << "99 tabs";
  EXPECT_FALSE(item->canPerformAction(MainViewController::kActionOpenInNewTab, menu->asSender()));
}

// A composer's end dismisses it.
TEST_F(RootSceneTest, AFinishedComposerIsDismissed) {
  Start();
  auto composer = std::make_shared<sdk::ViewController>();
  controller_->presentViewController(composer, false, nullptr);
  ASSERT_EQ(controller_->presentedViewController(), composer);
  controller_->mailComposeControllerDidFinish(nullptr, sdk::MailComposeResultSent, std::nullopt);
  sdk_test::advance(1);
  EXPECT_EQ(controller_->presentedViewController(), nullptr);
}

// The find command as the shell wires it: the title bar's find row searches the
// foreground tab's page through the tab's host, the counter shows what the page counted,
// and the accessory bar's next button steps.
TEST_F(RootSceneTest, TheFindCommandShowsTheCountAndSteps) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  Commit("http://a.example/", "A", 0);
  std::shared_ptr<TestWebBrowser> page = Browser();
  page->findCount = 3;
  controller_->findInPageAction();
  auto* layout = dynamic_cast<TitleBarLayoutFindInPage*>(view->titleBar()->layout());
  ASSERT_NE(layout, nullptr);
  auto header = std::dynamic_pointer_cast<FindInPageHeader>(layout->findInPageHeader());
  ASSERT_NE(header, nullptr) << "the real find row, not its stand-in";
  EXPECT_EQ(header->superview() != nullptr, true);
  const std::shared_ptr<FindInPageField>& field = header->findInPageField();
  EXPECT_TRUE(field->isFirstResponder());

  ASSERT_TRUE(sdk_test::typeText("cat"));
  sdk_test::advance(0.3);
  EXPECT_EQ(field->totalHits(), 0) << "the search waits for typing to pause";
  sdk_test::advance(0.3);
  EXPECT_NE(std::find(page->calls.begin(), page->calls.end(), "find cat 50"), page->calls.end());
  EXPECT_EQ(field->totalHits(), 3);
  EXPECT_EQ(field->currentHit(), 1);
  EXPECT_EQ(field->hitsLabel()->text(), "1/3");

  std::shared_ptr<FindInPageInputAccessoryView> bar = FindInPageInputAccessoryView::instance();
  bar->findInPageNextButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(field->currentHit(), 1) << "the step shows once the page answered";
  sdk_test::runUntilIdle();
  EXPECT_EQ(field->currentHit(), 2);
  EXPECT_EQ(field->hitsLabel()->text(), "2/3");
}

// The address field's code key asks the root for the reader: it comes up over the root
// controller, and the address it reads opens in the foreground tab as typed once the
// reader has gone.
TEST_F(RootSceneTest, TheCodeReaderComesUpOverTheRootAndItsAddressOpensInTheForegroundTab) {
  auto camera = std::make_shared<sdk::CaptureDevice>("back", sdk::CaptureDevicePosition::Back);
  sdk::CaptureDevice::setDevices({camera});
  LaunchedTabModel area(services_, root_);
  Start();
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  Commit("http://a.example/", "A", 0);
  static_cast<TitleBarRoot&>(*controller_).presentQRReader();
  auto reader = std::dynamic_pointer_cast<QRReaderViewController>(controller_->presentedViewController());
  ASSERT_NE(reader, nullptr);
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  ASSERT_NE(reader->session(), nullptr);
  EXPECT_TRUE(reader->session()->isRunning()) << "capture starts once the reader is on screen";

  std::string code = sdk_test::TemporaryPath("root-qr.png");
  ASSERT_EQ(sdk_test::WriteQRCodePNG("example.com/from-a-code", code), "");
  std::string error;
  ASSERT_TRUE(camera->deliverFrameFromFile(code, &error)) << error;
  sdk_test::runUntilIdle();
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_EQ(controller_->presentedViewController(), nullptr);
  const std::vector<std::string>& calls = Browser()->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "load http://example.com/from-a-code 10"), calls.end());
  sdk::CaptureDevice::setDevices({});
}

// What the title bar's rows ask of the root: the foreground tab's content host (the news
// article row's back goes back in its history), the root view's overlay for the
// suggestion list, its bounds and the list's insets.
TEST_F(RootSceneTest, TheTitleBarsRowsReachTheForegroundHostAndTheOverlay) {
  LaunchedTabModel area(services_, root_);
  MainView* view = Start();
  TitleBarRoot& root = *controller_;
  EXPECT_EQ(root.rootBounds(), view->bounds());
  EXPECT_EQ(root.insetsForSuggestions(), view->insetsForSuggestions());
  auto list = std::make_shared<sdk::View>();
  root.openOverlay(list, false);
  EXPECT_EQ(list->superview(), view->overlayContainer().get());
  root.closeOverlayAnimated(false);
  sdk_test::advance(1);
  EXPECT_EQ(list->superview(), nullptr);

  EXPECT_EQ(root.foregroundHost(), nullptr) << "no tab yet";
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  Commit("http://a.example/", "A", 0);
  Commit("http://b.example/", "B", 1);
  std::shared_ptr<TabContentHost> host = root.foregroundHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host, Tabs::instance()->foregroundTab()->browser());
  Browser()->calls.clear();
  host->goBack();
  const std::vector<std::string>& calls = Browser()->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "load http://a.example/ 1"), calls.end()) << "back to the first page";
}

// The toolbar's menu button (the phone's bottom bar, the tablet's address row) opens the
// menu overlay on the main menu and closes it; the menu's find row, disabled over the
// start page, closes the overlay and starts the search in the page.
TEST_F(RootSceneTest, TheMenuButtonOpensTheMainMenuWhoseFindRowStartsTheSearch) {
  for (sdk::UserInterfaceIdiom idiom : {sdk::UserInterfaceIdiom::Phone, sdk::UserInterfaceIdiom::Pad}) {
    SCOPED_TRACE(int(idiom));
    OmniFieldHeader::resetForTesting();
    zarvo::ZarvoMenu::resetForTesting();
    Tabs::resetInstance();
    LaunchedTabModel area(services_, root_);
    MainView* view = Start(sdk::InterfaceOrientation::Portrait, idiom);
    auto mainMenu = std::make_shared<OverlayMainMenu>(zarvo::MainMenu::create(nullptr, controller_));
    controller_->setMainMenu(mainMenu);
    MainToolbar* toolbar = view->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->toolbarDelegate().get(), static_cast<ToolbarDelegate*>(controller_.get()));
    zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
    zarvo::MainMenu& menu = *mainMenu->page();

    area.addNewTab();
    toolbar->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
    ASSERT_TRUE(overlay.isOpen());
    EXPECT_EQ(overlay.stackView()->topView(), &menu);
    sdk_test::advance(1);
    ASSERT_NE(controller_->browser(), nullptr);
    EXPECT_TRUE(controller_->isForegroundPageInternal());
    EXPECT_TRUE(menu.findCell()->isDisabled()) << "the start page";
    toolbar->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
    EXPECT_TRUE(overlay.isOpen()) << "until the menu has slid out";
    sdk_test::finishAllAnimations();
    EXPECT_FALSE(overlay.isOpen());

    area.loadURLInForegroundTab("http://a.example/", kPageLoadReasonTyped);
    Commit("http://a.example/", "A", 0);
    toolbar->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
    ASSERT_TRUE(overlay.isOpen());
    EXPECT_FALSE(menu.findCell()->isDisabled()) << "a loaded web page";
    EXPECT_FALSE(menu.findCell()->didSelect());
    sdk_test::finishAllAnimations();
    EXPECT_FALSE(overlay.isOpen());
    EXPECT_EQ(view->titleBar()->layout(), TitleBar::findInPageLayout());
    EXPECT_TRUE(view->titleBar()->isEditing());
    view->titleBar()->forceEndEditing();
  }
  zarvo::ZarvoMenu::resetForTesting();
}

// The tablet's menu panel lies in the content area, below the title bar: on a new tab
// whose start page is still loading (as at launch), on the loaded start page and on a
// loaded web page. Its rows are never under the bar that draws over them.
TEST_F(RootSceneTest, TheTabletMenuPanelBeginsBelowTheTitleBar) {
  OmniFieldHeader::resetForTesting();
  zarvo::ZarvoMenu::resetForTesting();
  LaunchedTabModel area(services_, root_);
  MainView* view = Start(sdk::InterfaceOrientation::Portrait, sdk::UserInterfaceIdiom::Pad);
  auto mainMenu = std::make_shared<OverlayMainMenu>(zarvo::MainMenu::create(nullptr, controller_));
  controller_->setMainMenu(mainMenu);
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  services_->browsersStartLoading = true;
  area.addNewTab();
  services_->browsersStartLoading = false;
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->isStartPage());
  ASSERT_TRUE(host->isLoading());

  // Opens the menu as the menu button does and checks where the panel lies.
  auto expectPanelBelowTheBar = [&](const char* page) {
    SCOPED_TRACE(page);
    const double barHeight = view->insetsForLayout(view->titleBar()->layout(), false).top;
    ASSERT_GT(barHeight, 0);
    view->toolbar()->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
    ASSERT_TRUE(overlay.isOpen());
    EXPECT_EQ(view->contentFrame().origin.y, barHeight);
    const sdk::CGRect panel = overlay.convertRectToView(overlay.bounds(), view);
    EXPECT_EQ(panel.origin.y, barHeight);
    EXPECT_EQ(panel.size.width, 320);
    EXPECT_EQ(panel.origin.x + panel.size.width, view->bounds().size.width);
    EXPECT_EQ(panel.origin.y + panel.size.height, view->bounds().size.height);
    overlay.close();
    sdk_test::finishAllAnimations();
    ASSERT_FALSE(overlay.isOpen());
  };
  expectPanelBelowTheBar("start page still loading");

  Browser()->isLoading = false;
  Browser()->delegateDidFinishLoading(true, std::nullopt);
  ASSERT_FALSE(host->isLoading());
  expectPanelBelowTheBar("start page loaded");

  area.loadURLInForegroundTab("http://a.example/", kPageLoadReasonTyped);
  Commit("http://a.example/", "A", 0);
  expectPanelBelowTheBar("web page");
  zarvo::ZarvoMenu::resetForTesting();
}

}  // namespace
