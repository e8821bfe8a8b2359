// NewsArticleRenderer: what the article view asks of the page renderer. A render request
// names an article (the engine's counted handle), a 0-based page and the page size in
// points; its completion gets the page picture, or none, on the main thread. The laid-out
// page reports itself separately (reportPage), with its 1-based page number.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "news/article/news_article_full_button.h"
#include "sdk/graphics/geometry.h"

struct NewsFlowArticle;

namespace sdk {
class Image;
}

// How urgent each waiting request is; the article pager answers.
class NewsArticleRendererDelegate {
 public:
  virtual ~NewsArticleRendererDelegate() = default;
  // Higher is more urgent. `article` is the article's index in the news layout (-1 when it
  // has none).
  virtual int priorityForArticlePage(uint32_t page, int32_t article) = 0;
};

// The picture (null when there is none), the page count (0 without a picture), the page's
// wait flag and its full-article link (or null).
using NewsArticleRenderCompletion =
    std::function<void(std::shared_ptr<sdk::Image> image, uint32_t pageCount, bool waiting,
                       std::shared_ptr<NewsArticleFullButton> fullButton)>;

class NewsArticleRenderer {
 public:
  virtual ~NewsArticleRenderer() = default;

  // Queues a render of one page of the article at the size.
  virtual void render(NewsFlowArticle* article, uint32_t page, sdk::CGSize size,
                      NewsArticleRenderCompletion completion) = 0;
  // Withdraws the request for one page of the article (the same handle).
  virtual void cancel(NewsFlowArticle* article, uint32_t page) = 0;
  // Withdraws every request of the article.
  virtual void cancelAll(NewsFlowArticle* article) = 0;
  // Stops starting new renders until thaw().
  virtual void freeze() = 0;
  virtual void thaw() = 0;
  virtual std::shared_ptr<NewsArticleRendererDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<NewsArticleRendererDelegate> delegate) = 0;

  // A laid-out page's report: its 1-based page, the article's page count, the article's
  // id, the wait flag, the full-article link (or null) and the orientation it was laid
  // out in (0 portrait, above 0 landscape, -1 not given).
  virtual void reportPage(uint32_t page, uint32_t pageCount, const std::string& articleId, bool waiting,
                          std::shared_ptr<NewsArticleFullButton> fullButton, int orientation) = 0;
  // Whether the page file at that path is the one loaded for the render in progress: a
  // page that reports by loading a URL names only its document, and its report belongs to
  // the renderer showing that document.
  virtual bool isRenderingPageFile(const std::string& path) const = 0;
};
