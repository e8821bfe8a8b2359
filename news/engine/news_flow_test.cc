// The engine on its own, with a platform that records what it is asked: creation sizes,
// retry gates, the URL encoding and the request URLs, the fetch queues, listeners, the
// pull reminder and refreshes.
#include "news/engine/news_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_service.h"
#include "news/engine/testing/news_test_host.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_loopback_server.h"

namespace {

constexpr double kStart = 1767225600.0;  // 2026-01-01T00:00:00Z

// A platform that only records: fetches never call back (the tests that need replies run
// against the test service), cache entries are names in a list.
struct RecordingPlatform {
  NewsFlowPlatform table{};
  std::vector<std::string> urls;
  std::vector<std::string> removed;
  std::vector<double> wakes;

  RecordingPlatform() {
    table.userdata = this;
    table.getURL = [](void* self, const char* url, const char*, NewsFlowURLCallback, void*) {
      static_cast<RecordingPlatform*>(self)->urls.push_back(url);
    };
    table.getList = [](void* self, const char* url, const char*, NewsFlowListCallback, void*) {
      static_cast<RecordingPlatform*>(self)->urls.push_back(url);
    };
    table.removeCache = [](void* self, const char* name) {
      static_cast<RecordingPlatform*>(self)->removed.push_back(name);
    };
    table.wakeMeUp = [](void* self, double seconds) { static_cast<RecordingPlatform*>(self)->wakes.push_back(seconds); };
  }
};

const NewsFlowService kService{"https://api.test/api/1.0/", "http://assets.test/assets/",
                               "http://ads.test/fam/phoneGetOfflineAd.php?version=1.5", "0123456789"};

class NewsFlowTest : public testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(kStart); }
  void TearDown() override {
    for (NewsFlow* flow : flows_) NewsFlow_destroy(flow);
    sdk::Clock::useRealTime();
  }
  NewsFlow* create(uint32_t widthPoints, uint32_t heightPoints, uint32_t ppi, uint32_t widthPixels,
                   uint32_t heightPixels, bool overview, NewsFlowListener* listener = nullptr) {
    NewsFlow* flow = NewsFlow_create(&platform_.table, &kService, "en", widthPoints, heightPoints, ppi, widthPixels,
                                     heightPixels, "user 1", "webp", "ios", listener, true, false, overview);
    if (flow) flows_.push_back(flow);
    return flow;
  }

  RecordingPlatform platform_;
  std::vector<NewsFlow*> flows_;
};

TEST_F(NewsFlowTest, DeviceClassAndPageSizeFollowTheScreen) {
  struct Case {
    uint32_t widthPoints, heightPoints, ppi, widthPixels, heightPixels;
    bool overview;
    uint32_t deviceClass, pageSize;
  } cases[] = {
      {1024, 768, 132, 2048, 1536, true, 0, 30},  // tablet, three columns both ways
      {768, 1024, 132, 1536, 2048, true, 0, 30},  // the same held upright
      {568, 320, 163, 1136, 640, false, 2, 12},   // phone: 3 x max(2 x 2, 1 x 2)
      {320, 240, 0, 0, 0, false, 3, 18},          // no pixel size: the default page
      {0, 0, 0, 0, 0, false, 0, 18},
      {0, 0, 0, 0, 0, true, 0, 9},
      {800, 600, 0, 1600, 1200, false, 1, 3 * std::max(800 / 197 * 2, 600 / 197 * 2)},
      {480, 320, 0, 960, 640, false, 2, 12},
      {470, 319, 0, 940, 638, false, 3, 12},
      {469, 400, 0, 938, 800, false, 3, 12},
  };
  for (const Case& c : cases) {
    NewsFlow* flow = create(c.widthPoints, c.heightPoints, c.ppi, c.widthPixels, c.heightPixels, c.overview);
    ASSERT_NE(flow, nullptr);
    SCOPED_TRACE(testing::Message() << c.widthPoints << "x" << c.heightPoints << " overview " << c.overview);
    EXPECT_EQ(flow->deviceClass, c.deviceClass);
    EXPECT_EQ(flow->pageSize, c.pageSize);
    EXPECT_EQ(flow->renderedTileList.maximum, c.pageSize);
    EXPECT_EQ(flow->cachedDocumentMaximum, std::min(std::max(c.pageSize, 20u), 54u));
    EXPECT_EQ(flow->shortestSidePoints, std::min(c.widthPoints, c.heightPoints));
  }
}

TEST_F(NewsFlowTest, CreationSizesAndSwitches) {
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->visibleArticles.capacity, 48u);
  EXPECT_EQ(flow->renderWindow, 36u);
  EXPECT_EQ(flow->aroundSelected.capacity, 6u);
  EXPECT_EQ(flow->thumbnailList.maximum, 54u);
  EXPECT_EQ(flow->largeImageList.maximum, 14u);
  EXPECT_EQ(flow->fullContentList.maximum, 6u);
  EXPECT_EQ(flow->adMaximum, 10u);
  EXPECT_EQ(flow->imageQueue.capacity, 3u);
  EXPECT_EQ(flow->fullContentQueue.capacity, 3u);
  EXPECT_EQ(flow->adQueue.capacity, 1u);
  EXPECT_EQ(flow->adImageQueue.capacity, 3u);
  EXPECT_EQ(flow->trackingPixelQueue.capacity, 3u);
  EXPECT_EQ(flow->articleTableLog2, 6u);
  EXPECT_EQ(flow->adSiteTableLog2, 4u);
  EXPECT_EQ(flow->columns, 2u);
  EXPECT_STREQ(flow->imageExtension, ".webp");
  EXPECT_STREQ(flow->userId, "user%201");
  EXPECT_TRUE(flow->dataHungry);
  EXPECT_STREQ(flow->qualityWord, "mq");
  EXPECT_EQ(flow->prefetchDepth, 20u);
  EXPECT_TRUE(flow->largeImages);
  EXPECT_FALSE(flow->networkAvailable);
  EXPECT_TRUE(flow->pageShown);
  EXPECT_EQ(flow->pictureSpecCount, 1u);  // the reserved "no spec"
  EXPECT_STREQ(flow->requestBuilder.text, kService.apiBase);
  EXPECT_STREQ(flow->categoryListNameBuilder.text, "categories_top_loc_");

  NewsFlow_setDataHungry(flow, false);
  EXPECT_STREQ(flow->qualityWord, "lq");
  EXPECT_EQ(flow->prefetchDepth, 10u);

  // Overview mode never shows large images.
  NewsFlow* tablet = create(1024, 768, 132, 2048, 1536, true);
  ASSERT_NE(tablet, nullptr);
  EXPECT_FALSE(tablet->largeImages);
}

TEST_F(NewsFlowTest, BrowserInfoIsKeptEncodedAndReplaced) {
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->userAgent, nullptr);
  NewsFlow_setBrowserInfo(flow, "Mozilla/5.0 (X11; Linux)", "de-DE,de;q=0.9");
  EXPECT_STREQ(flow->userAgent, "Mozilla%2F5.0%20(X11%3B%20Linux)");
  EXPECT_STREQ(flow->acceptLanguage, "de-DE%2Cde%3Bq%3D0.9");
  NewsFlow_setBrowserInfo(flow, "", nullptr);
  EXPECT_STREQ(flow->userAgent, "");
  EXPECT_EQ(flow->acceptLanguage, nullptr);
}

TEST_F(NewsFlowTest, AnIdleEngineIsFreedAtOnceKeepingItsArticles) {
  std::vector<std::string> log;
  NewsFlowListener listener{};
  listener.userdata = &log;
  listener.articleCountUpdated = [](NewsFlow*, void* log, uint32_t, uint32_t) {
    static_cast<std::vector<std::string>*>(log)->push_back("count");
  };
  NewsFlow* flow = NewsFlow_create(&platform_.table, &kService, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                                   &listener, true, false, false);
  ASSERT_NE(flow, nullptr);
  NewsFlow_destroy(flow);
  // No feedback was pending, so its entry goes; the articles' entry stays for the next
  // launch, and the listeners hear nothing of the end.
  EXPECT_EQ(platform_.removed, std::vector<std::string>{"feedback"});
  EXPECT_TRUE(log.empty());
}

TEST_F(NewsFlowTest, VisibleCapacityGrowsWithThePageSizeAndNeverShrinks) {
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false);
  ASSERT_NE(flow, nullptr);
  ASSERT_TRUE(NewsFlow_growPageSize(flow, 40));  // still below 48
  EXPECT_EQ(flow->visibleArticles.capacity, 48u);
  EXPECT_EQ(flow->renderedTileList.maximum, 40u);
  ASSERT_TRUE(NewsFlow_growPageSize(flow, 64));
  EXPECT_EQ(flow->visibleArticles.capacity, 64u);
  EXPECT_EQ(flow->renderWindow, 48u);
  EXPECT_EQ(flow->pageSize, 64u);
  ASSERT_TRUE(NewsFlow_growPageSize(flow, 20));
  EXPECT_EQ(flow->visibleArticles.capacity, 64u);
  EXPECT_EQ(flow->pageSize, 64u);
}

// For every kind: the first try is free; each retry is refused 2 ms before its delay (a
// tick up to a millisecond early counts as on time) and allowed exactly at it; the fifth
// delay repeats.
TEST_F(NewsFlowTest, RetryGatesAllowEachRetryExactlyAtItsDelay) {
  const struct {
    NewsFlowGateKind kind;
    double delays[5];
  } tables[] = {
      {kNewsFlowGateCategories, {0.5, 1, 7, 25, 120}},   {kNewsFlowGateCountries, {0.5, 1, 7, 25, 120}},
      {kNewsFlowGateTemplate, {1, 5, 30, 60, 120}},      {kNewsFlowGateFeedback, {10, 25, 60, 120, 180}},
      {kNewsFlowGateArticles, {0.5, 1, 10, 30, 120}},    {kNewsFlowGateFullArticle, {1, 2, 20, 60, 120}},
      {kNewsFlowGateFigure, {1, 2, 20, 60, 120}},        {kNewsFlowGateImage, {5, 10, 20, 30, 60}},
      {kNewsFlowGateAd, {5, 10, 10, 30, 30}},            {kNewsFlowGateTrackingPixel, {10, 25, 60, 60, 60}},
      {kNewsFlowGateAdImage, {5, 10, 10, 30, 30}},
  };
  ASSERT_EQ(std::size(tables), size_t(kNewsFlowGateKindCount));
  for (const auto& table : tables) {
    SCOPED_TRACE(int(table.kind));
    const double* delays = NewsFlow_retryDelays(table.kind);
    double t = kStart + 1000.25;
    sdk::Clock::setWallTime(t);
    NewsFlowRetryGate gate{};
    EXPECT_FALSE(NewsFlow_gateDue(&gate, delays));  // never tried: never due
    ASSERT_TRUE(NewsFlow_retryGate(&gate, delays));
    for (int n = 1; n <= 7; n++) {
      double delay = table.delays[std::min(n - 1, 4)];
      EXPECT_EQ(NewsFlow_gateDelay(&gate, delays), delay) << "try " << n;
      sdk::Clock::setWallTime(t + delay - 0.002);
      EXPECT_FALSE(NewsFlow_gateDue(&gate, delays)) << "try " << n;
      EXPECT_FALSE(NewsFlow_retryGate(&gate, delays)) << "try " << n;
      EXPECT_EQ(gate.tries, uint32_t(n));
      t += delay;
      sdk::Clock::setWallTime(t);
      EXPECT_TRUE(NewsFlow_gateDue(&gate, delays)) << "try " << n;
      EXPECT_TRUE(NewsFlow_retryGate(&gate, delays)) << "try " << n;
      EXPECT_EQ(gate.tries, uint32_t(n + 1));
    }
    gate.tries = 0;  // a success
    EXPECT_FALSE(NewsFlow_gateDue(&gate, delays));
    EXPECT_TRUE(NewsFlow_retryGate(&gate, delays));
  }
}

TEST_F(NewsFlowTest, GateTimesDoNotWrapAfter2038) {
  const double* delays = NewsFlow_retryDelays(kNewsFlowGateCategories);
  double t = 4102444800.5;  // 2100-01-01T00:00:00.5Z
  sdk::Clock::setWallTime(t);
  NewsFlowRetryGate gate{};
  ASSERT_TRUE(NewsFlow_retryGate(&gate, delays));
  EXPECT_EQ(gate.seconds, int64_t(4102444800));
  EXPECT_EQ(gate.microseconds, 500000);
  sdk::Clock::setWallTime(t + 0.25);
  EXPECT_FALSE(NewsFlow_retryGate(&gate, delays));
  sdk::Clock::setWallTime(t + 0.498);
  EXPECT_FALSE(NewsFlow_retryGate(&gate, delays));
  sdk::Clock::setWallTime(t + 0.5);
  EXPECT_TRUE(NewsFlow_retryGate(&gate, delays));
}

TEST_F(NewsFlowTest, AClockSetBackDoesNotHoldRetriesBack) {
  const double* delays = NewsFlow_retryDelays(kNewsFlowGateTemplate);
  NewsFlowRetryGate gate{};
  ASSERT_TRUE(NewsFlow_retryGate(&gate, delays));
  EXPECT_FALSE(NewsFlow_retryGate(&gate, delays));  // its first delay has not passed
  sdk::Clock::setWallTime(kStart - 3600);  // an hour back
  EXPECT_TRUE(NewsFlow_gateDue(&gate, delays));
  EXPECT_TRUE(NewsFlow_retryGate(&gate, delays));
  EXPECT_EQ(gate.tries, 2u);
  EXPECT_FALSE(NewsFlow_retryGate(&gate, delays));  // stamped at the new time
}

std::string Encode(const std::string& bytes) {
  size_t needed = NewsFlow_urlEncode(bytes.data(), bytes.size(), nullptr, 0);
  std::string out(needed + 1, '\0');
  EXPECT_EQ(NewsFlow_urlEncode(bytes.data(), bytes.size(), out.data(), out.size()), needed);
  out.resize(needed);
  return out;
}

TEST_F(NewsFlowTest, UrlEncodingKeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(Encode("a b&c"), "a%20b%26c");
  EXPECT_EQ(Encode("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  EXPECT_EQ(Encode(std::string("\x00\xff/?%", 5)), "%00%FF%2F%3F%25");
  // A buffer too small gets a cut that never splits an escape, and the length needed.
  char out[6];
  EXPECT_EQ(NewsFlow_urlEncode("ab c", 4, out, sizeof(out)), 6u);
  EXPECT_STREQ(out, "ab%20");
  EXPECT_EQ(NewsFlow_urlEncode("abc d", 5, out, 5), 7u);
  EXPECT_STREQ(out, "abc");
}

TEST_F(NewsFlowTest, UrlEncodingEqualsPythonQuoteOnRandomBytes) {
  std::mt19937 random(137);
  std::string bytes;
  for (int i = 0; i < 4096; i++) bytes += char(random() & 0xff);
  char path[] = "/tmp/zarvo-news-encode-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  std::string command = std::string(access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3") +
                        std::string(" -I -c \"import sys, urllib.parse; "
                                    "sys.stdout.write(urllib.parse.quote(open(sys.argv[1], 'rb').read(), "
                                    "safe=\\\"-_.!~*'()\\\"))\" ") +
                        path;
  FILE* python = popen(command.c_str(), "r");
  ASSERT_NE(python, nullptr);
  std::string expected;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), python)) > 0) expected.append(buffer, n);
  EXPECT_EQ(pclose(python), 0);
  unlink(path);
  ASSERT_EQ(expected.size(), Encode(bytes).size());
  EXPECT_EQ(Encode(bytes), expected);
}

TEST_F(NewsFlowTest, StringBuildersReplaceWhatFollowsTheirBase) {
  NewsFlowStringBuilder builder{};
  ASSERT_TRUE(NewsFlowStringBuilder_init(&builder, "base/"));
  EXPECT_EQ(builder.capacity, 25u);
  uint32_t p = NewsFlowStringBuilder_appendText(&builder, 0, "first");
  EXPECT_EQ(p, 5u);
  p = NewsFlowStringBuilder_appendText(&builder, p, std::string(100, 'x').c_str());
  EXPECT_EQ(p, 105u);
  EXPECT_GE(builder.capacity, 111u);
  EXPECT_EQ(NewsFlowStringBuilder_appendText(&builder, 0, "b"), 1u);
  EXPECT_STREQ(builder.text, "base/b");
  EXPECT_EQ(NewsFlowStringBuilder_appendEncoded(&builder, 1, "c d"), 6u);
  EXPECT_STREQ(builder.text, "base/bc%20d");
  EXPECT_EQ(NewsFlowStringBuilder_appendText(&builder, kNewsFlowBuildFailed, "x"), kNewsFlowBuildFailed);
  NewsFlowStringBuilder_free(&builder);
}

TEST_F(NewsFlowTest, ArticleListURLsCarryTheirValuesInOrder) {
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false);
  ASSERT_NE(flow, nullptr);
  const std::string base = kService.apiBase;
  flow->refreshStamp = 4102444800;  // past 2038
  flow->listStamp = 1767225000;
  ASSERT_TRUE(NewsFlow_buildArticlesURL(flow, 0));
  EXPECT_EQ(flow->requestBuilder.text, base + "suggestions/list?page=0&count=20&format=1");
  ASSERT_TRUE(NewsFlow_buildArticlesURL(flow, -3));
  EXPECT_EQ(flow->requestBuilder.text, base + "suggestions/list?page=-3&count=20&start=4102444800&format=1");
  ASSERT_TRUE(NewsFlow_buildArticlesURL(flow, 2));
  EXPECT_EQ(flow->requestBuilder.text, base + "suggestions/list?page=2&count=20&start=1767225000&format=1");

  // A hint stands in for the category when none (or top stories) is chosen.
  char hint[] = "sport&more";
  flow->categoryHint = strdup(hint);
  ASSERT_TRUE(NewsFlow_buildArticlesURL(flow, 0));
  EXPECT_EQ(flow->requestBuilder.text, base + "suggestions/list?page=0&count=20&hint=sport%26more&format=1");

  char code[] = "a b&c", top[] = "top", country[] = "pl", language[] = "pl";
  NewsFlowCategory category{};
  category.code = code;
  NewsFlowCountryLanguage pair{};
  pair.country.code = country;
  pair.language.code = language;
  flow->currentCategory = &category;
  flow->currentCountryLanguage = &pair;
  flow->categoriesVersion = strdup("18/7");
  flow->templatesVersion = strdup("18/3");
  flow->countriesVersion = strdup("18/(1)");
  ASSERT_TRUE(NewsFlow_buildArticlesURL(flow, 1));
  EXPECT_EQ(flow->requestBuilder.text,
            base + "suggestions/list?page=1&count=20&country=pl&language=pl&category=a%20b%26c&start=1767225000"
                   "&vcat=18%2F7&vres=18%2F3&vco=18%2F(1)&format=1");
  category.code = top;
  ASSERT_TRUE(NewsFlow_buildArticlesURL(flow, 0));
  EXPECT_EQ(flow->requestBuilder.text, base + "suggestions/list?page=0&count=20&country=pl&language=pl"
                                              "&hint=sport%26more&vcat=18%2F7&vres=18%2F3&vco=18%2F(1)&format=1");

  flow->iconSize = 64;
  ASSERT_TRUE(NewsFlow_buildCategoriesURL(flow));
  EXPECT_EQ(flow->requestBuilder.text,
            base + "category/list?client=18&language=en&include=top&size=64&country_language=pl:pl");
  ASSERT_TRUE(NewsFlow_buildCategoryListName(flow));
  EXPECT_STREQ(flow->categoryListNameBuilder.text, "categories_top_loc_en_pl_pl_18");
  ASSERT_TRUE(NewsFlow_buildFullArticleURL(flow, "id/1", "00ff"));
  EXPECT_EQ(flow->requestBuilder.text, base + "suggestions/article/id%2F1?kind=full&token=00ff");
  flow->currentCategory = nullptr;
  flow->currentCountryLanguage = nullptr;
  ASSERT_TRUE(NewsFlow_buildCategoryListName(flow));
  EXPECT_STREQ(flow->categoryListNameBuilder.text, "categories_top_loc_en_18");
}

TEST_F(NewsFlowTest, FetchQueuesKeepBusySlotsFirst) {
  NewsFlowFetchQueue queue;
  ASSERT_TRUE(NewsFlowFetchQueue_init(&queue, 3));
  int targets[4];
  auto* flow = reinterpret_cast<NewsFlow*>(&targets[3]);
  NewsFlowFetchSlot* a = NewsFlowFetchQueue_take(&queue, flow, &targets[0]);
  NewsFlowFetchSlot* b = NewsFlowFetchQueue_take(&queue, flow, &targets[1]);
  NewsFlowFetchSlot* c = NewsFlowFetchQueue_take(&queue, flow, &targets[2]);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(NewsFlowFetchQueue_take(&queue, flow, &targets[3]), nullptr);
  NewsFlowFetchQueue_finish(&queue, a);
  EXPECT_EQ(queue.count, 2u);
  EXPECT_EQ(queue.order[0], b);
  EXPECT_EQ(queue.order[1], c);
  EXPECT_EQ(a->owner, nullptr);
  NewsFlowFetchQueue_finish(&queue, a);  // not busy: nothing changes
  EXPECT_EQ(queue.count, 2u);
  EXPECT_EQ(NewsFlowFetchQueue_take(&queue, flow, &targets[3]), a);
  EXPECT_EQ(a->target, &targets[3]);
  NewsFlowFetchQueue_free(&queue);
}

struct Heard {
  NewsFlow* flow = nullptr;
  NewsFlowListener table{};
  std::vector<std::string>* log = nullptr;
  std::string name;
  bool removeSelf = false;
};

void HeardTimeout(NewsFlow* flow, void* userdata) {
  auto* heard = static_cast<Heard*>(userdata);
  heard->log->push_back(heard->name);
  if (heard->removeSelf) NewsFlow_removeListener(flow, &heard->table);
}

TEST_F(NewsFlowTest, ListenersAreCalledInOrderAndMayRemoveThemselves) {
  std::vector<std::string> log;
  Heard heard[4];
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; i++) {
    heard[i].table.userdata = &heard[i];
    heard[i].table.timeout = HeardTimeout;
    heard[i].log = &log;
    heard[i].name = names[i];
  }
  heard[2].table.timeout = nullptr;  // a table with that slot empty hears nothing of it
  heard[1].removeSelf = true;
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false, &heard[0].table);
  ASSERT_NE(flow, nullptr);
  // Only the first listener enters through creation; the others are appended as a host
  // with several listeners would, to show the order and removal.
  for (int i = 1; i < 4; i++) {
    flow->listeners = static_cast<NewsFlowListener**>(realloc(flow->listeners, sizeof(void*) * (i + 1)));
    flow->listeners[flow->listenerCount++] = &heard[i].table;
  }
  auto timeout = [&] {
    NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
      if (l->timeout) l->timeout(flow, l->userdata);
    });
  };
  timeout();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
  log.clear();
  timeout();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "d"}));
  NewsFlow_removeListener(flow, &heard[0].table);
  log.clear();
  timeout();
  EXPECT_EQ(log, (std::vector<std::string>{"d"}));
}

TEST_F(NewsFlowTest, WithoutNetworkTheFirstPageTimesOutAfter180Seconds) {
  std::vector<std::string> log;
  Heard heard;
  heard.table.userdata = &heard;
  heard.table.timeout = HeardTimeout;
  heard.log = &log;
  heard.name = "timeout";
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false, &heard.table);
  ASSERT_NE(flow, nullptr);
  NewsFlow_setVisibleArea(flow, 0, 1136, 1000, true, 10, 10, 326);
  EXPECT_TRUE(platform_.wakes.empty());
  // A pull with nothing loaded wants the first page, which waits for the network.
  EXPECT_EQ(NewsFlow_refresh(flow, false), 0);
  EXPECT_EQ(flow->waitingState, kNewsFlowWaitingForNetwork);
  EXPECT_EQ(platform_.wakes, std::vector<double>{180});
  sdk::Clock::advance(179);
  NewsFlow_setVisibleArea(flow, 0, 1136, 1001, true, 10, 10, 326);
  EXPECT_TRUE(log.empty());
  sdk::Clock::advance(1);
  NewsFlow_setVisibleArea(flow, 0, 1136, 1001, true, 10, 10, 326);
  EXPECT_EQ(log, std::vector<std::string>{"timeout"});
  EXPECT_EQ(flow->waitingState, kNewsFlowWaitTimedOut);
  NewsFlow_setVisibleArea(flow, 0, 1136, 1002, true, 10, 10, 326);
  EXPECT_EQ(log.size(), 1u);  // told once
  EXPECT_TRUE(platform_.urls.empty());
}

// A platform whose fetches wait until the test answers them.
struct HeldPlatform : RecordingPlatform {
  struct Held {
    std::string url;
    NewsFlowURLCallback urlCallback = nullptr;
    NewsFlowCacheCallback cacheCallback = nullptr;
    void* data = nullptr;
  };
  std::vector<Held> held;

  HeldPlatform() {
    table.getURL = [](void* self, const char* url, const char*, NewsFlowURLCallback callback, void* data) {
      static_cast<HeldPlatform*>(self)->held.push_back({url, callback, nullptr, data});
    };
    table.addCacheURL = [](void* self, const char* url, const char*, const char*, NewsFlowCacheCallback callback,
                           void* data) {
      static_cast<HeldPlatform*>(self)->held.push_back({url, nullptr, callback, data});
    };
  }
  // Answers the first held fetch whose URL holds `part` with the error; false when none.
  bool fail(const std::string& part, const char* error, int retryable = 1) {
    for (size_t i = 0; i < held.size(); i++) {
      if (held[i].url.find(part) == std::string::npos) continue;
      Held h = held[i];
      held.erase(held.begin() + i);
      if (h.urlCallback) h.urlCallback(h.data, nullptr, 0, retryable, error);
      if (h.cacheCallback) h.cacheCallback(h.data, nullptr, retryable, error);
      return true;
    }
    return false;
  }
  // How many held fetches have a URL that holds `part`.
  size_t holding(const std::string& part) const {
    return size_t(
        std::count_if(held.begin(), held.end(), [&](const Held& h) { return h.url.find(part) != std::string::npos; }));
  }
  void failAll() {
    while (!held.empty()) fail(held.front().url, "Network error");
  }
};

// With the network up, a service that fails (or never answers) leaves the feed empty: the
// listeners hear of it after 180 seconds, once, with the last failure kept for the host to
// name; a refresh starts the wait again.
TEST(NewsFlowWaitTest, WithTheNetworkUpAnEmptyFeedTimesOutAfter180Seconds) {
  sdk::Clock::useVirtualTime(kStart);
  HeldPlatform platform;
  std::vector<std::string> log;
  Heard heard;
  heard.table.userdata = &heard;
  heard.table.timeout = HeardTimeout;
  heard.log = &log;
  heard.name = "timeout";
  NewsFlow* flow = NewsFlow_create(&platform.table, &kService, "en", 568, 320, 163, 1136, 640, "user 1", "webp", "ios",
                                   &heard.table, true, false, false);
  ASSERT_NE(flow, nullptr);
  NewsFlow_setNetworkAvailable(flow, true);
  ASSERT_FALSE(platform.held.empty());  // the lists the feed needs are asked for
  uint32_t height = 1000;
  auto tick = [&] { NewsFlow_setVisibleArea(flow, 0, 1136, height++, true, 10, 10, 326); };
  EXPECT_NE(std::find(platform.wakes.begin(), platform.wakes.end(), 180.0), platform.wakes.end());
  tick();
  EXPECT_STREQ(NewsFlow_getLastFailure(flow), "");
  ASSERT_TRUE(platform.fail("country", "Server error"));
  EXPECT_STREQ(NewsFlow_getLastFailure(flow), "the country list: Server error");

  sdk::Clock::advance(179);
  tick();
  EXPECT_TRUE(log.empty());
  sdk::Clock::advance(1);
  tick();
  EXPECT_EQ(log, std::vector<std::string>{"timeout"});
  EXPECT_EQ(flow->waitingState, kNewsFlowWaitTimedOut);
  sdk::Clock::advance(600);
  tick();
  EXPECT_EQ(log.size(), 1u);  // told once

  // A pull starts a new wait of its own.
  NewsFlow_refresh(flow, false);
  tick();
  sdk::Clock::advance(179);
  tick();
  EXPECT_EQ(log.size(), 1u);
  sdk::Clock::advance(1);
  tick();
  EXPECT_EQ(log.size(), 2u);

  // The network going and coming back after the time-out starts it again too: the feed
  // that is still empty times out once more, 180 seconds after the return.
  NewsFlow_setNetworkAvailable(flow, false);
  NewsFlow_setNetworkAvailable(flow, true);
  tick();
  sdk::Clock::advance(179);
  tick();
  EXPECT_EQ(log.size(), 2u);
  sdk::Clock::advance(1);
  tick();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(flow->waitingState, kNewsFlowWaitTimedOut);

  // A feed that shows something (here the report of an empty category) is not waiting.
  NewsFlow_refresh(flow, false);
  flow->categoryEmpty = true;
  tick();
  sdk::Clock::advance(600);
  tick();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_STREQ(NewsFlow_getLastFailure(flow), "") << "forgotten once the feed shows something";

  NewsFlow_destroy(flow);  // freed once its last fetch comes back
  platform.failAll();
  sdk::Clock::useRealTime();
}

// An engine on the held platform, its timeouts heard in a log, ticked on a new area each
// time so that every tick runs.
struct WaitingEngine {
  HeldPlatform platform;
  std::vector<std::string> log;
  Heard heard;
  NewsFlow* flow = nullptr;
  uint32_t height = 1000;

  WaitingEngine() {
    heard.table.userdata = &heard;
    heard.table.timeout = HeardTimeout;
    heard.log = &log;
    heard.name = "timeout";
    flow = NewsFlow_create(&platform.table, &kService, "en", 568, 320, 163, 1136, 640, "user 1", "webp", "ios",
                           &heard.table, true, false, false);
  }
  ~WaitingEngine() {
    NewsFlow_destroy(flow);  // freed once its last fetch comes back
    platform.failAll();
  }
  void tick() { NewsFlow_setVisibleArea(flow, 0, 1136, height++, true, 10, 10, 326); }
};

// The first lists a fresh feed asks for: the country list and the two templates.
constexpr const char* kFirstLists[] = {"country_language/list", "article-box-simple", "article-preview"};

// With the network up, a feed whose requests all end without reaching the service (its
// name unknown, the connection refused, no route) says so as soon as the last of them has
// ended, not after the wait for news: waiting would not bring the service. The wait stays
// for a request that timed out or got an answer, even beside unreachable ones.
TEST(NewsFlowWaitTest, AFeedWhoseRequestsAllMissTheServiceTimesOutAtOnce) {
  struct Outcome {
    const char* error;
    int retryable;
  };
  const Outcome unreachable{"Unknown host", kNewsFlowUnreachable};
  const Outcome refused{"Connection refused", kNewsFlowUnreachable};
  const struct Case {
    const char* name;
    Outcome outcomes[3];  // of kFirstLists, in its order
    bool atOnce;
  } cases[] = {
      {"no host, refused", {unreachable, refused, unreachable}, true},
      {"one timed out", {unreachable, {"Timed out", 1}, refused}, false},
      {"one answered with a server error", {{"Need update or error", 1}, unreachable, unreachable}, false},
      {"one refused for good", {unreachable, unreachable, {"Error", 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::Clock::useVirtualTime(kStart);
    {
      WaitingEngine engine;
      ASSERT_NE(engine.flow, nullptr);
      NewsFlow_setNetworkAvailable(engine.flow, true);
      engine.tick();
      for (size_t i = 0; i < 3; i++) {
        EXPECT_TRUE(engine.log.empty()) << "told while " << kFirstLists[i] << " was still on its way";
        ASSERT_TRUE(engine.platform.fail(kFirstLists[i], c.outcomes[i].error, c.outcomes[i].retryable));
      }
      if (c.atOnce) {
        EXPECT_EQ(engine.log, std::vector<std::string>{"timeout"});
        EXPECT_EQ(engine.flow->waitingState, kNewsFlowWaitTimedOut);
        EXPECT_STREQ(NewsFlow_getLastFailure(engine.flow), "a template: Unknown host");
        // The gates go on trying; a try that fails alike tells nobody again.
        for (int step = 0; step < 40; step++) {
          sdk::Clock::advance(0.5);
          engine.tick();
          for (const char* list : kFirstLists)
            if (engine.platform.holding(list)) engine.platform.fail(list, "Unknown host", kNewsFlowUnreachable);
        }
        EXPECT_EQ(engine.log.size(), 1u);
      } else {
        EXPECT_TRUE(engine.log.empty());
        sdk::Clock::advance(179);
        engine.tick();
        EXPECT_TRUE(engine.log.empty());
        sdk::Clock::advance(1);
        engine.tick();
        EXPECT_EQ(engine.log, std::vector<std::string>{"timeout"});
      }
    }
    sdk::Clock::useRealTime();
  }
}

// Through the news fetcher: a service whose port refuses connections, and one whose host
// name resolves to nothing, end the feed's wait as soon as its requests have failed, on a
// clock that does not move, with the reason kept for the page to name.
TEST(NewsFlowWaitTest, ARefusedPortOrAnUnknownHostEndsTheWaitAtOnce) {
  const int port = sdk_test::UnusedLoopbackPort();
  ASSERT_NE(port, 0);
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  const struct Case {
    std::string host;
    const char* reason;
  } cases[] = {{refused, "Connection refused"}, {"news.invalid:" + std::to_string(port), "Unknown host"}};
  // A machine on a network, whatever this one's interfaces: without one, both would fail
  // as "No network".
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    sdk::Clock::useVirtualTime(kStart);
    {
      news_test::NewsTestHost host;
      const std::string api = "http://" + c.host + "/api/1.0/", assets = "http://" + c.host + "/assets/";
      const std::string ads = "http://" + c.host + "/fam/phoneGetOfflineAd.php?version=1.5";
      const NewsFlowService service{api.c_str(), assets.c_str(), ads.c_str(), "0123456789"};
      NewsFlow* flow = NewsFlow_create(host.platform(), &service, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                                       host.listener(), true, false, false);
      ASSERT_NE(flow, nullptr);
      host.setFlow(flow);
      NewsFlow_loadCache(flow);
      host.tick({0, 1136, 1000, true, 10, 10, 326});
      NewsFlow_setNetworkAvailable(flow, true);
      const double started = sdk::Clock::now();
      auto told = [&] { return std::count(host.events().begin(), host.events().end(), "timeout"); };
      EXPECT_TRUE(host.waitFor([&] { return told() > 0 && host.fetchesInFlight() == 0; }));
      EXPECT_EQ(told(), 1);
      EXPECT_EQ(sdk::Clock::now(), started) << "no time has passed";
      const std::string failure = NewsFlow_getLastFailure(flow);
      EXPECT_NE(failure.find(std::string(": ") + c.reason), std::string::npos) << failure;
      NewsFlow_destroy(flow);
      host.setFlow(nullptr);
      EXPECT_TRUE(host.settle());
    }
    sdk::Clock::useRealTime();
  }
  sdk::ReachabilityMonitor::useSystemState();
}

// Requests that miss the service before the host's first tick are told of at that tick,
// after the layout it makes has reported an empty feed, so that the report leaves the
// host showing the failure rather than a feed still loading.
TEST(NewsFlowWaitTest, MissesBeforeTheFirstTickAreToldAfterItsLayout) {
  sdk::Clock::useVirtualTime(kStart);
  {
    WaitingEngine engine;
    ASSERT_NE(engine.flow, nullptr);
    engine.heard.table.columnHeightUpdated = [](NewsFlow*, void* userdata, uint32_t, uint32_t height) {
      static_cast<Heard*>(userdata)->log->push_back("height " + std::to_string(height));
    };
    NewsFlow_setNetworkAvailable(engine.flow, true);
    for (const char* list : kFirstLists)
      ASSERT_TRUE(engine.platform.fail(list, "Unknown host", kNewsFlowUnreachable)) << list;
    EXPECT_TRUE(engine.log.empty());
    engine.tick();
    EXPECT_EQ(engine.log, (std::vector<std::string>{"height 0", "timeout"}));
  }
  sdk::Clock::useRealTime();
}

// A pull after a wait whose requests all missed the service asks again at once, whatever
// the gates' delays have grown to, and says so again at once when they miss it again; one
// that reaches the service waits as long as ever. After a wait that got an answer, a pull
// asks nothing before the gates allow it.
TEST(NewsFlowWaitTest, APullAfterTheServiceWasMissedAsksAgainAtOnce) {
  sdk::Clock::useVirtualTime(kStart);
  {
    WaitingEngine engine;
    ASSERT_NE(engine.flow, nullptr);
    NewsFlow_setNetworkAvailable(engine.flow, true);
    engine.tick();
    auto missAll = [&] {
      for (const char* list : kFirstLists)
        ASSERT_TRUE(engine.platform.fail(list, "Connection refused", kNewsFlowUnreachable)) << list;
    };
    missAll();
    ASSERT_EQ(engine.log.size(), 1u);
    // The gates' tries fail alike until their delays have grown long.
    for (int step = 0; step < 60 * 4; step++) {
      sdk::Clock::advance(0.25);
      engine.tick();
      for (const char* list : kFirstLists)
        if (engine.platform.holding(list)) engine.platform.fail(list, "Connection refused", kNewsFlowUnreachable);
    }
    ASSERT_EQ(engine.log.size(), 1u);
    ASSERT_TRUE(engine.platform.held.empty());

    NewsFlow_refresh(engine.flow, false);
    for (const char* list : kFirstLists) EXPECT_EQ(engine.platform.holding(list), 1u) << list;
    missAll();
    EXPECT_EQ(engine.log.size(), 2u) << "told again as soon as the pull's requests missed the service";

    // This time one of them reaches a service that does not answer in time.
    NewsFlow_refresh(engine.flow, false);
    ASSERT_TRUE(engine.platform.fail(kFirstLists[0], "Timed out", 1));
    ASSERT_TRUE(engine.platform.fail(kFirstLists[1], "Connection refused", kNewsFlowUnreachable));
    ASSERT_TRUE(engine.platform.fail(kFirstLists[2], "Connection refused", kNewsFlowUnreachable));
    EXPECT_EQ(engine.log.size(), 2u);
    engine.tick();
    sdk::Clock::advance(179);
    engine.tick();
    for (const char* list : kFirstLists) engine.platform.fail(list, "Timed out", 1);
    EXPECT_EQ(engine.log.size(), 2u);
    sdk::Clock::advance(1);
    engine.tick();
    EXPECT_EQ(engine.log.size(), 3u);

    // That wait got no answer that missed the service alone: a pull now asks nothing before
    // the gates allow.
    engine.platform.failAll();
    const size_t asked = engine.platform.held.size();
    NewsFlow_refresh(engine.flow, false);
    EXPECT_EQ(engine.platform.held.size(), asked);
  }
  sdk::Clock::useRealTime();
}

// ZARVO_TEST_NEWS_WAIT shortens the wait for runs of the whole browser; a value that is not
// a length above 0 and within the real wait keeps the whole 180 seconds.
TEST(NewsFlowWaitTest, TheTestWaitVariableShortensTheWaitOnlyToALengthWithinIt) {
  struct Case {
    const char* value;
    double wait;
  };
  const Case cases[] = {{"10", 10},  {"0.5", 0.5}, {"180", 180}, {"", 180},    {"0", 180},
                        {"-5", 180}, {"181", 180}, {"ten", 180}, {"10s", 180}, {"nan", 180}};
  const char* before = std::getenv("ZARVO_TEST_NEWS_WAIT");
  const std::string kept = before ? before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ZARVO_TEST_NEWS_WAIT=\"") + c.value + "\"");
    setenv("ZARVO_TEST_NEWS_WAIT", c.value, 1);
    sdk::Clock::useVirtualTime(kStart);
    HeldPlatform platform;
    std::vector<std::string> log;
    Heard heard;
    heard.table.userdata = &heard;
    heard.table.timeout = HeardTimeout;
    heard.log = &log;
    heard.name = "timeout";
    NewsFlow* flow = NewsFlow_create(&platform.table, &kService, "en", 568, 320, 163, 1136, 640, "user 1", "webp",
                                     "ios", &heard.table, true, false, false);
    ASSERT_NE(flow, nullptr);
    NewsFlow_setNetworkAvailable(flow, true);
    uint32_t height = 1000;
    auto tick = [&] { NewsFlow_setVisibleArea(flow, 0, 1136, height++, true, 10, 10, 326); };
    EXPECT_NE(std::find(platform.wakes.begin(), platform.wakes.end(), c.wait), platform.wakes.end());
    tick();
    sdk::Clock::advance(c.wait - 0.25);
    tick();
    EXPECT_TRUE(log.empty());
    sdk::Clock::advance(0.25);
    tick();
    EXPECT_EQ(log, std::vector<std::string>{"timeout"});
    NewsFlow_destroy(flow);
    platform.failAll();
    sdk::Clock::useRealTime();
  }
  if (before)
    setenv("ZARVO_TEST_NEWS_WAIT", kept.c_str(), 1);
  else
    unsetenv("ZARVO_TEST_NEWS_WAIT");
}

TEST_F(NewsFlowTest, PullReminderAndRefreshFollowTheLastRefresh) {
  NewsFlow* flow = create(568, 320, 163, 1136, 640, false);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(NewsFlow_getPullReminderDelay(flow), 129600u);
  int64_t now = NewsFlow_now();
  flow->lastRefreshFromCache = now - 100;
  EXPECT_EQ(NewsFlow_getPullReminderDelay(flow), 129500u);
  flow->lastRefresh = now - 129600;
  EXPECT_EQ(NewsFlow_getPullReminderDelay(flow), 0u);
  flow->lastRefresh = now + 50;  // the clock went back
  EXPECT_EQ(NewsFlow_getPullReminderDelay(flow), 129600u);

  // Ten minutes after the last refresh a pull fetches newer pages; two hours after, it
  // reloads from the first page.
  flow->nextPage = 1;
  flow->lastRefresh = now - 600;
  EXPECT_EQ(NewsFlow_refresh(flow, false), 1);
  EXPECT_EQ(flow->refreshPageCounter, 1);
  EXPECT_FALSE(flow->reloadPending);
  flow->refreshPageCounter = 0;
  flow->lastRefresh = now - 7200;
  EXPECT_EQ(NewsFlow_refresh(flow, false), 0);
  EXPECT_TRUE(flow->reloadPending);
  EXPECT_EQ(flow->refreshPageCounter, 0);
}

TEST(NewsFlowServiceConfigTest, HostsComeFromTheUserDefaultsElseFromNamesThatNeverResolve) {
  sdk::AppHome::setupTemporary();
  sdk::UserDefaults::resetStandard();
  NewsFlowServiceConfig unconfigured = NewsFlowServiceConfig::fromUserDefaults();
  EXPECT_EQ(unconfigured.apiBase, "https://api.news.invalid/api/1.0/");
  EXPECT_EQ(unconfigured.assetBase, "http://assets.news.invalid/assets/");
  EXPECT_EQ(unconfigured.adEndpoint, "http://ads.news.invalid/fam/phoneGetOfflineAd.php?version=1.5");
  EXPECT_EQ(unconfigured.fullContentToken, "");

  auto defaults = sdk::UserDefaults::standard();
  defaults->setString("news.example:8443", kNewsAPIHostKey);
  defaults->setString("static.example", kNewsAssetHostKey);
  defaults->setString("ads.example", kNewsAdHostKey);
  defaults->setString("abcdefghij", kNewsFullContentTextKey);
  NewsFlowServiceConfig configured = NewsFlowServiceConfig::fromUserDefaults();
  EXPECT_EQ(configured.apiBase, "https://news.example:8443/api/1.0/");
  EXPECT_EQ(configured.assetBase, "http://static.example/assets/");
  EXPECT_EQ(configured.adEndpoint, "http://ads.example/fam/phoneGetOfflineAd.php?version=1.5");
  NewsFlowService service = configured.service();
  EXPECT_STREQ(service.fullContentToken, "abcdefghij");
  EXPECT_STREQ(service.apiBase, configured.apiBase.c_str());
  sdk::UserDefaults::resetStandard();
}

// The API is asked over HTTPS but on a literal loopback address, where a test service of
// this machine answers over plain HTTP.
TEST(NewsFlowServiceConfigTest, OnlyALoopbackAddressTakesTheAPIOverPlainHTTP) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080/api/1.0/"},
      {"127.10.0.3", "http://127.10.0.3/api/1.0/"},
      {"128.0.0.1:8080", "https://128.0.0.1:8080/api/1.0/"},
      {"10.0.0.1", "https://10.0.0.1/api/1.0/"},
      {"localhost:8080", "https://localhost:8080/api/1.0/"},
      {"127.0.0.1.example", "https://127.0.0.1.example/api/1.0/"},
      {"127.example", "https://127.example/api/1.0/"},
      {"127.0.0.256", "https://127.0.0.256/api/1.0/"},
      {"127.0.0", "https://127.0.0/api/1.0/"},
  };
  for (const auto& [host, base] : cases) {
    SCOPED_TRACE(host);
    NewsFlowServiceConfig config = NewsFlowServiceConfig::forHosts(host, "assets.example", "ads.example", "");
    EXPECT_EQ(config.apiBase, base);
    EXPECT_EQ(config.assetBase, "http://assets.example/assets/");
  }
}

// A host value that is more than a host and a port is not used: the requests keep to the
// names that never resolve.
TEST(NewsFlowServiceConfigTest, AValueThatIsNotAHostAndPortIsNotUsed) {
  sdk::AppHome::setupTemporary();
  sdk::UserDefaults::resetStandard();
  auto defaults = sdk::UserDefaults::standard();
  for (const char* bad : {"evil.example/steal?", "user@evil.example", "news.example:0", "news.example:99999",
                          "news.example:", ":443", "news example", "news.example:44x"}) {
    SCOPED_TRACE(bad);
    defaults->setString(bad, kNewsAPIHostKey);
    defaults->setString(bad, kNewsAssetHostKey);
    defaults->setString(bad, kNewsAdHostKey);
    NewsFlowServiceConfig config = NewsFlowServiceConfig::fromUserDefaults();
    EXPECT_EQ(config.apiBase, "https://api.news.invalid/api/1.0/");
    EXPECT_EQ(config.assetBase, "http://assets.news.invalid/assets/");
    EXPECT_EQ(config.adEndpoint, "http://ads.news.invalid/fam/phoneGetOfflineAd.php?version=1.5");
  }
  sdk::UserDefaults::resetStandard();
}

}  // namespace
