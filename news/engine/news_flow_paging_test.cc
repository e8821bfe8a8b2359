// The article list and feedback against the loopback news service, on virtual time: the
// pages asked for and their stamps, refreshes and reloads, empty pages, a category
// switched while a page was on its way, the service's version replies, and feedback
// requests with their queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/testing/news_test_host.h"
#include "news/engine/testing/news_test_service.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"

namespace {

using news_test::NewsTestService;

constexpr char kList[] = "/api/1.0/suggestions/list";
constexpr char kFeedback[] = "/api/1.0/feedback/add";
constexpr char kPairs[] = R"([{"country": {"code": "de", "name": "Deutschland"},
                               "language": {"code": "de", "name": "Deutsch"}}])";

std::vector<std::string> Ids(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; i++) ids.push_back(prefix + std::to_string(i));
  return ids;
}

class NewsFlowPagingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    // The test certificates are valid around the real date.
    start_ = double(std::time(nullptr));
    sdk::Clock::useVirtualTime(start_);
    config_ = service_.config();
  }
  void TearDown() override {
    if (flow_) {
      NewsFlow_destroy(flow_);
      host_.setFlow(nullptr);  // the host calls the engine no more after its end
      service_.reset();  // lets held answers go, so that the engine is freed
      EXPECT_TRUE(host_.settle());
    }
    host_.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }

  // An engine whose cache holds the pairs, with the edition chosen, before the network
  // comes: the first list page is asked for once the templates and categories are in.
  void create(bool overview = false) {
    ASSERT_TRUE(host_.putEntry("countries_en_18%2F1", kPairs));
    NewsFlowService service = config_.service();
    flow_ = overview ? NewsFlow_create(host_.platform(), &service, "en", 1024, 768, 132, 2048, 1536, "user", "webp",
                                       "ios", host_.listener(), true, false, true)
                     : NewsFlow_create(host_.platform(), &service, "en", 568, 320, 163, 1136, 640, "user", "webp",
                                       "ios", host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    NewsFlow_loadCache(flow_);
    NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
    host_.tick(area_);
  }
  void go(bool overview = false) {
    ASSERT_TRUE(service_.catalogue(1));
    create(overview);
    NewsFlow_setNetworkAvailable(flow_, true);
  }

  // The list pages asked for since the mark, as their queries.
  std::vector<std::string> pages(size_t mark = 0) const {
    std::vector<std::string> asked;
    std::vector<NewsTestService::Request> requests = service_.requests();
    for (size_t i = mark; i < requests.size(); i++)
      if (requests[i].path.rfind(kList, 0) == 0) asked.push_back(requests[i].path.substr(sizeof(kList)));
    return asked;
  }
  std::vector<std::string> list() const {
    std::vector<std::string> ids;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) ids.push_back(item->id);
    return ids;
  }
  bool heard(const std::string& line) const {
    const std::vector<std::string>& events = host_.events();
    return std::find(events.begin(), events.end(), line) != events.end();
  }

  // The list has come to rest: no request in flight and the end of the list seen.
  bool listDone() const { return !flow_->articleRequest.owner && (flow_->endOfList || flow_->categoryEmpty); }

  NewsTestService service_;
  NewsFlowServiceConfig config_;
  news_test::NewsTestHost host_;
  news_test::NewsTestHost::Area area_{0, 1136, 900, true, 10, 10, 326};
  NewsFlow* flow_ = nullptr;
  double start_ = 0;
};

// Without a layout the engine asks for every page in turn, up to the end of the list.
TEST_F(NewsFlowPagingTest, PagesCarryTheListStampAndEndAtAnEmptyPage) {
  ASSERT_TRUE(service_.articles(1767225000, {{0, Ids("a", 5)}, {1, Ids("a", 3)}, {2, Ids("c", 2)}}));
  go();
  ASSERT_TRUE(host_.runUntil([&] { return listDone(); }, 20));
  EXPECT_EQ(pages(), (std::vector<std::string>{
                         "page=0&count=20&country=de&language=de&vcat=18%2F1&vres=18%2F1&vco=18%2F1&format=1",
                         "page=1&count=20&country=de&language=de&start=1767225000&vcat=18%2F1&vres=18%2F1"
                         "&vco=18%2F1&format=1",
                         "page=2&count=20&country=de&language=de&start=1767225000&vcat=18%2F1&vres=18%2F1"
                         "&vco=18%2F1&format=1",
                         "page=3&count=20&country=de&language=de&start=1767225000&vcat=18%2F1&vres=18%2F1"
                         "&vco=18%2F1&format=1"}));
  EXPECT_TRUE(flow_->endOfList);
  EXPECT_EQ(flow_->nextPage, 3);  // page 1 held only known ids and still advanced
  EXPECT_EQ(list(), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "c0", "c1"}));
  // At the end nothing more is asked, however long the engine ticks.
  size_t asked = pages().size();
  for (int i = 0; i < 40; i++) sdk::RunLoop::current().advance(0.25);
  sdk::Clock::advance(300);
  host_.tick(area_);
  ASSERT_TRUE(host_.settle(0));
  EXPECT_EQ(pages().size(), asked);
}

TEST_F(NewsFlowPagingTest, PullRefreshesNewerPagesAndAnOldListIsReloaded) {
  ASSERT_TRUE(service_.articles(1767225000, {{0, Ids("a", 3)}}));
  go();
  ASSERT_TRUE(host_.runUntil([&] { return listDone(); }, 20));
  size_t mark = service_.requests().size();

  // Ten minutes on: newer pages. Their list is not newer than the refresh stamp, so the
  // next one follows until a page brings nothing new.
  ASSERT_TRUE(service_.articles(1767225000, {{0, Ids("a", 3)}, {-1, {"n0", "n1"}}, {-2, {"n2"}}}));
  sdk::Clock::advance(600);
  host_.clearEvents();
  EXPECT_EQ(NewsFlow_refresh(flow_, false), 1);
  ASSERT_TRUE(host_.runUntil([&] { return !flow_->refreshPageCounter && !flow_->articleRequest.owner; }, 20));
  // The refresh ends at the first page with nothing new; the end of the list is then
  // looked for again.
  std::vector<std::string> asked = pages(mark);
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0].substr(0, asked[0].find("&vcat")),
            "page=-1&count=20&country=de&language=de&start=1767225000");
  EXPECT_EQ(asked[1].substr(0, 8), "page=-2&");
  EXPECT_EQ(asked[2].substr(0, 8), "page=-3&");
  EXPECT_EQ(list(), (std::vector<std::string>{"n2", "n0", "n1", "a0", "a1", "a2"}));
  EXPECT_TRUE(heard("articlesUpdateFinished 1"));
  EXPECT_GE(flow_->lastRefresh, int64_t(start_) + 600);

  // Two hours after the last refresh a pull reloads from page 0.
  ASSERT_TRUE(service_.articles(1767233000, {{0, {"r0", "a0"}}}));
  sdk::Clock::advance(7200);
  host_.clearEvents();
  mark = service_.requests().size();
  EXPECT_EQ(NewsFlow_refresh(flow_, false), 0);
  ASSERT_TRUE(host_.runUntil([&] { return listDone() && !flow_->reloadPending; }, 20));
  EXPECT_EQ(pages(mark).front().substr(0, 7), "page=0&");
  EXPECT_EQ(list(), (std::vector<std::string>{"r0", "a0"}));
  EXPECT_EQ(flow_->listStamp, 1767233000);
  EXPECT_TRUE(heard("articlesUpdateFinished 0"));

  // The pull reminder comes 36 hours after the last refresh.
  EXPECT_GT(NewsFlow_getPullReminderDelay(flow_), 129000u);
  sdk::Clock::advance(129600);
  EXPECT_EQ(NewsFlow_getPullReminderDelay(flow_), 0u);
}

TEST_F(NewsFlowPagingTest, AnEmptyFirstPageTellsTheCategoryIsEmpty) {
  ASSERT_TRUE(service_.articles(1767225000, {}));
  go();
  ASSERT_TRUE(host_.runUntil([&] { return listDone(); }, 20));
  EXPECT_TRUE(flow_->categoryEmpty);
  EXPECT_TRUE(heard("categoryIsEmpty"));
  EXPECT_EQ(pages().size(), 1u);
}

TEST_F(NewsFlowPagingTest, APageForACategorySwitchedAwayIsDropped) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList,
                              {R"({"hold": "first", "body": "{\"articles\": [{\"id\": \"old\"}]}"})",
                               R"({"body": "{\"articles\": [{\"id\": \"new\"}]}"})", R"({"body": "{\"articles\": []}"})"}));
  go();
  ASSERT_TRUE(host_.waitFor([&] { return flow_->articleRequest.owner != nullptr; }));
  NewsFlow_setCategory(flow_, NewsFlow_findCategory(flow_, "tech"));
  EXPECT_EQ(flow_->articleRequest.state, kNewsFlowListStale);
  ASSERT_TRUE(service_.release("first"));
  ASSERT_TRUE(host_.runUntil([&] { return listDone(); }, 20));
  EXPECT_EQ(list(), std::vector<std::string>{"new"});
  std::vector<std::string> asked = pages();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0].find("category="), std::string::npos);
  EXPECT_NE(asked[1].find("&category=tech&"), std::string::npos);
}

// A 412 names newer categories and templates: both are removed and asked for again, and
// the page is asked for again once they are in.
TEST_F(NewsFlowPagingTest, VersionRepliesRenewTheCategoriesAndTemplates) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList,
                              {R"({"hold": "v", "status": 412, "headers": {"X-Error-Category-Version": "18/9",
                                   "X-Error-Resource-Version": "18/9"}})",
                               R"({"body": "{\"articles\": [{\"id\": \"a\"}]}"})", R"({"body": "{\"articles\": []}"})"}));
  go();
  ASSERT_TRUE(host_.waitFor([&] { return flow_->articleRequest.owner != nullptr; }));
  ASSERT_TRUE(service_.catalogue(9));
  host_.clearEvents();
  ASSERT_TRUE(service_.release("v"));
  ASSERT_TRUE(host_.runUntil([&] { return listDone() && !list().empty(); }, 30));
  for (const char* removed : {"remove categories_top_loc_en_de_de_18", "remove template_article-box-simple_en_18%2F1",
                              "remove template_article-preview_en_18%2F1"})
    EXPECT_TRUE(heard(removed)) << removed;
  EXPECT_STREQ(flow_->categoriesVersion, "18/9");
  EXPECT_STREQ(flow_->templatesVersion, "18/9");
  // The page was asked again only with the new templates in.
  std::vector<std::string> asked = pages();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_NE(asked[1].find("&vres=18%2F9&"), std::string::npos) << asked[1];
}

TEST_F(NewsFlowPagingTest, ACountryMismatchSchedulesACheckWithinFourHours) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList,
                              {R"({"body": "{\"articles\": [{\"id\": \"a\"}]}",
                                   "headers": {"X-Warning-Country-Mismatch": "18/2"}})",
                               R"({"body": "{\"articles\": []}"})"}));
  go();
  ASSERT_TRUE(host_.runUntil([&] { return listDone(); }, 20));
  EXPECT_TRUE(heard("remove countries_en_18%2F1"));
  EXPECT_EQ(flow_->countriesVersion, nullptr);
  ASSERT_NE(flow_->nextCountriesCheck, 0);
  // The host is woken for it: a whole number of minutes, 1 to 240, after the reply.
  double delay = double(flow_->nextCountriesCheck - flow_->lastRefresh);
  EXPECT_GE(delay, 60);
  EXPECT_LE(delay, 14400);
  EXPECT_EQ(int64_t(delay) % 60, 0);
  EXPECT_NE(std::find(host_.wakes().begin(), host_.wakes().end(), delay), host_.wakes().end());
  // The list was not asked for again at once.
  EXPECT_FALSE(flow_->countriesInFlight);
}

TEST_F(NewsFlowPagingTest, FailedPagesAreAskedAgainAfterTheGatesDelays) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kList,
                              {R"({"status": 500})", R"({"status": 503})", R"({"delay": 0.2, "body": "{\"articles\": [{\"id\": \"a\"}]}"})",
                               R"({"body": "{\"articles\": []}"})"}));
  go();
  ASSERT_TRUE(host_.runUntil([&] { return listDone(); }, 30));
  EXPECT_EQ(list(), std::vector<std::string>{"a"});
  std::vector<std::string> asked = pages();
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], asked[1]);
  EXPECT_EQ(asked[1], asked[2]);
  // The failures woke the host after the article gate's first two delays.
  std::vector<double> wakes = host_.wakes();
  EXPECT_NE(std::find(wakes.begin(), wakes.end(), 0.5), wakes.end());
  EXPECT_NE(std::find(wakes.begin(), wakes.end(), 1.0), wakes.end());
}

// --- Feedback ---

std::string Value(const NewsTestService::FeedbackEvent& event, const std::string& key) {
  for (const auto& [name, value] : event)
    if (name == key) return value;
  return "<none>";
}

class NewsFlowFeedbackTest : public NewsFlowPagingTest {
 protected:
  // The engine with articles of those ids, offline.
  void createWith(const std::vector<std::string>& ids, bool overview = false) {
    ASSERT_TRUE(service_.catalogue(1));
    create(overview);
    std::string body = R"({"articles": [)";
    for (size_t i = 0; i < ids.size(); i++)
      body += (i ? "," : "") + std::string(R"({"id": ")") + ids[i] +
              R"(", "category": "sci&tech", "feed": {"id": 7, "ombrix_ContentProvider": "Daily & Co",
                  "ombrix_aggregator_id": 3}})";
    body += "]}";
    flow_->articleRequest.page = 0;
    ASSERT_TRUE(NewsFlow_installArticleList(flow_, &flow_->articleRequest, body.data(), body.size(), nullptr, nullptr,
                                            nullptr));
  }
  void open(const std::string& id, const char* category = "top") {
    NewsFlowArticle* article = NewsFlow_getArticleById(flow_, id.c_str());
    ASSERT_NE(article, nullptr) << id;
    NewsFlowArticle_markShown(article, category);
    NewsFlowArticle_release(article);
  }
  bool sent(size_t requests) {
    return host_.runUntil([&] { return service_.feedback().size() >= requests && !flow_->feedbackInFlight; }, 60);
  }
};

TEST_F(NewsFlowFeedbackTest, ArticlesOpenedOfflineGoInOneRequestNewestFirstWhenTheNetworkReturns) {
  createWith({"a&1", "b", "c"});
  open("a&1");
  sdk::Clock::advance(60);
  open("b");
  open("c", "sci&tech");
  EXPECT_EQ(flow_->feedbackCount, 3u);
  EXPECT_STREQ(flow_->selectedArticleId, "c");
  EXPECT_TRUE(service_.feedback().empty());

  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(sent(1));
  std::vector<NewsTestService::FeedbackRequest> requests = service_.feedback();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].events.size(), 3u);
  EXPECT_EQ(requests[0].query.substr(0, 12), "k=c&m=c&a=c&");
  EXPECT_EQ(Value(requests[0].events[1], "a"), "b");
  EXPECT_EQ(Value(requests[0].events[1], "m"), "t");
  const NewsTestService::FeedbackEvent& oldest = requests[0].events[2];
  EXPECT_EQ(Value(oldest, "a"), "a&1");
  EXPECT_EQ(Value(oldest, "g"), "sci&tech");
  EXPECT_EQ(Value(oldest, "c"), "de");
  EXPECT_EQ(Value(oldest, "l"), "de");
  EXPECT_EQ(Value(oldest, "s"), "7");
  EXPECT_EQ(Value(oldest, "p"), "Daily & Co");
  EXPECT_EQ(Value(oldest, "ag"), "3");
  char stamp[32];
  time_t when = time_t(start_);
  struct tm utc {};
  gmtime_r(&when, &utc);
  std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%MZ", &utc);
  EXPECT_EQ(Value(oldest, "t"), stamp);
  // Values from the service are encoded, so none can add a key of its own.
  EXPECT_NE(requests[0].query.find("&a=a%261&"), std::string::npos) << requests[0].query;
  EXPECT_NE(requests[0].query.find("&g=sci%26tech&"), std::string::npos);
  EXPECT_EQ(flow_->feedbackCount, 0u);
  EXPECT_EQ(flow_->pendingFeedback, nullptr);
}

TEST_F(NewsFlowFeedbackTest, ALongQueueGoesInRequestsCutAtTheEventThatCrosses1024Bytes) {
  createWith(Ids("article-with-a-rather-long-identifier-", 40));
  for (int i = 0; i < 40; i++) {
    NewsFlowArticle* article = NewsFlow_getArticleById(flow_, ("article-with-a-rather-long-identifier-" + std::to_string(i)).c_str());
    NewsFlowArticle_reportFull(article, nullptr);
    NewsFlowArticle_release(article);
  }
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return flow_->feedbackCount == 0 && !flow_->pendingFeedback && !flow_->feedbackInFlight; },
                       60));
  std::vector<NewsTestService::FeedbackRequest> requests = service_.feedback();
  ASSERT_GT(requests.size(), 2u);
  std::vector<std::string> ids;
  const size_t path = std::string("feedback/add?").size();
  for (size_t r = 0; r < requests.size(); r++) {
    const std::string& query = requests[r].query;
    size_t lastEvent = query.rfind("k=f");
    if (lastEvent > 0) {
      EXPECT_LT(path + lastEvent - 1, 1024u) << r;  // short before the last event
    }
    if (r + 1 < requests.size()) {
      EXPECT_GE(path + query.size(), 1024u) << r;
    }
    for (const auto& event : requests[r].events) {
      EXPECT_EQ(Value(event, "k"), "f");
      EXPECT_EQ(Value(event, "m"), "<none>");  // no context given
      ids.push_back(Value(event, "a"));
    }
  }
  ASSERT_EQ(ids.size(), 40u);
  for (int i = 0; i < 40; i++) EXPECT_EQ(ids[i], "article-with-a-rather-long-identifier-" + std::to_string(39 - i));
}

TEST_F(NewsFlowFeedbackTest, TheOverviewModeQueuesPreviewsOnlyThroughReportPreview) {
  createWith({"a"}, true);
  NewsFlowArticle* article = NewsFlow_getArticleById(flow_, "a");
  NewsFlowArticle_markShown(article, "top");
  EXPECT_EQ(flow_->feedbackCount, 0u);
  EXPECT_STREQ(flow_->selectedArticleId, "a");
  NewsFlowArticle_reportPreview(article);
  EXPECT_EQ(flow_->feedbackCount, 1u);
  EXPECT_EQ(flow_->feedbackQueue->kind, kNewsFlowFeedbackPreview);
  EXPECT_EQ(flow_->feedbackQueue->context, kNewsFlowContextTopStories);
  NewsFlowArticle_release(article);
  NewsFlow_destroy(flow_);
  flow_ = nullptr;
  // In the normal mode reportPreview queues nothing.
  createWith({"b"});
  uint32_t restored = flow_->feedbackCount;  // the event the first engine kept
  article = NewsFlow_getArticleById(flow_, "b");
  NewsFlowArticle_reportPreview(article);
  EXPECT_EQ(flow_->feedbackCount, restored);
  NewsFlowArticle_release(article);
}

TEST_F(NewsFlowFeedbackTest, AReplyWithABodyIsRetriedWithTheGatesDelaysAndA400IsDropped) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kFeedback,
                              {R"({"body": "busy"})", R"({"body": "busy"})", R"({"status": 200})"}));
  createWith({"a", "b"});
  open("a");
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return service_.feedback().size() == 3 && !flow_->pendingFeedback; }, 60));
  std::vector<NewsTestService::FeedbackRequest> requests = service_.feedback();
  EXPECT_EQ(requests[0].query, requests[1].query);
  EXPECT_EQ(requests[1].query, requests[2].query);
  std::vector<double> wakes = host_.wakes();
  EXPECT_NE(std::find(wakes.begin(), wakes.end(), 10.0), wakes.end());
  EXPECT_NE(std::find(wakes.begin(), wakes.end(), 25.0), wakes.end());

  // Refused for good: dropped, not repeated, and the next event goes at once.
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kFeedback, {R"({"status": 400})", R"({"status": 200})"}));
  std::vector<std::string> lines;
  sdk::Log::setSink([&](const std::string& line) { lines.push_back(line); });
  open("b");
  ASSERT_TRUE(host_.runUntil([&] { return service_.feedback().size() == 4 && !flow_->feedbackInFlight; }, 10));
  sdk::Log::setSink({});
  EXPECT_EQ(flow_->pendingFeedback, nullptr);
  EXPECT_EQ(flow_->feedbackGate.tries, 0u);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find("refused") != std::string::npos; }),
            lines.end());
  for (int i = 0; i < 4 * 60; i++) sdk::RunLoop::current().advance(0.25);
  ASSERT_TRUE(host_.settle(0));
  EXPECT_EQ(service_.feedback().size(), 4u);
  open("a");
  ASSERT_TRUE(sent(5));
  EXPECT_EQ(Value(service_.feedback()[4].events[0], "a"), "a");
}

TEST_F(NewsFlowFeedbackTest, TheQueueIsBoundedDroppingTheOldest) {
  createWith({"a"});
  NewsFlowArticle* article = NewsFlow_getArticleById(flow_, "a");
  std::vector<std::string> lines;
  sdk::Log::setSink([&](const std::string& line) { lines.push_back(line); });
  for (uint32_t i = 0; i < kNewsFlowFeedbackQueueMaximum + 2; i++) {
    NewsFlowArticle_reportFull(article, i == 0 ? "first" : nullptr);
    sdk::Clock::advance(1);
  }
  sdk::Log::setSink({});
  NewsFlowArticle_release(article);
  EXPECT_EQ(flow_->feedbackCount, kNewsFlowFeedbackQueueMaximum);
  EXPECT_EQ(lines.size(), 2u);
  for (NewsFlowFeedbackEvent* event = flow_->feedbackQueue; event; event = event->next)
    EXPECT_NE(event->context, kNewsFlowContextCategory);  // the first one went
}

TEST_F(NewsFlowFeedbackTest, UnsentFeedbackIsKeptAcrossARestart) {
  createWith({"a", "b"});
  open("a");
  NewsFlowArticle* b = NewsFlow_getArticleById(flow_, "b");
  NewsFlowArticle_reportFull(b, "sci&tech");
  NewsFlowArticle_release(b);
  flow_->pendingFeedback = strdup((config_.apiBase + "feedback/add?k=c&a=old&t=20260101T0000Z").c_str());
  NewsFlow_destroy(flow_);
  flow_ = nullptr;

  std::string text = host_.entry("feedback");
  cJSON* document = NewsFlowJSON_parse(text.data(), text.size());
  ASSERT_NE(document, nullptr) << text;
  EXPECT_STREQ(NewsFlowJSON_string(document, "request"),
               (config_.apiBase + "feedback/add?k=c&a=old&t=20260101T0000Z").c_str());
  const cJSON* newest = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(document, "queue"), 0);
  EXPECT_STREQ(NewsFlowJSON_string(newest, "id"), "b");
  EXPECT_STREQ(NewsFlowJSON_string(newest, "type"), "full");
  EXPECT_STREQ(NewsFlowJSON_string(newest, "context"), "category");
  EXPECT_STREQ(NewsFlowJSON_string(newest, "contentProvider"), "Daily & Co");
  EXPECT_STREQ(NewsFlowJSON_string(newest, "country"), "de");
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(newest, "feedid")->valuedouble, 7);
  cJSON_Delete(document);

  // The next start sends the saved request as it was, then the queue as it was.
  create();
  EXPECT_EQ(flow_->feedbackCount, 2u);
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return service_.feedback().size() >= 2 && !flow_->pendingFeedback && !flow_->feedbackInFlight; },
                       60));
  std::vector<NewsTestService::FeedbackRequest> requests = service_.feedback();
  EXPECT_EQ(requests[0].query, "k=c&a=old&t=20260101T0000Z");
  ASSERT_EQ(requests[1].events.size(), 2u);
  EXPECT_EQ(Value(requests[1].events[0], "a"), "b");
  EXPECT_EQ(Value(requests[1].events[0], "k"), "f");
  EXPECT_EQ(Value(requests[1].events[0], "p"), "Daily & Co");
  EXPECT_EQ(Value(requests[1].events[1], "a"), "a");
  // Nothing pending at the end: the entry goes.
  NewsFlow_destroy(flow_);
  flow_ = nullptr;
  EXPECT_EQ(host_.entry("feedback"), "");
}

// A host whose process ends without ending the engine saves on the way out: what is not
// sent yet is kept, a request in flight included, and the engine runs on; once everything
// went, the next save removes the entry, so that the next start sends nothing twice.
TEST_F(NewsFlowFeedbackTest, ASaveOnTheWayOutKeepsWhatIsUnsentAndTheEngineRunsOn) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kFeedback, {R"({"hold": "feedback"})", R"({"status": 200})"}));
  createWith({"a", "b"});
  open("a");
  ASSERT_TRUE(NewsFlow_save(flow_));
  std::string text = host_.entry("feedback");
  cJSON* document = NewsFlowJSON_parse(text.data(), text.size());
  ASSERT_NE(document, nullptr) << text;
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(document, "request"), nullptr);
  const cJSON* queue = cJSON_GetObjectItemCaseSensitive(document, "queue");
  ASSERT_EQ(cJSON_GetArraySize(queue), 1);
  EXPECT_STREQ(NewsFlowJSON_string(cJSON_GetArrayItem(queue, 0), "id"), "a");
  cJSON_Delete(document);

  // The request for a is out (held by the service) when b is opened and the engine saves.
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return flow_->feedbackInFlight && service_.feedback().size() == 1; }, 60, 1));
  open("b");
  ASSERT_TRUE(NewsFlow_save(flow_));
  text = host_.entry("feedback");
  document = NewsFlowJSON_parse(text.data(), text.size());
  ASSERT_NE(document, nullptr) << text;
  const char* request = NewsFlowJSON_string(document, "request");
  ASSERT_NE(request, nullptr) << text;
  EXPECT_EQ(request, config_.apiBase + "feedback/add?" + service_.feedback()[0].query);
  queue = cJSON_GetObjectItemCaseSensitive(document, "queue");
  ASSERT_EQ(cJSON_GetArraySize(queue), 1);
  EXPECT_STREQ(NewsFlowJSON_string(cJSON_GetArrayItem(queue, 0), "id"), "b");
  cJSON_Delete(document);

  ASSERT_TRUE(service_.release("feedback"));
  ASSERT_TRUE(host_.runUntil([&] {
    return service_.feedback().size() == 2 && !flow_->pendingFeedback && !flow_->feedbackInFlight &&
           !flow_->feedbackQueue;
  }, 60));
  EXPECT_EQ(Value(service_.feedback()[1].events[0], "a"), "b");
  ASSERT_TRUE(NewsFlow_save(flow_));
  EXPECT_EQ(host_.entry("feedback"), "");
}

TEST_F(NewsFlowFeedbackTest, AnInvalidFeedbackDocumentRestoresNothing) {
  const std::string event = R"({"id": "a", "timestamp": 1767225600, "type": "preview"})";
  const std::string invalid[] = {
      R"({"queue": [{"id": "a", "timestamp": 1767225600, "type": "shown"}]})",
      R"({"queue": [)" + event + R"(, {"id": "", "timestamp": 1767225600, "type": "full"}]})",
      R"({"queue": [{"id": "a", "timestamp": 0, "type": "full"}]})",
      R"({"queue": [{"id": "a", "timestamp": 1767225600, "type": "full", "feedid": "7"}]})",
      R"({"queue": [{"id": "a", "timestamp": 1767225600, "type": "full", "context": "elsewhere"}]})",
      R"({"request": 5})",
      R"({"queue": {}})",
      R"([])",
  };
  for (const std::string& text : invalid) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(host_.putEntry("feedback", text));
    create();
    EXPECT_EQ(flow_->feedbackQueue, nullptr);
    EXPECT_EQ(host_.entry("feedback"), "");
    NewsFlow_destroy(flow_);
    flow_ = nullptr;
  }
  // A request that is not to this service's feedback path is not sent; the events are.
  ASSERT_TRUE(host_.putEntry("feedback", R"({"request": "https://elsewhere.test/api/1.0/feedback/add?k=c", "queue": [)" +
                                             event + "]}"));
  create();
  EXPECT_EQ(flow_->pendingFeedback, nullptr);
  EXPECT_EQ(flow_->feedbackCount, 1u);
}

}  // namespace
