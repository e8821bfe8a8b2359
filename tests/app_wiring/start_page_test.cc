// The start page in the running application: a finger swipes from Speed Dial to the history
// and news pages, the title bar's layout and section row following; two tabs on the start
// page keep their own pages; the tablet shows its bar of page buttons.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "app/tabs/tab_model_area.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/shell/settings.h"
#include "startpage/pager/start_page_buttons_ipad.h"
#include "startpage/pager/start_page_stand_ins.h"
#include "startpage/pager/start_page_view.h"
#include "tabs/tabs.h"
#include "tests/app_wiring/app_harness.h"
#include "themes/theme_gallery_model.h"
#include "titlebar/title_bar.h"

namespace {

using app_test::PumpUntil;

class AppStartPageTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CopyFromBuildBundle({"skin", "en.lproj"});
    ThemeGalleryModel::resetForTesting();
    StartApp();
    area_->addNewTab();
    sdk_test::runUntilIdle();
  }
  void TearDown() override {
    AppTest::TearDown();
    ThemeGalleryModel::resetForTesting();
  }

  StartPageView& StartPage() const { return *controller_->startPage(); }
  // A finger across the middle of the screen, from x to x, and the pager at rest.
  void Swipe(double from, double to) {
    const double y = scene_->window()->bounds().size.height / 2;
    sdk_test::drag({{from, y}, {to, y}}, 0.25);
    ASSERT_TRUE(PumpUntil([this] { return !StartPage().isPanning(); }));
  }
  // Whether the page fills the screen.
  bool OnScreen(const sdk::View& page) const {
    const sdk::CGRect frame = page.convertRectToView(page.bounds(), nullptr);
    return frame.origin.x == 0 && frame.size.width == scene_->window()->bounds().size.width;
  }
};

TEST_F(AppStartPageTest, ASwipeShowsTheHistoryAndTheNewsPages) {
  StartPageView& startPage = StartPage();
  ASSERT_NE(startPage.window(), nullptr) << "a new tab shows the start page";
  ASSERT_EQ(startPage.pages().size(), 3u);
  EXPECT_EQ(startPage.activePage(), 1);
  EXPECT_TRUE(OnScreen(*startPage.pages()[1]));
  const auto& row = StartPageButtons_iPhone::instance()->buttons();
  ASSERT_EQ(row.size(), 3u);
  EXPECT_TRUE(row[1]->isSelected()) << "Speed Dial is bold in the section row";

  ASSERT_NO_FATAL_FAILURE(Swipe(40, 300));
  EXPECT_EQ(startPage.activePage(), 0);
  EXPECT_NE(dynamic_cast<HistoryPageStandIn*>(startPage.pages()[0].get()), nullptr);
  EXPECT_TRUE(OnScreen(*startPage.pages()[0]));
  EXPECT_TRUE(row[0]->isSelected());
  EXPECT_EQ(controller_->mainView()->titleBar()->layout(), TitleBar::startPageLayout());

  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  EXPECT_EQ(startPage.activePage(), 2);
  EXPECT_NE(dynamic_cast<NewsPageStandIn*>(startPage.pages()[2].get()), nullptr);
  EXPECT_TRUE(OnScreen(*startPage.pages()[2]));
  EXPECT_EQ(controller_->mainView()->titleBar()->layout(), TitleBar::nuvexOverviewLayout());
}

// Start-page entries are committed to a tab's history by the web view that loads their
// internal URL, so the tabs run over the real page engine in the Normal mode.
class AppStartPageTabsTest : public AppStartPageTest {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    std::string error;
    installed_ = sdk::WebKitEngine::install(&error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }
  void SetUp() override {
    ASSERT_TRUE(installed_);
    AppTest::SetUp();
    CopyFromBuildBundle({"WebView.js", "skin", "en.lproj"});
    ThemeGalleryModel::resetForTesting();
    webViewBrowsers_ = zarvo::WebViewWithJS::browserFactory();
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    StartApp();
  }
  // A new foreground tab on the start page, its entry committed.
  std::shared_ptr<zarvo::ContentBrowserView> NewTab() {
    area_->addNewTab();
    auto host = std::dynamic_pointer_cast<ContentBrowserTabHost>(Tabs::instance()->foregroundTab()->browser());
    if (!host) return nullptr;
    EXPECT_TRUE(PumpUntil([&] { return host->host()->present() != nullptr; })) << "the start-page entry commits";
    return host->host();
  }

  static bool installed_;
};
bool AppStartPageTabsTest::installed_ = false;

TEST_F(AppStartPageTabsTest, TwoTabsOnTheStartPageKeepTheirOwnPages) {
  StartPageView& startPage = StartPage();
  std::shared_ptr<zarvo::ContentBrowserView> first = NewTab();
  ASSERT_TRUE(first && first->present());
  std::shared_ptr<Tab> firstTab = Tabs::instance()->foregroundTab();
  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  ASSERT_EQ(startPage.activePage(), 2);
  EXPECT_EQ(first->present()->url().absoluteString(), "zarvo:startpage?news") << "the entry follows the page";

  std::shared_ptr<zarvo::ContentBrowserView> second = NewTab();
  ASSERT_TRUE(second && second != first);
  std::shared_ptr<Tab> secondTab = Tabs::instance()->foregroundTab();
  EXPECT_EQ(startPage.activePage(), 1) << "a new tab opens on Speed Dial";
  ASSERT_NO_FATAL_FAILURE(Swipe(40, 300));
  EXPECT_EQ(startPage.activePage(), 0);

  Tabs::instance()->setForegroundTab(firstTab);
  PumpUntil([] { return false; }, 12);
  EXPECT_EQ(startPage.activePage(), 2) << "the first tab's news page comes back";
  EXPECT_EQ(first->present()->url().absoluteString(), "zarvo:startpage?news");
  Tabs::instance()->setForegroundTab(secondTab);
  PumpUntil([] { return false; }, 12);
  EXPECT_EQ(startPage.activePage(), 0) << "the second tab's history page comes back";
}

class AppTabletStartPageTest : public AppStartPageTest {
 protected:
  void SetUp() override {
    idiom_ = sdk::UserInterfaceIdiom::Pad;
    AppStartPageTest::SetUp();
  }
};

TEST_F(AppTabletStartPageTest, TheBarOfPageButtonsLiesUnderTheTitleBar) {
  StartPageView& startPage = StartPage();
  ASSERT_NE(startPage.window(), nullptr);
  auto* bar = dynamic_cast<StartPageButtons_iPad*>(startPage.buttons().get());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->buttons().size(), 3u);
  EXPECT_TRUE(bar->buttons()[1]->isSelected());
  const sdk::CGRect frame = bar->convertRectToView(bar->bounds(), nullptr);
  EXPECT_EQ(frame.size, sdk::CGSizeMake(768, 75));
  const sdk::CGRect titleBar =
      controller_->mainView()->titleBar()->convertRectToView(controller_->mainView()->titleBar()->bounds(), nullptr);
  EXPECT_EQ(frame.origin.y, titleBar.origin.y + titleBar.size.height) << "just below the title bar";

  // Its history button scrolls the pager there.
  const sdk::CGRect history = bar->buttons()[0]->convertRectToView(bar->buttons()[0]->bounds(), nullptr);
  sdk_test::tap({sdk::CGRectGetMidX(history), sdk::CGRectGetMidY(history)});
  ASSERT_TRUE(PumpUntil([&] { return startPage.activePage() == 0 && !startPage.isPanning(); }));
  EXPECT_TRUE(bar->buttons()[0]->isSelected());
}

}  // namespace
