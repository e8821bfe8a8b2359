// The article page renderer over WebKit: a page file in the pages folder, laid out as two
// pages chosen by their fragment and reporting through getReport(), becomes two page
// pictures of 320 x 480 with the page's heading band at the top and the page's white below
// it; a page file outside the folder is never shown and gives no picture.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/webview/web_view_with_js.h"
#include "news/article/news_article_feed.h"
#include "news/article/news_article_page_report.h"
#include "news/article/news_article_render_queue.h"
#include "news/engine/news_flow_articles.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/url/url_zarvo.h"

namespace {

// Two pages of 480 points, each under a red heading band; the fragment "#page-N" shows
// page N, and getReport() tells which page is shown once the page is laid out.
constexpr char kPage[] =
    "<html><head><style>body{margin:0;background:#fff} .page{height:480px;position:relative}"
    " .band{height:40px;background:#ff0000}</style></head><body>"
    "<div class='page' id='page-1'><div class='band'></div>One</div>"
    "<div class='page' id='page-2'><div class='band'></div>Two</div>"
    "<script>function getReport(){var m=/page-(\\d+)/.exec(location.hash);"
    "var p=m?m[1]:'1';return document.readyState=='complete'?'?total=2&page='+p+'&orientation=0':''}</script>"
    "</body></html>";

class FileFeed : public NewsArticleFeed {
 public:
  // The queue is given its articles directly.
  NewsFlowArticle* articleAtIndex(uint32_t) override { return nullptr; }
  std::optional<std::string> writeArticlePage(NewsFlowArticle* article, uint32_t, uint32_t) override {
    const std::string path = (pageFolder.empty() ? folder : pageFolder) + "article-" + article->id + ".html";
    std::ofstream(path) << kPage;
    return "file://" + path;
  }
  bool didReportArticlePage(const std::string& id, const std::string& query) override {
    std::shared_ptr<NewsArticleRenderer> queue = renderer.lock();
    return queue && NewsArticleReportPage(*queue, id, query);
  }
  std::string articlePageFolder() const override { return folder; }

  std::weak_ptr<NewsArticleRenderer> renderer;
  std::string folder;
  std::string pageFolder;  // where pages are written, when not the folder
};

class NewsArticleWebKitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    sdk::Clock::useRealTime();
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    std::string error;
    installed_ = sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    root_ = std::filesystem::temp_directory_path() / ("news-article-webkit-" + std::to_string(getpid()));
    feed_->folder = root_ + "/news/";
    std::filesystem::create_directories(feed_->folder);
    std::filesystem::create_directories(root_ + "/outside");
    sdk::WebView::addFileFolder(feed_->folder);
    zarvo::BrowserManager::setHiddenBrowserFactory(zarvo::WebViewWithJS::hiddenBrowserFactory());
    queue_ = NewsArticleRenderQueue::create(feed_);
    feed_->renderer = queue_;
  }
  void TearDown() override {
    queue_.reset();
    for (NewsFlowArticle* article : articles_) NewsFlowArticle_release(article);
    zarvo::BrowserManager::setHiddenBrowserFactory(nullptr);
    sdk::WebView::removeFileFolder(feed_->folder);
    std::filesystem::remove_all(root_);
  }

  NewsFlowArticle* article(const char* id) {
    articles_.push_back(NewsFlowArticle_createDetached(id));
    return articles_.back();
  }

  struct Picture {
    std::shared_ptr<sdk::Image> image;
    uint32_t count;
  };
  void render(NewsFlowArticle* handle, uint32_t page) {
    queue_->render(handle, page, {320, 480},
                   [this](std::shared_ptr<sdk::Image> image, uint32_t count, bool, std::shared_ptr<NewsArticleFullButton>) {
                     pictures_.push_back({std::move(image), count});
                   });
  }

  static bool installed_;
  std::string root_;
  std::shared_ptr<FileFeed> feed_ = std::make_shared<FileFeed>();
  std::shared_ptr<NewsArticleRenderQueue> queue_;
  std::vector<NewsFlowArticle*> articles_;
  std::vector<Picture> pictures_;
};
bool NewsArticleWebKitTest::installed_ = false;

TEST_F(NewsArticleWebKitTest, AnArticleBecomesTwoPagePicturesWithTheirHeadingBand) {
  NewsFlowArticle* a = article("a");
  render(a, 0);
  render(a, 1);
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return pictures_.size() == 2; }, 60));
  for (const Picture& picture : pictures_) {
    ASSERT_TRUE(picture.image);
    EXPECT_EQ(picture.count, 2u);
    EXPECT_EQ(picture.image->size().width, 320);
    EXPECT_EQ(picture.image->size().height, 480);
    // The heading band is at the top, and the page's white below: a picture of the page
    // laid out at its size, not one drawn before.
    const int scale = int(picture.image->scale());
    EXPECT_EQ(sdk_test::pixelAt(picture.image.get(), 10 * scale, 10 * scale), 0xffff0000u);
    EXPECT_EQ(sdk_test::pixelAt(picture.image.get(), 316 * scale, 476 * scale), 0xffffffffu);
  }
  // The finished article's file is gone.
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !std::filesystem::exists(feed_->folder + "article-a.html"); }, 10));
}

TEST_F(NewsArticleWebKitTest, APageFileOutsideTheFolderGivesNoPicture) {
  feed_->pageFolder = root_ + "/outside/";
  render(article("b"), 0);
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return pictures_.size() == 1; }, 60));
  EXPECT_FALSE(pictures_[0].image);
  EXPECT_EQ(pictures_[0].count, 0u);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/outside/article-b.html"));
}

}  // namespace
