// NewsArticlePageRepository: the cache of rendered article pages between the article
// view and the page renderer. A page is known by its article's index in the news layout,
// its 0-based page number and its size in points. Views ask for pages and get handles
// (NewsArticlePage) that follow the page while it is rendered, rendered again or dropped.
//
// The repository itself holds strongly only a window of at most kWindowKeys pages around
// the article on screen and has the renderer render those it lacks; any other page lives
// only while a view holds a handle to it (or its render is pending). A memory warning lets
// go of every page no view holds. The article pager owns the repository and tells it
// where the user is and how the article list changes.
//
// Article handles come from the feed's engine when a render starts and are released when
// it ends or is cancelled; a page whose article the engine no longer has ends its render
// on the next turn with no picture and a page count of 0, so the renderer never gets a
// null article.
//
// Main thread only; completions and newImage calls come from the renderer on the main
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "news/article/news_article_data_source.h"
#include "news/article/news_article_full_button.h"
#include "sdk/graphics/geometry.h"

class NewsArticleFeed;
class NewsArticleRenderer;
struct NewsFlowArticle;

namespace sdk {
class Image;
}

class NewsArticlePage;

// What a view holding a handle hears of its page.
class NewsArticlePageDelegate {
 public:
  virtual ~NewsArticlePageDelegate() = default;
  // The page has a new render result (its picture may now be null).
  virtual void newImage(const std::shared_ptr<NewsArticlePage>& page) = 0;
  // The page was dropped (its article left the list, or changed at another size).
  virtual void removed(const std::shared_ptr<NewsArticlePage>& page) = 0;
};

// A view's handle on one page.
class NewsArticlePage {
 public:
  virtual ~NewsArticlePage() = default;
  virtual uint32_t articleIndex() const = 0;
  virtual uint32_t page() const = 0;
  // The article's page count from the page's last render; 0 before one, or after a
  // render without a picture.
  virtual uint32_t pageCount() const = 0;
  virtual std::shared_ptr<sdk::Image> image() const = 0;
  virtual std::shared_ptr<NewsArticleFullButton> fullButton() const = 0;
  virtual std::shared_ptr<NewsArticlePageDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<NewsArticlePageDelegate> delegate) = 0;
};

// Gets the handle of a request once the page is rendered.
using NewsArticlePageCompletion = std::function<void(const std::shared_ptr<NewsArticlePage>& page)>;

class NewsArticlePageRepository {
 public:
  // The most pages the repository holds itself.
  static constexpr size_t kWindowKeys = 7;

  // Which page: article index, page and size.
  class CacheKey {
   public:
    CacheKey(uint32_t articleIndex, uint32_t page, sdk::CGSize size)
        : articleIndex_(articleIndex), page_(page), size_(size) {}

    uint32_t articleIndex() const { return articleIndex_; }
    // Articles added or removed before this one move it.
    void setArticleIndex(uint32_t articleIndex) { articleIndex_ = articleIndex; }
    uint32_t page() const { return page_; }
    sdk::CGSize size() const { return size_; }

    bool operator==(const CacheKey& other) const {
      return articleIndex_ == other.articleIndex_ && page_ == other.page_ && size_.width == other.size_.width &&
             size_.height == other.size_.height;
    }
    // (index + page, in single precision) + width + height, as an unsigned number.
    size_t hash() const;
    struct Hash {
      size_t operator()(const CacheKey& key) const { return key.hash(); }
    };

    // The key's rank near the current article and page: within the current article
    // (when the other key is in it too) the distance to the current page; otherwise the
    // distance to the current article times (page / 2 + 1). Below 0 when this key ranks
    // first, 0 when both rank the same.
    int compare(const CacheKey& other, uint32_t currentArticleIndex, uint32_t currentPage) const;

   private:
    uint32_t articleIndex_;
    uint32_t page_;
    sdk::CGSize size_;
  };

  class Reference;

  // One page, rendered or being rendered.
  class Page : public std::enable_shared_from_this<Page> {
   public:
    // `feed` gives the article handles.
    explicit Page(std::weak_ptr<NewsArticleFeed> feed);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Runs once with a handle when the pending render ends. A null block is ignored.
    void addCompletion(NewsArticlePageCompletion completion);
    // Starts the page's render, or starts it again (the pending one is withdrawn) for
    // the key; the picture shown so far stays until the new result replaces it.
    void invalidateUsingKey(const CacheKey& key, std::shared_ptr<NewsArticleRenderer> renderer);
    // Withdraws a pending render (its result never comes) and lets go of the article
    // handle; completions still waiting run when a later render of the page ends.
    void cancel();
    // cancel, drops the picture, and tells every handle's delegate removed.
    void remove();
    // A new handle on this page for the key.
    std::shared_ptr<Reference> referenceUsingKey(const CacheKey& key);
    // Moves the page to another article index (articles added or removed before it):
    // its handles and its pending render follow.
    void setArticleIndex(uint32_t articleIndex);

    const std::shared_ptr<sdk::Image>& image() const { return image_; }
    const std::shared_ptr<NewsArticleFullButton>& fullButton() const { return fullButton_; }
    uint32_t pageCount() const { return pageCount_; }
    bool isRendering() const { return key_.has_value(); }
    // The article handle held while a render is pending; null otherwise.
    NewsFlowArticle* article() const { return ptr_; }

   private:
    void didRender(uint64_t render, std::shared_ptr<sdk::Image> image, uint32_t pageCount,
                   std::shared_ptr<NewsArticleFullButton> fullButton);
    // Withdraws the pending request from the renderer and lets go of the handle.
    void endRender();
    // The live handles, oldest first.
    std::vector<std::shared_ptr<Reference>> references();

    std::weak_ptr<NewsArticleFeed> feed_;
    NewsFlowArticle* ptr_ = nullptr;
    // The renderer of the pending render, only to withdraw it. Not held: the renderer holds
    // the render's completion, which holds the page, and a renderer that never ends the
    // render would keep both alive for ever.
    std::weak_ptr<NewsArticleRenderer> renderer_;
    std::optional<CacheKey> key_;
    std::vector<NewsArticlePageCompletion> completions_;
    std::vector<std::weak_ptr<Reference>> references_;
    std::shared_ptr<sdk::Image> image_;
    std::shared_ptr<NewsArticleFullButton> fullButton_;
    uint32_t pageCount_ = 0;
    // Counts renders, so that only the latest one's result is taken.
    uint64_t renders_ = 0;
  };

  // The handle given to views: it keeps its page alive.
  class Reference : public NewsArticlePage {
   public:
    Reference(std::shared_ptr<Page> object, const CacheKey& key) : object_(std::move(object)), key_(key) {}

    uint32_t articleIndex() const override { return key_.articleIndex(); }
    uint32_t page() const override { return key_.page(); }
    uint32_t pageCount() const override { return object_->pageCount(); }
    std::shared_ptr<sdk::Image> image() const override { return object_->image(); }
    std::shared_ptr<NewsArticleFullButton> fullButton() const override { return object_->fullButton(); }
    std::shared_ptr<NewsArticlePageDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NewsArticlePageDelegate> delegate) override { delegate_ = std::move(delegate); }

    const std::shared_ptr<Page>& object() const { return object_; }
    const CacheKey& key() const { return key_; }

   private:
    friend class Page;
    std::weak_ptr<NewsArticlePageDelegate> delegate_;
    std::shared_ptr<Page> object_;
    CacheKey key_;
  };

  // One cache entry: the page, held strongly while the repository wants it.
  struct CacheObject {
    explicit CacheObject(const std::shared_ptr<Page>& page) : strongReference(page), weakReference(page) {}
    std::shared_ptr<Page> strongReference;
    std::weak_ptr<Page> weakReference;
  };

  NewsArticlePageRepository(std::shared_ptr<NewsArticleRenderer> renderer, std::weak_ptr<NewsArticleFeed> feed);
  ~NewsArticlePageRepository();
  NewsArticlePageRepository(const NewsArticlePageRepository&) = delete;
  NewsArticlePageRepository& operator=(const NewsArticlePageRepository&) = delete;

  // requestKey with the key of the article index, page and size.
  bool requestArticlePage(uint32_t page, uint32_t articleIndex, sdk::CGSize size,
                          NewsArticlePageCompletion completion);
  // True when the page was rendered: the completion (if any) has then run with a handle.
  // False when a render was started, or started again when one was pending: the
  // completion runs once, later, when it ends.
  bool requestKey(const CacheKey& key, NewsArticlePageCompletion completion);

  // The user is on that page of that article of `totalArticles`, at that size: the window
  // becomes the first kWindowKeys pages in rank order of the articles c, c + 1, c - 1,
  // c + 2, c - 2 and c + 3 that are in the list (their first pages, and their further
  // pages once a render told their page count). Pages of the window are held and rendered
  // when missing; the others are let go.
  void updateCurrentArticleIndex(uint32_t currentArticleIndex, uint32_t currentPage, uint32_t totalArticles,
                                 sdk::CGSize size);
  // Articles were inserted (positions in the new list): the pages after them move on.
  void didAddArticles(const NewsArticleIndexes& indexes);
  // Articles were removed (positions in the old list): their pages are dropped (handles
  // told removed), the pages after them move back.
  void didRemoveArticles(const NewsArticleIndexes& indexes);
  // The articles' content changed: their pages at `size` are rendered again in place, any
  // other of their pages is dropped.
  void invalidate(const NewsArticleIndexes& indexes, sdk::CGSize size);
  // Lets go of every page no view holds.
  void didReceiveMemoryWarning();

  // Rank-ordered arrays of keys near an article and page.
  static void insertKey(const CacheKey& key, std::vector<CacheKey>& array, uint32_t currentArticleIndex,
                        uint32_t currentPage);
  // The position of a key equal to `key`, none when the array has none.
  static std::optional<size_t> findKey(const CacheKey& key, const std::vector<CacheKey>& array,
                                       uint32_t currentArticleIndex, uint32_t currentPage);

  // For tests: the entries, the page of a key (null when none is alive) and whether the
  // repository itself holds it.
  size_t cacheCount() const { return cache_.size(); }
  std::shared_ptr<Page> pageForKey(const CacheKey& key) const;
  bool holdsKey(const CacheKey& key) const;

 private:
  using Cache = std::unordered_map<CacheKey, CacheObject, CacheKey::Hash>;
  // Every entry under its key's new article index (none: the entry is dropped).
  void rekey(const std::function<std::optional<uint32_t>(uint32_t articleIndex)>& newIndex);
  void removeCollected();

  std::shared_ptr<NewsArticleRenderer> renderer_;
  std::weak_ptr<NewsArticleFeed> feed_;
  Cache cache_;
  std::vector<CacheKey> toRemove_;
  std::vector<CacheKey> sorted_;
};
