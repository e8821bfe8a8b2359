// NewsArticleRenderQueue: the page renderer of the article view. It keeps one hidden
// web-view browser (never shown, only its frame set), has the engine write an article's
// page file at the requested page size, loads it (the page chosen by the fragment
// "#page-N", 1-based), waits for the page's report of its layout, and captures the
// browser into an opaque picture at the screen's scale. Once a page is captured, the
// other waiting pages of the same article are reached by changing the fragment of the
// page already loaded ("location.hash='page-N'"); when the article's last page is done,
// its file is deleted and the browser goes back to "about:blank?internal".
//
// The waiting request chosen next is the one the delegate rates most urgent, the oldest
// among equals; without a delegate the oldest. Nothing starts while the queue is frozen,
// while the edit menu is shown (its hiding starts the render), or until the browser is
// clear after an article.
//
// A page that has not laid out yet, or whose answer reports another page, is tried
// again after 0.5 s, at most kMaxRetries times; a picture laid out in the other
// orientation is rendered again at most kMaxOrientationRenders times; after that the
// request ends without a picture. A try whose page is still loading, or has not
// answered, kLoadSeconds after its load began ends the request without a picture too.
// So one broken page cannot hold the queue.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "browser/model/web_browser.h"
#include "news/article/news_article_renderer.h"

class NewsArticleFeed;

namespace sdk {
class Timer;
}

namespace zarvo {
class CommonWebBrowser;
}

// One render job.
struct NewsArticleRenderRequest {
  // state bits
  static constexpr unsigned kLoaded = 1;     // the page finished loading in the browser
  static constexpr unsigned kReported = 2;   // its report arrived, or it was cancelled while it ran
  static constexpr unsigned kContinued = 4;  // it goes on in a page already loaded (fragment change)

  // Takes a reference of the handle, dropped when the request goes.
  NewsArticleRenderRequest(NewsFlowArticle* article, uint32_t page, sdk::CGSize size,
                           NewsArticleRenderCompletion completion);
  ~NewsArticleRenderRequest();
  NewsArticleRenderRequest(const NewsArticleRenderRequest&) = delete;
  NewsArticleRenderRequest& operator=(const NewsArticleRenderRequest&) = delete;

  bool canceled = false;  // once set, the result is never delivered
  bool waiting = false;
  NewsFlowArticle* article;
  uint32_t page;  // 0-based
  uint32_t pageCount = 0;
  int orientation = -1;  // -1 until a report gives it
  std::shared_ptr<NewsArticleFullButton> fullButton;
  unsigned state = 0;
  std::optional<std::string> file;  // the page file's path
  NewsArticleRenderCompletion completion;
  sdk::CGSize size;
  unsigned retries = 0;             // tries again after a page that did not report
  unsigned orientationRenders = 0;  // renders again after an orientation mismatch
  unsigned pictureWaits = 0;        // frames the capture waited for the page's picture
};

class NewsArticleRenderQueue : public NewsArticleRenderer,
                               public zarvo::WebBrowserDelegate,
                               public zarvo::WebBrowserNavigationDelegate,
                               public std::enable_shared_from_this<NewsArticleRenderQueue> {
 public:
  static constexpr double kRetrySeconds = 0.5;
  static constexpr unsigned kMaxRetries = 20;
  static constexpr unsigned kMaxOrientationRenders = 2;
  static constexpr unsigned kMaxPictureWaits = 60;
  // How long one try may take from its load to the page's report (a page whose pictures
  // never finish loading would hold the queue for good).
  static constexpr double kLoadSeconds = 30;

  // A queue; its hidden browser is asked of the browser registry when the first page is
  // to be rendered (none without a hidden-browser factory, and then nothing renders).
  static std::shared_ptr<NewsArticleRenderQueue> create(std::weak_ptr<NewsArticleFeed> feed);
  explicit NewsArticleRenderQueue(std::weak_ptr<NewsArticleFeed> feed);
  ~NewsArticleRenderQueue() override;

  // --- NewsArticleRenderer ---
  void render(NewsFlowArticle* article, uint32_t page, sdk::CGSize size,
              NewsArticleRenderCompletion completion) override;
  void cancel(NewsFlowArticle* article, uint32_t page) override;
  void cancelAll(NewsFlowArticle* article) override;
  void freeze() override { frozen_ = true; }
  void thaw() override;
  std::shared_ptr<NewsArticleRendererDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NewsArticleRendererDelegate> delegate) override { delegate_ = std::move(delegate); }
  // Taken only for the current request's page and article; anything else is ignored.
  void reportPage(uint32_t page, uint32_t pageCount, const std::string& articleId, bool waiting,
                  std::shared_ptr<NewsArticleFullButton> fullButton, int orientation) override;
  bool isRenderingPageFile(const std::string& path) const override {
    return current_ && current_->file && *current_->file == path;
  }

  // --- The hidden browser's delegates ---
  bool respondsTo(zarvo::WebBrowserDelegate::Method method) const override;
  bool respondsTo(zarvo::WebBrowserNavigationDelegate::Method method) const override;
  void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override;
  // The registry takes the browser away: a new one is made on the next turn, and the
  // interrupted request goes first.
  void requestToSuspendBrowser(zarvo::WebBrowserBase* browser) override;

  // The edit menu was hidden: the current render starts (again).
  void hidMenu();

  // For tests.
  const std::shared_ptr<zarvo::CommonWebBrowser>& browser() const { return browser_; }
  const std::shared_ptr<NewsArticleRenderRequest>& current() const { return current_; }
  size_t waitingCount() const { return queue_.size(); }

  // Makes the browser and shows its blank page now, as the first render does.
  void prepareBrowser() {
    if (!browser_) setupBrowser();
  }

 private:
  void setupBrowser();
  void loadBlankPage(bool clearFrame);
  void renderNext();
  void doRender();
  void askReport(const std::shared_ptr<NewsArticleRenderRequest>& request);
  // The current request goes back to the queue's oldest end, to be tried again after
  // kRetrySeconds; after kMaxRetries it ends without a picture.
  void retryLater(const std::shared_ptr<NewsArticleRenderRequest>& request);
  // Captures once the browser's page picture has arrived, then finishes.
  void finishWithPicture();
  std::shared_ptr<sdk::Image> capture();
  void finish(std::shared_ptr<sdk::Image> image);
  void cancelCurrent();
  void cancelTimeout();
  void startTimeout(double seconds, std::function<void(NewsArticleRenderQueue&)> fired);
  void deletePageFile(const std::string& path);

  std::weak_ptr<NewsArticleFeed> feed_;
  // Newest first.
  std::deque<std::shared_ptr<NewsArticleRenderRequest>> queue_;
  std::shared_ptr<NewsArticleRenderRequest> current_;
  bool blocked_ = false;
  bool frozen_ = false;
  bool loadingBlank_ = false;  // the last load asked for is the blank page
  std::shared_ptr<sdk::Timer> timeout_;
  std::shared_ptr<sdk::Timer> pictureTimer_;
  std::shared_ptr<zarvo::CommonWebBrowser> browser_;
  std::weak_ptr<NewsArticleRendererDelegate> delegate_;
};
