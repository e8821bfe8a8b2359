// The article pager's cell (NewsArticlePagesCell): one article shown as its pages, stacked
// in a vertically paging scroll view, one PageView per page. The page views show the page
// pictures the page repository hands out, a spinner while the picture of the page on screen
// is missing, and the page's link to the full article as a button.
//
// Scrolling between pages plays a stacking transition: the next page comes out from behind
// the one on screen, at progress p (0 lying behind, 1 in place) translated by
// (0, (1 - p) * h * -0.95, (1 - p) * -300), scaled by 1 - 0.05 * (1 - p) and at alpha
// 0.8 + 0.2 * p, h the cell's height, over a gray background.
//
// Main thread only. A repository may answer a page request inside the request itself; a
// synchronisation asked for meanwhile starts over once the running one is at a safe point.
// Such an answer comes from an earlier render, so its page count counts only while the
// article's is unknown; a render that ends later always tells its count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "news/article/news_article_page_repository.h"
#include "news/article/news_article_data_source.h"
#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/scroll_view.h"

namespace sdk {
class ActivityIndicatorView;
class Button;
}  // namespace sdk

// The cells' reuse identifier in the pager.
inline constexpr char kNewsArticlePagesCellIdentifier[] = "pages";

// The stacking transition of a page coming in at progress p, for a cell of height h.
sdk::CATransform3D NewsArticlePageStackTransform(double progress, double height);
double NewsArticlePageStackAlpha(double progress);

// One page: its picture on white, a spinner while it is visible without a picture, and the
// link to the full article where the page has one.
class PageView : public sdk::ImageView, public NewsArticlePageDelegate {
 public:
  explicit PageView(const sdk::CGRect& frame = sdk::CGRectZero);
  ~PageView() override;

  const char* className() const override { return "PageView"; }

  // Shows the page (none: nothing); the view becomes the handle's delegate. The handle is
  // held, so a page on screen stays alive.
  void setPage(std::shared_ptr<NewsArticlePage> page);
  const std::shared_ptr<NewsArticlePage>& page() const { return page_; }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);

  void newImage(const std::shared_ptr<NewsArticlePage>& page) override;
  void removed(const std::shared_ptr<NewsArticlePage>& page) override;

  // The link's action: the article container this page shows in passes it on, and its
  // news feed opens the article's full page in the tab; nothing outside a container.
  void readFull();
  // While it spins: the page on screen has no picture yet.
  bool isContentPending() override { return activity_ != nullptr; }

  sdk::ActivityIndicatorView* activity() const { return activity_.get(); }
  sdk::Button* fullButton() const { return fullButton_.get(); }

 private:
  std::shared_ptr<sdk::ActivityIndicatorView> activity_;
  std::shared_ptr<sdk::Button> fullButton_;
  bool visible_ = false;
  std::shared_ptr<NewsArticlePage> page_;
};

class NewsArticlePagesCell : public sdk::CollectionViewCell, public sdk::ScrollViewDelegate {
 public:
  // A cell that is its scroll view's delegate (what the pager registers).
  static std::shared_ptr<NewsArticlePagesCell> create(const sdk::CGRect& frame);
  explicit NewsArticlePagesCell(const sdk::CGRect& frame = sdk::CGRectZero);
  ~NewsArticlePagesCell() override;

  const char* className() const override { return "NewsArticlePagesCell"; }

  // Another article (by index) shows from its first page; the same article again changes
  // nothing.
  void setArticle(std::shared_ptr<NewsArticle> article);
  const std::shared_ptr<NewsArticle>& article() const { return article_; }
  void setRepository(std::shared_ptr<NewsArticlePageRepository> repository) { repository_ = std::move(repository); }
  const std::shared_ptr<NewsArticlePageRepository>& repository() const { return repository_; }

  // The page on screen: the offset over the height, truncated.
  uint32_t page() const;
  void setPage(uint32_t page);
  // The page view on screen; null when there is none.
  PageView* currentPage() const;
  // Whether the cell is the pager's current article: its page on screen may spin.
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);
  // A rendered page told the article's page count: the page views follow a changed count.
  void updatePageCount(uint32_t count);

  // Brings the page views in line with the article's page count (at least one), asks the
  // repository for each page and shows page `page` (or the last).
  void syncPages(uint32_t page);

  const std::vector<std::shared_ptr<PageView>>& pages() const { return pages_; }
  sdk::ScrollView* scrollView() const { return scrollView_.get(); }

  void prepareForReuse() override;
  void layoutSubviews() override;

  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;

 private:
  std::weak_ptr<NewsArticlePagesCell> weakSelf();
  void setUpTransition(PageView* to, double progress);

  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::vector<std::shared_ptr<PageView>> pages_;
  bool inSync_ = false;
  bool delayedSync_ = false;
  // Set while the repository is asked for a page (its answer may come inside the call).
  bool requesting_ = false;
  bool visible_ = false;
  std::shared_ptr<NewsArticle> article_;
  std::shared_ptr<NewsArticlePageRepository> repository_;
};
