// The application as it runs, over real pages: the root controller the launch makes for
// a phone, as the key window's root, with the real tab model, content hosts and title bar.
//
// Find in page: the bottom bar's menu button opens the main menu, its find row has the
// root controller open the title bar's find row, the typed text is searched in the
// foreground tab's page after the typing pause, the counter shows the page's count and the
// accessory's next button steps to the following hit. The title bar over a secure page:
// the padlock in the address row, and the page's title with the small padlock once the
// bar is minimized. Sharing: the sheet's copy row and its QR code of the page's address.
// Saving a page: the page is listed in the Speed Dial's saved pages
// folder and the toast says it was saved. The data-savings page: the Vesk mode's totals
// come from the program, and its reset row empties them. The theme: the main menu's
// settings row, the settings' theme row, the gallery's White thumbnail and Done make the
// menu bright, and it opens bright again at the next start on that home. The address
// keyboard: its engines key opens the row of the program's engines. The main menu's rows,
// each reached by the bottom bar's menu button over the sample page: share brings the share
// sheet, save the saved page's toast, the bookmark row the stand-in page with its text,
// settings and the data-savings row their pages.
//
// In the Normal mode the page is the loopback HTTP test server's sample page, loaded
// through the system's URL protocols into the web view over WebKit (an X server of the
// program's own when no display is set). In the Vesk mode the page is the sample page of
// a test page server, loaded by the bundle's program on the real runtime and shown by the
// Vark browser view.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/qr/qr_encoder_view_controller.h"
#include "app/root/main_view.h"
#include "app/root/overlay_main_menu.h"
#include "app/settings/browser_mode.h"
#include "app/settings/clear_menu.h"
#include "app/settings/compression_menu.h"
#include "app/settings/main_menu.h"
#include "app/settings/settings_menu.h"
#include "app/settings/settings_pages.h"
#include "app/sharing/activity_view_controller.h"
#include "bookmarks/add_bookmark_menu.h"
#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmarks_browser_menu.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/webview/web_view_with_js.h"
#include "browser/webview/zarvo_web_view.h"
#include "net/protocols/common_url_protocol.h"
#include "news/engine/news_flow_service.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/base/bind.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/media/testing/code_pictures.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/shell/event_window.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/favorites_view.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/history/history_collection.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/mobile_favorite.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "tabs/tabs.h"
#include "tests/app_wiring/app_harness.h"
#include "titlebar/addressfield/find_in_page.h"
#include "titlebar/addressfield/search_engine.h"
#include "titlebar/addressfield/url_input_accessory_view.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/suggestions/suggestion_cell.h"
#include "titlebar/suggestions/suggestion_view.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/icongrid/icon_grid.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/popups/toast.h"
#include "toolkit/themegallery/theme_gallery_view_ipad.h"
#include "toolkit/themegallery/theme_gallery_view_iphone.h"
#include "toolkit/themes/theme_gallery_model.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"

namespace {

using app_test::Joined;
using app_test::PumpUntil;
using app_test::PumpUntilAtRest;

constexpr char kSampleURL[] = "http://sample.zarvo/index.html";

// The X server and the web engine of the tests over web pages, started once for the
// program; false, having said why, when the engine cannot start.
bool WebEngineStarted() {
  static const bool started = [] {
    sdk_test::StartXServer();
    std::string error;
    if (sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error)) return true;
    std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
    return false;
  }();
  return started;
}

// The main menu page the running root controller's menu button opens: the key window's.
zarvo::MainMenu& TheMainMenu() {
  EventWindow* window = EventWindow::instance();
  auto* controller = window ? dynamic_cast<MainViewController*>(window->rootViewController().get()) : nullptr;
  auto* menu = controller ? dynamic_cast<OverlayMainMenu*>(controller->mainMenu().get()) : nullptr;
  if (!menu || !menu->page()) {
    ADD_FAILURE() << "no main menu: the application is not running";
    std::abort();
  }
  return *menu->page();
}

// Opens the main menu with the bottom bar's menu button and taps its find row; then types
// the text into the title bar's find field. The find row is what shows.
std::shared_ptr<FindInPageField> FindThroughTheMenu(MainViewController& controller, const std::string& text) {
  MainView* view = controller.mainView();
  MainToolbar* toolbar = view->toolbar();
  if (!toolbar) return nullptr;
  toolbar->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  EXPECT_TRUE(overlay.isOpen());
  // The sheet slides in over 0.3 s, taking no touches on the way.
  EXPECT_TRUE(PumpUntilAtRest());
  zarvo::MenuCell* row = TheMainMenu().findCell();
  EXPECT_FALSE(row->isDisabled());
  sdk::CGPoint centre =
      row->convertPointToView(sdk::CGPointMake(row->bounds().size.width / 2, row->bounds().size.height / 2), nullptr);
  sdk_test::tap(centre);
  PumpUntil([&] { return !overlay.isOpen(); }, 60);
  EXPECT_FALSE(overlay.isOpen()) << "the row closes the menu";
  auto* layout = dynamic_cast<TitleBarLayoutFindInPage*>(view->titleBar()->layout());
  if (!layout) return nullptr;
  auto header = std::dynamic_pointer_cast<FindInPageHeader>(layout->findInPageHeader());
  if (!header) return nullptr;
  std::shared_ptr<FindInPageField> field = header->findInPageField();
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(sdk_test::typeText(text));
  return field;
}

// A tap in the middle of the view as it is on the screen.
void TapMiddleOf(const sdk::View& view) {
  const sdk::CGRect frame = view.convertRectToView(view.bounds(), nullptr);
  sdk_test::tap({sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)});
}

// Opens the main menu with the bottom bar's menu button; the menu's style once open.
std::shared_ptr<MainMenuStyle> OpenTheMenu(MainViewController& controller) {
  MainToolbar* toolbar = controller.mainView()->toolbar();
  if (!toolbar) return nullptr;
  toolbar->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  if (!overlay.isOpen()) return nullptr;
  EXPECT_TRUE(PumpUntilAtRest());  // the sheet slides in
  return overlay.style();
}

// ---- The theme, chosen through the menus ----

class AppThemeTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CopyFromBuildBundle({"skin", "en.lproj"});
    ThemeGalleryModel::resetForTesting();  // the model of this test's home
    Start();
  }
  // The application with one tab on the start page, as a first start shows it.
  void Start() {
    StartApp();
    area_->addNewTab();
    sdk_test::runUntilIdle();
  }
  // With the main menu open: its settings row, then the theme row.
  static void TapSettingsThemeRow(zarvo::ZarvoMenu& overlay) {
    TapMiddleOf(*TheMainMenu().settingsCell());
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<zarvo::SettingsMenu*>(overlay.stackView()->topView()); }));
    auto* settings = dynamic_cast<zarvo::SettingsMenu*>(overlay.stackView()->topView());
    ASSERT_TRUE(PumpUntilAtRest());  // the page slides in
    TapMiddleOf(*zarvo::MenuCellOf(settings->sections().at(0).at(0)));
  }
  void TearDown() override {
    AppTest::TearDown();
    ThemeGalleryModel::resetForTesting();
  }
};

TEST_F(AppThemeTest, SettingsThemeWhiteDoneOpensTheMenuBrightAlsoAtTheNextStart) {
  std::shared_ptr<MainMenuStyle> style = OpenTheMenu(*controller_);
  ASSERT_NE(style, nullptr);
  EXPECT_TRUE(style->isDarkGlass()) << "the default theme's menu";
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  ASSERT_NO_FATAL_FAILURE(TapSettingsThemeRow(overlay));

  auto gallery = std::dynamic_pointer_cast<ThemeGalleryView_iPhone>(controller_->mainView()->themeGalleryView());
  ASSERT_NE(gallery, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !overlay.isOpen() && gallery->superview(); })) << "the row opens the gallery";
  ASSERT_TRUE(PumpUntilAtRest());  // the strip comes up
  const std::vector<std::shared_ptr<Theme>> themes = ThemeGalleryModel::instance()->themes();
  auto white = std::find_if(themes.begin(), themes.end(), [](const auto& theme) { return theme->name() == "White"; });
  ASSERT_NE(white, themes.end());
  const sdk::IndexPath path = sdk::IndexPath::indexPathForItemInSection(white - themes.begin(), 0);
  gallery->themesList()->scrollToItemAtIndexPath(path, sdk::CollectionViewScrollPositionCenteredHorizontally, false);
  gallery->themesList()->layoutIfNeeded();
  sdk::CollectionViewCell* cell = gallery->themesList()->cellForItemAtIndexPath(path);
  ASSERT_NE(cell, nullptr);
  TapMiddleOf(*cell);
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "White");
  ASSERT_TRUE(PumpUntilAtRest());  // the restyle's fade
  TapMiddleOf(*gallery->bottomBar()->rightButton());
  ASSERT_TRUE(PumpUntil([&] { return !gallery->superview(); })) << "Done closes the gallery";

  style = OpenTheMenu(*controller_);
  ASSERT_NE(style, nullptr);
  EXPECT_FALSE(style->isDarkGlass()) << "White's menu is bright";
  overlay.closeAnimated(false);

  // The next start on the same home: only the files remain.
  StopApp();
  scene_.reset();
  ThemeGalleryModel::resetForTesting();
  sdk::UserDefaults::resetStandard();
  Start();
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "White");
  style = OpenTheMenu(*controller_);
  ASSERT_NE(style, nullptr);
  EXPECT_FALSE(style->isDarkGlass());
}

// The tablet: the menu's settings row, the theme row, a swipe of the carousel to White
// and Done; the menu then opens bright.
class AppTabletThemeTest : public AppThemeTest {
 protected:
  void SetUp() override {
    idiom_ = sdk::UserInterfaceIdiom::Pad;
    AppThemeTest::SetUp();
  }
};

TEST_F(AppTabletThemeTest, SettingsThemeSwipeToWhiteDoneOpensTheMenuBright) {
  // The theme left of White was chosen at an earlier start, so that one swipe reaches White.
  const std::vector<std::shared_ptr<Theme>> themes = ThemeGalleryModel::instance()->themes();
  auto white = std::find_if(themes.begin(), themes.end(), [](const auto& theme) { return theme->name() == "White"; });
  ASSERT_NE(white, themes.end());
  ASSERT_NE(white, themes.begin());
  const std::shared_ptr<Theme> before = *(white - 1);
  ASSERT_TRUE(before->skin()->mainMenuStyle()->isDarkGlass());
  StopApp();
  scene_.reset();
  ThemeGalleryModel::resetForTesting();
  sdk::UserDefaults::standard()->setString(before->name(), kCurrentThemeNameKey);
  Start();
  ASSERT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), before->name());

  std::shared_ptr<MainMenuStyle> style = OpenTheMenu(*controller_);
  ASSERT_NE(style, nullptr);
  EXPECT_TRUE(style->isDarkGlass()) << "the earlier theme's menu";
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  ASSERT_NO_FATAL_FAILURE(TapSettingsThemeRow(overlay));

  auto gallery = std::dynamic_pointer_cast<ThemeGalleryView_iPad>(controller_->mainView()->themeGalleryView());
  ASSERT_NE(gallery, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !overlay.isOpen() && gallery->superview(); })) << "the row opens the gallery";
  ASSERT_TRUE(PumpUntilAtRest());  // the carousel fades in
  EXPECT_NE(gallery->speedDialSnapshot()->image(), nullptr) << "the start page's Speed Dial pictured";
  // A swipe from right to left over most of a page.
  const sdk::CGRect frame = gallery->convertRectToView(gallery->bounds(), nullptr);
  const double y = sdk::CGRectGetMidY(frame);
  sdk_test::drag({{sdk::CGRectGetMaxX(frame) - 100, y}, {sdk::CGRectGetMaxX(frame) - 550, y}}, 0.25);
  ASSERT_TRUE(PumpUntil([&] { return !gallery->themesScrollView()->isDecelerating(); }));
  ASSERT_TRUE(PumpUntilAtRest());  // the page settles
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "White");
  TapMiddleOf(*gallery->bottomBar()->rightButton());
  ASSERT_TRUE(PumpUntil([&] { return !gallery->superview(); })) << "Done closes the gallery";

  style = OpenTheMenu(*controller_);
  ASSERT_NE(style, nullptr);
  EXPECT_FALSE(style->isDarkGlass()) << "White's menu is bright";
  overlay.closeAnimated(false);
}

// ---- The Normal mode ----

class AppNormalTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WebEngineStarted());
    AppTest::SetUp();
    ASSERT_TRUE(server_.ok());
    // The page script the web view puts into every page, the pictures and texts.
    CopyFromBuildBundle({"WebView.js", "skin", "en.lproj"});
    webViewBrowsers_ = zarvo::WebViewWithJS::browserFactory(nullptr);
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    StartApp();
  }

  sdk_test::TestHTTPServer server_;
};

// A plain launch in the Normal mode, with the launch's browser factories and a search
// engine as zarvo has them, reaches no network: every request that would leave the
// process (the web view's, which WebKit hands the URL loading system, and those the
// direct loader makes through it) is answered by a recording protocol, asked before the
// network is. A hidden browser made to read the engine's agent once turned its blank page
// into a search for it at every launch.
class AppLaunchRequestsTest : public AppNormalTest {
 protected:
  // The application starts in the test, once it is given the launch's factories.
  void SetUp() override {
    ASSERT_TRUE(WebEngineStarted());
    AppTest::SetUp();
    CopyFromBuildBundle({"WebView.js", "skin", "en.lproj"});
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    for (const char* scheme : {"http://", "https://"}) network_->addPrefix(scheme, sdk_test::TestURLPage("", 404));
    sdk::URLProtocol::registerClass(network_->protocolClass());
  }
  void TearDown() override {
    AppTest::TearDown();
    sdk::URLProtocol::unregisterClass(network_->protocolClass());
  }

  std::shared_ptr<sdk_test::TestURLProtocolTable> network_ = sdk_test::TestURLProtocolTable::create("Network");
};

TEST_F(AppLaunchRequestsTest, APlainLaunchMakesNoRequest) {
  webViewBrowsers_ = zarvo::WebViewWithJS::browserFactory(
      [](const std::string&, bool) { return sdk::URL::URLWithString("http://search.test/find"); });
  const uint32_t firstId = zarvo::BrowserManager::shared()->nextId();
  StartApp();
  // The launch has settled once no web view has loaded for half a second.
  int quiet = 0;
  ASSERT_TRUE(app_test::PumpUntil([&] {
    quiet = sdk::WebView::anyLoading() ? 0 : quiet + 1;
    return quiet > 30;
  }));
  // The news page's engine asks its own service (the harness's loopback address) for its
  // templates and editions; nothing else may go out.
  const std::string news = "http://" + sdk::UserDefaults::standard()->stringForKey(kNewsAPIHostKey) + "/";
  ASSERT_NE(news, "http:///");
  std::vector<std::string> requested;
  for (const sdk_test::TestURLProtocolTable::Load& load : network_->loads()) {
    const std::string url = load.request.url().absoluteString();
    if (url.rfind(news, 0) != 0) requested.push_back(url);
  }
  EXPECT_TRUE(requested.empty()) << app_test::Joined(requested);
  // No browser was made to learn the engine's agent: the requests carry the engine's own.
  EXPECT_EQ(zarvo::BrowserManager::shared()->nextId(), firstId) << "a browser was made at the launch";
  EXPECT_EQ(zarvo::BrowserManager::shared()->browserUserAgent(), sdk::WebViewUserAgent());
  const std::string engine = sdk::WebViewUserAgent();
  const size_t mobile = engine.find("Mobile");
  ASSERT_NE(mobile, std::string::npos) << engine;
  const std::string agent = zarvo::CommonURLProtocol::userAgent();
  EXPECT_EQ(agent.substr(0, mobile), engine.substr(0, mobile)) << agent;
  EXPECT_NE(agent.find(engine.substr(mobile)), std::string::npos) << agent;
}

// The sample page has "page" in its heading, its text and its link.
TEST_F(AppNormalTest, TheMenusFindRowShowsTheCountAndStepsBetweenHits) {
  area_->addNewTabWithURL(server_.http("/sample"), false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<zarvo::WebViewWithJS>(host->browser()), nullptr) << "a web page";
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the page did not load: " << host->title();

  std::shared_ptr<FindInPageField> field = FindThroughTheMenu(*controller_, "page");
  ASSERT_NE(field, nullptr) << "the title bar's find row";
  ASSERT_TRUE(PumpUntil([&] { return field->totalHits() > 0; })) << "nothing was searched";
  EXPECT_EQ(field->totalHits(), 3);
  EXPECT_EQ(field->currentHit(), 1);
  EXPECT_EQ(field->hitsLabel()->text(), "1/3");

  FindInPageInputAccessoryView::instance()->findInPageNextButton()->sendActionsForControlEvents(
      sdk::ControlEventTouchUpInside);
  ASSERT_TRUE(PumpUntil([&] { return field->currentHit() == 2; })) << "the page's answer to the step";
  EXPECT_EQ(field->hitsLabel()->text(), "2/3");
  int32_t count = -1;
  host->findInPageCount([&count](int32_t answer) { count = answer; });
  ASSERT_TRUE(PumpUntil([&] { return count >= 0; }));
  EXPECT_EQ(count, 3) << "the page's own count";
}

// The share command over the sample page: the sheet lists copying and the QR code; copying
// puts the page's address on the pasteboard as a link, and the code shows that address to
// another reader.
TEST_F(AppNormalTest, TheShareSheetCopiesThePagesLinkAndShowsItAsACode) {
  const std::string address = server_.http("/sample");
  area_->addNewTabWithURL(server_.http("/sample"), false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the page did not load: " << host->title();
  ASSERT_EQ(host->url().absoluteString(), address);

  // Shares and taps the sheet's row of the title once the sheet has come up.
  auto shareAndTap = [&](const std::string& title) -> std::vector<std::string> {
    controller_->sharePageAction();
    auto sheet = std::dynamic_pointer_cast<ActivityViewController>(controller_->presentedViewController());
    EXPECT_NE(sheet, nullptr) << "the phone's root controller presents the sheet";
    if (!sheet) return {};
    EXPECT_TRUE(PumpUntilAtRest());  // the sheet comes up
    std::vector<std::string> titles;
    std::shared_ptr<sdk::Button> chosen;
    for (const auto& row : sheet->rows()) {
      titles.push_back(row->currentTitle());
      if (row->currentTitle() == title) chosen = row;
    }
    EXPECT_NE(chosen, nullptr) << "no row " << title;
    if (chosen)
      sdk_test::tap(chosen->convertPointToView(
          sdk::CGPointMake(chosen->bounds().size.width / 2, chosen->bounds().size.height / 2), nullptr));
    return titles;
  };

  const std::string codeTitle = NvxLocalization_getString("IDS_ACTIVITY_TITLE_QRCODE", -1);
  sdk::Pasteboard::general().setString("before");
  std::vector<std::string> titles = shareAndTap("Copy");
  EXPECT_NE(std::find(titles.begin(), titles.end(), codeTitle), titles.end()) << Joined(titles);
  EXPECT_EQ(titles.back(), "Cancel");
  ASSERT_TRUE(PumpUntil([&] { return controller_->presentedViewController() == nullptr; })) << "the sheet went";
  EXPECT_EQ(sdk::Pasteboard::general().url(), address);

  shareAndTap(codeTitle);
  std::shared_ptr<QREncoderViewController> code;
  ASSERT_TRUE(PumpUntil([&] {
    code = std::dynamic_pointer_cast<QREncoderViewController>(controller_->presentedViewController());
    return code && code->imageView();
  })) << "the code's view";
  const std::string picture = sdk_test::TemporaryPath("shared-code.png");
  ASSERT_EQ(sdk_test::writePNG(code->imageView()->image().get(), picture), "");
  EXPECT_EQ(sdk_test::DecodeWithZbarimg(picture), address);
  std::remove(picture.c_str());
}

// The menu's row adds the page to the Speed Dial with a toast; a new tab shows it there, and a
// tap on it opens it.
TEST_F(AppNormalTest, TheMenusSpeedDialRowAddsThePageThatANewTabShowsAndOpens) {
  const std::string sample = server_.http("/sample");
  area_->addNewTabWithURL(sample, false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the page did not load: " << host->title();

  controller_->mainView()->toolbar()->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  ASSERT_TRUE(PumpUntilAtRest());
  // On the phone the adding rows wait behind the Add-to row.
  auto* phoneMenu = dynamic_cast<zarvo::MainMenu_iPhone*>(&TheMainMenu());
  ASSERT_NE(phoneMenu, nullptr);
  zarvo::MenuCell* addTo = phoneMenu->addToCell();
  ASSERT_FALSE(addTo->isDisabled());
  sdk_test::tap(addTo->convertPointToView(
      sdk::CGPointMake(addTo->bounds().size.width / 2, addTo->bounds().size.height / 2), nullptr));
  PumpUntil([&] { return phoneMenu->addToOpen(); }, 36);
  ASSERT_TRUE(PumpUntilAtRest());
  zarvo::MenuCell* row = TheMainMenu().speedDialCell();
  ASSERT_FALSE(row->isDisabled());
  ASSERT_NE(row->window(), nullptr) << "the Add-to row shows the Speed Dial row";
  sdk_test::tap(
      row->convertPointToView(sdk::CGPointMake(row->bounds().size.width / 2, row->bounds().size.height / 2), nullptr));
  PumpUntil([] { return !zarvo::ZarvoMenu::instance()->isOpen(); }, 60);
  EXPECT_FALSE(zarvo::ZarvoMenu::instance()->isOpen()) << "the row closes the menu";
  EXPECT_FALSE(zarvo::Toast::liveToasts().empty()) << "the toast says it was added";

  FavoritesView* grid = speedDial_->view().get();
  ASSERT_NE(grid, nullptr);
  FavoriteIcon* added = nullptr;
  for (const std::shared_ptr<Icon>& icon : grid->icons())
    if (icon->title() == "Zarvo sample page") added = static_cast<FavoriteIcon*>(icon.get());
  ASSERT_NE(added, nullptr) << "the grid shows the page";

  area_->addNewTab();
  std::shared_ptr<zarvo::ContentBrowserView> tab = controller_->browser();
  ASSERT_NE(tab, host);
  ASSERT_TRUE(PumpUntil([&] { return added->window() != nullptr; })) << "the new tab shows the Speed Dial";
  // The tab's views settle in their places first.
  ASSERT_TRUE(PumpUntilAtRest());
  added->window()->layoutIfNeeded();
  sdk_test::tap(added->superview()->convertPointToView(added->center(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return !tab->isLoading() && tab->title() == "Zarvo sample page"; }))
      << "the tap did not open the page: " << tab->title();
}

// The menu's add-to-bookmarks row shows the sheet for the page on screen in the open menu;
// Save closes the menu, and the Speed Dial's bookmarks folder lists the page.
TEST_F(AppNormalTest, TheMenusBookmarkRowSavesThePageThatTheBookmarksFolderThenLists) {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsReady() && favorites->GetBookmarkCollection()->IsLoaded(); }))
      << "the stores did not load";
  const std::string sample = server_.http("/sample");
  area_->addNewTabWithURL(sample, false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the page did not load: " << host->title();

  controller_->mainView()->toolbar()->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  ASSERT_TRUE(PumpUntilAtRest());
  auto* phoneMenu = dynamic_cast<zarvo::MainMenu_iPhone*>(&TheMainMenu());
  ASSERT_NE(phoneMenu, nullptr);
  zarvo::MenuCell* addTo = phoneMenu->addToCell();
  sdk_test::tap(addTo->convertPointToView(
      sdk::CGPointMake(addTo->bounds().size.width / 2, addTo->bounds().size.height / 2), nullptr));
  PumpUntil([&] { return phoneMenu->addToOpen(); }, 36);
  ASSERT_TRUE(PumpUntilAtRest());
  zarvo::MenuCell* row = TheMainMenu().bookmarkCell();
  ASSERT_FALSE(row->isDisabled());
  ASSERT_NE(row->window(), nullptr) << "the Add-to row shows the bookmark row";
  sdk_test::tap(
      row->convertPointToView(sdk::CGPointMake(row->bounds().size.width / 2, row->bounds().size.height / 2), nullptr));
  zarvo::ZarvoMenu& menu = *zarvo::ZarvoMenu::instance();
  auto sheet = [&] { return dynamic_cast<AddBookmarkMenu*>(menu.stackView()->visibleView()); };
  ASSERT_TRUE(PumpUntil([&] { return sheet() != nullptr; }, 60)) << "the row pushes the sheet";
  EXPECT_TRUE(menu.isOpen());
  EXPECT_EQ(sheet()->pageTitleCell()->titleTextField()->text(), "Zarvo sample page");
  EXPECT_EQ(sheet()->pageTitleCell()->urlLabel()->text(), sample);
  std::shared_ptr<sdk::BarButtonItem> save = sheet()->navItem()->rightBarButtonItem();
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(save->isEnabled());
  save->action()(save.get());
  ASSERT_TRUE(PumpUntil([&] { return !menu.isOpen(); }, 60)) << "Save closes the menu";

  area_->addNewTab();
  FolderIcon* folder = nullptr;
  for (const std::shared_ptr<Icon>& icon : speedDial_->view()->icons())
    if (auto* shown = dynamic_cast<FolderIcon*>(icon.get()); shown && shown->isBookmarks()) folder = shown;
  ASSERT_NE(folder, nullptr) << "the Speed Dial shows the bookmarks folder";
  ASSERT_TRUE(PumpUntil([&] { return folder->window() != nullptr; })) << "the new tab shows the Speed Dial";
  ASSERT_TRUE(PumpUntilAtRest());
  folder->window()->layoutIfNeeded();
  sdk_test::tap(folder->superview()->convertPointToView(folder->center(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return menu.isOpen(); }, 60)) << "the folder opens the overlay";
  ASSERT_TRUE(PumpUntilAtRest());
  auto* list = dynamic_cast<BookmarksBrowserMenu*>(menu.stackView()->visibleView());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->table()->numberOfRowsInSection(0), 1);
  EXPECT_EQ(list->cellAt({0, 0})->textLabel()->text(), "Zarvo sample page");
  auto* saved = dynamic_cast<BookmarkCell*>(list->cellAt({0, 0}));
  ASSERT_NE(saved, nullptr);
  auto* bookmark = dynamic_cast<Bookmark*>(saved->bookmark().get());
  ASSERT_NE(bookmark, nullptr);
  EXPECT_EQ(bookmark->url().absoluteString(), sample);
}

// How many pixels of the view's part of the screen differ from the colour at the view's
// top left corner (the row's background behind it).
int MarkedPixels(sdk::View& view, sdk::View& window) {
  std::shared_ptr<sdk::Image> screen = sdk_test::renderImage(&window, 1);
  const sdk::CGRect r = view.convertRectToView(view.bounds(), nullptr);
  const uint32_t background = sdk_test::pixelAt(screen.get(), int(r.origin.x) - 1, int(r.origin.y));
  int marked = 0;
  for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); y++)
    for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); x++)
      if (sdk_test::channelDifference(sdk_test::pixelAt(screen.get(), x, y), background) > 60) marked++;
  return marked;
}

TEST_F(AppNormalTest, OverTheServersHttpsPageThePadlockAndTheTitleShow) {
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  ASSERT_TRUE(certificates.ok());
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({certificates.certificate("root")});
  area_->addNewTabWithURL(server_.https("/sample"), false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the page did not load: " << host->title();
  EXPECT_EQ(host->securityState(), 1);
  ASSERT_TRUE(PumpUntilAtRest());

  // The address row: the padlock, drawn.
  std::shared_ptr<PadlockView> padlock = OmniFieldHeader::instance()->omniField()->padlockView();
  ASSERT_NE(padlock->window(), nullptr);
  EXPECT_FALSE(padlock->isHidden());
  EXPECT_EQ(padlock->securityState(), 1);
  ASSERT_NE(padlock->image(), nullptr);
  EXPECT_GT(MarkedPixels(*padlock, *scene_->window()), 10) << "no padlock on the screen";

  // Minimized, the bar shows the page's title beside the small padlock.
  controller_->titleBar()->setMinimized(true, false);
  ASSERT_TRUE(PumpUntilAtRest());
  std::shared_ptr<WebpageTitleHeader> title = TitleBarLayoutWebPage::instance()->webpageTitleHeader();
  ASSERT_NE(title->window(), nullptr);
  EXPECT_EQ(title->titleLabel()->text(), "Zarvo sample page");
  EXPECT_GT(MarkedPixels(*title->titleLabel(), *scene_->window()), 50) << "no title on the screen";
  EXPECT_EQ(title->padlockView()->securityState(), 1);
  EXPECT_GT(MarkedPixels(*title->padlockView(), *scene_->window()), 5) << "no small padlock on the screen";
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({});
}

// ---- The main menu's rows over the sample page ----

// Each row of the phone's main menu over the sample page in the Normal mode, the menu
// opened by the bottom bar's menu button and the row tapped as a finger taps it (the
// adding rows after the Add-to row). The rows that leave the menu close it before their
// effect shows; the others push their page onto the open menu.
struct MenuRowCase {
  const char* name;
  zarvo::MenuCell* (*cell)();
  bool behindAddTo;
  bool closesTheMenu;
  // What the row brought up, checked once the menu has closed or the page has come.
  void (*shows)(MainViewController& controller, zarvo::ZarvoMenu& overlay);
};

class AppMenuRowTest : public AppNormalTest {
 protected:
  void SetUp() override {
    AppNormalTest::SetUp();
    if (HasFatalFailure()) return;
    area_->addNewTabWithURL(server_.http("/sample"), false, kPageLoadReasonTyped, "", "");
    host_ = controller_->browser();
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !host_->isLoading() && host_->title() == "Zarvo sample page"; }))
        << "the page did not load: " << host_->title();
  }
  void TearDown() override {
    host_.reset();
    AppNormalTest::TearDown();
  }

  void TapRow(const std::string& name);

  std::shared_ptr<zarvo::ContentBrowserView> host_;
};

// The top page of the open menu once it has slid in.
template <typename Page>
Page* TopPageOf(zarvo::ZarvoMenu& overlay) {
  Page* page = nullptr;
  EXPECT_TRUE(PumpUntil([&] { return (page = dynamic_cast<Page*>(overlay.stackView()->topView())) != nullptr; }));
  EXPECT_TRUE(PumpUntilAtRest());
  return page;
}

const MenuRowCase kMenuRows[] = {
    {"Share", [] { return TheMainMenu().shareCell(); }, false, true,
     [](MainViewController& controller, zarvo::ZarvoMenu&) {
       std::shared_ptr<ActivityViewController> sheet;
       ASSERT_TRUE(PumpUntil([&] {
         sheet = std::dynamic_pointer_cast<ActivityViewController>(controller.presentedViewController());
         return sheet != nullptr;
       })) << "no share sheet";
       std::vector<std::string> titles;
       for (const auto& row : sheet->rows()) titles.push_back(row->currentTitle());
       EXPECT_NE(std::find(titles.begin(), titles.end(), "Copy"), titles.end()) << Joined(titles);
     }},
    {"Save", [] { return TheMainMenu().saveCell(); }, true, true,
     [](MainViewController&, zarvo::ZarvoMenu&) {
       const std::string saved = NvxLocalization_getString("IDS_SAVED_PAGE_FOR_OFFLINE_READING", -1);
       EXPECT_TRUE(PumpUntil([&] {
         const auto& toasts = zarvo::Toast::liveToasts();
         return std::any_of(toasts.begin(), toasts.end(), [&](const auto& t) { return t->label()->text() == saved; });
       })) << "no toast says the page was saved";
       mobile::Folder* folder = mobile::Favorites::GetInstance()->GetSavedPagesFolder();
       ASSERT_NE(folder, nullptr);
       ASSERT_EQ(folder->GetChildCount(), 1);
       EXPECT_EQ(folder->GetChild(0)->GetTitle(), base::UTF8ToUTF16("Zarvo sample page"));
     }},
    {"Bookmark", [] { return TheMainMenu().bookmarkCell(); }, true, false,
     [](MainViewController&, zarvo::ZarvoMenu& overlay) {
       auto* sheet = TopPageOf<AddBookmarkMenu>(overlay);
       ASSERT_NE(sheet, nullptr) << "no bookmark sheet was pushed";
       EXPECT_EQ(sheet->pageTitleCell()->titleTextField()->text(), "Zarvo sample page");
       EXPECT_NE(sheet->window(), nullptr) << "the sheet shows";
     }},
    {"Settings", [] { return TheMainMenu().settingsCell(); }, false, false,
     [](MainViewController&, zarvo::ZarvoMenu& overlay) {
       auto* page = TopPageOf<zarvo::SettingsMenu>(overlay);
       ASSERT_NE(page, nullptr) << "no settings page";
       EXPECT_NE(page->window(), nullptr);
     }},
    {"DataSavings", []() -> zarvo::MenuCell* { return TheMainMenu().compressionCell(); }, false, false,
     [](MainViewController&, zarvo::ZarvoMenu& overlay) {
       auto* page = TopPageOf<zarvo::CompressionMenu>(overlay);
       ASSERT_NE(page, nullptr) << "no data-savings page";
       EXPECT_NE(page->window(), nullptr);
     }},
};

// Opens the menu by the bottom bar's button, checks the sheet, taps the row and checks what
// it brought up.
void AppMenuRowTest::TapRow(const std::string& name) {
  const MenuRowCase* found = std::find_if(std::begin(kMenuRows), std::end(kMenuRows),
                                          [&](const MenuRowCase& row) { return row.name == name; });
  ASSERT_NE(found, std::end(kMenuRows)) << name;
  const MenuRowCase& c = *found;
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  controller_->mainView()->toolbar()->menuButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  ASSERT_TRUE(overlay.isOpen()) << "the menu button opens the menu";
  ASSERT_TRUE(PumpUntilAtRest());  // the sheet slides in
  zarvo::MainMenu& menu = TheMainMenu();
  ASSERT_NE(menu.window(), nullptr) << "the main menu shows";
  const sdk::CGRect sheet = menu.convertRectToView(menu.bounds(), nullptr);
  EXPECT_EQ(sheet.origin.y, app_test::kHeight - zarvo::kMainMenuPhoneHeight) << "the sheet's top";
  const sdk::CGRect savings = menu.compressionCell()->convertRectToView(menu.compressionCell()->bounds(), nullptr);
  EXPECT_GE(savings.origin.y, sheet.origin.y) << "the data-savings row in the sheet";
  EXPECT_LE(sdk::CGRectGetMaxY(savings), sdk::CGRectGetMaxY(sheet)) << "the data-savings row in the sheet";

  auto tap = [](zarvo::MenuCell& row) {
    ASSERT_FALSE(row.isDisabled());
    ASSERT_NE(row.window(), nullptr);
    TapMiddleOf(row);
  };
  if (c.behindAddTo) {
    auto& phone = dynamic_cast<zarvo::MainMenu_iPhone&>(menu);
    ASSERT_NO_FATAL_FAILURE(tap(*phone.addToCell()));
    ASSERT_TRUE(PumpUntil([&] { return phone.addToOpen(); }, 36));
    ASSERT_TRUE(PumpUntilAtRest());  // the rows swap
  }
  ASSERT_NO_FATAL_FAILURE(tap(*c.cell()));
  if (c.closesTheMenu) {
    ASSERT_TRUE(PumpUntil([&] { return !overlay.isOpen(); }, 60)) << "the row closes the menu";
  } else {
    EXPECT_TRUE(overlay.isOpen()) << "the row keeps the menu open";
  }
  c.shows(*controller_, overlay);
  if (overlay.isOpen()) overlay.closeAnimated(false);
}

TEST_F(AppMenuRowTest, ShareBringsTheShareSheet) { TapRow("Share"); }
TEST_F(AppMenuRowTest, SaveSavesThePageWithAToast) { TapRow("Save"); }
TEST_F(AppMenuRowTest, BookmarkPushesTheStandInPage) { TapRow("Bookmark"); }
TEST_F(AppMenuRowTest, SettingsPushesTheSettingsPage) { TapRow("Settings"); }
TEST_F(AppMenuRowTest, TheDataSavingsRowPushesItsPage) { TapRow("DataSavings"); }

// Clears the cookies and data as a finger does it: the menu button, the settings row, the
// clear row, "Clear cookies and data", yes; then back to the main menu by the bar's back
// button, page by page, and a tap above its sheet, which closes the menu.
void ClearCookiesAndDataThroughTheMenu(MainViewController& controller) {
  zarvo::ZarvoMenu& overlay = *zarvo::ZarvoMenu::instance();
  TapMiddleOf(*controller.mainView()->toolbar()->menuButton());
  ASSERT_TRUE(PumpUntil([&] { return overlay.isOpen(); })) << "the menu button opens the menu";
  ASSERT_TRUE(PumpUntilAtRest());  // the sheet slides in
  TapMiddleOf(*TheMainMenu().settingsCell());
  auto* settings = TopPageOf<zarvo::SettingsMenu>(overlay);
  ASSERT_NE(settings, nullptr);
  auto* clearRow = dynamic_cast<zarvo::MenuCell*>(settings->cellAt(sdk::IndexPath{0, 2}));
  ASSERT_NE(clearRow, nullptr);
  ASSERT_EQ(clearRow->textLabel()->text(), Localized("IDS_SETTINGS_CLEAR_BUTTON"));
  TapMiddleOf(*clearRow);
  auto* clear = TopPageOf<zarvo::ClearMenu>(overlay);
  ASSERT_NE(clear, nullptr);
  auto* cookiesRow = dynamic_cast<zarvo::MenuCell*>(clear->cellAt(sdk::IndexPath{0, 2}));
  ASSERT_NE(cookiesRow, nullptr);
  ASSERT_EQ(cookiesRow->textLabel()->text(), Localized("IDS_SETTINGS_CLEAR_COOKIES_AND_DATA_BUTTON"));
  TapMiddleOf(*cookiesRow);
  ASSERT_TRUE(PumpUntil([] { return bool(sdk_test::alerts()); })) << "the clear row asks first";
  ASSERT_TRUE(sdk_test::alerts().tapButton(0)) << "the yes button";
  ASSERT_TRUE(PumpUntilAtRest());
  for (int pages = 0; pages < 2; ++pages) {
    std::vector<sdk::Button*> back = sdk_test::findAll<sdk::Button>(overlay.navBar());
    ASSERT_FALSE(back.empty()) << "no back button over the page";
    TapMiddleOf(*back.front());
    ASSERT_TRUE(PumpUntilAtRest());
  }
  ASSERT_EQ(overlay.stackView()->visibleView(), &TheMainMenu()) << "the back button leads to the main menu";
  sdk_test::tap({app_test::kWidth / 2.0, 120});  // above the sheet
  ASSERT_TRUE(PumpUntil([&] { return !overlay.isOpen(); }, 120)) << "a tap above the sheet closes the menu";
}

// The tab's browser is suspended for the clearing; once the menu has closed the page shows
// again under the title bar, loaded anew on the cleared data. The suspended tab used to stay
// empty (black in the window) until another address was loaded.
TEST_F(AppMenuRowTest, ClearingCookiesAndDataShowsThePageAgainOnceTheMenuCloses) {
  auto samplesLoaded = [&] {
    const std::string log = server_.fetch("/log");
    size_t count = 0;
    for (size_t at = log.find("\"/sample\""); at != std::string::npos; at = log.find("\"/sample\"", at + 1)) count++;
    return count;
  };
  const size_t loadedBefore = samplesLoaded();
  ASSERT_GE(loadedBefore, 1u);
  ASSERT_NO_FATAL_FAILURE(ClearCookiesAndDataThroughTheMenu(*controller_));

  auto web = std::dynamic_pointer_cast<zarvo::WebViewWithJS>(host_->browser());
  ASSERT_NE(web, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return samplesLoaded() > loadedBefore; }))
      << "the page was not loaded again after the clearing";
  EXPECT_TRUE(PumpUntil([&] {
    return !host_->isSuspended() && host_->visibleContent() == host_->browser() && web->webView() &&
           web->webView()->window() && !host_->isLoading() && host_->title() == "Zarvo sample page";
  })) << "the tab shows no page: suspended " << host_->isSuspended() << ", its web view "
      << (web->webView() && web->webView()->window() ? "on screen" : "gone") << ", title " << host_->title();
}

// Over a new tab's Speed Dial the start page is what comes back; the page of the tab behind
// stays suspended until that tab is shown again.
TEST_F(AppMenuRowTest, ClearingCookiesAndDataOverTheSpeedDialShowsItAgainOnceTheMenuCloses) {
  area_->addNewTab();
  std::shared_ptr<zarvo::ContentBrowserView> speedDial = controller_->browser();
  ASSERT_NE(speedDial, nullptr);
  ASSERT_NE(speedDial, host_);
  ASSERT_TRUE(PumpUntil([&] { return speedDial->isStartPage() && speedDial->viewType() == zarvo::kContentViewStartPage; }));
  ASSERT_NO_FATAL_FAILURE(ClearCookiesAndDataThroughTheMenu(*controller_));

  EXPECT_TRUE(PumpUntil([&] {
    std::shared_ptr<sdk::View> shown = speedDial->visibleContent();
    return !speedDial->isSuspended() && speedDial->viewType() == zarvo::kContentViewStartPage && shown &&
           shown->window() && speedDial->contentType(shown.get()) == zarvo::kContentViewStartPage;
  })) << "the new tab shows no start page: suspended " << speedDial->isSuspended();
  EXPECT_TRUE(host_->isSuspended()) << "the tab behind was brought back before it was shown";
}

// A long press on a link of a tab's page brings up the link's menu while the finger is still
// down, and the release after it follows nothing; "Open in new tab" opens the link in a new
// foreground tab. The tabs' pages were shown by a plain web-view browser, which has no long
// press at all.
TEST_F(AppNormalTest, ALongPressOnALinkShowsItsMenuAndItsOpenInNewTabOpensTheLink) {
  area_->addNewTabWithURL(server_.http("/sample"), false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the page did not load: " << host->title();
  auto tab = std::dynamic_pointer_cast<zarvo::ZarvoWebView>(host->browser());
  ASSERT_NE(tab, nullptr) << "the tab's page is not shown by the tab browser";
  ASSERT_TRUE(PumpUntilAtRest());

  // Where the link shows: its middle in the page's viewport, asked of the page.
  std::string middle;
  bool answered = false;
  tab->webView()->evaluateJavaScript(
      "(function() { var r = document.querySelector('a').getBoundingClientRect();"
      " return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); })()",
      [&](const std::string& answer) {
        middle = answer;
        answered = true;
      });
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(middle.c_str(), "%lf,%lf", &x, &y), 2) << middle;
  sdk::ScrollView* scroll = tab->scrollView();
  ASSERT_NE(scroll, nullptr);
  // The viewport's top shows under the top inset, the content moved by the offset.
  const sdk::CGPoint at = scroll->convertPointToView(
      {x + scroll->contentOffset().x, y + scroll->contentOffset().y + scroll->contentInset().top}, nullptr);

  sdk_test::touchDown(0, at);
  const bool shown = PumpUntil([] { return bool(sdk_test::alerts()); });
  sdk_test::touchUp(0, at);
  ASSERT_TRUE(shown) << "no menu came while the finger was down on the link";
  const std::string open = Localized("IDS_CTX_MENU_OPEN_IN_NEW_TAB");
  std::vector<std::string> titles = sdk_test::alerts().buttonTitles();
  ASSERT_NE(std::find(titles.begin(), titles.end(), open), titles.end()) << Joined(titles);
  EXPECT_EQ(sdk_test::alerts().title(), server_.http("/sample/next"));
  const size_t tabs = Tabs::instance()->tabs().size();

  ASSERT_TRUE(sdk_test::alerts().tapButton(open));
  ASSERT_TRUE(PumpUntil([&] { return Tabs::instance()->tabs().size() == tabs + 1; })) << "no new tab";
  std::shared_ptr<zarvo::ContentBrowserView> opened = controller_->browser();
  ASSERT_NE(opened, host) << "the new tab is not in front";
  EXPECT_TRUE(PumpUntil([&] { return !opened->isLoading() && opened->title() == "The next page"; }))
      << "the new tab shows " << opened->title();
  EXPECT_EQ(host->title(), "Zarvo sample page") << "the release followed the link in the first tab";
}

// The address field edited and left: the title bar goes with the application. The
// bar's glass once held the root's content container it blurs, which holds the bar, so the
// bar outlived the application and went on hearing of the next one's tabs, keeping their
// content hosts alive.
TEST_F(AppNormalTest, AnEditedAddressFieldLetsTheTitleBarGoWithTheApplication) {
  std::shared_ptr<TitleBar> bar = controller_->mainView()->titleBar();
  bar->beginEditing();
  auto shown = [] { return dynamic_cast<URLInputAccessoryView*>(sdk::Keyboard::shared().shownAccessoryView()); };
  ASSERT_TRUE(PumpUntil([&] { return shown() != nullptr; })) << "the address keyboard's accessory";
  bar->forceEndEditing();
  std::weak_ptr<TitleBar> weakBar = bar;
  std::weak_ptr<sdk::View> container = controller_->mainView()->container();
  bar.reset();
  // The accessory lives as long as the process; the next test's application gets a new one.
  URLInputAccessoryView::resetForTesting();
  StopApp();
  EXPECT_TRUE(PumpUntil([&] { return weakBar.expired() && container.expired(); }, 60))
      << "something still holds the title bar or the root's content container";
}

// ---- The Vesk mode ----

class AppVeskTest : public app_test::VeskAppTest {
 protected:
  void SetUp() override {
    VeskAppTest::SetUp();
    ASSERT_TRUE(server_.ok());
    std::string document = bundle() + "/sample.vark";
    std::string command = std::string(ZARVO_SAMPLE_PAGE_TOOL) + " '" + document + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string page = ReadFile(document);
    ASSERT_FALSE(page.empty());
    auto asked = asked_;
    server_.setHandler([page, asked](test_page_server::Session& session, const test_page_server::Request& request) {
      if (const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL)) {
        std::lock_guard<std::mutex> hold(asked->lock);
        asked->urls.emplace_back(url->bytes.begin(), url->bytes.end());
      }
      session.respond(request.channel, page);
    });
    BeforeStart();
    if (HasFatalFailure()) return;
    StartRuntime(server_.plainClientSettings());
    if (HasFatalFailure()) return;
    StartApp();
  }
  // What a test's application is made with besides, set before it starts.
  virtual void BeforeStart() {}

  // Whether the page server was asked for an address beginning with `prefix`.
  bool PageServerAsked(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(asked_->lock);
    return std::any_of(asked_->urls.begin(), asked_->urls.end(),
                       [&](const std::string& url) { return url.rfind(prefix, 0) == 0; });
  }

  // Where the page's focused hit lies in the document.
  VarkRect MatchRect(zarvo::VarkBrowserView& view) {
    VarkRect r{};
    view.varkView()->withDocument(
        [&](NvxDocumentLite* document) { NvxDocumentLite_getFindMatchRect(document, nullptr, 0, &r); });
    return r;
  }

  // The addresses the page server was asked for, written on its thread.
  struct Asked {
    std::mutex lock;
    std::vector<std::string> urls;
  };
  std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
  test_page_server::TestPageServer server_;
};

// Addresses typed in the address field over the sample page that the browser does not
// open: each opens nothing (the page stays, not loading), a toast says why, and the field
// keeps the typed text. (With the program running, as typing asks it for suggestions.)
TEST_F(AppVeskTest, ARefusedTypedAddressLeavesThePageAndTheTextAndAToastSaysWhy) {
  area_->addNewTabWithURL(kSampleURL, false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished") && !host->isLoading(); })) << Joined(program_);
  const std::string sample = host->url().absoluteString();
  struct Case {
    const char* typed;
    const char* told;
    const char* kept;  // the address the field holds after
  } cases[] = {
      {"http://xn--a.com/", "xn--a.com is not a valid host name, so the address is not opened.", "http://xn--a.com/"},
      {"foo:bar", "No application here opens foo:bar.", "foo:bar"},
      {"example.com/a%00b", "An address holding a null character is not opened.", "http://example.com/a%00b"},
  };
  std::shared_ptr<TitleBar> bar = controller_->mainView()->titleBar();
  std::shared_ptr<OmniFieldHeader> header = OmniFieldHeader::instance();
  for (const Case& c : cases) {
    bar->beginEditing();
    ASSERT_TRUE(PumpUntil([&] { return header->omniField()->isFirstResponder(); })) << c.typed;
    header->omniField()->setText("");
    const size_t toasts = zarvo::Toast::liveToasts().size();
    ASSERT_TRUE(sdk_test::typeText(c.typed));
    ASSERT_TRUE(sdk_test::pressReturn());
    // The field shows the typed address, not the page's, until the page shown changes.
    EXPECT_EQ(header->omniField()->url().absoluteString(), c.kept) << "the field keeps what was typed";
    EXPECT_FALSE(header->omniField()->isFirstResponder());
    ASSERT_TRUE(PumpUntil([&] { return zarvo::Toast::liveToasts().size() > toasts; })) << c.typed << ": no toast";
    EXPECT_EQ(zarvo::Toast::liveToasts().back()->label()->text(), c.told);
    // A load would have begun by the next frames; none does.
    ASSERT_TRUE(PumpUntilAtRest());
    EXPECT_FALSE(host->isLoading()) << c.typed;
    EXPECT_EQ(host->url().absoluteString(), sample) << c.typed;
  }
  // Typing made the search engines' provider, which lives as long as the process; the
  // next test makes its own.
  SearchEngineProvider::resetForTesting();
}

TEST_F(AppVeskTest, TheMenusFindRowShowsTheCountAndStepsBetweenHits) {
  area_->addNewTabWithURL(kSampleURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_NE(controller_->browser(), nullptr);
  auto page = std::dynamic_pointer_cast<zarvo::VarkBrowserView>(controller_->browser()->browser());
  ASSERT_NE(page, nullptr) << "a Vesk-mode tab shows the Vark browser view";
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished") && !controller_->browser()->isLoading(); }))
      << Joined(program_);

  std::shared_ptr<FindInPageField> field = FindThroughTheMenu(*controller_, "the");
  ASSERT_NE(field, nullptr) << "the title bar's find row";
  ASSERT_TRUE(PumpUntil([&] { return field->totalHits() > 0; })) << "nothing was searched";
  const int count = page->findInPageCount();
  ASSERT_GE(count, 3) << "the sample page has \"the\" in several places";
  EXPECT_EQ(field->totalHits(), count);
  EXPECT_EQ(field->currentHit(), 1);
  EXPECT_EQ(field->hitsLabel()->text(), "1/" + std::to_string(count));
  const VarkRect first = MatchRect(*page);

  FindInPageInputAccessoryView::instance()->findInPageNextButton()->sendActionsForControlEvents(
      sdk::ControlEventTouchUpInside);
  EXPECT_EQ(field->currentHit(), 2);
  EXPECT_EQ(field->hitsLabel()->text(), "2/" + std::to_string(count));
  const VarkRect second = MatchRect(*page);
  EXPECT_TRUE(first.x != second.x || first.y != second.y) << "the page focused the next hit";
}

// The root controller's save command: the program writes the page, and the page is listed
// in the Speed Dial's saved pages folder under its title, with a toast that says so.
TEST_F(AppVeskTest, ASavedPageIsListedInTheSpeedDialsSavedPagesFolder) {
  ASSERT_TRUE(speedDial_->isStarted());
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  area_->addNewTabWithURL(kSampleURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished") && !controller_->browser()->isLoading(); }))
      << Joined(program_);
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsLoaded(); })) << "the favorites did not load";

  controller_->savePageAction();
  mobile::Folder* folder = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    folder = favorites->GetSavedPagesFolder();
    return folder && folder->GetChildCount() == 1;
  }));
  mobile::Favorite* page = folder->GetChild(0);
  ASSERT_TRUE(page->IsSavedPage());
  EXPECT_EQ(page->GetTitle(), base::UTF8ToUTF16("Zarvo sample page"));
  const std::string file = static_cast<mobile::SavedPage*>(page)->GetFilePath();
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  const std::string saved = NvxLocalization_getString("IDS_SAVED_PAGE_FOR_OFFLINE_READING", -1);
  const auto& toasts = zarvo::Toast::liveToasts();
  EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(), [&](const auto& t) { return t->label()->text() == saved; }))
      << "no toast says the page was saved";
  speedDial_->flush();
}

// The data-savings page reads the Vesk mode's totals from the program: a loaded page
// enables its reset row, whose reset empties the program's totals and disables the row.
TEST_F(AppVeskTest, TheDataSavingsPageReadsAndResetsTheProgramsTotals) {
  auto page = [] {
    return std::dynamic_pointer_cast<zarvo::CompressionMenu>(
        zarvo::NewSettingsPages(nullptr, nullptr, zarvo::DataCounterSources::standard())->newDataSavingsPage());
  };
  ASSERT_NE(page(), nullptr);
  EXPECT_TRUE(page()->resetCell()->isDisabled()) << "nothing counted before a page";

  area_->addNewTabWithURL(kSampleURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished") && !controller_->browser()->isLoading(); }))
      << Joined(program_);
  int64_t received = 0, original = 0;
  zarvo::VarkBrowserView::getTotalCompressedBytes(&received, &original);
  EXPECT_GT(received, 0);
  EXPECT_GE(original, received);
  int64_t compressed = 0, uncompressed = 0;
  zarvo::CompressionMenu::getTotalCompressedBytes(zarvo::DataCounterSources::standard(), &compressed, &uncompressed);
  EXPECT_GE(compressed, received) << "the page's totals include the program's";
  EXPECT_GE(uncompressed, original);

  std::shared_ptr<zarvo::CompressionMenu> menu = page();
  ASSERT_FALSE(menu->resetCell()->isDisabled());
  menu->resetCell()->didSelect();
  zarvo::VarkBrowserView::getTotalCompressedBytes(&received, &original);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(original, 0);
  EXPECT_TRUE(menu->resetCell()->isDisabled());
}

// The Speed Dial's bookmarks folder opens the overlay on the bookmark list; a tap on a
// bookmark loads it in the foreground tab and closes the overlay.
TEST_F(AppVeskTest, TheSpeedDialsBookmarksFolderListsTheBookmarksAndOneLoadsInTheTab) {
  ASSERT_TRUE(speedDial_->isStarted());
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsReady() && favorites->GetBookmarkCollection()->IsLoaded(); }))
      << "the stores did not load";
  ASSERT_TRUE(favorites->GetBookmarkCollection()->AddBookmark(kSampleURL, u"Sample", nullptr, -1, "", 0));
  area_->addNewTab();
  FolderIcon* folder = nullptr;
  for (const std::shared_ptr<Icon>& icon : speedDial_->view()->icons())
    if (auto* shown = dynamic_cast<FolderIcon*>(icon.get()); shown && shown->isBookmarks()) folder = shown;
  ASSERT_NE(folder, nullptr) << "the Speed Dial shows the bookmarks folder";
  ASSERT_TRUE(PumpUntil([&] { return folder->window() != nullptr; })) << "the new tab shows the Speed Dial";
  ASSERT_TRUE(PumpUntilAtRest());
  folder->window()->layoutIfNeeded();
  sdk_test::tap(folder->superview()->convertPointToView(folder->center(), nullptr));

  zarvo::ZarvoMenu& menu = *zarvo::ZarvoMenu::instance();
  ASSERT_TRUE(PumpUntil([&] { return menu.isOpen(); }, 60)) << "the folder opens the overlay";
  ASSERT_TRUE(PumpUntilAtRest());
  EXPECT_EQ(menu.stackView()->scrollView()->accessibilityIdentifier(), "bookmarks_view");
  auto* list = dynamic_cast<BookmarksBrowserMenu*>(menu.stackView()->visibleView());
  ASSERT_NE(list, nullptr) << "the overlay shows the bookmark list";
  zarvo::MenuCell* row = list->cellAt({0, 0});
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->textLabel()->text(), "Sample");
  sdk_test::tap(
      row->convertPointToView(sdk::CGPointMake(row->bounds().size.width / 2, row->bounds().size.height / 2), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return !menu.isOpen(); }, 60)) << "the tap closes the overlay";
  ASSERT_TRUE(PumpUntil([&] {
    return Logged("document finished") && !controller_->browser()->isLoading() &&
           controller_->browser()->url().absoluteString() == kSampleURL;
  })) << Joined(program_);
  speedDial_->flush();
}

// The address keyboard in the application's window: its engines key opens the row of the
// program's search engines in the icon grid, one horizontal row with the default marked.
TEST_F(AppVeskTest, TheEnginesKeyShowsTheEngineRow) {
  // The predefined engine's settings, which the launch has from the bundle's defaults.
  ASSERT_EQ(SearchEngineProvider::current(), nullptr) << "made before its settings";
  sdk::UserDefaults::standard()->registerDefaults({{kSearchEnginePredefinedName, sdk::Value("Finder")},
                                                   {kSearchEnginePredefinedSearchHost, sdk::Value("m.find.test")}});
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::instance();
  ASSERT_TRUE(PumpUntil([&] { return provider->defaultEngine() != nullptr; })) << "the program's engines";
  controller_->mainView()->titleBar()->beginEditing();
  auto shown = [] { return dynamic_cast<URLInputAccessoryView*>(sdk::Keyboard::shared().shownAccessoryView()); };
  ASSERT_TRUE(PumpUntil([&] { return shown() != nullptr; })) << "the address keyboard's accessory";
  EXPECT_FALSE(shown()->isGridShown());
  shown()->searchButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  ASSERT_TRUE(PumpUntil([&] { return shown() && shown()->isGridShown(); })) << "the engine row";
  const IconGrid& grid = *shown()->searchGrid();
  EXPECT_NE(grid.window(), nullptr);
  EXPECT_EQ(grid.mode(), 1);
  ASSERT_EQ(grid.icons().size(), provider->visibleEngines().size());
  ASSERT_FALSE(grid.icons().empty());
  auto* first = dynamic_cast<SearchIcon*>(grid.icons()[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title(), provider->visibleEngines()[0]->name());
  EXPECT_EQ(first->superview(), grid.scrollView().get());
  bool marked = false;
  for (const auto& icon : grid.icons()) {
    auto* engine = static_cast<SearchIcon*>(icon.get());
    if (engine->isSelected()) marked = engine->engine() == provider->defaultEngine();
  }
  EXPECT_TRUE(marked) << "the default engine carries the mark";
  controller_->mainView()->titleBar()->forceEndEditing();
  // Both live as long as the process; the next test's application and runtime get new ones.
  URLInputAccessoryView::resetForTesting();
  SearchEngineProvider::resetForTesting();
}
// Typing the start of a visited page's title in the address field: the program asks the
// history for it, and the list shows the page's row (its title, its address, the history's
// icon) above the row that searches the text.
TEST_F(AppVeskTest, TypingTheStartOfAVisitedPagesTitleShowsItsRow) {
  sdk::UserDefaults::standard()->registerDefaults({{kSearchEnginePredefinedName, sdk::Value("Finder")},
                                                   {kSearchEnginePredefinedSearchHost, sdk::Value("m.find.test")}});
  std::shared_ptr<SearchEngineProvider> engines = SearchEngineProvider::instance();
  ASSERT_TRUE(PumpUntil([&] { return engines->defaultEngine() != nullptr; })) << "the program's engines";
  bool stored = false;
  HistoryDB::collection()->MergeEntry(
      new zarvo::HistoryEntry(-1, "Quillwort Gardens", GURL("http://quillwort.test/"), "", base::Time::Now(),
                              base::TimeDelta()),
      base::Bind([](bool* out, scoped_refptr<zarvo::HistoryEntry>, bool success, bool) { *out = success; }, &stored));
  ASSERT_TRUE(PumpUntil([&] { return stored; })) << "the visit is stored";

  controller_->mainView()->titleBar()->beginEditing();
  std::shared_ptr<OmniField> field = OmniFieldHeader::instance()->omniField();
  ASSERT_TRUE(PumpUntil([&] { return sdk::Keyboard::shared().isVisible() && !field->isAnimating(); }))
      << "the address keyboard";
  ASSERT_TRUE(sdk_test::typeText("quillw"));
  std::shared_ptr<SuggestionView> list = OmniFieldHeader::instance()->suggestionView();
  ASSERT_NE(list, nullptr);
  auto rowOf = [&](int source) -> SuggestionCell* {
    for (unsigned r = 0; r < list->suggestionCount(); ++r) {
      auto* cell = dynamic_cast<SuggestionCell*>(list->tableView()->cellForRowAtIndexPath({0, int64_t(r)}));
      if (cell && cell->source() == source) return cell;
    }
    return nullptr;
  };
  ASSERT_TRUE(PumpUntil([&] { return rowOf(HistoryDB::kSuggestionSource) != nullptr; }))
      << "rows: " << list->suggestionCount() << ", typed: " << field->text();
  SuggestionCell* row = rowOf(HistoryDB::kSuggestionSource);
  std::string title, url;
  for (const std::string& f : row->titleFragments()) title += f;
  EXPECT_EQ(title, "Quillwort Gardens");
  EXPECT_EQ(row->titleFragments().size(), 4u) << "the typed part is highlighted";
  EXPECT_EQ(row->titleFragments()[2], "Quillw");
  ASSERT_TRUE(row->urlFragments());
  for (const std::string& f : *row->urlFragments()) url += f;
  EXPECT_EQ(url, "http://quillwort.test/");
  EXPECT_EQ(row->completion(), "http://quillwort.test/");
  SuggestionCell* search = rowOf(5);
  ASSERT_NE(search, nullptr) << "the row that searches the text";
  EXPECT_EQ(search->searchEngineName(), "Finder");
  controller_->mainView()->titleBar()->forceEndEditing();
  URLInputAccessoryView::resetForTesting();
  SearchEngineProvider::resetForTesting();
}

// ---- The browsing mode switched while the program runs ----

// A home in the Vesk mode whose older favorites were never imported (no Speed Dial stores
// are made, so no import runs): the program may apply its settings at any time, and its
// older settings are copied into the browser's only before that import. The person turns
// the data savings off; the program then applies its "eula_agreed" setting, as it does
// when it saves its settings; the next typed address goes to the web view, never to the
// page server, and the mode stays off.
class AppModeSwitchTest : public AppVeskTest {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(WebEngineStarted());
    ASSERT_TRUE(pages_.ok());
    withSpeedDial_ = false;
    CopyFromBuildBundle({"WebView.js"});
    webViewBrowsers_ = zarvo::WebViewWithJS::browserFactory(nullptr);
  }

  sdk_test::TestHTTPServer pages_;
};

TEST_F(AppModeSwitchTest, TheProgramsSettingsNeverUndoThePersonsSwitchOfTheMode) {
  ASSERT_FALSE(sdk::UserDefaults::standard()->boolForKey(kSettingsDovraFavoritesMigrated));
  area_->addNewTabWithURL(kSampleURL, false, kPageLoadReasonTyped, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished") && !host->isLoading(); })) << Joined(program_);
  ASSERT_TRUE(PageServerAsked(kSampleURL));
  ASSERT_EQ(host->currentBrowserType(), zarvo::kContentViewVark);
  std::weak_ptr<zarvo::CommonWebBrowser> varkBrowser = host->browser();

  // The data-savings page's Off button.
  auto menu = std::dynamic_pointer_cast<zarvo::CompressionMenu>(
      zarvo::NewSettingsPages(nullptr, nullptr, zarvo::DataCounterSources::standard())->newDataSavingsPage());
  ASSERT_NE(menu, nullptr);
  zarvo::BrowserMode* off = nullptr;
  for (const auto& mode : menu->modeCell()->modes())
    if (dynamic_cast<zarvo::NormalBrowserMode*>(mode.get())) off = mode.get();
  ASSERT_NE(off, nullptr);
  off->button()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  sdk_test::runUntilIdle();
  ASSERT_EQ(Settings::getInteger(kSettingsCompressionMode), CompressionModeNormal);
  ASSERT_FALSE(zarvo::BrowserManager::shared()->isVarkMode());

  // The program applies its settings, as the native interface hands them on.
  _NvxVMInstance* instance = &PellixRuntime::get()->vm()->base;
  instance->generalSettingsHandler(instance, "eula_agreed", 1);
  sdk_test::runUntilIdle();
  EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), CompressionModeNormal);

  const std::string typed = pages_.http("/sample");
  controller_->omnibarSearch(typed);
  ASSERT_TRUE(PumpUntil([&] {
    return host->currentBrowserType() == zarvo::kContentViewWeb && !host->isLoading() &&
           host->url().absoluteString() == typed;
  })) << "the tab shows " << host->url().absoluteString() << " in a browser of kind " << host->currentBrowserType();
  EXPECT_FALSE(PageServerAsked(typed)) << "the page server was asked for the typed address";
  EXPECT_FALSE(zarvo::BrowserManager::shared()->isVarkMode());
  // The Vesk page's view outlives its replacement for a moment, and the runtime with it.
  EXPECT_TRUE(PumpUntil([&] { return varkBrowser.expired(); })) << "the Vesk page's view is let go";
}

}  // namespace
