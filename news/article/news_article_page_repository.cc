/*
 * Caches rendered article pages by article index, page number and size, and decides which of them
 * stay in memory. A request finds or makes the cache entry and either answers at once from the
 * stored picture or starts a render, whose result passes through didRender to the handles'
 * delegates and then to the waiting completions. A cache entry keeps a weak reference beside the
 * strong one, so a page let go of here can still be found while a view or a pending render keeps
 * it alive. Changes to the article list rewrite the keys, so the cache must hear of them before it
 * is asked for pages by new positions. Methods that walk the cache collect pages and keys first
 * and act on them after the walk, because freeing a page or asking for one can lead back into the
 * cache.
 */
#include "news/article/news_article_page_repository.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "news/article/news_article_feed.h"
#include "news/article/news_article_page_report.h"
#include "news/article/news_article_renderer.h"
#include "news/engine/news_flow_articles.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"

namespace {

using CacheKey = NewsArticlePageRepository::CacheKey;

// Subtracts the smaller from the larger, as unsigned subtraction would wrap. The 64-bit result
// leaves room for compare to multiply it by page / 2 + 1 without overflow.
uint64_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

// --- CacheKey ---

size_t CacheKey::hash() const {
  // Different keys may share a hash, such as article 3 page 1 and article 1 page 3 at one size;
  // operator== tells them apart. A sum that is NaN, infinite or not positive hashes to 0, since
  // NaN and infinity have no integer conversion.
  const double sum = double(float(articleIndex_ + page_)) + size_.width + size_.height;
  return std::isfinite(sum) && sum > 0 ? size_t(sum) : 0;
}

// Against another article, a page of the current article has rank 0 and the other at least 1, so
// the two branches form one consistent order, which the binary searches in insertKey and findKey
// need. With article 5 current, page 0 of article 9 ranks 4 * 1 = 4 and page 3 of article 3 ranks
// 2 * (3 / 2 + 1) = 4, a tie.
int CacheKey::compare(const CacheKey& other, uint32_t currentArticleIndex, uint32_t currentPage) const {
  uint64_t rank, otherRank;
  if (articleIndex_ == currentArticleIndex && other.articleIndex_ == currentArticleIndex) {
    rank = Distance(page_, currentPage);
    otherRank = Distance(other.page_, currentPage);
  } else {
    rank = Distance(articleIndex_, currentArticleIndex) * (page_ / 2 + 1);
    otherRank = Distance(other.articleIndex_, currentArticleIndex) * (other.page_ / 2 + 1);
  }
  return rank < otherRank ? -1 : rank > otherRank ? 1 : 0;
}

// --- Page ---

NewsArticlePageRepository::Page::Page(std::weak_ptr<NewsArticleFeed> feed) : feed_(std::move(feed)) {}

// A pending render's completion holds the page, so a page dies while rendering when that
// completion is dropped unrun, for example along with its renderer. The article handle is then
// released here.
NewsArticlePageRepository::Page::~Page() { cancel(); }

void NewsArticlePageRepository::Page::addCompletion(NewsArticlePageCompletion completion) {
  if (completion) completions_.push_back(std::move(completion));
}

void NewsArticlePageRepository::Page::invalidateUsingKey(const CacheKey& key,
                                                         std::shared_ptr<NewsArticleRenderer> renderer) {
  // Withdrawn under the old key's page number, so this must come before key_ is replaced.
  if (std::shared_ptr<NewsArticleRenderer> pending = renderer_.lock(); pending && ptr_ && key_)
    pending->cancel(ptr_, key_->page());
  key_ = key;
  renderer_ = renderer;
  // The number travels with the completion; didRender compares it with renders_ to drop the result
  // of an earlier render.
  const uint64_t render = ++renders_;
  // A restarted render reuses the handle it already has, so one handle is released per page
  // however often the render is restarted.
  if (!ptr_) {
    if (std::shared_ptr<NewsArticleFeed> feed = feed_.lock()) ptr_ = feed->articleAtIndex(key.articleIndex());
  }
  // The pending render holds the page.
  std::shared_ptr<Page> self = shared_from_this();
  if (!ptr_ || !renderer) {
    // The engine no longer has the article (or nothing renders): the render ends without
    // a picture, on the next turn, as a render's end always comes after the request.
    sdk::DispatchQueue::main()->async([self, render] { self->didRender(render, nullptr, 0, nullptr); });
    return;
  }
  renderer->render(ptr_, key.page(), key.size(),
                   [self, render](std::shared_ptr<sdk::Image> image, uint32_t pageCount, bool,
                                  std::shared_ptr<NewsArticleFullButton> fullButton) {
                     self->didRender(render, std::move(image), pageCount, std::move(fullButton));
                   });
}

void NewsArticlePageRepository::Page::didRender(uint64_t render, std::shared_ptr<sdk::Image> image, uint32_t pageCount,
                                                std::shared_ptr<NewsArticleFullButton> fullButton) {
  // A result of a render withdrawn or replaced since is not this page's.
  if (!key_ || render != renders_) return;
  // Page counts above what a page report may give never come from the renderer; one that
  // did would put that many pages into the window.
  if (image && pageCount > 0 && pageCount <= kMaxArticlePages) {
    image_ = std::move(image);
    fullButton_ = std::move(fullButton);
  } else {
    image_.reset();
    fullButton_.reset();
    pageCount = 0;
  }
  pageCount_ = pageCount;
  // Everything about the finished render is copied out or cleared before anyone is told, because a
  // delegate or completion may request this page again and start a new render. The key is read
  // now, not at the request, so it includes index moves made meanwhile: asked for as article 5
  // with two articles since inserted in front, the handle says 7.
  const CacheKey key = *key_;
  std::vector<NewsArticlePageCompletion> completions = std::move(completions_);
  completions_.clear();
  key_.reset();
  renderer_.reset();
  NewsFlowArticle_release(ptr_);
  ptr_ = nullptr;
  // The page stays alive through what is told here, whatever the callers let go of.
  std::shared_ptr<Page> self = shared_from_this();
  // Existing handles hear of the picture before the completions run. The completions' handles are
  // made afterwards and get no newImage for this result.
  for (const std::shared_ptr<Reference>& reference : references())
    if (std::shared_ptr<NewsArticlePageDelegate> delegate = reference->delegate()) delegate->newImage(reference);
  for (const NewsArticlePageCompletion& completion : completions) completion(referenceUsingKey(key));
}

// Clearing key_ makes didRender ignore a result that still arrives. Waiting completions are left
// in place.
void NewsArticlePageRepository::Page::endRender() {
  if (std::shared_ptr<NewsArticleRenderer> pending = renderer_.lock(); pending && ptr_ && key_)
    pending->cancel(ptr_, key_->page());
  renderer_.reset();
  key_.reset();
  NewsFlowArticle_release(ptr_);
  ptr_ = nullptr;
}

void NewsArticlePageRepository::Page::cancel() { endRender(); }

// The picture goes before the delegates are told, so a handle passed to removed already returns a
// null image.
void NewsArticlePageRepository::Page::remove() {
  cancel();
  image_.reset();
  for (const std::shared_ptr<Reference>& reference : references())
    if (std::shared_ptr<NewsArticlePageDelegate> delegate = reference->delegate()) delegate->removed(reference);
}

// The page must be owned by a shared_ptr. It keeps its handles weakly because each handle holds
// the page strongly, and strong references both ways would never be freed. Expired ones are swept
// here so that the list does not grow with each request.
std::shared_ptr<NewsArticlePageRepository::Reference> NewsArticlePageRepository::Page::referenceUsingKey(
    const CacheKey& key) {
  auto reference = std::make_shared<Reference>(shared_from_this(), key);
  std::erase_if(references_, [](const std::weak_ptr<Reference>& held) { return held.expired(); });
  references_.push_back(reference);
  return reference;
}

// Each handle has its own copy of the key, so each one has to be moved. The article handle of a
// pending render stays as it is.
void NewsArticlePageRepository::Page::setArticleIndex(uint32_t articleIndex) {
  if (key_) key_->setArticleIndex(articleIndex);
  for (const std::shared_ptr<Reference>& reference : references()) reference->key_.setArticleIndex(articleIndex);
}

// Returns strong references in a separate list, so delegates may drop or create handles while the
// caller loops over it.
std::vector<std::shared_ptr<NewsArticlePageRepository::Reference>> NewsArticlePageRepository::Page::references() {
  std::vector<std::shared_ptr<Reference>> live;
  for (const std::weak_ptr<Reference>& held : references_)
    if (std::shared_ptr<Reference> reference = held.lock()) live.push_back(std::move(reference));
  return live;
}

// --- The repository ---

NewsArticlePageRepository::NewsArticlePageRepository(std::shared_ptr<NewsArticleRenderer> renderer,
                                                     std::weak_ptr<NewsArticleFeed> feed)
    : renderer_(std::move(renderer)), feed_(std::move(feed)) {
  // The callback captures a bare this, so the destructor has to remove the observer.
  sdk::NotificationCenter::defaultCenter().addObserver(this, sdk::kApplicationDidReceiveMemoryWarningNotification,
                                                       nullptr,
                                                       [this](const sdk::Notification&) { didReceiveMemoryWarning(); });
}

NewsArticlePageRepository::~NewsArticlePageRepository() {
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
}

bool NewsArticlePageRepository::requestArticlePage(uint32_t page, uint32_t articleIndex, sdk::CGSize size,
                                                   NewsArticlePageCompletion completion) {
  // The page comes first in this method's parameters, but the article index comes first in the
  // key.
  return requestKey(CacheKey(articleIndex, page, size), std::move(completion));
}

bool NewsArticlePageRepository::requestKey(const CacheKey& key, NewsArticlePageCompletion completion) {
  std::shared_ptr<Page> page;
  auto found = cache_.find(key);
  if (found != cache_.end()) {
    CacheObject& entry = found->second;
    page = entry.weakReference.lock();
    if (page) {
      // A requested page is held strongly whatever its rank, until a window update, a memory
      // warning or the loss of its entry lets go of it.
      entry.strongReference = page;
      // A page without a picture, still rendering or ended without one, goes on to the render
      // below.
      if (page->image()) {
        if (completion) completion(page->referenceUsingKey(key));
        return true;
      }
    } else {
      // The entry outlived its page; it is filled again under the same key.
      page = std::make_shared<Page>(feed_);
      entry.strongReference = page;
      entry.weakReference = page;
    }
  } else {
    page = std::make_shared<Page>(feed_);
    cache_.emplace(key, CacheObject(page));
  }
  page->addCompletion(std::move(completion));
  page->invalidateUsingKey(key, renderer_);
  return false;
}

void NewsArticlePageRepository::updateCurrentArticleIndex(uint32_t currentArticleIndex, uint32_t currentPage,
                                                          uint32_t totalArticles, sdk::CGSize size) {
  sorted_.clear();
  // The articles around the current one, nearest first; three after it, two before.
  constexpr int64_t kNear[] = {0, 1, -1, 2, -2, 3};
  // The order settles ties: insertKey puts equal ranks in order of arrival, so the article after
  // the current one goes before the one in front of it.
  for (int64_t offset : kNear) {
    // Signed 64-bit arithmetic makes article 0 with offset -1 come out as -1 and be skipped, where
    // uint32_t would wrap.
    const int64_t index = int64_t(currentArticleIndex) + offset;
    if (index < 0 || index >= int64_t(totalArticles)) continue;
    const CacheKey first(uint32_t(index), 0, size);
    insertKey(first, sorted_, currentArticleIndex, currentPage);
    auto found = cache_.find(first);
    std::shared_ptr<Page> page = found != cache_.end() ? found->second.weakReference.lock() : nullptr;
    if (!page) continue;
    const uint32_t pageCount = std::min(page->pageCount(), kMaxArticlePages);
    // Page 0 is already in, so a page count of 0 (not yet known) or 1 adds nothing.
    for (uint32_t k = 1; k < pageCount; k++)
      insertKey(CacheKey(uint32_t(index), k, size), sorted_, currentArticleIndex, currentPage);
  }
  // The current article ranks first, so a long one can fill the window alone: on page 10 of 20,
  // pages 7 to 13 stay and the neighbouring articles drop out.
  if (sorted_.size() > kWindowKeys) sorted_.erase(sorted_.begin() + kWindowKeys, sorted_.end());

  std::vector<CacheKey> wanted;
  // Pages let go of are freed once the cache is walked, not while.
  std::vector<std::shared_ptr<Page>> released;
  for (auto& [key, entry] : cache_) {
    std::optional<size_t> at;
    // Equal ranks are not enough for a match, and a key of another size never matches, so after a
    // size change the old pages are all let go.
    if (key.size() == size) at = findKey(key, sorted_, currentArticleIndex, currentPage);
    std::shared_ptr<Page> page = entry.weakReference.lock();
    if (at) {
      // A live page is held again but not requested, since requestKey would restart a render still
      // pending.
      if (page)
        entry.strongReference = page;
      else
        wanted.push_back(key);
      // What remains in sorted_ after the walk are the window's keys that have no cache entry.
      // Erasing keeps the order findKey relies on.
      sorted_.erase(sorted_.begin() + std::ptrdiff_t(*at));
    } else if (page) {
      // The entry stays with its weak reference, so a page that a view still shows is found again
      // when the window returns.
      released.push_back(std::move(entry.strongReference));
      entry.strongReference.reset();
    } else {
      // Erasing here would invalidate the loop's iterator, so dead entries are noted and erased
      // after the walk.
      toRemove_.push_back(key);
    }
  }
  wanted.insert(wanted.end(), sorted_.begin(), sorted_.end());
  sorted_.clear();
  removeCollected();
  released.clear();
  // Requests can insert into cache_, so they wait until the walk is over and run from a local
  // list.
  for (const CacheKey& key : wanted) requestKey(key, nullptr);
}

void NewsArticlePageRepository::didAddArticles(const NewsArticleIndexes& indexes) {
  if (indexes.empty()) return;
  // The positions are in the new list: an old article passes every inserted position up
  // to where it lands.
  rekey([&indexes](uint32_t index) -> std::optional<uint32_t> {
    uint64_t moved = index;
    // Needs the positions in ascending order, each compared with the index as moved so far. With
    // 0, 9 and 10 inserted, article 8 becomes 9, then 10, then 11, while article 5 becomes 6 and
    // stops at 9.
    for (uint64_t position : indexes) {
      if (position > moved) break;
      moved++;
    }
    return uint32_t(moved);
  });
}

void NewsArticlePageRepository::didRemoveArticles(const NewsArticleIndexes& indexes) {
  if (indexes.empty()) return;
  rekey([&indexes](uint32_t index) -> std::optional<uint32_t> {
    if (indexes.count(index)) return std::nullopt;
    // Moves back by the number of removed positions below the index: with 1 and 3 removed, article
    // 5 becomes 3.
    return uint32_t(index - std::distance(indexes.begin(), indexes.lower_bound(index)));
  });
}

// Builds a second map, because shifting in place could run into an entry not yet moved, such as
// article 3 becoming 4 while the old 4 is still there. newIndex must give different articles
// different indexes, as emplace does not replace an existing entry.
void NewsArticlePageRepository::rekey(const std::function<std::optional<uint32_t>(uint32_t articleIndex)>& newIndex) {
  Cache moved;
  std::vector<std::shared_ptr<Page>> removed;
  for (auto& [key, entry] : cache_) {
    std::shared_ptr<Page> page = entry.weakReference.lock();
    const std::optional<uint32_t> index = newIndex(key.articleIndex());
    if (!index) {
      // Keeps the page alive past the replacement of cache_, so that its handles can still be
      // told.
      if (page) removed.push_back(std::move(page));
      continue;
    }
    CacheKey shifted = key;
    shifted.setArticleIndex(*index);
    if (page && *index != key.articleIndex()) page->setArticleIndex(*index);
    moved.emplace(shifted, std::move(entry));
  }
  cache_ = std::move(moved);
  // Told once the cache is whole again: a delegate may ask for pages.
  for (const std::shared_ptr<Page>& page : removed) page->remove();
}

void NewsArticlePageRepository::invalidate(const NewsArticleIndexes& indexes, sdk::CGSize size) {
  std::vector<std::pair<CacheKey, std::shared_ptr<Page>>> rendered;
  std::vector<std::shared_ptr<Page>> removed;
  for (auto& [key, entry] : cache_) {
    if (!indexes.count(key.articleIndex())) continue;
    std::shared_ptr<Page> page = entry.weakReference.lock();
    // A live page at the given size keeps its entry and its handles; dead entries and other sizes
    // lose theirs. A later request at another size then makes a new page, apart from the one old
    // handles still hold.
    if (page && key.size() == size) {
      rendered.emplace_back(key, std::move(page));
      continue;
    }
    toRemove_.push_back(key);
    if (page) removed.push_back(std::move(page));
  }
  removeCollected();
  for (auto& [key, page] : rendered) page->invalidateUsingKey(key, renderer_);
  for (const std::shared_ptr<Page>& page : removed) page->remove();
}

void NewsArticlePageRepository::didReceiveMemoryWarning() {
  std::vector<std::shared_ptr<Page>> released;
  for (auto& [key, entry] : cache_) {
    // Dead entries are noted for erasing; live ones give up their strong reference, and a page
    // survives if a handle or pending render holds it.
    if (entry.weakReference.expired())
      toRemove_.push_back(key);
    else if (entry.strongReference)
      released.push_back(std::move(entry.strongReference));
  }
  // A freed entry is dropped now: a later request for its key would otherwise revive it
  // and the clean-up then drop a live page.
  removeCollected();
  released.clear();
}

void NewsArticlePageRepository::removeCollected() {
  for (const CacheKey& key : toRemove_) cache_.erase(key);
  toRemove_.clear();
}

// The array must already be in order for the same current article and page. Duplicates are not
// filtered out.
void NewsArticlePageRepository::insertKey(const CacheKey& key, std::vector<CacheKey>& array,
                                          uint32_t currentArticleIndex, uint32_t currentPage) {
  auto at = std::upper_bound(array.begin(), array.end(), key, [&](const CacheKey& a, const CacheKey& b) {
    return a.compare(b, currentArticleIndex, currentPage) < 0;
  });
  array.insert(at, key);
}

std::optional<size_t> NewsArticlePageRepository::findKey(const CacheKey& key, const std::vector<CacheKey>& array,
                                                         uint32_t currentArticleIndex, uint32_t currentPage) {
  // The binary search narrows to keys of equal rank, which may be different pages, so the loop
  // then looks for the exact key.
  auto [first, last] = std::equal_range(array.begin(), array.end(), key, [&](const CacheKey& a, const CacheKey& b) {
    return a.compare(b, currentArticleIndex, currentPage) < 0;
  });
  for (auto it = first; it != last; ++it)
    if (*it == key) return size_t(it - array.begin());
  return std::nullopt;
}

std::shared_ptr<NewsArticlePageRepository::Page> NewsArticlePageRepository::pageForKey(const CacheKey& key) const {
  auto found = cache_.find(key);
  return found != cache_.end() ? found->second.weakReference.lock() : nullptr;
}

// False also for a page that is alive only through a view or a pending render; pageForKey still
// returns that one.
bool NewsArticlePageRepository::holdsKey(const CacheKey& key) const {
  auto found = cache_.find(key);
  return found != cache_.end() && found->second.strongReference != nullptr;
}
