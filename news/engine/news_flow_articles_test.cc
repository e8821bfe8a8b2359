// The article table, list replies taken in by an engine without the network, the
// "articles" document written and read back at the next start, and handles that outlive
// their engine.
#include "news/engine/news_flow_articles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/testing/news_test_host.h"
#include "sdk/foundation/clock.h"

namespace {

constexpr double kStart = 1767225600.0;  // 2026-01-01T00:00:00Z
constexpr char kPairs[] = R"([{"country": {"code": "de", "name": "Deutschland"},
                               "language": {"code": "de", "name": "Deutsch"}}])";

std::string Article(const std::string& id) {
  return R"({"id": ")" + id + R"(", "title": "Title )" + id + R"(", "url": "https://news.example/)" + id +
         R"(", "category": "tech", "feed": {"id": 7, "ombrix_ContentProvider": "P", "ombrix_aggregator_id": 3}})";
}

std::string Reply(const std::vector<std::string>& ids, const std::string& startedAt = "1767225000") {
  std::string text = R"({"started_at": )" + startedAt + R"(, "articles": [)";
  for (size_t i = 0; i < ids.size(); i++) text += (i ? "," : "") + Article(ids[i]);
  return text + "]}";
}

std::vector<std::string> Ids(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; i++) ids.push_back(prefix + std::to_string(i));
  return ids;
}

class NewsFlowArticlesTest : public testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(kStart); }
  void TearDown() override {
    if (flow_) NewsFlow_destroy(flow_);
    host_.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }
  void create() {
    flow_ = NewsFlow_create(host_.platform(), nullptr, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                            host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
  }
  void restart() {
    NewsFlow_destroy(flow_);
    flow_ = nullptr;
    create();
    NewsFlow_loadCache(flow_);
  }
  // A list reply for the page, as the request callback hands it on.
  bool reply(int32_t page, const std::string& body, bool reload = false) {
    NewsFlowListRequest* record = &flow_->articleRequest;
    record->page = page;
    record->reload = reload;
    return NewsFlow_installArticleList(flow_, record, body.data(), body.size(), nullptr, nullptr, nullptr);
  }
  std::vector<std::string> list() const {
    std::vector<std::string> ids;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) ids.push_back(item->id);
    return ids;
  }
  std::vector<std::string> savedIds() {
    std::vector<std::string> ids;
    std::string text = host_.entry("articles");
    cJSON* document = NewsFlowJSON_parse(text.data(), text.size());
    const cJSON* element;
    cJSON_ArrayForEach(element, cJSON_GetObjectItemCaseSensitive(document, "articles")) {
      const cJSON* properties = cJSON_GetObjectItemCaseSensitive(element, "properties");
      ids.push_back(NewsFlowJSON_string(properties, "id"));
    }
    cJSON_Delete(document);
    return ids;
  }

  news_test::NewsTestHost host_;
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowArticlesTest, TheTableFindsEveryIdThroughRemovalsAndGrowth) {
  create();
  std::vector<NewsFlowItem*> items;
  for (int i = 0; i < 200; i++) {
    std::string text = Article("id-" + std::to_string(i) + "\xe9");  // bytes above 127 hash as signed
    NewsFlowItem* item = NewsFlowItem_create(NewsFlowJSON_parse(text.data(), text.size()), false);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(NewsFlow_insertItem(flow_, item));
    items.push_back(item);
    if (i == 47) {
      EXPECT_EQ(flow_->articleTableLog2, 6u);  // 48 entries fit 64 slots
    } else if (i == 48) {
      EXPECT_EQ(flow_->articleTableLog2, 7u);  // the 49th doubles it
    }
  }
  EXPECT_EQ(flow_->articleCount, 200u);
  // Removing and inserting again, many times over, leaves deleted marks that lookups pass.
  for (int round = 0; round < 5; round++)
    for (int i = 0; i < 200; i += 2) {
      NewsFlow_removeItem(flow_, items[i]);
      ASSERT_TRUE(NewsFlow_insertItem(flow_, items[i]));
    }
  for (int i = 0; i < 200; i += 3) NewsFlow_removeItem(flow_, items[i]);
  for (int i = 0; i < 200; i++) {
    std::string id = "id-" + std::to_string(i) + "\xe9";
    EXPECT_EQ(NewsFlow_findItem(flow_, id.c_str()), i % 3 ? items[i] : nullptr) << i;
  }
  EXPECT_EQ(NewsFlow_findItem(flow_, "missing"), nullptr);
  for (int i = 0; i < 200; i += 3) ASSERT_TRUE(NewsFlow_insertItem(flow_, items[i]));
  // Every item now lives in the table only; the engine frees them with it.
  for (size_t i = 0; i + 1 < items.size(); i++) {
    items[i]->next = items[i + 1];
    items[i + 1]->previous = items[i];
  }
  flow_->articleHead = items.front();
  flow_->articleTail = items.back();
  NewsFlow_clearArticles(flow_);
  EXPECT_EQ(flow_->articleCount, 0u);
  EXPECT_EQ(flow_->articleTableLog2, 6u);
}

TEST_F(NewsFlowArticlesTest, RepliesAddNewItemsSkipKnownOnesAndRejectWhatIsNotAList) {
  create();
  ASSERT_TRUE(reply(0, Reply({"a", "b", "a", "c"})));
  EXPECT_EQ(list(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(flow_->nextPage, 1);
  EXPECT_EQ(flow_->listStamp, 1767225000);
  EXPECT_EQ(flow_->refreshStamp, 1767225000);
  EXPECT_EQ(flow_->lastRefresh, int64_t(kStart));

  // Only known ids: the page still advances; the list stamp stays the first page's.
  ASSERT_TRUE(reply(1, Reply({"c", "b"}, "1767229999")));
  EXPECT_EQ(flow_->nextPage, 2);
  EXPECT_EQ(flow_->listStamp, 1767225000);
  // Elements without a string id are never added; beside valid ones they are skipped.
  ASSERT_TRUE(reply(2, R"({"articles": [{"id": 5}, "x", {"id": "d"}]})"));
  EXPECT_EQ(list(), (std::vector<std::string>{"a", "b", "c", "d"}));

  const char* unusable[] = {
      R"({"articles": [{"id": 5}]})",  // nothing valid
      R"({"articles": {}})",           R"([])", R"({"started_at": 1})", "{\"articles\": [",
  };
  for (const char* body : unusable) {
    EXPECT_FALSE(reply(3, body)) << body;
    EXPECT_EQ(flow_->nextPage, 3) << body;
  }
  // An empty later page is the end of the list.
  EXPECT_FALSE(reply(3, Reply({})));
  EXPECT_TRUE(flow_->endOfList);
  EXPECT_EQ(list().size(), 4u);
}

TEST_F(NewsFlowArticlesTest, StampsAreReadAsDoublesIntoSixtyFourBitTimes) {
  const struct {
    const char* startedAt;
    int64_t stamp;  // 0: the current time
  } cases[] = {
      {"4102444800", 4102444800},      // past 2038
      {"1767225000.75", 1767225000},   // a fraction is cut
      {"1e300", 0},                    // not a time: now
      {"-5", 0},
      {"\"1767225000\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startedAt);
    create();
    ASSERT_TRUE(reply(0, Reply({"a"}, c.startedAt)));
    EXPECT_EQ(flow_->listStamp, c.stamp ? c.stamp : int64_t(kStart));
    NewsFlow_destroy(flow_);
    flow_ = nullptr;
  }
}

TEST_F(NewsFlowArticlesTest, AnEmptyFirstPageMakesTheCategoryEmpty) {
  create();
  host_.clearEvents();
  ASSERT_TRUE(reply(0, Reply({})));
  EXPECT_TRUE(flow_->categoryEmpty);
  EXPECT_EQ(flow_->nextPage, 0);
  std::vector<std::string> told;
  for (const std::string& event : host_.events())
    if (event.rfind("remove", 0) != 0 && event.rfind("wake", 0) != 0) told.push_back(event);
  EXPECT_EQ(told, std::vector<std::string>{"categoryIsEmpty"});
  // An empty reload reports no empty category: the clear takes it away.
  host_.clearEvents();
  ASSERT_TRUE(reply(0, Reply({}), true));
  EXPECT_FALSE(flow_->categoryEmpty);
}

TEST_F(NewsFlowArticlesTest, RefreshPagesGoInFrontAndAReloadReplacesTheList) {
  create();
  ASSERT_TRUE(reply(0, Reply({"a", "b"})));
  flow_->refreshPageCounter = 1;
  host_.clearEvents();
  // Not newer than the refresh stamp: the next refresh page follows.
  ASSERT_TRUE(reply(-1, Reply({"n1", "n2"}, "1767225000")));
  EXPECT_EQ(flow_->refreshPageCounter, 2);
  ASSERT_TRUE(reply(-2, Reply({"n3", "a"}, "1767225000")));
  EXPECT_EQ(flow_->refreshPageCounter, 3);
  EXPECT_EQ(list(), (std::vector<std::string>{"n3", "n1", "n2", "a", "b"}));
  EXPECT_TRUE(flow_->articleHead->fromRefresh);
  // A newer list ends the series.
  ASSERT_TRUE(reply(-3, Reply({"n4"}, "1767226000")));
  EXPECT_EQ(flow_->refreshPageCounter, 0);
  EXPECT_EQ(flow_->refreshStamp, 1767226000);
  EXPECT_EQ(host_.events().back(), "articlesUpdateFinished 1");

  ASSERT_TRUE(reply(0, Reply({"b", "z"}, "1767227000"), true));
  EXPECT_EQ(list(), (std::vector<std::string>{"b", "z"}));
  EXPECT_EQ(flow_->nextPage, 1);
  EXPECT_EQ(flow_->listStamp, 1767227000);
  EXPECT_EQ(host_.events().back(), "articlesUpdateFinished 0");
}

TEST_F(NewsFlowArticlesTest, TheDocumentKeepsAtMostItsMaximumAndIsReadBackAtTheNextStart) {
  ASSERT_TRUE(host_.putEntry("countries_en_18%2F1", kPairs));
  create();
  NewsFlow_loadCache(flow_);
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
  ASSERT_EQ(flow_->cachedDocumentMaximum, 20u);
  ASSERT_TRUE(reply(0, Reply(Ids("a", 15))));
  EXPECT_EQ(savedIds(), Ids("a", 15));
  ASSERT_TRUE(reply(1, Reply(Ids("b", 15))));
  std::vector<std::string> first20 = Ids("a", 15);
  for (int i = 0; i < 5; i++) first20.push_back("b" + std::to_string(i));
  EXPECT_EQ(savedIds(), first20);
  EXPECT_TRUE(NewsFlow_findItem(flow_, "b4")->saved);
  EXPECT_FALSE(NewsFlow_findItem(flow_, "b5")->saved);
  // Full: a later page does not write it again; a refresh that brings items does.
  ASSERT_TRUE(reply(2, Reply({"c0"})));
  EXPECT_EQ(savedIds(), first20);
  flow_->refreshPageCounter = 1;
  ASSERT_TRUE(reply(-1, Reply({"n0"}, "1767226000")));
  EXPECT_EQ(savedIds().front(), "n0");
  EXPECT_EQ(savedIds().size(), 20u);

  std::string text = host_.entry("articles");
  cJSON* document = NewsFlowJSON_parse(text.data(), text.size());
  EXPECT_STREQ(NewsFlowJSON_string(document, "country"), "de");
  EXPECT_STREQ(NewsFlowJSON_string(document, "language"), "de");
  int64_t lastRefresh = 0;
  EXPECT_TRUE(NewsFlowJSON_time(cJSON_GetObjectItemCaseSensitive(document, "last-refresh"), &lastRefresh));
  EXPECT_EQ(lastRefresh, int64_t(kStart));
  cJSON_Delete(document);

  // The next start: the pair comes back with the items, unconfirmed and saved, in order.
  restart();
  ASSERT_NE(flow_->currentCountryLanguage, nullptr);
  EXPECT_STREQ(flow_->currentCountryLanguage->country.code, "de");
  EXPECT_TRUE(flow_->categoriesNeedRequest);  // its category list is not in the cache
  std::vector<std::string> restored = list();
  EXPECT_EQ(restored.size(), 20u);
  EXPECT_EQ(restored.front(), "n0");
  EXPECT_TRUE(flow_->restoredFromCache);
  EXPECT_EQ(flow_->lastRefreshFromCache, int64_t(kStart));
  EXPECT_TRUE(flow_->articleHead->unconfirmed && flow_->articleHead->saved);
  EXPECT_FALSE(flow_->articleHead->fromRefresh);
  // A page listing a restored article confirms it; a prefetch waits while restored.
  ASSERT_TRUE(reply(0, Reply({"n0"})));
  EXPECT_FALSE(NewsFlow_findItem(flow_, "n0")->unconfirmed);
  EXPECT_TRUE(NewsFlow_findItem(flow_, "a0")->unconfirmed);

  // Without the country list in the cache the document is not read.
  NewsFlow_destroy(flow_);
  flow_ = nullptr;
  std::remove((host_.cacheFolder() + "/countries_en_18%2F1").c_str());
  create();
  NewsFlow_loadCache(flow_);
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(host_.entry("articles").empty());
}

TEST_F(NewsFlowArticlesTest, AnInvalidDocumentIsRemovedAndRestoresNothing) {
  const char* invalid[] = {
      R"({"articles": [{"properties": {"id": "a"}, "fromRefresh": false},
                       {"properties": {"id": "a"}, "fromRefresh": true}]})",  // the same id twice
      R"({"articles": [{"properties": {"id": 1}, "fromRefresh": false}]})",
      R"({"articles": [{"properties": {"id": "a"}}]})",
      R"({"articles": [{"properties": {"id": "a"}, "fromRefresh": false, "thumbnailMimeType": 3}]})",
      R"({"articles": {}})",
      R"([])",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(host_.putEntry("countries_en_18%2F1", kPairs));
    ASSERT_TRUE(host_.putEntry("articles", text));
    create();
    NewsFlow_loadCache(flow_);
    EXPECT_TRUE(list().empty());
    EXPECT_FALSE(flow_->restoredFromCache);
    EXPECT_EQ(host_.entry("articles"), "");
    NewsFlow_destroy(flow_);
    flow_ = nullptr;
  }
}

TEST_F(NewsFlowArticlesTest, ARestoredThumbnailIsClaimedAndOthersGo) {
  ASSERT_TRUE(host_.putEntry("countries_en_18%2F1", kPairs));
  ASSERT_TRUE(host_.putEntry("articles", R"({"articles": [{"properties": {"id": "a/1"}, "fromRefresh": true,
                                                           "thumbnailMimeType": "image/webp"}]})"));
  ASSERT_TRUE(host_.putEntry("thumb_a%2F1", "webp"));
  ASSERT_TRUE(host_.putEntry("thumb_gone", "webp"));
  create();
  NewsFlow_loadCache(flow_);
  NewsFlowItem* item = NewsFlow_findItem(flow_, "a/1");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->thumbnailCached);
  EXPECT_STREQ(item->thumbnailContentType, "image/webp");
  EXPECT_EQ(flow_->thumbnailList.count, 1u);
  std::vector<std::string> names = host_.entryNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "thumb_a%2F1"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "thumb_gone"), names.end());
  const std::vector<std::string>& events = host_.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "articleImageAvailable a/1 thumbnail"), events.end());
  // Shutting down keeps the saved item's thumbnail for the next start.
  NewsFlow_destroy(flow_);
  flow_ = nullptr;
  EXPECT_EQ(host_.entry("thumb_a%2F1"), "webp");
}

TEST_F(NewsFlowArticlesTest, HandlesCarryTheArticleAndOutliveTheEngine) {
  ASSERT_TRUE(host_.putEntry("countries_en_18%2F1", kPairs));
  create();
  NewsFlow_loadCache(flow_);
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
  ASSERT_TRUE(reply(0, Reply({"a", "b"})));
  NewsFlowArticle* a = NewsFlow_getArticleById(flow_, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(NewsFlow_getArticleById(flow_, "zz"), nullptr);
  EXPECT_STREQ(NewsFlowArticle_getURL(a), "https://news.example/a");
  char* title = NewsFlowArticle_copyTitle(a);
  EXPECT_STREQ(title, "Title a");
  std::free(title);
  EXPECT_TRUE(a->hasFeedId && a->feedId == 7 && a->hasAggregator && a->aggregatorId == 3);
  EXPECT_STREQ(a->contentProvider, "P");
  EXPECT_STREQ(a->countryCode, "de");
  EXPECT_STREQ(a->category, "tech");
  // Without a layout nothing has an index or a place.
  EXPECT_EQ(NewsFlowArticle_getIndex(a), -1);
  EXPECT_EQ(NewsFlow_getArticleAtIndex(flow_, 0), nullptr);
  EXPECT_EQ(NewsFlow_getArticleAtPoint(flow_, 50, 50), nullptr);

  NewsFlowArticle* b = NewsFlow_getArticleById(flow_, "b");
  NewsFlowArticle_retain(b);
  NewsFlowArticle_release(b);  // still held once
  NewsFlowArticle* again = NewsFlow_getArticleById(flow_, "a");
  NewsFlowArticle_release(again);  // released while the engine lives: unlinked
  EXPECT_EQ(flow_->articleHandles, b);

  // The article leaves the list: the handle keeps its values but finds no title.
  NewsFlow_clearArticles(flow_);
  EXPECT_EQ(NewsFlowArticle_copyTitle(a), nullptr);
  EXPECT_STREQ(NewsFlowArticle_getURL(a), "https://news.example/a");

  NewsFlow_destroy(flow_);
  flow_ = nullptr;
  // After the engine: no URL, no title, no index, and releasing touches nothing of it.
  EXPECT_EQ(NewsFlowArticle_getURL(a), nullptr);
  EXPECT_EQ(NewsFlowArticle_copyTitle(a), nullptr);
  EXPECT_EQ(NewsFlowArticle_getIndex(a), -1);
  EXPECT_STREQ(NewsFlowArticle_getId(a), "a");
  NewsFlowArticle_release(b);
  NewsFlowArticle_release(a);
  NewsFlowArticle_release(nullptr);
}

}  // namespace
