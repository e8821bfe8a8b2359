// A news article in the running application over WebKit, the news view fed by the loopback
// news service: a tile's address opens the article container in the tab under the title
// bar's article row; the page's link to the whole article opens the article's web page
// with the container locked, going back shows the container unlocked, and the article
// row's back button returns the tab to the feed.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "app/tabs/tab_model_area.h"
#include "browser/content/content_browser_view.h"
#include "browser/webview/web_view_with_js.h"
#include "news/article/news_article_container_view.h"
#include "news/article/nuvex_history_point.h"
#include "news/engine/news_flow_service.h"
#include "news/engine/testing/news_test_service.h"
#include "news/view/news_feed_engine.h"
#include "news/view/news_view.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"
#include "startpage/pager/start_page_view.h"
#include "tests/app_wiring/app_harness.h"
#include "titlebar/rows/news_headers.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"

namespace {

using app_test::PumpUntil;

// The feed lays its articles out in rows of a few: a dozen fill some.
constexpr int kArticles = 12;

// "right.test:1234" of "https://right.test:1234/api/1.0/".
std::string Host(const std::string& base) {
  const size_t start = base.find("://") + 3;
  return base.substr(start, base.find('/', start) - start);
}

class AppNewsArticleTest : public app_test::AppTest {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    std::string error;
    installed_ = sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    AppTest::SetUp();
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(server_.ok());
    // The news view asks the loopback service, and the article's whole page is the test
    // server's sample page.
    const NewsFlowServiceConfig config = service_.config();
    auto defaults = sdk::UserDefaults::standard();
    defaults->setString(Host(config.apiBase), kNewsAPIHostKey);
    defaults->setString(Host(config.assetBase), kNewsAssetHostKey);
    defaults->setString(config.fullContentToken, kNewsFullContentTextKey);
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    ASSERT_TRUE(service_.catalogue(1));
    std::vector<std::string> ids;
    std::string overrides;
    for (int i = 0; i < kArticles; i++) {
      ids.push_back("a" + std::to_string(i));
      overrides += (i ? ",\"" : "{\"") + ids.back() + "\": {\"url\": \"" + server_.http("/sample") + "\"}";
    }
    ASSERT_TRUE(service_.articles(1767225000, {{0, ids}}));
    // A tile the news view's own measuring lays out: a band 40 points tall.
    ASSERT_TRUE(service_.templates(
        {{"article-box-simple", "color(#ff204060)\nfill(0, 0, width(), height())\nsize(width(), 40)\n"}}));
    ASSERT_TRUE(service_.articleOverrides(overrides + "}"));
    CopyFromBuildBundle({"WebView.js", "skin", "en.lproj"});
    webViewBrowsers_ = zarvo::WebViewWithJS::browserFactory(nullptr);
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    StartApp();
  }
  void TearDown() override {
    AppTest::TearDown();
    sdk::ReachabilityMonitor::useSystemState();
  }

  // The paths the news view asked the service for, for a failure's message.
  std::string Asked() const {
    std::string text;
    for (const news_test::NewsTestService::Request& request : service_.requests()) text += "\n  " + request.path;
    return text;
  }
  TitleBarLayout* Layout() const { return controller_->mainView()->titleBar()->layout(); }

  static bool installed_;
  news_test::NewsTestService service_;
  sdk_test::TestHTTPServer server_;
};
bool AppNewsArticleTest::installed_ = false;

TEST_F(AppNewsArticleTest, AnArticleOpensUnderItsRowItsWholePageLocksTheContainerUntilBackAndItsRowReturnsToTheFeed) {
  ASSERT_NE(news_, nullptr);
  const std::shared_ptr<NewsView> news = news_->view();
  ASSERT_NE(news, nullptr) << "the news view starts with the root controller";
  // The feed, as the start page's news page shows it, until the article has come.
  area_->addNewTab();
  const std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
  ASSERT_NE(host, nullptr);
  host->openStartPage(int(kNewsStartPageIndex));
  ASSERT_TRUE(PumpUntil([&] {
    news->updateVisibleArea();
    NewsFeedEngine* engine = news->feedEngine();
    return engine && engine->articleAtIndex(0);
  })) << "the feed did not get the service's articles; asked:"
      << Asked();
  ASSERT_EQ(host->url().absoluteString(), "zarvo:startpage?news");
  EXPECT_EQ(Layout(), TitleBar::nuvexOverviewLayout());

  // A tile's tap: the news view asks its host for the article's address.
  const std::shared_ptr<NewsArticleContainerView> container = news->articleContainer();
  ASSERT_NE(container, nullptr);
  news->host()->openURL(sdk::URL::URLWithString("nuvex:/view/0"), kPageLoadReasonLink);
  ASSERT_TRUE(PumpUntil([&] { return host->destinationView() == container && container->previews(); }))
      << "the tab shows the article container with its pager";
  ASSERT_NE(container->window(), nullptr) << "the container is on screen";
  EXPECT_EQ(container->convertRectToView(container->bounds(), nullptr).size.width, app_test::kWidth);
  EXPECT_EQ(host->viewType(), zarvo::kContentViewNews);
  auto point = std::dynamic_pointer_cast<NuvexHistoryPoint>(host->actualPoint());
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->index(), 0u);
  EXPECT_EQ(container->previews()->articleIndex(), 0u);
  EXPECT_FALSE(container->isLocked());
  EXPECT_EQ(Layout(), TitleBar::nuvexArticleLayout()) << "the title bar shows the article row";
  EXPECT_TRUE(host->canGoBack()) << "the feed is the entry before the article";

  // The page's link to the whole article.
  container->showFullArticle(0);
  EXPECT_TRUE(container->isLocked()) << "the container is locked while the whole article opens";
  EXPECT_FALSE(container->lockout()->isHidden());
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "Zarvo sample page"; }))
      << "the article's web page did not load: " << host->url().absoluteString();
  EXPECT_EQ(host->url().absoluteString(), server_.http("/sample"));
  EXPECT_NE(std::dynamic_pointer_cast<zarvo::WebViewWithJS>(host->browser()), nullptr) << "a web page";
  EXPECT_EQ(Layout(), TitleBar::webPageLayout());
  EXPECT_TRUE(container->isLocked());

  // Back from the web page: the article again, the container unlocked.
  host->goBack();
  ASSERT_TRUE(PumpUntil([&] { return host->destinationView() == container && container->window(); }))
      << "back returns to the article: " << host->url().absoluteString();
  EXPECT_FALSE(container->isLocked());
  EXPECT_TRUE(container->lockout()->isHidden());
  EXPECT_TRUE(container->isUserInteractionEnabled());
  EXPECT_TRUE(PumpUntil([&] { return Layout() == TitleBar::nuvexArticleLayout(); }))
      << "the title bar shows the article row again";

  // The article row's back button, tapped: the feed again under the overview row.
  const HeaderList headers = TitleBarLayoutNuvexArticle::instance()->headersWhenMinimized(false, false, false);
  ASSERT_FALSE(headers.empty());
  auto header = std::dynamic_pointer_cast<NewsArticleHeader>(headers.back());
  ASSERT_NE(header, nullptr) << "the article row";
  ASSERT_NE(header->navigationBar(), nullptr);
  sdk::View* back = header->navigationBar()->backButton();
  ASSERT_NE(back, nullptr);
  // The row slides in: the button takes touches once it is in place.
  sdk::CGPoint at;
  ASSERT_TRUE(PumpUntil([&] {
    if (!back->window()) return false;
    back->window()->layoutIfNeeded();
    at = back->superview()->convertPointToView(back->center(), nullptr);
    sdk::View* hit = back->window()->hitTest(at, nullptr);
    return hit && hit->isDescendantOfView(back);
  })) << "the back button is on screen";
  sdk_test::tap(at);
  ASSERT_TRUE(PumpUntil([&] { return host->url().absoluteString() == "zarvo:startpage?news"; }))
      << "back returns to the feed: " << host->url().absoluteString()
      << " overview row: " << (Layout() == TitleBar::nuvexOverviewLayout());
  const std::shared_ptr<StartPageView>& startPage = controller_->startPage();
  ASSERT_NE(startPage, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return host->destinationView() == startPage && startPage->window(); }))
      << "the tab shows the start page";
  EXPECT_EQ(startPage->activePage(), int(kNewsStartPageIndex)) << "on its news page";
  EXPECT_TRUE(PumpUntil([&] { return container->window() == nullptr; })) << "the container leaves the screen";
  EXPECT_EQ(Layout(), TitleBar::nuvexOverviewLayout()) << "the title bar shows the overview row";
  EXPECT_FALSE(host->canGoBack());
  EXPECT_TRUE(host->canGoForward()) << "the article is the entry after the feed";
}

}  // namespace
