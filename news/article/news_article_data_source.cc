#include "news/article/news_article_data_source.h"

#include <utility>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "toolkit/categories/timer_zarvo.h"

NewsArticleDataSource::NewsArticleDataSource() = default;

NewsArticleDataSource::~NewsArticleDataSource() {
  if (delayedTimer_) delayedTimer_->invalidate();
}

std::shared_ptr<Article> NewsArticleDataSource::objectAtIndex(size_t index) const {
  return index < articles_.size() ? articles_[index] : nullptr;
}

void NewsArticleDataSource::newArticleCount(uint32_t count, uint32_t addedInFront) {
  const size_t length = articles_.size();
  if (count == 0) {
    cancelBatch();
    lastAdd_.reset();
    if (length == 0) return;
    NewsArticleIndexes all;
    for (size_t i = 0; i < length; i++) all.insert(i);
    std::weak_ptr<bool> alive = alive_;
    auto empty = [this, alive] {
      if (alive.lock()) articles_.clear();
    };
    if (auto delegate = delegate_.lock())
      delegate->removedIndexes(all, empty);
    else
      empty();
    return;
  }
  // A count at or below the list's length with nothing in front changes nothing: the
  // engine's count shrinks only by going to 0.
  if (addedInFront == 0 && count <= length) return;

  Articles now;
  NewsArticleIndexes nowIndexes;
  Articles* working = &now;
  NewsArticleIndexes* indexes = &nowIndexes;
  const double time = sdk::Clock::monotonic();
  std::shared_ptr<NewsArticleDataSourceDelegate> delegate = delegate_.lock();
  if (delayedTimer_) {
    working = &*delayedArticles_;
    indexes = &delayedIndexes_;
  } else if (delegate && lastAdd_ && time - *lastAdd_ < kBatchGap) {
    delayedArticles_ = articles_;
    delayedIndexes_.clear();
    std::weak_ptr<bool> alive = alive_;
    delayedTimer_ = zarvo::scheduledTimerWithTimeInterval(kBatchDelay, [this, alive] {
      if (alive.lock()) applyBatch();
    });
    working = &*delayedArticles_;
    indexes = &delayedIndexes_;
  } else {
    now = articles_;
    lastAdd_ = time;
  }

  if (addedInFront > 0) {
    NewsArticleIndexes shifted;
    for (uint64_t position : *indexes) shifted.insert(position + addedInFront);
    for (uint32_t position = 0; position < addedInFront; position++) shifted.insert(position);
    *indexes = std::move(shifted);
    Articles front;
    front.reserve(addedInFront);
    for (uint32_t position = 0; position < addedInFront; position++)
      front.push_back(std::make_shared<Article>(int32_t(position)));
    working->insert(working->begin(), front.begin(), front.end());
  }
  while (working->size() < count) {
    indexes->insert(working->size());
    working->push_back(std::make_shared<Article>(int32_t(working->size())));
  }
  if (working == &now) apply(std::move(now), nowIndexes);
}

void NewsArticleDataSource::fullContentAvailableForArticle(uint32_t index) {
  // Only a position of the list the pager shows; an article still waiting in a batch gets
  // its content with the batch.
  if (index >= articles_.size()) return;
  if (auto delegate = delegate_.lock()) delegate->updatedIndexes({index});
}

void NewsArticleDataSource::imageAvailableForArticle(uint32_t index, bool isThumbnail) {
  if (!isThumbnail) fullContentAvailableForArticle(index);
}

void NewsArticleDataSource::apply(Articles articles, const NewsArticleIndexes& indexes) {
  std::weak_ptr<bool> alive = alive_;
  // The articles keep their objects (and so the page counts learned for them); only
  // their indexes follow their new positions, and only once the list is installed, so
  // that the list shown never holds an article whose index is not its position.
  auto install = [this, alive, articles = std::move(articles)] {
    if (!alive.lock()) return;
    for (size_t i = 0; i < articles.size(); i++) articles[i]->setIndex(int32_t(i));
    articles_ = articles;
  };
  if (auto delegate = delegate_.lock())
    delegate->addedIndexes(indexes, install);
  else
    install();
}

void NewsArticleDataSource::applyBatch() {
  Articles articles = std::move(*delayedArticles_);
  NewsArticleIndexes indexes = std::move(delayedIndexes_);
  delayedArticles_.reset();
  delayedIndexes_.clear();
  lastAdd_ = sdk::Clock::monotonic();
  delayedTimer_.reset();
  apply(std::move(articles), indexes);
}

void NewsArticleDataSource::cancelBatch() {
  if (delayedTimer_) delayedTimer_->invalidate();
  delayedTimer_.reset();
  delayedArticles_.reset();
  delayedIndexes_.clear();
}
