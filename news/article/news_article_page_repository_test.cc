// The article page repository over a recording renderer and a feed of detached article
// handles: the rank order, the window of pages around the current article, requests
// answered at once or rendered, the memory warning, the cache following articles added,
// removed and changed, and the article handles let go of when a render ends.
#include "news/article/news_article_page_repository.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/news_article_feed.h"
#include "news/article/testing/recording_article_renderer.h"
#include "news/engine/news_flow_articles.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace {

using CacheKey = NewsArticlePageRepository::CacheKey;
using Keys = std::set<std::pair<uint32_t, uint32_t>>;  // article index, page

constexpr sdk::CGSize kSize{320, 480};
constexpr sdk::CGSize kLandscape{480, 320};

// The engine's side: `count` articles "a0", "a1"... at their indexes. It keeps a reference
// of every handle it gives, so the test can see which ones the repository still holds.
class HandleFeed : public NewsArticleFeed {
 public:
  ~HandleFeed() override {
    for (NewsFlowArticle* article : given) NewsFlowArticle_release(article);
  }
  NewsFlowArticle* articleAtIndex(uint32_t index) override {
    if (index >= count) return nullptr;
    NewsFlowArticle* article = NewsFlowArticle_createDetached(("a" + std::to_string(index)).c_str());
    NewsFlowArticle_retain(article);
    given.push_back(article);
    return article;
  }
  std::optional<std::string> writeArticlePage(NewsFlowArticle*, uint32_t, uint32_t) override { return std::nullopt; }
  bool didReportArticlePage(const std::string&, const std::string&) override { return false; }
  std::string articlePageFolder() const override { return "/nonexistent/"; }

  // Handles the repository (or a pending render) still holds.
  size_t held() const {
    size_t count = 0;
    for (NewsFlowArticle* article : given) count += article->referenceCount - 1;
    return count;
  }

  uint32_t count = 100;
  std::vector<NewsFlowArticle*> given;
};

// What a view holding handles hears: "new 5/0", "removed 3/1".
class PageListener : public NewsArticlePageDelegate {
 public:
  void newImage(const std::shared_ptr<NewsArticlePage>& page) override { events.push_back("new " + Name(*page)); }
  void removed(const std::shared_ptr<NewsArticlePage>& page) override { events.push_back("removed " + Name(*page)); }
  static std::string Name(const NewsArticlePage& page) {
    return std::to_string(page.articleIndex()) + "/" + std::to_string(page.page());
  }
  std::vector<std::string> events;
};

class NewsArticlePageRepositoryTest : public testing::Test {
 protected:
  // The article index a render request is for (the handle's id "a<index>").
  static uint32_t IndexOf(const RecordingArticleRenderer::Render& render) {
    return uint32_t(std::stoul(std::string(render.article->id).substr(1)));
  }
  // The renders asked since request `from`, as (article index, page).
  Keys rendersFrom(size_t from) const {
    Keys keys;
    for (size_t i = from; i < renderer_->renders.size(); i++)
      keys.emplace(IndexOf(renderer_->renders[i]), renderer_->renders[i].page);
    return keys;
  }
  // Ends the pending render of that page with a picture and the page count.
  void finish(uint32_t article, uint32_t page, uint32_t pageCount, std::shared_ptr<sdk::Image> image = Picture()) {
    for (size_t i = renderer_->renders.size(); i-- > 0;) {
      const RecordingArticleRenderer::Render& render = renderer_->renders[i];
      if (render.completion && IndexOf(render) == article && render.page == page) {
        renderer_->finish(i, std::move(image), pageCount);
        return;
      }
    }
    ADD_FAILURE() << "no pending render of " << article << "/" << page;
  }
  static std::shared_ptr<sdk::Image> Picture() { return std::make_shared<sdk::Image>(nullptr, 2); }
  // A handle on a rendered page, from a request answered at once.
  std::shared_ptr<NewsArticlePage> handle(uint32_t article, uint32_t page, sdk::CGSize size = kSize) {
    std::shared_ptr<NewsArticlePage> got;
    EXPECT_TRUE(repository_->requestArticlePage(page, article, size, [&](const auto& reference) { got = reference; }));
    return got;
  }
  // The keys at `size` the repository holds itself.
  Keys held(sdk::CGSize size = kSize) const {
    Keys keys;
    for (uint32_t article = 0; article < 20; article++)
      for (uint32_t page = 0; page < 10; page++)
        if (repository_->holdsKey(CacheKey(article, page, size))) keys.emplace(article, page);
    return keys;
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<HandleFeed> feed_ = std::make_shared<HandleFeed>();
  std::shared_ptr<RecordingArticleRenderer> renderer_ = std::make_shared<RecordingArticleRenderer>();
  std::unique_ptr<NewsArticlePageRepository> repository_ =
      std::make_unique<NewsArticlePageRepository>(renderer_, feed_);
  std::shared_ptr<PageListener> listener_ = std::make_shared<PageListener>();
};

TEST_F(NewsArticlePageRepositoryTest, KeysRankByPageDistanceInTheCurrentArticleElseByArticleDistance) {
  struct Row {
    CacheKey a, b;
    uint32_t article, page;
    int order;
  } rows[] = {
      {{5, 2, kSize}, {5, 4, kSize}, 5, 3, 0},   // one page either side of page 3
      {{5, 0, kSize}, {5, 3, kSize}, 5, 3, 1},   // the current page first
      {{5, 9, kSize}, {6, 0, kSize}, 5, 0, -1},  // any page of the current article first
      {{6, 0, kSize}, {4, 1, kSize}, 5, 0, 0},   // pages 0 and 1 next to it rank 1
      {{6, 2, kSize}, {7, 0, kSize}, 5, 0, 0},   // page 2 next door ranks as page 0 two away
      {{6, 2, kSize}, {6, 1, kSize}, 5, 0, 1},
      {{8, 0, kSize}, {2, 1, kSize}, 5, 0, 0},
      {{9, 0, kSize}, {3, 3, kSize}, 5, 0, 0},   // 4 against 2 * 2
      {{9, 0, kSize}, {3, 4, kSize}, 5, 0, -1},  // 4 against 2 * 3
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(CacheKey(row.a).articleIndex() * 100 + row.a.page());
    EXPECT_EQ(row.a.compare(row.b, row.article, row.page), row.order);
    EXPECT_EQ(row.b.compare(row.a, row.article, row.page), -row.order);
  }
  // Keys are equal over all four values; the hash is (index + page) + width + height.
  EXPECT_EQ(CacheKey(3, 1, kSize), CacheKey(3, 1, kSize));
  EXPECT_FALSE(CacheKey(3, 1, kSize) == CacheKey(3, 1, kLandscape));
  EXPECT_FALSE(CacheKey(3, 1, kSize) == CacheKey(1, 3, kSize));
  EXPECT_EQ(CacheKey(3, 1, kSize).hash(), 804u);
  EXPECT_EQ(CacheKey(3, 1, {320.75, 480.5}).hash(), 805u);

  // Inserted keys stay in rank order, and each is found again; a key of another size or
  // one never inserted is not.
  std::vector<CacheKey> sorted;
  const CacheKey keys[] = {{8, 0, kSize}, {5, 1, kSize}, {6, 2, kSize}, {4, 0, kSize},
                           {5, 0, kSize}, {7, 0, kSize}, {6, 0, kSize}, {5, 3, kSize}};
  for (const CacheKey& key : keys) NewsArticlePageRepository::insertKey(key, sorted, 5, 1);
  ASSERT_EQ(sorted.size(), 8u);
  for (size_t i = 1; i < sorted.size(); i++) EXPECT_LE(sorted[i - 1].compare(sorted[i], 5, 1), 0) << i;
  EXPECT_EQ(sorted[0], CacheKey(5, 1, kSize));
  for (const CacheKey& key : keys) {
    std::optional<size_t> at = NewsArticlePageRepository::findKey(key, sorted, 5, 1);
    ASSERT_TRUE(at);
    EXPECT_EQ(sorted[*at], key);
  }
  EXPECT_FALSE(NewsArticlePageRepository::findKey({6, 2, kLandscape}, sorted, 5, 1));
  EXPECT_FALSE(NewsArticlePageRepository::findKey({7, 1, kSize}, sorted, 5, 1));
}

TEST_F(NewsArticlePageRepositoryTest, TheWindowHoldsTheFirstPagesOfTheNearArticlesInTheList) {
  struct Row {
    uint32_t current, total;
    Keys window;
  } rows[] = {
      {0, 10, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {5, 10, {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}},  // three after, two before
      {9, 10, {{7, 0}, {8, 0}, {9, 0}}},
      {0, 1, {{0, 0}}},
      {3, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.current * 100 + row.total);
    repository_ = std::make_unique<NewsArticlePageRepository>(renderer_, feed_);
    const size_t before = renderer_->renders.size();
    repository_->updateCurrentArticleIndex(row.current, 0, row.total, kSize);
    EXPECT_EQ(held(), row.window);
    EXPECT_EQ(rendersFrom(before), row.window);
  }
}

TEST_F(NewsArticlePageRepositoryTest, FurtherPagesJoinTheWindowOnceThePageCountIsKnown) {
  repository_->updateCurrentArticleIndex(5, 0, 10, kSize);
  finish(5, 0, 4);
  finish(6, 0, 3);
  for (uint32_t article : {3, 4, 7, 8}) finish(article, 0, 1);
  const size_t before = renderer_->renders.size();
  repository_->updateCurrentArticleIndex(5, 0, 10, kSize);
  // The current article's four pages, then what ranks 1: the next article's first two
  // pages and the previous article's first page. Seven in all.
  const Keys window{{5, 0}, {5, 1}, {5, 2}, {5, 3}, {6, 0}, {6, 1}, {4, 0}};
  EXPECT_EQ(held(), window);
  EXPECT_EQ(rendersFrom(before), (Keys{{5, 1}, {5, 2}, {5, 3}, {6, 1}}));
  // Pages let go of that nobody holds are gone once their renders are done.
  EXPECT_EQ(repository_->pageForKey({8, 0, kSize}), nullptr);
  // Moving on to page 3 of the article keeps its pages; the window at another size
  // starts over and lets go of every page of the old size.
  repository_->updateCurrentArticleIndex(5, 3, 10, kSize);
  EXPECT_EQ(held(), window);
  const size_t rotated = renderer_->renders.size();
  repository_->updateCurrentArticleIndex(5, 0, 10, kLandscape);
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(held(kLandscape), (Keys{{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}));
  EXPECT_EQ(rendersFrom(rotated).size(), 6u);
}

TEST_F(NewsArticlePageRepositoryTest, ARenderedPageIsAnsweredAtOnceAndAnotherSizeRendersAnew) {
  std::vector<std::string> calls;
  EXPECT_FALSE(repository_->requestArticlePage(0, 2, kSize, [&](const auto& page) {
    calls.push_back("done " + PageListener::Name(*page) + " of " + std::to_string(page->pageCount()));
  }));
  ASSERT_EQ(renderer_->renders.size(), 1u);
  EXPECT_EQ(renderer_->renders[0].size, kSize);
  EXPECT_TRUE(calls.empty());
  auto button = std::make_shared<NewsArticleFullButton>();
  std::shared_ptr<sdk::Image> picture = Picture();
  ASSERT_TRUE(renderer_->finish(0, picture, 3, button));
  EXPECT_EQ(calls, std::vector<std::string>{"done 2/0 of 3"});

  // Rendered: the completion runs before the answer.
  bool ran = false;
  EXPECT_TRUE(repository_->requestArticlePage(0, 2, kSize, [&](const std::shared_ptr<NewsArticlePage>& page) {
    ran = true;
    EXPECT_EQ(page->image(), picture);
    EXPECT_EQ(page->fullButton(), button);
    EXPECT_EQ(page->pageCount(), 3u);
  }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(renderer_->renders.size(), 1u);
  // The same page at another size is another page.
  EXPECT_FALSE(repository_->requestArticlePage(0, 2, kLandscape, nullptr));
  ASSERT_EQ(renderer_->renders.size(), 2u);
  EXPECT_EQ(renderer_->renders[1].size, kLandscape);
}

TEST_F(NewsArticlePageRepositoryTest, ASecondRequestWhileRenderingRestartsItAndBothCompletionsRunOnce) {
  std::vector<std::string> calls;
  EXPECT_FALSE(repository_->requestArticlePage(1, 4, kSize, [&](const auto&) { calls.push_back("first"); }));
  EXPECT_FALSE(repository_->requestArticlePage(1, 4, kSize, [&](const auto&) { calls.push_back("second"); }));
  ASSERT_EQ(renderer_->renders.size(), 2u);
  // The first request was withdrawn, for the same handle, which the page keeps.
  ASSERT_EQ(renderer_->cancels.size(), 1u);
  EXPECT_EQ(renderer_->cancels[0], std::make_pair(renderer_->renders[0].article, 1u));
  EXPECT_EQ(renderer_->renders[1].article, renderer_->renders[0].article);
  EXPECT_FALSE(renderer_->finish(0, Picture(), 2));
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(renderer_->finish(1, Picture(), 2));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(feed_->held(), 0u);
}

TEST_F(NewsArticlePageRepositoryTest, ARenderWithoutAPictureOrWithTooManyPagesCountsNoPages) {
  struct Row {
    bool picture;
    uint32_t pageCount;
    uint32_t stored;
  } rows[] = {{false, 3, 0}, {true, 0, 0}, {true, 101, 0}, {true, 100, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pageCount);
    repository_ = std::make_unique<NewsArticlePageRepository>(renderer_, feed_);
    std::shared_ptr<NewsArticlePage> got;
    repository_->requestArticlePage(0, 1, kSize, [&](const auto& page) { got = page; });
    ASSERT_TRUE(renderer_->finish(renderer_->renders.size() - 1, row.picture ? Picture() : nullptr, row.pageCount,
                                  std::make_shared<NewsArticleFullButton>()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->pageCount(), row.stored);
    EXPECT_EQ(got->image() != nullptr, row.stored > 0);
    EXPECT_EQ(got->fullButton() != nullptr, row.stored > 0);
    // A page without a picture is rendered again on the next request.
    EXPECT_EQ(repository_->requestArticlePage(0, 1, kSize, nullptr), row.stored > 0);
  }
  // Only the page count taken widens the window: article 1 with 101 pages adds none.
  repository_ = std::make_unique<NewsArticlePageRepository>(renderer_, feed_);
  repository_->updateCurrentArticleIndex(1, 0, 2, kSize);
  finish(1, 0, 101);
  finish(0, 0, 1);
  repository_->updateCurrentArticleIndex(1, 0, 2, kSize);
  EXPECT_EQ(held(), (Keys{{0, 0}, {1, 0}}));
}

TEST_F(NewsArticlePageRepositoryTest, AnArticleTheEngineNoLongerHasEndsWithNoPictureAndNoRender) {
  feed_->count = 3;
  std::vector<uint32_t> counts;
  std::shared_ptr<NewsArticlePage> got;
  EXPECT_FALSE(repository_->requestArticlePage(0, 5, kSize, [&](const auto& page) { got = page; }));
  EXPECT_EQ(got, nullptr);  // not before the answer
  sdk_test::runUntilIdle();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->image(), nullptr);
  EXPECT_EQ(got->pageCount(), 0u);
  EXPECT_EQ(got->articleIndex(), 5u);
  EXPECT_TRUE(renderer_->renders.empty());
}

TEST_F(NewsArticlePageRepositoryTest, AfterAMemoryWarningOnlyPagesAViewHoldsStay) {
  repository_->updateCurrentArticleIndex(0, 0, 2, kSize);
  finish(0, 0, 1);
  finish(1, 0, 1);
  std::shared_ptr<NewsArticlePage> shown = handle(0, 0);
  ASSERT_NE(shown, nullptr);
  const std::shared_ptr<sdk::Image> picture = shown->image();
  sdk::NotificationCenter::defaultCenter().post(sdk::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(shown->image(), picture);
  EXPECT_EQ(repository_->pageForKey({0, 0, kSize}), std::static_pointer_cast<NewsArticlePageRepository::Reference>(
                                                        shown)->object());
  EXPECT_EQ(repository_->pageForKey({1, 0, kSize}), nullptr);
  // Back in the window: the shown page is held again as it is, the other rendered anew.
  const size_t before = renderer_->renders.size();
  repository_->updateCurrentArticleIndex(0, 0, 2, kSize);
  EXPECT_EQ(held(), (Keys{{0, 0}, {1, 0}}));
  EXPECT_EQ(rendersFrom(before), (Keys{{1, 0}}));
}

TEST_F(NewsArticlePageRepositoryTest, ArticlesAddedMoveThePagesToTheirNewIndexes) {
  struct Row {
    NewsArticleIndexes added;
    std::map<uint32_t, uint32_t> moves;  // old index -> new
  } rows[] = {
      {{0, 1}, {{5, 7}, {0, 2}, {1, 3}}},
      {{0, 1, 2}, {{0, 3}, {1, 4}, {5, 8}}},
      {{3, 4}, {{2, 2}, {3, 5}, {5, 7}}},    // two inserted where article 3 was
      {{0, 9, 10}, {{0, 1}, {5, 6}, {8, 11}}},  // one in front, two further on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.added.size() * 100 + *row.added.begin());
    repository_ = std::make_unique<NewsArticlePageRepository>(renderer_, feed_);
    listener_->events.clear();
    std::map<uint32_t, std::shared_ptr<NewsArticlePage>> handles;
    for (const auto& [from, to] : row.moves) {
      repository_->requestArticlePage(0, from, kSize, nullptr);
      finish(from, 0, 1);
      handles[from] = handle(from, 0);
      handles[from]->setDelegate(listener_);
    }
    repository_->didAddArticles(row.added);
    for (const auto& [from, to] : row.moves) {
      auto reference = std::static_pointer_cast<NewsArticlePageRepository::Reference>(handles[from]);
      EXPECT_EQ(repository_->pageForKey({to, 0, kSize}), reference->object()) << from;
      EXPECT_EQ(handles[from]->articleIndex(), to) << from;
      EXPECT_EQ(handle(to, 0)->image(), handles[from]->image()) << from;
    }
    EXPECT_EQ(repository_->cacheCount(), row.moves.size());
    EXPECT_TRUE(listener_->events.empty());
  }
}

TEST_F(NewsArticlePageRepositoryTest, ARemovedArticleDropsItsPagesAndTheLaterOnesMoveBack) {
  for (uint32_t article : {2, 3, 4}) {
    repository_->requestArticlePage(0, article, kSize, nullptr);
    finish(article, 0, 2);
  }
  repository_->requestArticlePage(1, 3, kSize, nullptr);  // still rendering
  std::shared_ptr<NewsArticlePage> three = handle(3, 0), four = handle(4, 0);
  three->setDelegate(listener_);
  four->setDelegate(listener_);
  ASSERT_EQ(feed_->held(), 1u);
  repository_->didRemoveArticles({3});
  EXPECT_EQ(listener_->events, std::vector<std::string>{"removed 3/0"});
  EXPECT_EQ(three->image(), nullptr);
  EXPECT_NE(four->image(), nullptr);
  EXPECT_EQ(four->articleIndex(), 3u);
  EXPECT_EQ(repository_->pageForKey({3, 0, kSize}),
            std::static_pointer_cast<NewsArticlePageRepository::Reference>(four)->object());
  EXPECT_NE(repository_->pageForKey({2, 0, kSize}), nullptr);
  EXPECT_EQ(repository_->cacheCount(), 2u);
  // The render of the removed page was withdrawn and its handle let go of.
  EXPECT_EQ(renderer_->pendingCount(), 0u);
  EXPECT_EQ(feed_->held(), 0u);
}

TEST_F(NewsArticlePageRepositoryTest, AChangedArticleRendersAgainInPlaceAtTheSizeAndDropsOtherSizes) {
  repository_->requestArticlePage(0, 4, kSize, nullptr);
  finish(4, 0, 1);
  repository_->requestArticlePage(0, 4, kLandscape, nullptr);
  finish(4, 0, 1);
  repository_->requestArticlePage(0, 5, kSize, nullptr);
  finish(5, 0, 1);
  std::shared_ptr<NewsArticlePage> portrait = handle(4, 0), landscape = handle(4, 0, kLandscape);
  portrait->setDelegate(listener_);
  landscape->setDelegate(listener_);
  const std::shared_ptr<sdk::Image> old = portrait->image();
  const size_t before = renderer_->renders.size();
  repository_->invalidate({4}, kSize);
  EXPECT_EQ(listener_->events, std::vector<std::string>{"removed 4/0"});
  EXPECT_EQ(landscape->image(), nullptr);
  EXPECT_EQ(rendersFrom(before), (Keys{{4, 0}}));
  EXPECT_EQ(portrait->image(), old);  // shown until the new picture comes
  const std::shared_ptr<sdk::Image> fresh = Picture();
  finish(4, 0, 2, fresh);
  EXPECT_EQ(listener_->events, (std::vector<std::string>{"removed 4/0", "new 4/0"}));
  EXPECT_EQ(portrait->image(), fresh);
  EXPECT_EQ(portrait->pageCount(), 2u);
  EXPECT_EQ(repository_->cacheCount(), 2u);
}

TEST_F(NewsArticlePageRepositoryTest, ArticleHandlesAreLetGoOfWhenARenderEndsOrIsCancelled) {
  repository_->updateCurrentArticleIndex(0, 0, 3, kSize);
  EXPECT_EQ(feed_->held(), 3u);
  finish(0, 0, 1);
  EXPECT_EQ(feed_->held(), 2u);
  // Pages left pending when the window moves away keep rendering; their handles go when
  // they end.
  repository_->updateCurrentArticleIndex(0, 0, 1, kSize);
  EXPECT_EQ(feed_->held(), 2u);
  finish(1, 0, 1);
  finish(2, 0, 1);
  EXPECT_EQ(feed_->held(), 0u);
  // A pending render cancelled with its page: withdrawn, handle let go of.
  repository_->requestArticlePage(0, 7, kSize, nullptr);
  EXPECT_EQ(feed_->held(), 1u);
  std::shared_ptr<NewsArticlePageRepository::Page> page = repository_->pageForKey({7, 0, kSize});
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isRendering());
  page->cancel();
  EXPECT_FALSE(page->isRendering());
  EXPECT_EQ(feed_->held(), 0u);
  EXPECT_EQ(renderer_->pendingCount(), 0u);
  // A render that outlives the repository still ends, and lets go of its handle.
  repository_->requestArticlePage(0, 8, kSize, nullptr);
  page.reset();
  repository_.reset();
  EXPECT_EQ(feed_->held(), 1u);
  finish(8, 0, 1);
  EXPECT_EQ(feed_->held(), 0u);
}
// The renderer holds a pending render's completion, and with it the page; the page does not
// hold the renderer back, so a render that never ends goes with its renderer.
TEST_F(NewsArticlePageRepositoryTest, ARenderThatNeverEndsGoesWithItsRenderer) {
  repository_->requestArticlePage(0, 5, kSize, nullptr);
  std::weak_ptr<NewsArticlePageRepository::Page> page = repository_->pageForKey({5, 0, kSize});
  ASSERT_FALSE(page.expired());
  std::weak_ptr<RecordingArticleRenderer> renderer = renderer_;
  repository_.reset();
  renderer_.reset();
  EXPECT_TRUE(renderer.expired()) << "the pending page keeps its renderer";
  EXPECT_TRUE(page.expired());
  EXPECT_EQ(feed_->held(), 0u);
}


}  // namespace
