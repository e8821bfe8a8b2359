// NewsArticleContainerView: the news article view of every tab. A tab's content host shows
// it for an article entry (the content type of news articles) and drives it as a history
// point viewer: loading a NuvexHistoryPoint brings the pager to the point's article and
// page, saving one writes the pager's position into it. Each news view makes its own and
// sets it up: it becomes the delegate and gives the page renderer and the article list.
// The pager is made once, as soon as the container has both and a width, and is never
// replaced.
//
// While the article's full page opens in the tab the container is locked: a black veil at
// kNewsArticleLockoutAlpha lies over it and it takes no touches. Loading an article point
// unlocks it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/content/content_host_services.h"
#include "news/article/news_article_container_delegate.h"
#include "news/article/news_article_data_source.h"
#include "news/article/news_article_previews_view.h"
#include "news/article/news_article_renderer.h"
#include "news/article/nuvex_history_point.h"
#include "sdk/uikit/view.h"
#include "toolkit/categories/view_zarvo.h"

inline constexpr double kNewsArticleLockoutAlpha = 0.2;

class NewsArticleContainerView : public sdk::View,
                                 public NewsArticlePreviewsViewDelegate,
                                 public zarvo::InternalPageViewer,
                                 public zarvo::ViewHooks {
 public:
  NewsArticleContainerView();
  ~NewsArticleContainerView() override;

  const char* className() const override { return "NewsArticleContainerView"; }

  std::shared_ptr<NewsArticleContainerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NewsArticleContainerViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Each stores, then makes the pager when it can.
  void setDataSource(std::shared_ptr<NewsArticleDataSource> dataSource);
  void setRenderer(std::shared_ptr<NewsArticleRenderer> renderer);
  const std::shared_ptr<NewsArticleDataSource>& dataSource() const { return dataSource_; }
  // Where the pager's page repository gets article handles; held weakly. Give it before
  // the data source and the renderer.
  void setFeed(std::weak_ptr<NewsArticleFeed> feed) { feed_ = std::move(feed); }
  const std::shared_ptr<NewsArticleRenderer>& renderer() const { return renderer_; }
  // Null until made.
  NewsArticlePreviewsView* previews() const { return previews_.get(); }

  bool isLocked() const { return locked_; }
  void setLocked(bool locked);
  sdk::View* lockout() const { return lockout_.get(); }

  void layoutSubviews() override;

  // --- Pager delegate ---
  void didChangeCurrentArticleIndex(uint32_t index) override;
  // A page's link (PageView::readFull): passed to the delegate.
  void showFullArticle(uint32_t index);

  // --- InternalPageViewer ---
  std::shared_ptr<sdk::View> view() override { return shared_from_this(); }
  // An article point: the pager goes to its article and page (remembered until the pager
  // exists), and the container unlocks. Any other point is refused.
  bool loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  // An article point takes the pager's article and page (0 and 0 without a pager).
  void savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) override;
  std::shared_ptr<zarvo::HistoryPoint> allocHistoryPoint() override;
  bool nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  std::shared_ptr<zarvo::HistoryPoint> convertHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;

  // --- ViewHooks ---
  // The bounds less the inset's top and bottom: what a tab's snapshot shows.
  sdk::CGRect captureRect() override;
  sdk::EdgeInsets contentInset() const override { return contentInset_; }
  // Stored; the pager takes it at the next layout.
  void setContentInset(const sdk::EdgeInsets& inset) override { contentInset_ = inset; }

 private:
  void createPreviewsIfPossible();

  uint32_t loadArticleIndex_ = 0;
  uint32_t loadArticlePage_ = 0;
  std::shared_ptr<sdk::View> lockout_;
  bool locked_ = false;
  std::shared_ptr<NewsArticleDataSource> dataSource_;
  std::shared_ptr<NewsArticleRenderer> renderer_;
  std::weak_ptr<NewsArticleContainerViewDelegate> delegate_;
  std::weak_ptr<NewsArticleFeed> feed_;
  std::shared_ptr<NewsArticlePreviewsView> previews_;
  sdk::EdgeInsets contentInset_;
};
