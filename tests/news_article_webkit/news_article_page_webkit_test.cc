// The article page the news engine writes from the loopback news service's template, over
// WebKit: the page's own contract with the renderer (the page a fragment names, its report
// through getReport(), its report by itself after a fragment change, reaching the news
// view through the nuvex protocol), and the news view's page renderer turning the article
// into one picture per page, each showing its own page.
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/webview/web_view_with_js.h"
#include "news/article/news_article_page_report.h"
#include "news/article/testing/recording_article_renderer.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_images.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_service.h"
#include "news/engine/testing/news_test_service.h"
#include "news/view/news_view.h"
#include "news/view/testing/recording_news_view_host.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/url/url_zarvo.h"

namespace {

using sdk_test::RunMainLoopUntil;

constexpr char kArticle[] = "long";
// A summary long enough for a few pages of 320 x 480.
std::string LongSummary() {
  std::string text;
  for (int i = 1; i <= 40; i++)
    text += "Sentence " + std::to_string(i) + " of the long article tells a little more of its story. ";
  return text;
}

// The band of the service's article page and its page marks (see news_test_service.py),
// in points.
constexpr uint32_t kBand = 0xffc8102eu;
constexpr uint32_t kMarkShown = 0xffffffffu;
constexpr uint32_t kMarkOther = 0xfff09aa8u;
constexpr int kMarkY = 20;
// The centre of the mark of a 0-based page.
int MarkX(uint32_t page) { return 14 + 16 * int(page); }

// "right.test:1234" of "https://right.test:1234/api/1.0/".
std::string Host(const std::string& base) {
  const size_t start = base.find("://") + 3;
  return base.substr(start, base.find('/', start) - start);
}

class NewsArticlePageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    sdk::Clock::useRealTime();
    std::string error;
    installed_ = sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    ASSERT_TRUE(service_.ok());
    ASSERT_FALSE(sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR).empty());
    sdk::UserDefaults::resetStandard();
    const NewsFlowServiceConfig config = service_.config();
    auto defaults = sdk::UserDefaults::standard();
    defaults->setString(Host(config.apiBase), kNewsAPIHostKey);
    defaults->setString(Host(config.assetBase), kNewsAssetHostKey);
    defaults->setString(config.fullContentToken, kNewsFullContentTextKey);
    sdk::Locale::setPreferredLanguages({"en"});
    sdk::Locale::setCurrentLocaleIdentifier("en_US");
    NvxLocalization_reset();
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    ASSERT_TRUE(service_.catalogue(1));
    ASSERT_TRUE(service_.articles(1767225000, {{0, {kArticle}}}));
    ASSERT_TRUE(
        service_.articleOverrides("{\"" + std::string(kArticle) + "\": {\"summary\": \"" + LongSummary() + "\"}}"));
    zarvo::BrowserManager::setHiddenBrowserFactory(zarvo::WebViewWithJS::hiddenBrowserFactory());

    // The news page, shown on the start page, over the service.
    view_ = NewsView::make();
    host_->foregroundURL = "zarvo:startpage";
    host_->activePage = kNewsStartPageIndex;
    view_->setHost(host_);
    view_->setFrame({{0, 0}, {320, 480}});
    ASSERT_TRUE(RunMainLoopUntil(
        [&] {
          view_->updateVisibleArea();
          NewsFlow* flow = view_->newsflow();
          if (!flow || !flow->pageTemplate) return false;
          NewsFlowItem* item = NewsFlow_findItem(flow, kArticle);
          if (!item) return false;
          // Opened, as the article view does: its full content is fetched.
          if (!flow->selectedArticleId) {
            NewsFlowArticle* opened = NewsFlow_getArticleById(flow, kArticle);
            NewsFlowArticle_markShown(opened, "top");
            NewsFlowArticle_release(opened);
          }
          return NewsFlow_fullContentComplete(flow, item);
        },
        30))
        << state();
    handle_ = NewsFlow_getArticleById(view_->newsflow(), kArticle);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    NewsFlowArticle_release(handle_);
    view_.reset();
    RunMainLoopUntil([] { return false; }, 0.2);
    zarvo::BrowserManager::setHiddenBrowserFactory(nullptr);
    sdk::ReachabilityMonitor::setAccessType(0);
    NvxLocalization_reset();
    sdk::Locale::reset();
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::useSystemState();
  }

  // What the engine has and asked, for a failure's message.
  std::string state() {
    NewsFlow* flow = view_->newsflow();
    NewsFlowItem* item = flow ? NewsFlow_findItem(flow, kArticle) : nullptr;
    std::string text = std::string("page template ") + (flow && flow->pageTemplate ? "1" : "0") + ", article " +
                       (item ? "1" : "0") + ", full " + (item && NewsFlow_fullContentComplete(flow, item) ? "1" : "0");
    for (const news_test::NewsTestService::Request& request : service_.requests()) text += "\n  " + request.path;
    return text;
  }
  // The answer of a script in the web view.
  static std::string Evaluate(sdk::WebView& web, const std::string& script) {
    std::optional<std::string> answer;
    web.evaluateJavaScript(script, [&](const std::string& text) { answer = text; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return answer.has_value(); }, 10)) << script;
    return answer.value_or("");
  }
  // A web view of the size showing the article's page file at the fragment, once the
  // page reports.
  std::shared_ptr<sdk::WebView> show(double width, double height, const std::string& fragment) {
    std::optional<std::string> file = view_->writeArticlePage(handle_, uint32_t(width), uint32_t(height));
    EXPECT_TRUE(file);
    // The page's own reports reach the view whose renderer shows that page file.
    if (file) pageFile_ = sdk::URL::URLWithString(*file).path().value_or("");
    auto web = std::make_shared<sdk::WebView>(sdk::CGRect{{0, 0}, {width, height}});
    web->loadRequest(sdk::URLRequest(sdk::URL::URLWithString(file.value_or("") + fragment)));
    EXPECT_TRUE(RunMainLoopUntil([&] { return !web->isLoading() && !Evaluate(*web, "getReport();").empty(); }, 20));
    return web;
  }

  static bool installed_;
  news_test::NewsTestService service_;
  std::shared_ptr<news_view_test::RecordingNewsViewHost> host_ =
      std::make_shared<news_view_test::RecordingNewsViewHost>();
  std::shared_ptr<NewsView> view_;
  NewsFlowArticle* handle_ = nullptr;
  // The path of the page file show() wrote last.
  std::string pageFile_;
};
bool NewsArticlePageTest::installed_ = false;

TEST_F(NewsArticlePageTest, ThePageShowsTheFragmentsPageAndReportsItsLayout) {
  auto recorder = std::make_shared<RecordingArticleRenderer>();
  view_->setRenderer(recorder);

  // Loaded at its second page, the page reports that page and the article's count.
  std::shared_ptr<sdk::WebView> web = show(320, 480, "#page-2");
  recorder->pageFile = pageFile_;
  std::map<std::string, std::string> report = NewsArticleParseQueryString(Evaluate(*web, "getReport();").substr(1));
  EXPECT_EQ(report["page"], "2");
  EXPECT_EQ(report["orientation"], "0");
  EXPECT_EQ(report.count("wait"), 0u) << "the full content is there";
  const int total = std::stoi(report["total"]);
  ASSERT_GE(total, 3) << "the long article fills more than two pages";
  ASSERT_LE(total, 8);

  // A fragment change: the page reports by itself, through the nuvex protocol, to the news
  // view's renderer; the link to the whole article is on the last page alone.
  Evaluate(*web, "location.hash='page-1'");
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->reports.size() == 1; }, 10));
  Evaluate(*web, "location.hash='page-" + std::to_string(total) + "'");
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->reports.size() == 2; }, 10));
  const RecordingArticleRenderer::Report& first = recorder->reports[0];
  EXPECT_EQ(first.page, 1u);
  EXPECT_EQ(first.total, uint32_t(total));
  EXPECT_EQ(first.id, kArticle);
  EXPECT_EQ(first.orientation, 0);
  EXPECT_FALSE(first.waiting);
  EXPECT_FALSE(first.button);
  const RecordingArticleRenderer::Report& last = recorder->reports[1];
  EXPECT_EQ(last.page, uint32_t(total));
  ASSERT_TRUE(last.button);
  EXPECT_EQ(last.button->title, "Read the whole article");
  EXPECT_EQ(last.button->alignment, 0.5);
  const sdk::CGRect bounds = last.button->bounds;
  EXPECT_GT(bounds.size.width, 0);
  EXPECT_GT(bounds.size.height, 0);
  EXPECT_GE(bounds.origin.x, 0);
  EXPECT_LE(bounds.origin.x + bounds.size.width, 320);
  EXPECT_GE(bounds.origin.y, 40) << "below the band";
  EXPECT_LE(bounds.origin.y + bounds.size.height, 480);

  // A page past the last one reports its number, which the reader refuses.
  Evaluate(*web, "location.hash='page-" + std::to_string(total + 1) + "'");
  std::string past = Evaluate(*web, "getReport();");
  EXPECT_NE(past.find("page=" + std::to_string(total + 1)), std::string::npos) << past;
  EXPECT_FALSE(NewsArticleReportPage(*recorder, kArticle, past.substr(1)));

  // Written and shown wider than tall, the page says it is laid out in landscape.
  std::shared_ptr<sdk::WebView> wide = show(480, 320, "");
  report = NewsArticleParseQueryString(Evaluate(*wide, "getReport();").substr(1));
  EXPECT_EQ(report["orientation"], "1");
  EXPECT_EQ(report["page"], "1");
}

TEST_F(NewsArticlePageTest, TheRendererMakesAPictureOfEachPageShowingThatPage) {
  std::shared_ptr<NewsArticleRenderer> renderer = view_->renderer();
  ASSERT_TRUE(renderer);
  struct Picture {
    uint32_t page;
    std::shared_ptr<sdk::Image> image;
    uint32_t count;
  };
  std::vector<Picture> pictures;
  auto render = [&](uint32_t page) {
    renderer->render(handle_, page, {320, 480},
                     [&pictures, page](std::shared_ptr<sdk::Image> image, uint32_t count, bool,
                                       std::shared_ptr<NewsArticleFullButton>) {
                       pictures.push_back({page, std::move(image), count});
                     });
  };
  // The first page gives the count; the others are asked together, so that all but the
  // first of them are reached by a fragment change in the page already loaded.
  render(0);
  ASSERT_TRUE(RunMainLoopUntil([&] { return pictures.size() == 1; }, 30));
  ASSERT_TRUE(pictures[0].image);
  const uint32_t count = pictures[0].count;
  ASSERT_GE(count, 3u);
  for (uint32_t page = 1; page < count; page++) render(page);
  ASSERT_TRUE(RunMainLoopUntil([&] { return pictures.size() == count; }, 60));

  for (const Picture& picture : pictures) {
    SCOPED_TRACE("page " + std::to_string(picture.page));
    ASSERT_TRUE(picture.image);
    EXPECT_EQ(picture.count, count);
    EXPECT_EQ(picture.image->size().width, 320);
    EXPECT_EQ(picture.image->size().height, 480);
    sdk::Image* image = picture.image.get();
    // In points of the page, at the picture's scale.
    auto at = [image](int x, int y) {
      const int scale = int(image->scale());
      return sdk_test::pixelAt(image, x * scale, y * scale);
    };
    EXPECT_EQ(at(300, 5), kBand);
    // One mark a page, the shown page's white: the picture was taken of the page it is
    // for, after the page laid itself out.
    for (uint32_t page = 0; page < count; page++)
      EXPECT_EQ(at(MarkX(page), kMarkY), page == picture.page ? kMarkShown : kMarkOther) << "mark " << page;
    EXPECT_EQ(at(MarkX(count), kMarkY), kBand) << "no mark past the count";
    // Below the band, the page's white: not a picture of the page at another size.
    EXPECT_EQ(at(316, 476), 0xffffffffu);
  }
}

}  // namespace
