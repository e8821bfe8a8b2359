#include "news/article/news_article_render_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "browser/model/browser_manager.h"
#include "browser/model/common_web_browser.h"
#include "browser/webview/web_view_with_js.h"
#include "news/article/news_article_feed.h"
#include "news/engine/news_flow_articles.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/menu_controller.h"
#include "services/shell/page_load_reason.h"

namespace {

// Whether a view of the tree still waits for its picture (a page the engine draws later).
bool ContentPending(sdk::View* view) {
  if (view->isContentPending()) return true;
  for (const auto& subview : view->subviews())
    if (ContentPending(subview.get())) return true;
  return false;
}

bool SameArticle(NewsFlowArticle* a, NewsFlowArticle* b) {
  if (a == b) return true;
  return a && b && a->id && b->id && std::strcmp(a->id, b->id) == 0;
}

}  // namespace

NewsArticleRenderRequest::NewsArticleRenderRequest(NewsFlowArticle* article, uint32_t page, sdk::CGSize size,
                                                   NewsArticleRenderCompletion completion)
    : article(article), page(page), completion(std::move(completion)), size(size) {
  NewsFlowArticle_retain(article);
}

NewsArticleRenderRequest::~NewsArticleRenderRequest() { NewsFlowArticle_release(article); }

std::shared_ptr<NewsArticleRenderQueue> NewsArticleRenderQueue::create(std::weak_ptr<NewsArticleFeed> feed) {
  auto queue = std::make_shared<NewsArticleRenderQueue>(std::move(feed));
  std::weak_ptr<NewsArticleRenderQueue> weak = queue;
  sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
  sdk::NotificationCenter::defaultCenter().addObserver(queue.get(), sdk::kMenuControllerDidHideMenuNotification, &menu,
                                                       [weak](const sdk::Notification&) {
                                                         if (auto self = weak.lock()) self->hidMenu();
                                                       });
  return queue;
}

NewsArticleRenderQueue::NewsArticleRenderQueue(std::weak_ptr<NewsArticleFeed> feed) : feed_(std::move(feed)) {}

NewsArticleRenderQueue::~NewsArticleRenderQueue() {
  cancelTimeout();
  if (pictureTimer_) pictureTimer_->invalidate();
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
}

void NewsArticleRenderQueue::setupBrowser() {
  browser_ = zarvo::BrowserManager::shared()->newHiddenBrowser();
  if (!browser_) return;
  // The page file is the engine's own: no page script goes into it.
  if (auto* web = dynamic_cast<zarvo::WebViewWithJS*>(browser_.get())) web->setDisableJavaScriptInjection(true);
  browser_->setNavDelegate(std::static_pointer_cast<zarvo::WebBrowserNavigationDelegate>(shared_from_this()));
  browser_->setDelegate(std::static_pointer_cast<zarvo::WebBrowserDelegate>(shared_from_this()));
  loadBlankPage(false);
}

void NewsArticleRenderQueue::loadBlankPage(bool clearFrame) {
  if (!browser_) return;
  if (clearFrame) browser_->setFrame(sdk::CGRectZero);
  // Nothing starts until the blank page is shown: an article page loaded over it while it
  // loads could end as the blank page's load, or the other way round.
  blocked_ = true;
  loadingBlank_ = true;
  browser_->loadURL(sdk::URL::URLWithString(zarvo::kHelperBrowserURL), kPageLoadReasonLink);
}

void NewsArticleRenderQueue::render(NewsFlowArticle* article, uint32_t page, sdk::CGSize size,
                                    NewsArticleRenderCompletion completion) {
  if (!article) return;
  queue_.push_front(std::make_shared<NewsArticleRenderRequest>(article, page, size, std::move(completion)));
  // The browser (a web view and its share of the web process) is made for the first page
  // asked for, not with the queue, which the news view makes at launch.
  prepareBrowser();
  if (!current_) renderNext();
}

void NewsArticleRenderQueue::cancel(NewsFlowArticle* article, uint32_t page) {
  if (current_ && current_->article == article && current_->page == page) {
    cancelCurrent();
    return;
  }
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if ((*it)->article == article && (*it)->page == page) {
      queue_.erase(it);
      return;
    }
  }
}

void NewsArticleRenderQueue::cancelAll(NewsFlowArticle* article) {
  std::erase_if(queue_, [article](const auto& request) { return request->article == article; });
  if (current_ && current_->article == article) cancelCurrent();
}

void NewsArticleRenderQueue::thaw() {
  frozen_ = false;
  if (!current_) renderNext();
}

void NewsArticleRenderQueue::renderNext() {
  if (blocked_ || frozen_ || !browser_ || queue_.empty()) return;
  size_t chosen = queue_.size() - 1;
  if (std::shared_ptr<NewsArticleRendererDelegate> delegate = delegate_.lock()) {
    chosen = 0;
    int best = delegate->priorityForArticlePage(queue_[0]->page, NewsFlowArticle_getIndex(queue_[0]->article));
    for (size_t i = 1; i < queue_.size(); i++) {
      int priority = delegate->priorityForArticlePage(queue_[i]->page, NewsFlowArticle_getIndex(queue_[i]->article));
      // Among equals the one nearest the back, the oldest.
      if (priority >= best) {
        best = priority;
        chosen = i;
      }
    }
  }
  current_ = queue_[chosen];
  queue_.erase(queue_.begin() + std::ptrdiff_t(chosen));
  if (sdk::MenuController::sharedMenuController().isMenuVisible()) return;
  doRender();
}

void NewsArticleRenderQueue::hidMenu() {
  if (current_) doRender();
}

void NewsArticleRenderQueue::doRender() {
  std::shared_ptr<NewsArticleRenderRequest> request = current_;
  if (!request || !browser_) return;
  std::shared_ptr<NewsArticleFeed> feed = feed_.lock();
  std::optional<std::string> page =
      feed ? feed->writeArticlePage(request->article, uint32_t(request->size.width), uint32_t(request->size.height))
           : std::nullopt;
  if (!page) {
    current_.reset();
    if (!request->canceled && request->completion) request->completion(nullptr, 0, false, nullptr);
    renderNext();
    return;
  }
  std::string text = *page;
  // Page 0 is the page the file shows first; the others are named by their fragment.
  if (request->page != 0) text += "#page-" + std::to_string(request->page + 1);
  sdk::URL url = sdk::URL::URLWithString(text);
  request->file = url.isFileURL() ? url.path() : std::nullopt;
  browser_->setFrame(sdk::CGRect{{0, 0}, request->size});
  // The browser is in no window, so no layout pass of the run loop reaches it: laid out
  // now, its page takes the size before it loads, rather than keeping the blank page's
  // zero size until the capture lays the browser out.
  browser_->layoutIfNeeded();
  loadingBlank_ = false;
  // Until the page has reported (or a retry took over the timer): a load that never ends,
  // or a page that never answers, ends the request.
  std::weak_ptr<NewsArticleRenderRequest> loading = request;
  startTimeout(kLoadSeconds, [loading](NewsArticleRenderQueue& queue) {
    std::shared_ptr<NewsArticleRenderRequest> request = loading.lock();
    if (!request || queue.current_ != request) return;
    sdk::Log::write("NewsArticleRenderQueue: page %u of %s did not load and report within %g s", request->page + 1,
                    request->article->id ? request->article->id : "", kLoadSeconds);
    queue.finish(nullptr);
  });
  browser_->loadURL(url, kPageLoadReasonLink);
}

bool NewsArticleRenderQueue::respondsTo(zarvo::WebBrowserDelegate::Method method) const {
  return method == zarvo::WebBrowserDelegate::Method::requestToSuspendBrowser;
}

bool NewsArticleRenderQueue::respondsTo(zarvo::WebBrowserNavigationDelegate::Method method) const {
  return method == zarvo::WebBrowserNavigationDelegate::Method::didFinishLoading;
}

void NewsArticleRenderQueue::didFinishLoading(bool, const std::optional<sdk::Error>& error) {
  if (!browser_) return;
  if (error) {
    cancelTimeout();
    if (current_) {
      finish(nullptr);
    } else if (blocked_) {
      // The blank page itself failed: nothing is shown that a render waits for.
      blocked_ = false;
      renderNext();
    }
    return;
  }
  // Which page ended is told by the last load asked for: a browser without page script
  // keeps no history of its pages, so its URL may still name the blank page while an
  // article page finishes (or name nothing).
  if (loadingBlank_) {
    cancelTimeout();
    if (blocked_) {
      blocked_ = false;
      renderNext();
    } else if (!current_) {
      renderNext();
    }
    return;
  }
  if (!current_) {
    // A page nobody waits for: the blank page should follow; if it does not, the queue
    // unblocks by itself.
    startTimeout(kRetrySeconds, [](NewsArticleRenderQueue& queue) {
      if (!queue.blocked_) return;
      queue.blocked_ = false;
      queue.renderNext();
    });
    return;
  }
  current_->state |= NewsArticleRenderRequest::kLoaded;
  if (current_->state & NewsArticleRenderRequest::kReported) {
    finishWithPicture();
    return;
  }
  askReport(current_);
}

void NewsArticleRenderQueue::askReport(const std::shared_ptr<NewsArticleRenderRequest>& request) {
  std::weak_ptr<NewsArticleRenderQueue> weak = weak_from_this();
  std::weak_ptr<NewsArticleRenderRequest> asked = request;
  browser_->stringToEval("getReport();", [weak, asked](const std::string& answer) {
    std::shared_ptr<NewsArticleRenderQueue> self = weak.lock();
    std::shared_ptr<NewsArticleRenderRequest> request = asked.lock();
    // The page answers later: only for the request still waiting for it.
    if (!self || !request || self->current_ != request || (request->state & NewsArticleRenderRequest::kReported))
      return;
    if (!answer.starts_with("?")) {
      self->retryLater(request);
      return;
    }
    std::shared_ptr<NewsArticleFeed> feed = self->feed_.lock();
    bool accepted =
        feed && feed->didReportArticlePage(request->article->id ? request->article->id : "", answer.substr(1));
    if (self->current_ != request) return;
    if (!accepted) {
      self->finish(nullptr);
      return;
    }
    // A valid report of another page: nothing of this request was taken. The page may
    // still report its own page by itself within the retry's wait; otherwise it counts as
    // a page that has not laid out, so that it cannot hold the queue.
    if (!(request->state & NewsArticleRenderRequest::kReported)) self->retryLater(request);
  });
}

void NewsArticleRenderQueue::retryLater(const std::shared_ptr<NewsArticleRenderRequest>& request) {
  std::weak_ptr<NewsArticleRenderRequest> waiting = request;
  startTimeout(kRetrySeconds, [waiting](NewsArticleRenderQueue& queue) {
    std::shared_ptr<NewsArticleRenderRequest> request = waiting.lock();
    if (!request || queue.current_ != request) return;
    // A cancelled continuation is dropped; its page file goes with the browser's page.
    if (request->canceled) {
      queue.finish(nullptr);
      return;
    }
    if (++request->retries >= kMaxRetries) {
      sdk::Log::write("NewsArticleRenderQueue: page %u of %s never reported its layout", request->page + 1,
                      request->article->id ? request->article->id : "");
      queue.finish(nullptr);
      return;
    }
    // Loaded from the start again: nothing of this try counts.
    request->file.reset();
    request->state = 0;
    request->pictureWaits = 0;
    queue.queue_.push_back(request);
    queue.current_.reset();
    queue.renderNext();
  });
}

void NewsArticleRenderQueue::reportPage(uint32_t page, uint32_t pageCount, const std::string& articleId, bool waiting,
                                        std::shared_ptr<NewsArticleFullButton> fullButton, int orientation) {
  if (!current_ || page != current_->page + 1 || !current_->article->id || articleId != current_->article->id) return;
  // A report ahead of the load's end leaves the load's limit running.
  if (current_->state & NewsArticleRenderRequest::kLoaded) cancelTimeout();
  current_->pageCount = pageCount ? pageCount : 1;
  current_->waiting = waiting;
  current_->orientation = orientation;
  current_->fullButton = std::move(fullButton);
  current_->state |= NewsArticleRenderRequest::kReported;
  if (current_->state & NewsArticleRenderRequest::kLoaded) finishWithPicture();
}

void NewsArticleRenderQueue::finishWithPicture() {
  std::shared_ptr<NewsArticleRenderRequest> request = current_;
  // The page laid itself out by its own script (the engine knows of a load or a resize,
  // not of that), and a picture the engine made or began before the report, at the
  // blank page's size or of the page shown before the fragment changed, would be taken
  // for this page: a new one is asked for now, after the report.
  if (browser_ && request && request->pictureWaits == 0)
    if (auto* web = dynamic_cast<zarvo::WebViewWithJS*>(browser_.get()))
      if (const std::shared_ptr<sdk::WebView>& view = web->webView()) view->setNeedsNewPicture();
  // The engine draws the page after it laid it out: the capture waits for that picture,
  // a few frames at most.
  if (browser_ && request && ContentPending(browser_.get()) && request->pictureWaits < kMaxPictureWaits) {
    request->pictureWaits++;
    std::weak_ptr<NewsArticleRenderQueue> weak = weak_from_this();
    std::weak_ptr<NewsArticleRenderRequest> waiting = request;
    pictureTimer_ = sdk::Timer::scheduled(1.0 / 60, false, [weak, waiting](sdk::Timer&) {
      std::shared_ptr<NewsArticleRenderQueue> self = weak.lock();
      std::shared_ptr<NewsArticleRenderRequest> request = waiting.lock();
      if (self && request && self->current_ == request) self->finishWithPicture();
    });
    return;
  }
  finish(capture());
}

std::shared_ptr<sdk::Image> NewsArticleRenderQueue::capture() {
  if (!browser_ || !current_) return nullptr;
  sdk::GraphicsBeginImageContextWithOptions(current_->size, true, 0);
  std::shared_ptr<sdk::Image> image;
  // The browser is in no window: its views are drawn (the page's picture among them)
  // rather than its layer's contents, which nothing ever displayed.
  if (browser_->drawViewHierarchyInRect(sdk::CGRect{{0, 0}, current_->size}, true))
    image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

void NewsArticleRenderQueue::finish(std::shared_ptr<sdk::Image> image) {
  std::shared_ptr<NewsArticleRenderRequest> request = std::move(current_);
  current_.reset();
  if (!request) return;
  // The request's own limit or retry goes with it.
  cancelTimeout();
  blocked_ = true;
  if (request->orientation >= 0) {
    bool landscape = request->orientation > 0;
    bool fits = landscape ? request->size.width >= request->size.height : request->size.width <= request->size.height;
    if (!fits) {
      image = nullptr;
      if (!request->canceled && request->orientationRenders < kMaxOrientationRenders) {
        request->canceled = true;
        // Waits at the front of the queue until the browser is clear.
        auto again = std::make_shared<NewsArticleRenderRequest>(request->article, request->page, request->size,
                                                                request->completion);
        again->orientationRenders = request->orientationRenders + 1;
        queue_.push_front(std::move(again));
      }
    }
  }
  if (!request->canceled && request->completion)
    request->completion(image, image ? request->pageCount : 0, request->waiting, request->fullButton);

  if (!request->canceled && image) {
    // The oldest waiting page of the same article goes on in the page already loaded.
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      if (!SameArticle((*it)->article, request->article)) continue;
      std::shared_ptr<NewsArticleRenderRequest> next = *it;
      queue_.erase(std::next(it).base());
      current_ = next;
      next->file = request->file;
      next->state = NewsArticleRenderRequest::kLoaded | NewsArticleRenderRequest::kContinued;
      blocked_ = false;
      if (browser_) browser_->stringToEval("location.hash='page-" + std::to_string(next->page + 1) + "'", nullptr);
      retryLater(next);
      return;
    }
  }
  if (request->file) deletePageFile(*request->file);
  loadBlankPage(true);
}

void NewsArticleRenderQueue::deletePageFile(const std::string& path) {
  std::shared_ptr<NewsArticleFeed> feed = feed_.lock();
  std::string folder = feed ? feed->articlePageFolder() : std::string();
  std::filesystem::path file(path);
  // Only a regular file directly in the news cache folder: the page's URL came from the
  // engine, but nothing outside the cache is ever deleted because of it.
  if (folder.empty() || file.filename().empty() || file.filename() == "." || file.filename() == ".." ||
      std::filesystem::path(folder) / file.filename() != file) {
    sdk::Log::write("NewsArticleRenderQueue: not deleting %s, outside the news cache", path.c_str());
    return;
  }
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  sdk::OwnFolder::removeFileAt(path);
}

void NewsArticleRenderQueue::cancelCurrent() {
  current_->canceled = true;
  // A continuation's result is dropped when it reports or times out.
  if (current_->state & NewsArticleRenderRequest::kContinued) return;
  current_->state |= NewsArticleRenderRequest::kReported;
  if (current_->state & NewsArticleRenderRequest::kLoaded) finish(nullptr);
}

void NewsArticleRenderQueue::startTimeout(double seconds, std::function<void(NewsArticleRenderQueue&)> fired) {
  cancelTimeout();
  std::weak_ptr<NewsArticleRenderQueue> weak = weak_from_this();
  timeout_ = sdk::Timer::scheduled(seconds, false, [weak, fired = std::move(fired)](sdk::Timer&) {
    std::shared_ptr<NewsArticleRenderQueue> self = weak.lock();
    if (!self) return;
    self->timeout_.reset();
    fired(*self);
  });
}

void NewsArticleRenderQueue::cancelTimeout() {
  if (timeout_) timeout_->invalidate();
  timeout_.reset();
}

void NewsArticleRenderQueue::requestToSuspendBrowser(zarvo::WebBrowserBase* browser) {
  if (!browser_ || browser != browser_.get()) return;
  // What the old browser still reports (a load under way ending) is not the new one's.
  browser_->setNavDelegate(std::weak_ptr<zarvo::WebBrowserNavigationDelegate>());
  browser_->setDelegate(std::weak_ptr<zarvo::WebBrowserDelegate>());
  browser_.reset();
  cancelTimeout();
  std::weak_ptr<NewsArticleRenderQueue> weak = weak_from_this();
  sdk::DispatchQueue::main()->async([weak] {
    std::shared_ptr<NewsArticleRenderQueue> self = weak.lock();
    if (!self) return;
    self->setupBrowser();
    if (self->current_) {
      self->current_->state = 0;
      self->current_->pictureWaits = 0;
      self->current_->file.reset();
      self->queue_.push_back(std::move(self->current_));
    }
    self->current_.reset();
    self->renderNext();
  });
}
