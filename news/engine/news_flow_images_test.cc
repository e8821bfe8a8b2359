// Thumbnails, large images, full contents and figures against the loopback news service,
// on virtual time: what is fetched for which articles, failures and their retries, the
// retention of thumbnails, and the notes the view hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_images.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/testing/news_test_host.h"
#include "news/engine/testing/news_test_service.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace {

using news_test::NewsTestService;

constexpr char kPairs[] = R"([{"country": {"code": "de", "name": "Deutschland"},
                               "language": {"code": "de", "name": "Deutsch"}}])";
// Tiles show a 120-pixel-wide thumbnail, the page a fitted large image and two figures.
constexpr char kTile[] = "u = '{{: picture(\"w120\", x, 120, x).url}}'\nsize(width(), 100)\n";
constexpr char kPage[] =
    "<h1>{{: title}}</h1><img src=\"{{: picture(\"fit/m\", x, x, x).url}}\"/>{{> full.content}}"
    "{{: full.figure[1].caption}}";

std::vector<std::string> Ids(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; i++) ids.push_back("a" + std::to_string(i));
  return ids;
}

class NewsFlowImagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    // The test certificates are valid around the real date.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    config_ = service_.config();
    ASSERT_TRUE(service_.catalogue(1));
    ASSERT_TRUE(service_.templates({{"article-box-simple", kTile}, {"article-preview", kPage}}));
  }
  void TearDown() override {
    if (flow_) {
      NewsFlow_destroy(flow_);
      host_.setFlow(nullptr);
      service_.reset();  // lets held answers go, so that the engine is freed
      EXPECT_TRUE(host_.settle());
    }
    host_.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }

  // A normal-mode engine with the edition chosen and `count` articles listed, on the network
  // once `shown` has been applied. The grid places an article once a row fits it: the
  // tests look at the first articles of a longer list.
  void go(int count, bool shown = true) {
    ASSERT_TRUE(service_.articles(-1, {{0, Ids(count)}}));
    ASSERT_TRUE(host_.putEntry("countries_en_18%2F1", kPairs));
    NewsFlowService service = config_.service();
    flow_ = NewsFlow_create(host_.platform(), &service, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                            host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    NewsFlow_loadCache(flow_);
    NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
    NewsFlow_setVisible(flow_, shown);
    host_.tick(area_);
    NewsFlow_setNetworkAvailable(flow_, true);
  }
  // Everything asked for has come: the list, and no fetch in flight.
  bool listed() const { return flow_->articleHead && !flow_->articleRequest.owner; }
  bool rest() { return host_.runUntil([&] { return listed() && !host_.fetchesInFlight(); }, 30); }
  // Like rest, with one fetch held by the service: time moves only while no other fetch is
  // on its way.
  bool restHolding(const std::function<bool()>& held) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (double moved = 0; moved <= 30 && std::chrono::steady_clock::now() < deadline;) {
      sdk::RunLoop::current().runUntilIdle();
      if (listed() && host_.fetchesInFlight() == 1 && held()) return true;
      if (host_.fetchesInFlight() > (held() ? 1 : 0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      sdk::RunLoop::current().advance(0.25);
      moved += 0.25;
    }
    return false;
  }
  // The paths of the requests to the service that begin with the prefix.
  std::vector<std::string> asked(const std::string& prefix) const {
    std::vector<std::string> paths;
    for (const NewsTestService::Request& request : service_.requests())
      if (request.path.rfind(prefix, 0) == 0) paths.push_back(request.path);
    return paths;
  }
  int heard(const std::string& line) const {
    return int(std::count(host_.events().begin(), host_.events().end(), line));
  }
  int gets(const std::string& url) const { return heard("GET " + url + " accept=image/*"); }
  std::string assetURL(const std::string& path) const { return config_.assetBase + path; }
  NewsFlowItem* item(const std::string& id) { return NewsFlow_findItem(flow_, id.c_str()); }
  bool inRange(NewsFlowItem* article) {
    uint32_t x, y, width, height;
    NewsFlowLayout* layout = flow_->layout;
    return layout->getRect(layout->self, article, &x, &y, &width, &height) && y < flow_->visibleTop + flow_->visibleHeight &&
           y + height > flow_->visibleTop;
  }

  NewsTestService service_;
  NewsFlowServiceConfig config_;
  news_test::NewsTestHost host_;
  news_test::NewsTestHost::Area area_{0, 1136, 600, true, 10, 10, 326};
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowImagesTest, AHiddenPageFetchesOnlyThumbnailsOfTheVisibleRange) {
  go(20, false);
  ASSERT_TRUE(rest());
  ASSERT_NE(flow_->layout, nullptr);
  std::set<std::string> expected, fetched;
  for (NewsFlowItem* article = flow_->articleHead; article; article = article->next)
    if (inRange(article)) expected.insert("/assets/w120/mq/" + std::string(article->id) + ".webp");
  for (const std::string& path : asked("/assets/w120/")) fetched.insert(path);
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), 20u);  // some lie below the range
  EXPECT_EQ(fetched, expected);
  EXPECT_TRUE(asked("/assets/fit").empty());

  // Shown, the others' thumbnails and large images follow.
  NewsFlow_setVisible(flow_, true);
  ASSERT_TRUE(rest());
  EXPECT_GT(asked("/assets/w120/").size(), expected.size());
  EXPECT_FALSE(asked("/assets/fit/m/mq/").empty());
  EXPECT_TRUE(item("a0")->largeImageCached);
  EXPECT_EQ(heard("articleImageAvailable a0 large"), 1);
}

TEST_F(NewsFlowImagesTest, FullContentIsAskedWithTheTokenAndCompleteOnceEveryFigureCameOrFailed) {
  // Only a0 and a2 have full contents, so that the six the engine holds are sure to take them.
  std::string overrides = "{";
  for (int i = 1; i < 20; i++)
    if (i != 2) overrides += (i > 1 ? ",\"a" : "\"a") + std::to_string(i) + "\": {\"full\": false}";
  ASSERT_TRUE(service_.articleOverrides(overrides + "}"));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/figures/a0/1.webp", {R"({"status": 404})"}));
  go(20);
  ASSERT_TRUE(rest());
  EXPECT_EQ(flow_->figuresUsed, 2u);
  // "full": false never asks, nor fetches figures.
  EXPECT_TRUE(asked("/api/1.0/suggestions/article/a1").empty());
  EXPECT_TRUE(asked("/figures/a1/").empty());
  // The service accepted the token: the content arrived.
  ASSERT_EQ(asked("/api/1.0/suggestions/article/a0").size(), 1u);
  NewsFlowItem* a0 = item("a0");
  ASSERT_NE(a0->fullContent, nullptr);
  EXPECT_STREQ(a0->fullContent->content, "<p>Full text of a0</p>");
  ASSERT_EQ(a0->fullContent->figureCount, 2u);
  EXPECT_TRUE(a0->fullContent->figures[0].media[0].cached);
  EXPECT_TRUE(a0->fullContent->figures[1].media[0].failed);
  // Reported once, after both figures ended.
  EXPECT_EQ(heard("articleFullContentAvailable a0"), 1);
  const std::vector<std::string>& events = host_.events();
  auto note = std::find(events.begin(), events.end(), "articleFullContentAvailable a0");
  for (int figure = 0; figure < 2; figure++) {
    const std::string& base = config_.assetBase;  // ".../assets/"
    std::string url = base.substr(0, base.size() - 7) + "figures/a0/" + std::to_string(figure) + ".webp";
    auto done = std::find_if(events.begin(), events.end(),
                             [&](const std::string& line) { return line.rfind("done " + url, 0) == 0; });
    EXPECT_LT(done, note) << url;
  }
  EXPECT_NE(flow_->retryFailedImagesTime, 0);  // the failed figure is tried again in an hour
  EXPECT_EQ(heard("articleFullContentAvailable a1"), 0);
  EXPECT_NE(item("a2")->fullContent, nullptr);
}

TEST_F(NewsFlowImagesTest, AWrongTokenIsRefused) {
  config_.fullContentToken = "not-the-service's";
  go(20);
  ASSERT_TRUE(rest());
  EXPECT_FALSE(asked("/api/1.0/suggestions/article/a0").empty());
  EXPECT_EQ(item("a0")->fullContent, nullptr);
  EXPECT_EQ(heard("articleFullContentAvailable a0"), 0);
}

TEST_F(NewsFlowImagesTest, AThumbnailRefusedForGoodIsFailedReportedAndTriedAgainAnHourLater) {
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/w120/mq/a0.webp",
                              {R"({"status": 404})", R"({"webp": {"width": 120, "height": 90}})"}));
  go(20);
  ASSERT_TRUE(rest());
  NewsFlowItem* a0 = item("a0");
  EXPECT_TRUE(a0->thumbnailFailed);
  EXPECT_FALSE(a0->thumbnailCached);
  EXPECT_EQ(heard("articleImageAvailable a0 thumbnail"), 1);
  EXPECT_EQ(asked("/assets/w120/mq/a0.webp").size(), 1u);
  // The tile is drawn with the placeholder meanwhile.
  ASSERT_TRUE(host_.waitFor([&] { return a0->tileImage && a0->tileFinal && !host_.rendersInFlight(); }));

  sdk::Clock::advance(3590);
  ASSERT_TRUE(rest());
  EXPECT_EQ(asked("/assets/w120/mq/a0.webp").size(), 1u);
  sdk::Clock::advance(10);
  ASSERT_TRUE(rest());
  EXPECT_EQ(asked("/assets/w120/mq/a0.webp").size(), 2u);
  EXPECT_TRUE(a0->thumbnailCached);
  EXPECT_FALSE(a0->thumbnailFailed);
}

TEST_F(NewsFlowImagesTest, ADroppedConnectionIsTriedAgainAfterGrowingDelays) {
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/w120/mq/a0.webp", {R"({"drop": true})"}));
  go(20);
  const std::string url = assetURL("w120/mq/a0.webp");
  ASSERT_TRUE(host_.runUntil([&] { return gets(url) == 1; }, 30));
  std::vector<double> tries{sdk::Clock::now()};
  for (int step = 0; step < 4 * 200 && tries.size() < 7; step++) {
    ASSERT_TRUE(host_.settle());
    if (gets(url) > int(tries.size())) tries.push_back(sdk::Clock::now());
    sdk::RunLoop::current().advance(0.25);
  }
  ASSERT_EQ(tries.size(), 7u);
  const double expected[] = {5, 10, 20, 30, 60, 60};
  for (size_t i = 1; i < tries.size(); i++)
    EXPECT_NEAR(tries[i] - tries[i - 1], expected[i - 1], 0.3) << "try " << i;
  EXPECT_FALSE(item("a0")->thumbnailFailed);
}

// A thumbnail that fails for now (a server error, or a reply too large for the fetcher) is tried
// again at the gate's pace and, meanwhile, drawn as the missing picture it is: the tile is
// drawn again once with the placeholder, not at every failed try, and once more, final,
// with the picture when a try brings it.
TEST_F(NewsFlowImagesTest, AThumbnailTriedAgainIsDrawnAsThePlaceholderMeanwhile) {
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/w120/mq/a0.webp",
                              {R"({"status": 503})", R"({"status": 503})", R"({"webp": {"width": 120, "height": 90}})"}));
  go(20);
  const std::string url = assetURL("w120/mq/a0.webp");
  ASSERT_TRUE(host_.runUntil([&] { return gets(url) == 1; }, 30));
  NewsFlowItem* a0 = item("a0");
  ASSERT_NE(a0, nullptr);
  EXPECT_TRUE(a0->thumbnailRetrying);
  ASSERT_TRUE(host_.waitFor([&] { return a0->tileImage && a0->tileRetryDrawn && !host_.rendersInFlight(); }));
  EXPECT_FALSE(a0->tileFinal);
  EXPECT_FALSE(a0->thumbnailFailed);
  EXPECT_EQ(heard("articleImageAvailable a0 thumbnail"), 1) << "the placeholder stands in for it";
  const int drawn = host_.renders();

  std::vector<double> tries{sdk::Clock::now()};
  for (int step = 0; step < 4 * 60 && !a0->thumbnailCached; step++) {
    ASSERT_TRUE(host_.settle());
    if (gets(url) > int(tries.size())) tries.push_back(sdk::Clock::now());
    if (!a0->thumbnailCached) {
      EXPECT_EQ(host_.renders(), drawn) << "no new drawing for a try that fails again";
    }
    sdk::RunLoop::current().advance(0.25);
  }
  ASSERT_EQ(tries.size(), 3u);
  const double expected[] = {5, 10};
  for (size_t i = 1; i < tries.size(); i++)
    EXPECT_NEAR(tries[i] - tries[i - 1], expected[i - 1], 0.3) << "try " << i;
  ASSERT_TRUE(host_.waitFor([&] { return a0->tileFinal && !host_.rendersInFlight(); }));
  EXPECT_TRUE(a0->thumbnailCached);
  EXPECT_FALSE(a0->thumbnailRetrying);
  EXPECT_FALSE(a0->tileRetryDrawn);
  EXPECT_EQ(host_.renders(), drawn + 1);
}

// A large image that fails for now is tried again at the gate's pace and, meanwhile, shown
// on its article's page as the missing picture it is (the placeholder), not as a blank:
// the page hears of it once, and again, with the picture, when a try brings it.
TEST_F(NewsFlowImagesTest, ALargeImageTriedAgainShowsThePlaceholderOnItsPageMeanwhile) {
  ASSERT_TRUE(
      service_.script(NewsTestService::kAssets, "/assets/fit/m/mq/a0.webp",
                      {R"({"status": 503})", R"({"status": 503})", R"({"webp": {"width": 320, "height": 240}})"}));
  go(20);
  const std::string url = assetURL("fit/m/mq/a0.webp");
  // The page's picture, as the article's page written now shows it.
  auto pagePicture = [&] {
    NewsFlowArticle* article = NewsFlow_getArticleById(flow_, "a0");
    char* written = NewsFlowArticle_writePage(article, false, nullptr, 320, 480);
    NewsFlowArticle_release(article);
    std::free(written);
    const std::string page = host_.entry("article-a0.html");
    const size_t at = page.find("<img src=\"");
    if (at == std::string::npos) return std::string("(no picture in: ") + page + ")";
    const size_t start = at + 10;
    return page.substr(start, page.find('"', start) - start);
  };
  ASSERT_TRUE(host_.runUntil([&] { return gets(url) == 1 && heard("articleImageAvailable a0 large") > 0; }, 30));
  NewsFlowItem* a0 = item("a0");
  ASSERT_NE(a0, nullptr);
  EXPECT_FALSE(a0->largeImageCached);
  EXPECT_FALSE(a0->largeImageFailed) << "tried again, not given up";
  EXPECT_EQ(heard("articleImageAvailable a0 large"), 1);
  EXPECT_EQ(pagePicture(), flow_->placeholderImageURL);

  std::vector<double> tries{sdk::Clock::now()};
  for (int step = 0; step < 4 * 60 && !a0->largeImageCached; step++) {
    ASSERT_TRUE(host_.settle());
    if (gets(url) > int(tries.size())) tries.push_back(sdk::Clock::now());
    if (!a0->largeImageCached) {
      EXPECT_EQ(heard("articleImageAvailable a0 large"), 1) << "not told again for a try that fails again";
      EXPECT_EQ(pagePicture(), flow_->placeholderImageURL);
    }
    sdk::RunLoop::current().advance(0.25);
  }
  ASSERT_EQ(tries.size(), 3u);
  const double expected[] = {5, 10};
  for (size_t i = 1; i < tries.size(); i++) EXPECT_NEAR(tries[i] - tries[i - 1], expected[i - 1], 0.3) << "try " << i;
  ASSERT_TRUE(a0->largeImageCached);
  EXPECT_EQ(heard("articleImageAvailable a0 large"), 2);
  const std::string shown = pagePicture();
  EXPECT_NE(shown, flow_->placeholderImageURL);
  EXPECT_EQ(shown.rfind("file://" + host_.cacheFolder() + "/", 0), 0u) << shown;
}

TEST_F(NewsFlowImagesTest, ATileDrawnBeforeItsThumbnailIsDrawnAgainWithIt) {
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/w120/mq/a0.webp",
                              {R"({"hold": "thumbnail", "webp": {"width": 120, "height": 90}})"}));
  go(20);
  NewsFlowItem* a0 = nullptr;
  ASSERT_TRUE(restHolding([&] { return (a0 = item("a0")) && a0->thumbnailFetching; }));
  ASSERT_TRUE(host_.waitFor([&] { return a0->tileImage && !host_.rendersInFlight(); }));
  EXPECT_FALSE(a0->tileFinal);
  EXPECT_TRUE(a0->thumbnailFetching);
  host_.clearEvents();

  ASSERT_TRUE(service_.release("thumbnail"));
  ASSERT_TRUE(rest());
  ASSERT_TRUE(host_.waitFor([&] { return a0->tileFinal && !host_.rendersInFlight(); }));
  EXPECT_TRUE(a0->thumbnailCached);
  int redrawn = 0;
  for (const std::string& line : host_.events()) redrawn += line.rfind("articleFullyRendered ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(redrawn, 1);
  EXPECT_EQ(heard("articleImageAvailable a0 thumbnail"), 1);
}

TEST_F(NewsFlowImagesTest, AFullThumbnailListDropsItemsInNeitherArrayFirstAndNeverSavedOnes) {
  go(60);
  ASSERT_TRUE(rest());
  NewsFlow_collectVisible(flow_);
  auto inArrays = [&](NewsFlowItem* article) {
    for (const NewsFlowItemArray* array : {&flow_->aroundSelected, &flow_->visibleArticles})
      for (uint32_t i = 0; i < array->count; i++)
        if (array->items[i] == article) return true;
    return false;
  };
  std::vector<NewsFlowItem*> outside;
  for (NewsFlowItem* article = flow_->articleHead; article; article = article->next)
    if (!inArrays(article) && !article->thumbnailCached) outside.push_back(article);
  ASSERT_GE(outside.size(), 4u);
  // Thumbnails held for items no array holds: the oldest two saved, the others not.
  for (size_t i = 0; i < outside.size() && flow_->thumbnailList.count < flow_->thumbnailList.maximum; i++) {
    NewsFlowItem* article = outside[i];
    ASSERT_TRUE(host_.putEntry("thumb_w120_" + std::string(article->id), "picture"));
    article->thumbnailSpec = flow_->visibleArticles.items[0]->thumbnailSpec;
    article->thumbnailCached = true;
    article->saved = i < 2;
    ASSERT_TRUE(NewsFlowRetentionList_append(flow_, &flow_->thumbnailList, article));
  }
  ASSERT_EQ(flow_->thumbnailList.count, 54u) << "the arrays hold " << flow_->visibleArticles.count;
  // One item of the arrays loses its thumbnail: its next download needs room.
  NewsFlowItem* wanting = flow_->visibleArticles.items[0];
  NewsFlow_dropPicture(flow_, wanting, false);
  NewsFlowRetentionList_remove(flow_, &flow_->thumbnailList, wanting);
  NewsFlowItem* filler = outside.back();
  ASSERT_FALSE(filler->thumbnailCached);
  filler->thumbnailSpec = wanting->thumbnailSpec;
  filler->thumbnailCached = true;
  ASSERT_TRUE(NewsFlowRetentionList_append(flow_, &flow_->thumbnailList, filler));
  ASSERT_EQ(flow_->thumbnailList.count, 54u);
  host_.clearEvents();

  NewsFlow_runImageQueue(flow_);
  std::vector<std::string> removed;
  for (const std::string& line : host_.events())
    if (line.rfind("remove thumb_", 0) == 0) removed.push_back(line.substr(7));
  // The oldest unsaved item in neither array went, and only it.
  EXPECT_EQ(removed, std::vector<std::string>{"thumb_w120_" + std::string(outside[2]->id)});
  EXPECT_TRUE(outside[0]->thumbnailCached);
  EXPECT_TRUE(outside[1]->thumbnailCached);
  EXPECT_TRUE(wanting->thumbnailFetching);
  ASSERT_TRUE(rest());
  EXPECT_TRUE(wanting->thumbnailCached);
  EXPECT_EQ(flow_->thumbnailList.count, 54u);
}

}  // namespace
