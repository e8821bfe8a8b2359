// NewsArticlePreviewsView: the article view's pager. A horizontally paging collection view
// shows one full-width cell per article of the news layout, in layout order, and one more,
// empty, after them; each cell shows its article's pages (NewsArticlePagesCell). The user
// swipes sideways between articles and vertically between pages.
//
// The pager owns the page repository and keeps its window on the current article; it
// answers the page renderer which page is most urgent (every page of the article on screen
// first, nearest page first; then the first pages of the others, nearest article first;
// then their further pages); it follows the article list with animated insertions and
// removals; and it tells its delegate, the article container, which article is current.
// While rotating, the current article turns in place and its neighbours slide in from
// kNewsArticleRotationSlide points further out.
//
// Ten seconds after the pager first shows in a window without a swipe, a toast invites the
// user to swipe; it shows once per installation (kDisableNuvexSwipeHintKey).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "news/article/news_article_data_source.h"
#include "news/article/news_article_feed.h"
#include "news/article/news_article_page_repository.h"
#include "news/article/news_article_renderer.h"
#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_flow_layout.h"
#include "sdk/uikit/view.h"

namespace sdk {
class Timer;
}
namespace zarvo {
class Toast;
}
class NewsArticlePagesCell;

// The user default that is set once the swipe hint has shown.
inline constexpr char kDisableNuvexSwipeHintKey[] = "Settings_DisableNuvexSwipeHint";
inline constexpr char kNuvexSwipeHintText[] = "< Swipe >";
inline constexpr double kNuvexSwipeHintDelay = 10;
// How far out the neighbours of the current article start while rotating, points.
inline constexpr double kNewsArticleRotationSlide = 500;

class NewsArticlePreviewsViewDelegate {
 public:
  virtual ~NewsArticlePreviewsViewDelegate() = default;
  virtual void didChangeCurrentArticleIndex(uint32_t index) = 0;
};

// The pager's flow layout: while the bounds change in an animation (a rotation) the items
// that come in start beside their places, the current one in place.
class NewsArticlePreviewLayout : public sdk::CollectionViewFlowLayout {
 public:
  int64_t currentArticleIndex() const { return currentArticleIndex_; }
  void setCurrentArticleIndex(int64_t index) { currentArticleIndex_ = index; }

  void prepareForAnimatedBoundsChange(const sdk::CGRect& oldBounds) override;
  void finalizeAnimatedBoundsChange() override;
  sdk::LayoutAttributesPtr initialLayoutAttributesForAppearingItemAtIndexPath(const sdk::IndexPath& path) override;
  sdk::LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(const sdk::IndexPath& path) override;

 private:
  bool animatingBounds_ = false;
  int64_t currentArticleIndex_ = -1;
};

class NewsArticlePreviewsView : public sdk::View,
                                public sdk::CollectionViewDataSource,
                                public sdk::CollectionViewDelegateFlowLayout,
                                public NewsArticleDataSourceDelegate,
                                public NewsArticleRendererDelegate {
 public:
  // A pager of the frame with the insets that becomes the delegate of the data source and
  // of the renderer, and makes the page repository over the renderer (article handles from
  // the feed).
  static std::shared_ptr<NewsArticlePreviewsView> create(const sdk::CGRect& frame, const sdk::EdgeInsets& insets,
                                                         std::shared_ptr<NewsArticleDataSource> dataSource,
                                                         std::shared_ptr<NewsArticleRenderer> renderer,
                                                         std::weak_ptr<NewsArticleFeed> feed);
  NewsArticlePreviewsView(const sdk::CGRect& frame, const sdk::EdgeInsets& insets,
                          std::shared_ptr<NewsArticleDataSource> dataSource,
                          std::shared_ptr<NewsArticleRenderer> renderer, std::weak_ptr<NewsArticleFeed> feed);
  ~NewsArticlePreviewsView() override;

  const char* className() const override { return "NewsArticlePreviewsView"; }

  std::shared_ptr<NewsArticlePreviewsViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NewsArticlePreviewsViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<NewsArticlePageRepository>& repository() const { return repository_; }
  sdk::CollectionView* collectionView() const { return collectionView_.get(); }
  NewsArticlePreviewLayout* collectionLayout() const { return layout_.get(); }
  const sdk::EdgeInsets& contentInset() const { return contentInset_; }
  void setContentInset(const sdk::EdgeInsets& inset);
  // The bounds less the insets.
  sdk::CGSize itemSize() const;

  // The article under the screen (the offset over the width), whatever is current.
  uint32_t articleIndex() const;
  // Makes the article current and scrolls to it: now when the collection view has
  // content, else on the next turn of the run loop.
  void setArticleIndex(uint32_t index);
  // The current article; -1 until one is.
  int64_t currentArticleIndex() const { return currentArticleIndex_; }
  // The page on screen of the article under the screen (0 when its cell is not shown).
  uint32_t articlePage() const;
  void setArticlePage(uint32_t page);
  // The article's cell while it is shown; null otherwise or past the extra cell.
  NewsArticlePagesCell* cellForArticleIndex(uint32_t index) const;
  void scrollToCurrent();

  // The swipe hint's toast while it shows.
  std::shared_ptr<zarvo::Toast> hint() const { return hint_.lock(); }
  bool isHintPending() const { return hintTimer_ != nullptr; }

  void layoutSubviews() override;
  void didMoveToWindow() override;

  // --- The collection view's data source and delegate ---
  int64_t collectionViewNumberOfItemsInSection(sdk::CollectionView* collection, int64_t section) override;
  std::shared_ptr<sdk::CollectionViewCell> collectionViewCellForItemAtIndexPath(sdk::CollectionView* collection,
                                                                               const sdk::IndexPath& path) override;
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;

  // --- The article list ---
  void addedIndexes(const NewsArticleIndexes& indexes, const std::function<void()>& performUpdate) override;
  void updatedIndexes(const NewsArticleIndexes& indexes) override;
  void removedIndexes(const NewsArticleIndexes& indexes, const std::function<void()>& performUpdate) override;

  // --- The renderer ---
  int priorityForArticlePage(uint32_t page, int32_t article) override;

 private:
  void changeArticleIndex(uint32_t index);
  void updateArticleIndex();
  void showHint();
  void cancelHint();
  size_t articleCount() const { return dataSource_ ? dataSource_->count() : 0; }

  std::shared_ptr<NewsArticleDataSource> dataSource_;
  std::shared_ptr<NewsArticleRenderer> renderer_;
  int64_t currentArticleIndex_ = -1;
  std::shared_ptr<NewsArticlePreviewLayout> layout_;
  std::shared_ptr<sdk::Timer> hintTimer_;
  std::weak_ptr<zarvo::Toast> hint_;
  std::weak_ptr<NewsArticlePreviewsViewDelegate> delegate_;
  std::shared_ptr<NewsArticlePageRepository> repository_;
  std::shared_ptr<sdk::CollectionView> collectionView_;
  sdk::EdgeInsets contentInset_;
  // Delayed blocks hold the pager weakly through this.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
