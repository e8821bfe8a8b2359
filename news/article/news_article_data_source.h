// NewsArticleDataSource: the article view's list of articles, in the news feed's layout
// order (position i holds the article with index i). The news view feeds it the engine's
// article count and the arrival of an article's full text or full image; it tells its
// delegate, the article pager, which positions were inserted, removed or changed, so that
// the pager can animate them and the page repository can follow.
//
// Bursts of additions are merged: an addition less than kBatchGap seconds after the last
// applied one waits kBatchDelay seconds, and every addition meanwhile is applied with it as
// one update. Emptying the list drops a waiting batch.
//
// Main thread only; the batch timer runs on the main run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace sdk {
class Timer;
}

// One article of the article view as its pages see it.
class NewsArticle {
 public:
  virtual ~NewsArticle() = default;
  // The article's index in the news layout.
  virtual int32_t index() const = 0;
  // Its page count as last learned from a rendered page; 0 while unknown.
  virtual uint32_t pageCount() const = 0;
  virtual void setPageCount(uint32_t pageCount) = 0;
};

class Article : public NewsArticle {
 public:
  explicit Article(int32_t index) : index_(index) {}

  int32_t index() const override { return index_; }
  int32_t articleIndex() const { return index_; }
  // Set by the data source only, as articles are added in front of this one.
  void setIndex(int32_t index) { index_ = index; }
  uint32_t pageCount() const override { return pageCount_; }
  void setPageCount(uint32_t pageCount) override { pageCount_ = pageCount; }

  // Articles are the same when their indexes are.
  bool operator==(const Article& other) const { return index_ == other.index_; }

 private:
  uint32_t pageCount_ = 0;
  int32_t index_;
};

// Positions of the list, ascending.
using NewsArticleIndexes = std::set<uint64_t>;

class NewsArticleDataSourceDelegate {
 public:
  virtual ~NewsArticleDataSourceDelegate() = default;
  // Positions were inserted (positions in the new list). The delegate runs performUpdate,
  // which installs the new list, inside its own update, and handles the positions.
  virtual void addedIndexes(const NewsArticleIndexes& indexes, const std::function<void()>& performUpdate) = 0;
  // The articles at these positions have new content.
  virtual void updatedIndexes(const NewsArticleIndexes& indexes) = 0;
  // Positions were removed (positions in the old list); as for additions.
  virtual void removedIndexes(const NewsArticleIndexes& indexes, const std::function<void()>& performUpdate) = 0;
};

class NewsArticleDataSource {
 public:
  // An addition less than kBatchGap seconds after the last applied one starts a batch,
  // applied kBatchDelay seconds later.
  static constexpr double kBatchGap = 0.1;
  static constexpr double kBatchDelay = 0.2;

  NewsArticleDataSource();
  ~NewsArticleDataSource();
  NewsArticleDataSource(const NewsArticleDataSource&) = delete;
  NewsArticleDataSource& operator=(const NewsArticleDataSource&) = delete;

  // The engine's article count changed to `count`, `addedInFront` of them new at the top.
  // A non-zero count below the list's length removes nothing: the engine's count drops
  // only to 0 (a new category or a reload).
  void newArticleCount(uint32_t count, uint32_t addedInFront);
  // The article's full text arrived: its position is reported updated.
  void fullContentAvailableForArticle(uint32_t index);
  // The article's full image arrived: its position is reported updated. Thumbnails are
  // not shown by the article view and change nothing.
  void imageAvailableForArticle(uint32_t index, bool isThumbnail);

  // The current list (a waiting batch is not in it yet).
  size_t count() const { return articles_.size(); }
  // Null outside the list.
  std::shared_ptr<Article> objectAtIndex(size_t index) const;

  std::shared_ptr<NewsArticleDataSourceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NewsArticleDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

  // For tests: a batch is waiting.
  bool isBatching() const { return delayedTimer_ != nullptr; }

 private:
  using Articles = std::vector<std::shared_ptr<Article>>;

  // Installs the list now, or through the delegate's update when there is one.
  void apply(Articles articles, const NewsArticleIndexes& indexes);
  void applyBatch();
  void cancelBatch();

  Articles articles_;
  // Monotonic time of the last applied addition; none once the list was emptied.
  std::optional<double> lastAdd_;
  std::optional<Articles> delayedArticles_;
  NewsArticleIndexes delayedIndexes_;
  std::shared_ptr<sdk::Timer> delayedTimer_;
  std::weak_ptr<NewsArticleDataSourceDelegate> delegate_;
  // Blocks handed to the delegate hold it weakly: they do nothing once the source is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
