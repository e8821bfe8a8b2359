// The engine's requests against the loopback news service, on virtual time: the URLs and
// Accept values it sends, the delays after which failed requests wake the host, the
// network going away, an unchanged tick, and destruction while requests are out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/testing/news_test_host.h"
#include "news/engine/testing/news_test_service.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/url.h"

namespace {

using news_test::NewsTestService;

constexpr char kCountries[] = "/api/1.0/country_language/list";
constexpr char kTemplates[] = "/api/1.0/resource/fetch";
constexpr char kJSON[] = "application/json;version=1";

class NewsFlowRequestsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    // The test certificates are valid around the real date.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    config_ = service_.config();
  }
  void TearDown() override {
    if (flow_) {
      NewsFlow_destroy(flow_);
      host_.setFlow(nullptr);  // a timer firing while the test settles must not tick a freed engine
      service_.reset();  // lets held answers go, so that the engine is freed
      EXPECT_TRUE(host_.settle());
    }
    host_.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }

  void create(bool overview) {
    NewsFlowService service = config_.service();
    flow_ = overview ? NewsFlow_create(host_.platform(), &service, "en", 1024, 768, 132, 2048, 1536, "user", "webp",
                                       "ios", host_.listener(), true, false, true)
                     : NewsFlow_create(host_.platform(), &service, "en", 568, 320, 163, 1136, 640, "user", "webp",
                                       "ios", host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    host_.tick(area_);
  }

  // The wakes that followed each failed fetch, by path and query, in order.
  std::map<std::string, std::vector<std::string>> wakesAfterFailures() const {
    std::map<std::string, std::vector<std::string>> wakes;
    const std::vector<std::string>& events = host_.events();
    for (size_t i = 0; i + 1 < events.size(); i++) {
      if (events[i].rfind("done ", 0) != 0 || events[i + 1].rfind("wake ", 0) != 0) continue;
      std::string url = events[i].substr(5, events[i].find(' ', 5) - 5);
      wakes[url.substr(url.find("/api/1.0/") + 9)].push_back(events[i + 1].substr(5));
    }
    return wakes;
  }

  NewsTestService service_;
  NewsFlowServiceConfig config_;
  news_test::NewsTestHost host_;
  news_test::NewsTestHost::Area area_{0, 1136, 900, true, 10, 10, 326};
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowRequestsTest, CountryListAndTemplatesAreAskedWithTheirURLsAndAccept) {
  for (bool overview : {false, true}) {
    SCOPED_TRACE(overview ? "overview" : "normal");
    ASSERT_TRUE(service_.reset());
    ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {R"({"status": 200, "body": "{}"})"}));
    ASSERT_TRUE(service_.script(NewsTestService::kAPI, kTemplates, {R"({"status": 200, "body": "{}"})"}));
    create(overview);
    EXPECT_TRUE(service_.requests().empty());  // nothing without the network
    NewsFlow_setNetworkAvailable(flow_, true);
    ASSERT_TRUE(host_.settle());
    std::vector<std::string> asked;
    for (const NewsTestService::Request& request : service_.requests()) {
      EXPECT_EQ(request.server, "api");
      EXPECT_EQ(request.accept, kJSON) << request.path;
      asked.push_back(request.path);
    }
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> expected =
        overview ? std::vector<std::string>{"/api/1.0/country_language/list?language=en",
                                            "/api/1.0/resource/fetch?name=article-box-preview&client=18&language=en"}
                 : std::vector<std::string>{"/api/1.0/country_language/list?language=en",
                                            "/api/1.0/resource/fetch?name=article-box-simple&client=18&language=en",
                                            "/api/1.0/resource/fetch?name=article-preview&client=18&language=en"};
    EXPECT_EQ(asked, expected);
    NewsFlow_destroy(flow_);
    flow_ = nullptr;
    host_.setFlow(nullptr);
  }
}

TEST_F(NewsFlowRequestsTest, FailedRequestsWakeTheHostAfterTheirKindsDelays) {
  // The country list fails on the network first, then with server errors; templates fail
  // with server errors throughout.
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {R"({"drop": true})", R"({"status": 503})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kTemplates, {R"({"status": 500})"}));
  create(false);
  NewsFlow_setNetworkAvailable(flow_, true);
  const std::string countries = "country_language/list?language=en";
  const std::string simple = "resource/fetch?name=article-box-simple&client=18&language=en";
  const std::string page = "resource/fetch?name=article-preview&client=18&language=en";
  ASSERT_TRUE(host_.runUntil(
      [&] {
        auto wakes = wakesAfterFailures();
        return wakes[countries].size() >= 6 && wakes[simple].size() >= 6 && wakes[page].size() >= 6;
      },
      400))
      << testing::PrintToString(wakesAfterFailures());
  auto wakes = wakesAfterFailures();
  using Delays = std::vector<std::string>;
  EXPECT_EQ(Delays(wakes[countries].begin(), wakes[countries].begin() + 6), (Delays{"0.5", "1", "7", "25", "120", "120"}));
  EXPECT_EQ(Delays(wakes[simple].begin(), wakes[simple].begin() + 6), (Delays{"1", "5", "30", "60", "120", "120"}));
  EXPECT_EQ(Delays(wakes[page].begin(), wakes[page].begin() + 6), (Delays{"1", "5", "30", "60", "120", "120"}));
}

TEST_F(NewsFlowRequestsTest, LosingTheNetworkLowersTryCountsToOne) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {R"({"status": 503})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kTemplates, {R"({"status": 500})"}));
  create(false);
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return flow_->countriesGate.tries >= 4 && flow_->templateRequests[0].gate.tries >= 3; },
                       200));
  NewsFlow_setNetworkAvailable(flow_, false);
  EXPECT_EQ(flow_->countriesGate.tries, 1u);
  EXPECT_EQ(flow_->templateRequests[0].gate.tries, 1u);
  EXPECT_EQ(flow_->templateRequests[1].gate.tries, 1u);

  // Back on the network after the first delay: the country list is asked at once and its
  // next failure waits the second delay, not the fifth.
  sdk::RunLoop::current().advance(0.5);
  host_.clearEvents();
  size_t asked = service_.requests().size();
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.settle());
  EXPECT_GT(service_.requests().size(), asked);
  auto wakes = wakesAfterFailures();
  EXPECT_EQ(wakes["country_language/list?language=en"], std::vector<std::string>{"1"});
}

TEST_F(NewsFlowRequestsTest, AnUnchangedTickDoesNothing) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {R"({"status": 503})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kTemplates, {R"({"status": 500})"}));
  create(false);
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.settle());
  uint32_t columnWidth = flow_->columnWidth;
  EXPECT_EQ(columnWidth, (1136u - 20) / 2 < (640u * 95 / 100 - 20) / 2 * 3 / 2 ? (1136u - 20) / 2
                                                                              : (640u * 95 / 100 - 20) / 2 * 3 / 2);
  host_.clearEvents();
  size_t asked = service_.requests().size();
  host_.tick(area_);
  host_.tick(area_);
  ASSERT_TRUE(host_.settle());
  EXPECT_TRUE(host_.events().empty());
  EXPECT_EQ(service_.requests().size(), asked);

  // A new width is a new column width: the layout counts are reset for the listeners.
  news_test::NewsTestHost::Area wider = area_;
  wider.width = 800;
  host_.tick(wider);
  EXPECT_EQ(flow_->columnWidth, (800u - 20) / 2);
  EXPECT_EQ(host_.events(), (std::vector<std::string>{"articleCountUpdated 0 0", "columnHeightUpdated 0 0"}));
}

// The category list needs the icon size and the country list; here they are set as the
// tile template and the country list would set them.
TEST_F(NewsFlowRequestsTest, CategoryListIsDownloadedIntoItsCacheEntry) {
  constexpr char kCategories[] = "/api/1.0/category/list";
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {R"({"status": 503})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kTemplates, {R"({"status": 503})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCategories,
                              {R"({"status": 200, "body": "{\"categories\": []}", "headers": {"Content-Type": "application/json"}})",
                               R"({"status": 503})"}));
  create(false);
  flow_->iconSize = 64;
  flow_->countriesLoaded = true;
  NewsFlow_setNetworkAvailable(flow_, true);
  auto categoryRequests = [&] {
    std::vector<NewsTestService::Request> found;
    for (const NewsTestService::Request& request : service_.requests())
      if (request.path.rfind(kCategories, 0) == 0) found.push_back(request);
    return found;
  };
  ASSERT_TRUE(host_.runUntil([&] { return !flow_->categoriesInFlight && !categoryRequests().empty(); }, 1));
  std::vector<NewsTestService::Request> asked = categoryRequests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, "/api/1.0/category/list?client=18&language=en&include=top&size=64");
  EXPECT_EQ(asked[0].accept, kJSON);
  std::string entry = host_.cacheFolder() + "/categories_top_loc_en_18";
  FILE* file = std::fopen(entry.c_str(), "r");
  ASSERT_NE(file, nullptr) << entry;
  char text[64] = {};
  EXPECT_GT(std::fread(text, 1, sizeof(text) - 1, file), 0u);
  std::fclose(file);
  EXPECT_STREQ(text, "{\"categories\": []}");
  // The entry is read back as the engine's list: an empty one, with no retry.
  EXPECT_TRUE(flow_->categoriesLoaded);
  EXPECT_EQ(NewsFlow_getCategories(flow_), nullptr);
  EXPECT_TRUE(wakesAfterFailures()["category/list?client=18&language=en&include=top&size=64"].empty());
}

TEST_F(NewsFlowRequestsTest, DestroyWithRequestsOutFreesTheEngineAfterTheLastCallback) {
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {R"({"hold": "countries", "status": 503})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kTemplates, {R"({"hold": "templates", "status": 500})"}));
  create(false);
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_EQ(host_.fetchesInFlight(), 3);
  NewsFlow_destroy(flow_);
  flow_ = nullptr;  // the host must not use it any more; its fetches still call back
  host_.setFlow(nullptr);
  host_.clearEvents();

  auto freed = [&] {
    for (const std::string& event : host_.events())
      if (event == "remove feedback") return true;
    return false;
  };
  ASSERT_TRUE(service_.release("countries"));
  sdk_test::WaitUntil([this] { return host_.fetchesInFlight() <= 2; }, 20,
                      [] { sdk::RunLoop::current().runUntilIdle(); });
  ASSERT_EQ(host_.fetchesInFlight(), 2);
  EXPECT_FALSE(freed());  // templates are still out

  ASSERT_TRUE(service_.release("templates"));
  ASSERT_TRUE(host_.settle());
  ASSERT_TRUE(freed());
  // The failures of an engine being destroyed ask for no wake and tell no listener, and the
  // engine is freed only after the last of them.
  const std::vector<std::string>& events = host_.events();
  EXPECT_EQ(events.back(), "remove feedback");
  int done = 0;
  for (const std::string& event : events) {
    EXPECT_EQ(event.rfind("wake", 0), std::string::npos) << event;
    if (event.rfind("done ", 0) == 0) done++;
    if (event == "remove feedback") {
      EXPECT_EQ(done, 3);
    }
  }
}

// The service as it answers with its catalogue: a first start with an empty cache ends
// with the pairs, the templates, the chosen edition's category list and its icons kept.
TEST_F(NewsFlowRequestsTest, OnceTheNetworkComesTheCacheHoldsTheServicesDocuments) {
  ASSERT_TRUE(service_.catalogue(3));
  host_.fetchSettings().authorization = "Bearer test:credential";
  host_.fetchSettings().apiBase = sdk::URL::URLWithString(config_.apiBase);
  create(false);
  NewsFlow_loadCache(flow_);
  NewsFlow_setNetworkAvailable(flow_, true);
  // The tile asks for icons of 48 pixels on this phone; the edition is chosen as the news
  // view chooses it, once the pairs are known (a list asked for before, without a pair, is
  // asked for again).
  ASSERT_TRUE(host_.runUntil([&] { return flow_->countriesLoaded && flow_->iconSize == 48; }, 5));
  NewsFlow_setCountryLanguage(flow_,
                              NewsFlow_chooseCountryLanguage(flow_, nullptr, nullptr, "de-DE", nullptr, nullptr, 0));
  ASSERT_TRUE(host_.runUntil([&] { return flow_->categoriesLoaded && flow_->iconsReady && !host_.fetchesInFlight(); }, 10));
  // The fetches went through the fetcher: the credential only with the API's own
  // documents, the user agent with every request.
  int credentials = 0;
  for (const NewsTestService::Request& request : service_.requests()) {
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.userAgent, "ZarvoNewsTestHost/1.0");
    if (request.server == "assets") {
      EXPECT_EQ(request.authorization, "");
    }
    if (request.path.rfind("/api/1.0/country_language/list", 0) == 0) {
      EXPECT_EQ(request.authorization, "Bearer test:credential");
      credentials++;
    }
  }
  EXPECT_GT(credentials, 0);

  auto iconName = [&](const std::string& url) {
    char* name = NewsFlow_categoryIconName(flow_, url.c_str());
    std::string text = name;
    std::free(name);
    return text;
  };
  std::vector<std::string> names = host_.entryNames();
  for (const std::string& name : {std::string("countries_en_18%2F3"), std::string("template_article-box-simple_en_18%2F3"),
                                  std::string("template_article-preview_en_18%2F3"),
                                  std::string("categories_top_loc_en_de_de_18"), iconName("icons/top-48.png"),
                                  iconName("icons/tech-48.png")})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_STREQ(flow_->categoriesVersion, "18/3");
  EXPECT_STREQ(flow_->templatesVersion, "18/3");
  EXPECT_STREQ(NewsFlowCategory_getName(NewsFlow_findCategory(flow_, "tech")), "tech (de:de)");

  // Icons come from the asset port as images; the data: ones are never fetched.
  std::vector<std::string> icons;
  for (const NewsTestService::Request& request : service_.requests())
    if (request.server == "assets") {
      EXPECT_EQ(request.accept, "image/*");
      icons.push_back(request.path);
    }
  EXPECT_NE(std::find(icons.begin(), icons.end(), "/assets/icons/top-48.png"), icons.end());
  for (const std::string& path : icons) EXPECT_EQ(path.find("data"), std::string::npos) << path;
  const std::vector<std::string>& events = host_.events();
  auto at = [&](const std::string& line) { return std::find(events.begin(), events.end(), line) - events.begin(); };
  EXPECT_LT(at("categoriesUpdated"), at("categoryIconAvailable local 1 1"));
  EXPECT_LT(at("categoryIconAvailable local 1 1"), at("categoryIconAvailable top 1 0"));
  EXPECT_LT(at("categoryIconAvailable top 1 0"), ptrdiff_t(events.size()));
}

// A scripted reply whose body is the text, with the keys given before it.
std::string Reply(const std::string& keys, const std::string& body) {
  std::string quoted;
  for (char c : body) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return "{" + keys + (keys.empty() ? "" : ", ") + "\"body\": \"" + quoted + "\"}";
}

std::string CategoryList(const char* code) {
  return std::string(R"({"version": "18/3", "categories": [{"code": ")") + code +
         R"(", "name": "N", "icons": [{"url": "icons/a.png", "width": 48, "height": 48}]}]})";
}

constexpr char kPairs[] = R"({"version": "18/3", "countries": [
    {"country": {"code": "de", "name": "D"}, "language": {"code": "de", "name": "D"}},
    {"country": {"code": "us", "name": "U"}, "language": {"code": "en", "name": "E"}}]})";

TEST_F(NewsFlowRequestsTest, APairChosenDuringTheCategoryRequestAsksAgainWhenItEnds) {
  constexpr char kCategories[] = "/api/1.0/category/list";
  ASSERT_TRUE(service_.catalogue(3));
  // The pairs come after the templates, so that no list is asked for before a pair.
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCountries, {Reply(R"("hold": "countries")", kPairs)}));
  ASSERT_TRUE(service_.script(NewsTestService::kAPI, kCategories,
                              {Reply(R"("hold": "first")", CategoryList("old")), Reply("", CategoryList("new"))}));
  create(false);
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return flow_->iconSize && flow_->pageTemplate; }, 5, 1));
  ASSERT_TRUE(service_.release("countries"));
  ASSERT_TRUE(host_.runUntil([&] { return flow_->countriesLoaded; }, 5));
  EXPECT_FALSE(flow_->categoriesInFlight);
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
  ASSERT_TRUE(flow_->categoriesInFlight);
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "us", "en"));
  ASSERT_TRUE(service_.release("first"));
  ASSERT_TRUE(host_.runUntil([&] { return flow_->categoriesLoaded; }, 5));

  std::vector<std::string> asked;
  for (const NewsTestService::Request& request : service_.requests())
    if (request.path.rfind(kCategories, 0) == 0) asked.push_back(request.path);
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "/api/1.0/category/list?client=18&language=en&include=top&size=48&country_language=de:de",
                       "/api/1.0/category/list?client=18&language=en&include=top&size=48&country_language=us:en"}));
  EXPECT_NE(NewsFlow_findCategory(flow_, "new"), nullptr);
  EXPECT_EQ(NewsFlow_findCategory(flow_, "old"), nullptr);
  EXPECT_NE(host_.entry("categories_top_loc_en_us_en_18").find("new"), std::string::npos);
  EXPECT_NE(host_.entry("categories_top_loc_en_de_de_18").find("old"), std::string::npos);
}

// A failed icon wakes the host after the icon gate's first delay, and the tick then brings
// it; an icon whose list was replaced while it came only frees its slot.
TEST_F(NewsFlowRequestsTest, CategoryIconsAreFetchedAgainAfterTheirDelay) {
  ASSERT_TRUE(service_.catalogue(3));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/icons/top-48.png",
                              {R"({"status": 503})", R"({"status": 200, "body": "png"})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/icons/tech-48.png",
                              {R"({"hold": "tech", "status": 200, "body": "png"})"}));
  ASSERT_TRUE(service_.script(NewsTestService::kAssets, "/assets/icons/a.png", {R"({"status": 404})"}));
  create(false);
  NewsFlow_setNetworkAvailable(flow_, true);
  // Waited for without settling: the list asked for without a pair may come back first,
  // and its held icon stay out.
  ASSERT_TRUE(host_.waitFor([&] { return flow_->countriesLoaded && flow_->iconSize; }));
  NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
  const std::vector<std::string>& events = host_.events();
  auto failed = events.end();
  ASSERT_TRUE(host_.waitFor([&] {
    failed = std::find_if(events.begin(), events.end(), [](const std::string& e) {
      return e.rfind("done ", 0) == 0 && e.find("/assets/icons/top-48.png Server error") != std::string::npos;
    });
    return failed != events.end() && host_.fetchesInFlight() == 1;
  }));
  ASSERT_NE(failed + 1, events.end());
  EXPECT_EQ(*(failed + 1), "wake 5");
  EXPECT_FALSE(NewsFlow_findCategory(flow_, "top")->chosenPresent);
  ASSERT_TRUE(host_.runUntil([&] { return NewsFlow_findCategory(flow_, "top")->chosenPresent; }, 6, 1));
  int tries = 0;
  for (const NewsTestService::Request& request : service_.requests()) tries += request.path == "/assets/icons/top-48.png";
  EXPECT_EQ(tries, 2);

  // The tech icon is still held: a new list replaces the category it was fetched for.
  ASSERT_TRUE(NewsFlow_findCategory(flow_, "tech")->fetching);
  std::string list = CategoryList("tech");
  ASSERT_TRUE(NewsFlow_loadCategories(flow_, list.data(), list.size()));
  ASSERT_TRUE(service_.release("tech"));
  ASSERT_TRUE(host_.settle());
  EXPECT_FALSE(NewsFlow_findCategory(flow_, "tech")->fetching);
  // The new list's own icon fails; the one fetched for the list before is not taken for it.
  EXPECT_FALSE(NewsFlow_findCategory(flow_, "tech")->chosenPresent);
  EXPECT_EQ(flow_->imageQueue.count, uint32_t(host_.fetchesInFlight()));
}

}  // namespace
