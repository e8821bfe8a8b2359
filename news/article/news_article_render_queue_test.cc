// The page renderer over the tests' page engine: which page loads how (file, fragment,
// fragment change), the reports it takes and the ones it ignores, the orientation check,
// the order of the waiting requests, cancels, the edit menu, the browser taken away, and
// the bounds that keep a broken page from holding the queue.
#include "news/article/news_article_render_queue.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/webview/web_view_with_js.h"
#include "news/article/news_article_feed.h"
#include "news/article/news_article_page_report.h"
#include "news/engine/news_flow_articles.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/window.h"

namespace {

constexpr char kPages[] = "http://pages.test/";

// The news view's side: page files named after the article, reports read into the queue.
class TestFeed : public NewsArticleFeed {
 public:
  // The queue is given its articles directly.
  NewsFlowArticle* articleAtIndex(uint32_t) override { return nullptr; }
  std::optional<std::string> writeArticlePage(NewsFlowArticle* article, uint32_t width, uint32_t height) override {
    writes.push_back(std::string(article->id) + " " + std::to_string(width) + "x" + std::to_string(height));
    if (!canWrite) return std::nullopt;
    if (fileURLs) return "file://" + (urlFolder.empty() ? folder : urlFolder) + "article-" + article->id + ".html";
    std::string url = std::string(kPages) + "article-" + article->id + ".html";
    return numbered ? url + "?write=" + std::to_string(writes.size()) : url;
  }
  bool didReportArticlePage(const std::string& id, const std::string& query) override {
    std::shared_ptr<NewsArticleRenderer> queue = renderer.lock();
    return queue && NewsArticleReportPage(*queue, id, query);
  }
  std::string articlePageFolder() const override { return folder; }

  std::weak_ptr<NewsArticleRenderer> renderer;
  std::vector<std::string> writes;
  bool canWrite = true;
  bool fileURLs = false;
  bool numbered = false;  // each page URL says which write it is ("?write=N")
  std::string folder;
  std::string urlFolder;  // where the page URLs point, when not the folder
};

class FixedPriority : public NewsArticleRendererDelegate {
 public:
  int priorityForArticlePage(uint32_t page, int32_t) override { return page == urgentPage ? 1 : 0; }
  uint32_t urgentPage = 1000;
};

// A view that offers "copy:", so that the edit menu can show over it.
class CopyingView : public sdk::View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(const std::string& action, const void*) override { return action == "copy:"; }
};

class NewsArticleRenderQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every page answers "getReport();" from the moment its engine is made: a browser the
    // queue makes anew (after a suspension) may load and be asked before the test's loop
    // turns again, and a page without an answer would wait for a retry that only moving
    // time brings.
    sdk::WebView::setEngineFactory([this](sdk::WebView* view) {
      auto engine = std::make_unique<sdk_test::FakeWebEngine>(view);
      sdk_test::FakeWebEngine* page = engine.get();
      page->setScriptHandler([this, page](const std::string& script) -> std::optional<std::string> {
        if (script != "getReport();") return std::nullopt;
        std::string fragment = page->request().url().fragment().value_or("");
        auto found = answers_.find(fragment);
        return found == answers_.end() ? std::string() : found->second;
      });
      return engine;
    });
    zarvo::BrowserManager::setHiddenBrowserFactory(zarvo::WebViewWithJS::hiddenBrowserFactory());
    pages_->addPrefix(kPages,
                      sdk_test::TestURLPage("<html><body>page</body></html>", 200, {{"Content-Type", "text/html"}}));
    pages_->add(zarvo::kHelperBrowserURL, sdk_test::TestURLPage("", 200, {{"Content-Type", "text/html"}}));
    sdk::URLProtocol::registerClass(pages_->protocolClass());
    feed_->folder = sdk::AppHome::tmp() + "/news-pages-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(feed_->folder);
    queue_ = NewsArticleRenderQueue::create(feed_);
    feed_->renderer = queue_;
    // The tests start with the blank page shown, as after the first render.
    queue_->prepareBrowser();
    settle();
  }
  void TearDown() override {
    sdk::MenuController::sharedMenuController().setMenuVisible(false);
    if (menuView_) menuView_->removeFromSuperview();
    queue_.reset();
    for (NewsFlowArticle* article : articles_) NewsFlowArticle_release(article);
    sdk_test::runUntilIdle();
    sdk::URLProtocol::unregisterClass(pages_->protocolClass());
    zarvo::BrowserManager::setHiddenBrowserFactory(nullptr);
    sdk_test::FakeWebEngine::remove();
    std::filesystem::remove_all(feed_->folder);
  }

  NewsFlowArticle* article(const char* id) {
    articles_.push_back(NewsFlowArticle_createDetached(id));
    return articles_.back();
  }
  sdk::WebView* webView() const {
    auto* browser = dynamic_cast<zarvo::WebViewWithJS*>(queue_->browser().get());
    return browser ? browser->webView().get() : nullptr;
  }
  sdk_test::FakeWebEngine* engine() const { return webView() ? sdk_test::FakeWebEngine::of(webView()) : nullptr; }
  // Runs the loop until the page and the queue are still; pages answer "getReport();"
  // with the answer of the fragment they show (answers_).
  void settle() {
    // Still: ten rounds in a row with the page idle and nothing new written or
    // delivered (a load ends on the loading thread, the page answers on a later turn).
    size_t seen = size_t(-1);
    for (int i = 0, still = 0; i < 400 && still < 10; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (engine()) sdk_test::waitForWebView(webView());
      sdk_test::runUntilIdle();
      size_t now = feed_->writes.size() * 1000 + results_.size();
      still = (!engine() || !engine()->busy()) && now == seen ? still + 1 : 0;
      seen = now;
    }
  }
  // Runs the loop until the condition holds, for a generous while at most: a load ends on
  // its own thread, however busy the machine.
  void runUntil(const std::function<bool()>& done) {
    sdk_test::WaitUntil(done, 30, [] { sdk_test::runUntilIdle(); });
  }
  // A render whose result goes to `results` as "<id> <page>: <count> <picture or none>".
  void render(NewsFlowArticle* handle, uint32_t page, sdk::CGSize size = {320, 480}) {
    std::string name = std::string(handle->id) + " " + std::to_string(page);
    queue_->render(handle, page, size,
                   [this, name](std::shared_ptr<sdk::Image> image, uint32_t count, bool waiting,
                                std::shared_ptr<NewsArticleFullButton> button) {
                     results_.push_back(name + ": " + std::to_string(count) + (image ? " picture" : " none") +
                                        (waiting ? " waiting" : "") + (button ? " button" : ""));
                   });
  }
  std::vector<std::string> loadedPages() const {
    std::vector<std::string> urls;
    for (const auto& load : pages_->loads())
      if (load.request.url().absoluteString() != zarvo::kHelperBrowserURL)
        urls.push_back(load.request.url().absoluteString());
    return urls;
  }

  // The edit menu shown over a view that copies.
  void showMenu() {
    menuView_ = std::make_shared<CopyingView>(sdk::CGRect{{0, 0}, {320, 100}});
    scene_.window()->addSubview(menuView_);
    ASSERT_TRUE(menuView_->becomeFirstResponder());
    sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
    menu.setTargetRectInView(menuView_->bounds(), menuView_.get());
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
  }

  sdk::LaunchOptions options() {
    sdk::LaunchOptions options;
    options.screenScale = 1;
    options.screenSize = {320, 480};
    return options;
  }
  sdk_test::TestScene scene_{options()};
  std::shared_ptr<sdk_test::TestURLProtocolTable> pages_ = sdk_test::TestURLProtocolTable::create();
  std::shared_ptr<TestFeed> feed_ = std::make_shared<TestFeed>();
  std::shared_ptr<NewsArticleRenderQueue> queue_;
  std::vector<NewsFlowArticle*> articles_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> results_;
  std::shared_ptr<CopyingView> menuView_;
};

TEST_F(NewsArticleRenderQueueTest, PagesLoadByFragmentAndFollowByAFragmentChange) {
  ASSERT_TRUE(engine());
  answers_ = {{"", "?total=3&page=1"}, {"page-3", "?total=3&page=3&wait=1"}};
  render(article("a"), 0);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 3 picture"}));
  render(article("b"), 2);
  settle();
  EXPECT_EQ(results_.back(), "b 2: 3 picture waiting");
  EXPECT_EQ(loadedPages(),
            (std::vector<std::string>{"http://pages.test/article-a.html", "http://pages.test/article-b.html#page-3"}));

  // Two pages of one article: the second is reached in the page already loaded.
  results_.clear();
  answers_ = {{"page-2", "?total=3&page=2"}};
  NewsFlowArticle* c = article("c");
  render(c, 1);
  render(c, 2);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"c 1: 3 picture"}));
  const std::vector<std::string>& scripts = engine()->evaluatedScripts();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "location.hash='page-3'"), scripts.end());
  // The page reports by itself after the fragment change (through the nuvex protocol).
  EXPECT_TRUE(feed_->didReportArticlePage("c", "total=3&page=3&full=%7B%7B0,0%7D,%7B9,9%7D%7D%7CRead"));
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"c 1: 3 picture", "c 2: 3 picture button"}));
  EXPECT_EQ(std::count(feed_->writes.begin(), feed_->writes.end(), "c 320x480"), 1);
  EXPECT_EQ(loadedPages().back(), "http://pages.test/article-c.html#page-2");
}

TEST_F(NewsArticleRenderQueueTest, RefusedReportsEndWithoutAPictureAndTheCountIsNeverBelowOne) {
  for (const char* answer : {"?total=3", "?total=0&page=1", "?page=1", "?total=101&page=1"}) {
    results_.clear();
    answers_ = {{"", answer}};
    render(article("a"), 0);
    settle();
    EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 0 none"})) << answer;
  }
  // A count of 0 straight from a report counts as one page.
  results_.clear();
  answers_.clear();
  render(article("b"), 0);
  settle();
  queue_->reportPage(1, 0, "b", false, nullptr, -1);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"b 0: 1 picture"}));
}

TEST_F(NewsArticleRenderQueueTest, AnOrientationMismatchRendersAgainTwiceAtMost) {
  answers_ = {{"", "?total=1&page=1&orientation=0"}};
  render(article("a"), 0, {480, 320});
  settle();
  EXPECT_EQ(feed_->writes, (std::vector<std::string>{"a 480x320", "a 480x320", "a 480x320"}));
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 0 none"}));

  results_.clear();
  answers_ = {{"", "?total=1&page=1&orientation=landscape"}};
  render(article("b"), 0, {480, 320});
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"b 0: 1 picture"}));
  answers_ = {{"", "?total=1&page=1&orientation=1"}};
  render(article("c"), 0, {480, 320});
  settle();
  EXPECT_EQ(results_.back(), "c 0: 1 picture");
}

TEST_F(NewsArticleRenderQueueTest, TheMostUrgentGoesFirstAndTheOldestAmongEquals) {
  answers_ = {{"", "?total=1&page=1"}};
  queue_->freeze();
  render(article("a"), 0);
  render(article("b"), 0);
  render(article("c"), 0);
  queue_->thaw();
  settle();
  EXPECT_EQ(feed_->writes, (std::vector<std::string>{"a 320x480", "b 320x480", "c 320x480"}));

  answers_["page-2"] = "?total=2&page=2";
  auto priorities = std::make_shared<FixedPriority>();
  queue_->setDelegate(priorities);
  feed_->writes.clear();
  queue_->freeze();
  render(article("d"), 0);
  render(article("e"), 1);
  render(article("f"), 0);
  priorities->urgentPage = 1;
  queue_->thaw();
  settle();
  // e is urgent; d and f rate the same and d waited longer.
  EXPECT_EQ(feed_->writes, (std::vector<std::string>{"e 320x480", "d 320x480", "f 320x480"}));
}

TEST_F(NewsArticleRenderQueueTest, ACancelWhileLoadingIsCapturedButNotDelivered) {
  answers_ = {{"", "?total=1&page=1"}};
  NewsFlowArticle* a = article("a");
  render(a, 0);
  render(article("b"), 0);
  queue_->cancel(a, 0);
  ASSERT_TRUE(queue_->current());
  EXPECT_TRUE(queue_->current()->canceled);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"b 0: 1 picture"}));

  // A waiting request cancelled leaves the queue.
  results_.clear();
  queue_->freeze();
  NewsFlowArticle* c = article("c");
  render(c, 0);
  render(c, 1);
  queue_->cancelAll(c);
  EXPECT_EQ(queue_->waitingCount(), 0u);
  queue_->thaw();
  settle();
  EXPECT_TRUE(results_.empty());
}

TEST_F(NewsArticleRenderQueueTest, AVisibleEditMenuHoldsTheStart) {
  showMenu();
  answers_ = {{"", "?total=1&page=1"}};
  render(article("a"), 0);
  settle();
  EXPECT_TRUE(feed_->writes.empty());
  sdk::MenuController::sharedMenuController().setMenuVisible(false);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 1 picture"}));
}

TEST_F(NewsArticleRenderQueueTest, ReportsOfAnotherArticleOrPageAreIgnored) {
  render(article("a"), 1);
  settle();
  ASSERT_TRUE(queue_->current());
  queue_->reportPage(2, 3, "b", false, nullptr, -1);
  queue_->reportPage(1, 3, "a", false, nullptr, -1);
  queue_->reportPage(3, 3, "a", false, nullptr, -1);
  settle();
  EXPECT_TRUE(results_.empty());
  queue_->reportPage(2, 3, "a", false, nullptr, -1);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"a 1: 3 picture"}));
}

// The news view makes its queue at launch: the queue makes its browser (a web view and
// its share of the web process) only for the first page asked of it.
TEST_F(NewsArticleRenderQueueTest, TheBrowserIsMadeForTheFirstPageAskedFor) {
  queue_ = NewsArticleRenderQueue::create(feed_);
  feed_->renderer = queue_;
  const size_t before = pages_->loads().size();
  settle();
  EXPECT_FALSE(queue_->browser());
  EXPECT_EQ(pages_->loads().size(), before);
  answers_ = {{"", "?total=1&page=1"}};
  render(article("a"), 0);
  ASSERT_TRUE(queue_->browser());
  settle();
  ASSERT_GT(pages_->loads().size(), before);
  EXPECT_EQ(pages_->loads()[before].request.url().absoluteString(), zarvo::kHelperBrowserURL);
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 1 picture"}));
}

TEST_F(NewsArticleRenderQueueTest, ASuspendedBrowserIsReplacedAndItsRequestGoesFirst) {
  // a is chosen and held by the edit menu when the browser is taken away.
  showMenu();
  answers_ = {{"", "?total=1&page=1"}};
  render(article("a"), 0);
  render(article("b"), 0);
  ASSERT_TRUE(queue_->current());
  std::shared_ptr<zarvo::CommonWebBrowser> before = queue_->browser();
  zarvo::BrowserManager::shared()->requestToSuspendMode(false);
  EXPECT_FALSE(queue_->browser());
  settle();
  ASSERT_TRUE(queue_->browser());
  EXPECT_NE(queue_->browser(), before);
  sdk::MenuController::sharedMenuController().setMenuVisible(false);
  settle();
  EXPECT_EQ(feed_->writes, (std::vector<std::string>{"a 320x480", "b 320x480"}));
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 1 picture", "b 0: 1 picture"}));
}

TEST_F(NewsArticleRenderQueueTest, ABrowserSuspendedWhileItsPageLoadsIsReplacedAndThePageRenderedAgain) {
  // The first load of the page never ends: it is under way when the browser goes, and the
  // new browser loads the page (a new file) and is asked for its report before the test
  // looks again.
  feed_->numbered = true;
  const std::string held = std::string(kPages) + "article-a.html?write=1";
  pages_->add(held, {sdk_test::TestURLStep::Response(200, {{"Content-Type", "text/html"}})});
  answers_ = {{"", "?total=1&page=1"}};
  render(article("a"), 0);
  runUntil([&] { return !pages_->loadsOf(held).empty(); });
  ASSERT_EQ(pages_->loadsOf(held).size(), 1u);
  zarvo::BrowserManager::shared()->requestToSuspendMode(false);
  EXPECT_FALSE(queue_->browser());
  settle();
  EXPECT_EQ(feed_->writes, (std::vector<std::string>{"a 320x480", "a 320x480"}));
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 1 picture"}));
  EXPECT_FALSE(queue_->current());
}

TEST_F(NewsArticleRenderQueueTest, APageThatNeverReportsEndsAfterItsRetries) {
  render(article("a"), 0);
  settle();
  for (unsigned i = 0; i < NewsArticleRenderQueue::kMaxRetries && results_.empty(); i++) {
    sdk_test::advance(NewsArticleRenderQueue::kRetrySeconds);
    settle();
  }
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 0 none"}));
  EXPECT_EQ(feed_->writes.size(), size_t(NewsArticleRenderQueue::kMaxRetries));
}

// A page whose own answer is a valid report of another page (the news view takes it, the
// queue does not) is tried again as one that has not laid out: it ends within the same
// tries, and the pages asked after it render.
TEST_F(NewsArticleRenderQueueTest, APageThatReportsAnotherPageEndsAfterItsRetriesAndTheNextRenders) {
  // Page 1 of a answers as page 2; page 2 of b answers as itself.
  answers_ = {{"", "?total=3&page=2"}, {"page-2", "?total=3&page=2"}};
  render(article("a"), 0);
  render(article("b"), 1);
  settle();
  for (unsigned i = 0; i < NewsArticleRenderQueue::kMaxRetries && results_.empty(); i++) {
    sdk_test::advance(NewsArticleRenderQueue::kRetrySeconds);
    settle();
  }
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 0 none", "b 1: 3 picture"}));
  EXPECT_EQ(std::count(feed_->writes.begin(), feed_->writes.end(), "a 320x480"),
            std::ptrdiff_t(NewsArticleRenderQueue::kMaxRetries));
  EXPECT_FALSE(queue_->current());

  // The page's own report of the right page, through the nuvex protocol, within the
  // wait before the next try, still ends the request with its picture.
  results_.clear();
  render(article("c"), 0);
  settle();
  ASSERT_TRUE(queue_->current());
  EXPECT_TRUE(feed_->didReportArticlePage("c", "total=3&page=1"));
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"c 0: 3 picture"}));
}

// A page whose load never ends (a picture of the article that a service drips, say)
// ends without a picture once its load has taken 30 s (the bound written as its value, not
// read from the queue), and the next page renders.
TEST_F(NewsArticleRenderQueueTest, APageThatNeverEndsLoadingEndsAtTheLoadLimitAndTheNextRenders) {
  feed_->numbered = true;
  const std::string held = std::string(kPages) + "article-a.html?write=1";
  pages_->add(held, {sdk_test::TestURLStep::Response(200, {{"Content-Type", "text/html"}})});
  answers_ = {{"", "?total=1&page=1"}};
  render(article("a"), 0);
  render(article("b"), 0);
  runUntil([&] { return !pages_->loadsOf(held).empty(); });
  ASSERT_EQ(pages_->loadsOf(held).size(), 1u);
  // (The loop runs without waiting for the page, whose load is held.)
  constexpr double kLoadLimit = 30;
  sdk_test::advance(kLoadLimit - 0.5);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(results_.empty());
  ASSERT_TRUE(queue_->current());
  sdk_test::advance(1);
  runUntil([&] { return results_.size() >= 2; });
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 0 none", "b 0: 1 picture"}));
  EXPECT_EQ(feed_->writes, (std::vector<std::string>{"a 320x480", "b 320x480"}));
  EXPECT_FALSE(queue_->current());
}

TEST_F(NewsArticleRenderQueueTest, APageFileIsDeletedOnlyInsideTheNewsCache) {
  // The test engine has no file loader: the load fails and the request ends at once.
  feed_->fileURLs = true;
  std::ofstream(feed_->folder + "article-a.html") << "page";
  render(article("a"), 0);
  settle();
  EXPECT_EQ(results_, (std::vector<std::string>{"a 0: 0 none"}));
  EXPECT_FALSE(std::filesystem::exists(feed_->folder + "article-a.html"));

  const std::string outside = sdk::AppHome::tmp() + "/news-outside-" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "article-b.html") << "page";
  std::ofstream(outside + "article-c.html") << "page";
  feed_->urlFolder = outside;
  render(article("b"), 0);
  settle();
  feed_->urlFolder = feed_->folder + "../news-outside-" + std::to_string(getpid()) + "/";
  render(article("c"), 0);
  settle();
  EXPECT_TRUE(std::filesystem::exists(outside + "article-b.html"));
  EXPECT_TRUE(std::filesystem::exists(outside + "article-c.html"));
  std::filesystem::remove_all(outside);
}

}  // namespace
