// Ads and tracking pixels against the loopback news service and its ad endpoint, on virtual
// time: the list replies' ad settings, the ads the page template shows every so many pages
// up to the cap, the ad request's URL, shared ad images and their removal, tracking pixels
// with their retries, and an engine made with ads off, which must ask for nothing and keep
// nothing.
#include "news/engine/news_flow_ads.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/testing/news_test_host.h"
#include "news/engine/testing/news_test_service.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace {

using news_test::NewsTestService;

// go() stores this as a cache entry before NewsFlow_loadCache runs, so that the lookup of "de" and
// "de" right after it has a pair to find.
constexpr char kPairs[] = R"([{"country": {"code": "de", "name": "Deutschland"},
                               "language": {"code": "de", "name": "Deutsch"}}])";
constexpr char kTile[] = "size(width(), 100)\n";
constexpr char kPage[] =
    "<h1>{{: title}}</h1>{{if ad}}AD[{{: ad.url}}|{{: ad.image.url}}|{{: ad.image.alt}}{{: ad.text}}]{{/if}}";
// The slash and the space come out escaped in the ad request's URL, the parentheses do not:
// UA%2F1.0%20(Test).
constexpr char kUserAgent[] = "UA/1.0 (Test)";
constexpr char kLanguage[] = "en-US,en;q=0.8";

// Numbering starts at 0, so the n-th article of a list is "a" + (n - 1).
std::vector<std::string> Ids(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; i++) ids.push_back("a" + std::to_string(i));
  return ids;
}

// One engine goes through all the cases in turn, so the interval a case leaves behind decides what
// the next one expects of the counter. Moving or adding a case can change its neighbour's expected
// value.
TEST(NewsFlowAdSettingsTest, EachListReplySetsTheAdSettings) {
  news_test::NewsTestHost host;
  NewsFlow* flow = NewsFlow_create(host.platform(), nullptr, "en", 375, 667, 163, 750, 1334, "user", nullptr, "ios",
                                   nullptr, true, true, false);
  ASSERT_NE(flow, nullptr);
  struct Case {
    const char* name;
    const char* reply;
    const char* partnerId;  // null: none
    // A stored cap of 0 has two sources. A reply's cap of 0 also forces the interval to 0, which
    // stops ads; a missing or negative cap keeps the interval, and then 0 means no limit.
    uint32_t interval, cap, counter;
  } cases[] = {
      {"all three", R"({"ombrix": {"distributor_id": "p&1", "interval": 3, "cap": 2}})", "p%261", 3, 2, 1},
      {"the same interval keeps the counter", R"({"ombrix": {"distributor_id": "p", "interval": 3, "cap": 5}})", "p", 3,
       5, 7},
      {"a cap of 0 stops ads", R"({"ombrix": {"distributor_id": "p", "interval": 3, "cap": 0}})", "p", 0, 0, 1},
      {"no cap is no limit", R"({"ombrix": {"distributor_id": "p", "interval": 4}})", "p", 4, 0, 1},
      {"a negative cap is no limit", R"({"ombrix": {"distributor_id": "p", "interval": 4, "cap": -1}})", "p", 4, 0, 7},
      {"a negative interval is 0", R"({"ombrix": {"distributor_id": "p", "interval": -2, "cap": 2}})", "p", 0, 2, 1},
      {"an interval that is no number", R"({"ombrix": {"distributor_id": "p", "interval": "3", "cap": 2}})", "p", 0, 0,
       7},
      {"a partner id that is no string", R"({"ombrix": {"distributor_id": 5, "interval": 2, "cap": 1}})", nullptr, 2, 1,
       1},
      {"no ombrix", R"({"articles": []})", nullptr, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 differs from the restart value 1, so the two outcomes can be told apart. The first case
    // moves the interval from 0 to 3 and the counter goes to 1; the second keeps 3 and the counter
    // stays 7.
    flow->adsSinceLast = 7;
    cJSON* reply = cJSON_Parse(c.reply);
    NewsFlow_readAdSettings(flow, reply);
    cJSON_Delete(reply);
    if (c.partnerId) {
      ASSERT_NE(flow->partnerId, nullptr);
      EXPECT_STREQ(flow->partnerId, c.partnerId);
    } else {
      // The id of the case before must be dropped, not left in place: the case with a numeric id
      // follows one that stored "p".
      EXPECT_EQ(flow->partnerId, nullptr);
    }
    EXPECT_EQ(flow->adInterval, c.interval);
    EXPECT_EQ(flow->adCap, c.cap);
    EXPECT_EQ(flow->adsSinceLast, c.counter) << "the counter starts again when the interval changed";
  }
  // The partner id is kept encoded, cut to 127 bytes, never inside an escape.
  cJSON* reply = cJSON_Parse(
      (R"({"ombrix": {"distributor_id": ")" + std::string(40, 'x') + std::string(40, '&') + R"(", "interval": 1}})")
          .c_str());
  NewsFlow_readAdSettings(flow, reply);
  cJSON_Delete(reply);
  ASSERT_NE(flow->partnerId, nullptr);
  // Encoded, the 40 ampersands alone take 120 bytes. After 40 plain letters there are 127 - 40 =
  // 87 bytes left, which hold 87 / 3 = 29 whole escapes.
  EXPECT_EQ(
      std::string(flow->partnerId), std::string(40, 'x') + [] {
        std::string escapes;
        for (int i = 0; i < 29; i++) escapes += "%26";
        return escapes;
      }());
  NewsFlow_destroy(flow);
}

// Ad requests and ad-image downloads the test answers itself, in the order asked.
struct Held {
  // Each callback is kept with the data pointer it was asked with and must be called with that
  // same pointer.
  std::vector<std::pair<NewsFlowAdCallback, void*>> ads;
  std::vector<std::pair<NewsFlowCacheCallback, void*>> images;
  // Unlike the two lists above, neither the names nor the count below shrink when a request is
  // answered, so they show everything asked since SetUp.
  std::vector<std::string> imageNames;
  int adsAsked = 0;
};
// The platform functions are replaced by lambdas that capture nothing and ignore their first
// argument, so a global is their way to the fixture.
Held* gHeld = nullptr;  // the running test's, for its own span

// An engine of twelve articles, one per feed (f<n> of feed n, site 100 + n), whose ad
// fetches the test answers; the visible articles are set by hand.
class NewsFlowAdListTest : public testing::Test {
 protected:
  void SetUp() override {
    gHeld = &held_;
    // Working on a copy keeps the host's other functions, such as those behind its events and
    // wakes, while the two fetches are taken over.
    platform_ = *host_.platform();
    platform_.getAD = [](void*, const char*, NewsFlowAdCallback callback, void* data) {
      gHeld->adsAsked++;
      gHeld->ads.push_back({callback, data});
    };
    platform_.addCacheURL = [](void*, const char*, const char*, const char* name, NewsFlowCacheCallback callback,
                               void* data) {
      gHeld->imageNames.push_back(name);
      gHeld->images.push_back({callback, data});
    };
    flow_ = NewsFlow_create(&platform_, nullptr, "en", 375, 667, 163, 750, 1334, "user", nullptr, "ios", nullptr, true,
                            true, false);
    ASSERT_NE(flow_, nullptr);
    // The feed number becomes the site's key and 100 + n its site id, so mixing up the two would
    // show.
    std::string body = R"({"ombrix": {"distributor_id": "p", "interval": 2, "cap": 9}, "articles": [)";
    for (int i = 1; i <= 12; i++)
      body += (i > 1 ? "," : "") + std::string(R"({"id": "f)") + std::to_string(i) + R"(", "feed": {"id": )" +
              std::to_string(i) + R"(, "ombrix_site_id": )" + std::to_string(100 + i) + "}}";
    body += "]}";
    // The reply is handed to the engine directly as the answer for page 0; no list request is made
    // in this fixture.
    flow_->articleRequest.page = 0;
    ASSERT_TRUE(NewsFlow_installArticleList(flow_, &flow_->articleRequest, body.data(), body.size(), nullptr, nullptr,
                                            nullptr));
    // Set as a plain field, which runs no engine code, so the tests themselves decide when a queue
    // runs.
    flow_->networkAvailable = true;
    NewsFlow_setBrowserInfo(flow_, "UA", "en");
  }
  void TearDown() override {
    if (flow_) {
      // show() wrote these items into the array by hand, so they are taken out before the engine
      // is destroyed.
      flow_->visibleArticles.count = 0;
      NewsFlow_destroy(flow_);
    }
    // Cleared only after the engine is gone, because the replaced platform functions write through
    // this pointer without checking it.
    gHeld = nullptr;
    sdk::Clock::useRealTime();
  }
  // Replaces the whole visible set, which stands for scrolling. Feeds must be 1 to 12, the ones
  // SetUp installed.
  void show(const std::vector<int>& feeds) {
    flow_->visibleArticles.count = 0;
    for (int feed : feeds)
      flow_->visibleArticles.items[flow_->visibleArticles.count++] =
          NewsFlow_findItem(flow_, ("f" + std::to_string(feed)).c_str());
    // aroundSelected keeps whatever items it has; only its valid flag is set along with the
    // visible array's.
    flow_->visibleArticles.valid = flow_->aroundSelected.valid = true;
  }
  // Runs the ad queue over the visible articles, each request answered with an ad (an image
  // ad of its own picture when asked).
  void fillAds(bool images = false) {
    // The loop ends when the queue asks for nothing more. The bound of 20 is above the twelve
    // sites there are and keeps a queue that goes on asking from hanging the test.
    for (int rounds = 0; rounds < 20; rounds++) {
      NewsFlow_requestAd(flow_, &flow_->visibleArticles);
      if (held_.ads.empty()) return;
      auto [callback, data] = held_.ads.front();
      held_.ads.erase(held_.ads.begin());
      // The request count makes the pictures' URLs differ. The image table is keyed by URL, so
      // equal ones would share a single entry and the table would not fill up.
      std::string image = "http://img.example/" + std::to_string(held_.adsAsked) + ".png";
      callback(data, images ? image.c_str() : nullptr, "Text", 0, 0, "http://click", nullptr, 0, nullptr, nullptr);
    }
  }
  // Runs the ad-image queue, each download answered with success.
  void fillImages() {
    // Image ads must be there already, as after fillAds(true), since the queue works on the ads of
    // the visible articles' sites.
    for (int rounds = 0; rounds < 20; rounds++) {
      NewsFlow_requestAdImages(flow_, &flow_->visibleArticles);
      if (held_.images.empty()) return;
      auto [callback, data] = held_.images.front();
      held_.images.erase(held_.images.begin());
      callback(data, "image/png", 0, nullptr);
    }
  }
  // Looks up by feed id, not by site id: feed 3 has key "3" and site id 103.
  NewsFlowAdSite* site(int feed) { return NewsFlow_findAdSite(flow_, std::to_string(feed).c_str()); }
  // The site must exist; a null one is not checked for here.
  bool hasAd(int feed) { return site(feed)->ad != nullptr; }

  news_test::NewsTestHost host_;
  Held held_;
  NewsFlowPlatform platform_{};
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowAdListTest, HoldsTenAdsAndMakesRoomFromSitesNoArticleUses) {
  show({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  fillAds();
  // The limit holds back the request itself: nothing is asked for feeds 11 and 12 while ten ads
  // are in use.
  EXPECT_EQ(held_.adsAsked, 10);
  EXPECT_EQ(flow_->adCount, 10u);
  EXPECT_FALSE(hasAd(11)) << "every ad held is in use: no room";

  // Feeds 9 and 10 scrolled away: their ads go, oldest first, for 11 and 12.
  show({1, 2, 3, 4, 5, 6, 7, 8, 11, 12});
  fillAds();
  EXPECT_EQ(held_.adsAsked, 12);
  EXPECT_EQ(flow_->adCount, 10u);
  // Only the two ads without a visible article were given up, although those of feeds 1 to 8 are
  // older: use comes before age.
  for (int feed = 1; feed <= 12; feed++) EXPECT_EQ(hasAd(feed), feed != 9 && feed != 10) << feed;
  // Walking the list checks that adCount agrees with the nodes really linked.
  uint32_t listed = 0;
  for (NewsFlowAdNode* node = flow_->adList; node; node = node->next) listed++;
  EXPECT_EQ(listed, 10u);
  EXPECT_EQ(std::string(flow_->adList->site->key), "1") << "oldest first";
}

TEST_F(NewsFlowAdListTest, AFailedAdRequestWaitsForItsSiteGateAndNoAdEndsTheSite) {
  // With virtual time the gate's delays pass only through advance(), so the waits below are exact
  // and take no real time.
  sdk::Clock::useVirtualTime(1767225600.0);
  show({1});
  NewsFlow_requestAd(flow_, &flow_->visibleArticles);
  ASSERT_EQ(held_.ads.size(), 1u);
  held_.ads[0].first(held_.ads[0].second, nullptr, nullptr, 0, 0, nullptr, nullptr, 1, nullptr, "Network error");
  held_.ads.clear();
  ASSERT_FALSE(host_.wakes().empty());
  // After a failure the engine asks the host to wake it when the gate opens, 5 seconds later. The
  // steps of 4.5 and 0.5 seconds test both sides of that moment.
  EXPECT_EQ(host_.wakes().back(), 5);
  sdk::RunLoop::current().advance(4.5);
  NewsFlow_requestAd(flow_, &flow_->visibleArticles);
  EXPECT_EQ(held_.adsAsked, 1) << "before the gate's delay";
  sdk::RunLoop::current().advance(0.5);
  NewsFlow_requestAd(flow_, &flow_->visibleArticles);
  ASSERT_EQ(held_.adsAsked, 2);
  // An ad that is not one (no text) waits for the gate too.
  held_.ads[0].first(held_.ads[0].second, nullptr, nullptr, 0, 0, "http://click", nullptr, 0, nullptr, nullptr);
  held_.ads.clear();
  EXPECT_EQ(host_.wakes().back(), 10);
  EXPECT_FALSE(hasAd(1));
  sdk::RunLoop::current().advance(10);
  NewsFlow_requestAd(flow_, &flow_->visibleArticles);
  ASSERT_EQ(held_.adsAsked, 3);
  // The network has no ad for the site: it is not asked again in this run.
  held_.ads[0].first(held_.ads[0].second, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, "Missing clickURL", nullptr);
  held_.ads.clear();
  EXPECT_TRUE(site(1)->noAd);
  // 600 seconds is far beyond the delays seen so far, so it is noAd and not the gate that holds
  // the request back.
  sdk::RunLoop::current().advance(600);
  NewsFlow_requestAd(flow_, &flow_->visibleArticles);
  EXPECT_EQ(held_.adsAsked, 3);
}

TEST_F(NewsFlowAdListTest, TheImageTableHoldsSixImagesWhenNoPageShowsAds) {
  // The size of the image table depends on this flag: six buckets here, ten in the sharing test
  // below, whose page template shows ads.
  ASSERT_FALSE(flow_->pageTemplateShowsAds);
  show({1, 2, 3, 4, 5, 6, 7});
  fillAds(true);
  fillImages();
  EXPECT_EQ(flow_->adImageBucketCount, 6u);
  EXPECT_EQ(flow_->adImageCount, 6u);
  EXPECT_EQ(held_.imageNames,
            (std::vector<std::string>{"adimg_1", "adimg_2", "adimg_3", "adimg_4", "adimg_5", "adimg_6"}));
  EXPECT_FALSE(site(7)->ad->imageCached) << "every image held is in use: no room";

  // Feed 2 scrolled away: its ad and image go (at once: never shown), and feed 7's comes.
  host_.clearEvents();
  show({1, 3, 4, 5, 6, 7});
  fillImages();
  // Room for an image is made by giving up the whole ad that uses it, even though seven ads are
  // below the limit of ten.
  EXPECT_FALSE(hasAd(2));
  EXPECT_TRUE(site(7)->ad->imageCached);
  EXPECT_EQ(flow_->adImageCount, 6u);
  EXPECT_EQ(held_.imageNames.back(), "adimg_7");
  EXPECT_EQ(std::count(host_.events().begin(), host_.events().end(), "remove adimg_2"), 1);
}

// Runs the whole engine against the service. A test first sets the service's replies with
// trackers(), adSettings() and ads(), then calls go(), which ends by putting the engine on the
// network, and then moves virtual time with until() or rest().
class NewsFlowAdsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    // The test certificates are valid around the real date.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    config_ = service_.config();
    // Cuts the trailing "/assets/" off, so that paths such as "/pixel/a0" can be appended without
    // a double slash.
    host_ = config_.assetBase.substr(0, config_.assetBase.size() - std::string("/assets/").size());
    ASSERT_TRUE(service_.catalogue(1));
    // kPage has an ad branch, which is what makes pageTemplateShowsAds true for this fixture.
    ASSERT_TRUE(service_.templates({{"article-box-simple", kTile}, {"article-preview", kPage}}));
  }
  void TearDown() override {
    // A test that failed before go() has no engine, so there is nothing to destroy or settle.
    if (flow_) {
      NewsFlow_destroy(flow_);
      host.setFlow(nullptr);
      service_.reset();  // lets held answers go, so that the engine is freed
      EXPECT_TRUE(host.settle());
    }
    host.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }

  // Every article's tracker on the service's pixel path (the failing one when asked), and
  // its feed: site 11 under feed 7, or what `feeds` gives per id.
  void trackers(int count, bool failing = false, const std::string& feeds = "") {
    // Builds one JSON object keyed by article id, for two articles {"a0": {"tracker": {"preview":
    // ".../pixel/a0"}},"a1": {...}}. The comma goes before each entry but the first.
    std::string overrides = "{";
    for (int i = 0; i < count; i++) {
      std::string id = "a" + std::to_string(i);
      overrides += (i ? ",\"" : "\"") + id + R"(": {"tracker": {"preview": ")" + host_ +
                   (failing ? "/pixel500/" : "/pixel/") + id + "\"}";
      if (!feeds.empty()) overrides += R"(, "feed": )" + feeds;
      overrides += "}";
    }
    ASSERT_TRUE(service_.articleOverrides(overrides + "}"));
  }
  // A normal-mode engine with the edition chosen and `count` articles listed, its browser
  // info given, on the network.
  void go(int count, bool ads = true) {
    ASSERT_TRUE(service_.articles(-1, {{0, Ids(count)}}));
    ASSERT_TRUE(host.putEntry("countries_en_18%2F1", kPairs));
    NewsFlowService service = config_.service();
    flow_ = NewsFlow_create(host.platform(), &service, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                            host.listener(), true, ads, false);
    ASSERT_NE(flow_, nullptr);
    host.setFlow(flow_);
    NewsFlow_loadCache(flow_);
    NewsFlow_setCountryLanguage(flow_, NewsFlow_findCountryLanguage(flow_, "de", "de"));
    NewsFlow_setBrowserInfo(flow_, kUserAgent, kLanguage);
    host.tick(area_);
    // Comes last, so that the first requests on the network find the edition, the browser info and
    // the area already set.
    NewsFlow_setNetworkAvailable(flow_, true);
  }
  // Having articles is not enough: while the list request still has an owner it has not finished,
  // and during a refresh the old list may still be there.
  bool listed() const { return flow_->articleHead && !flow_->articleRequest.owner; }
  // Moves time until the condition holds and no fetch is on its way.
  bool until(const std::function<bool()>& condition, double seconds = 60) {
    return host.runUntil([&] { return listed() && condition() && !host.fetchesInFlight(); }, seconds);
  }
  bool rest() {
    return until([] { return true; });
  }
  // Matches by the start of the path, query included, and keeps the service's order. "/pixel"
  // therefore also finds "/pixel500/" paths, and "/pixel/a1" would also find "/pixel/a10".
  std::vector<std::string> asked(const std::string& prefix) const {
    std::vector<std::string> paths;
    for (const NewsTestService::Request& request : service_.requests())
      if (request.path.rfind(prefix, 0) == 0) paths.push_back(request.path);
    return paths;
  }
  NewsFlowItem* item(const std::string& id) { return NewsFlow_findItem(flow_, id.c_str()); }
  NewsFlowAdSite* site(const char* key) { return NewsFlow_findAdSite(flow_, key); }
  // A text ad is ready as soon as the site holds it; an image ad only once its image is in the
  // cache.
  bool adReady(const char* key) {
    NewsFlowAdSite* s = site(key);
    return s && s->ad && (s->ad->imageCached || !s->ad->imageURL);
  }
  // The article's page as written, or "" when none was.
  std::string page(const std::string& id, bool select = false) {
    // Writing is not a mere look: a page that shows an ad uses it up and counts towards the cap.
    // The returned URL belongs to the caller and is freed here; the text is read back from the
    // host's cache entry.
    NewsFlowArticle* article = NewsFlow_getArticleById(flow_, id.c_str());
    char* url = NewsFlowArticle_writePage(article, select, "tech", 320, 480);
    NewsFlowArticle_release(article);
    if (!url) return "";
    std::free(url);
    return host.entry("article-" + id + ".html");
  }
  // Writes the page to find out, with all the effects of page(), so asking twice can give two
  // answers.
  bool showsAd(const std::string& id) { return page(id).find("AD[") != std::string::npos; }
  // Both arguments are paths on the service's host. Without a pixel path the "pixels" field is
  // left out altogether.
  std::string imageAd(const std::string& image, const std::string& pixel = "") const {
    return R"({"kind": "image", "image": ")" + host_ + image +
           R"(", "text": "Buy", "click": "http://click.example/1")" +
           (pixel.empty() ? std::string() : R"(, "pixels": [")" + host_ + pixel + "\"]") + "}";
  }

  // Declared first and so destroyed last, after the host and the other members.
  NewsTestService service_;
  NewsFlowServiceConfig config_;
  std::string host_;  // http://127.0.0.1:<assets port>
  news_test::NewsTestHost host;
  news_test::NewsTestHost::Area area_{0, 1136, 600, true, 10, 10, 326};
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowAdsTest, PagesShowAnAdEveryIntervalUpToTheCap) {
  trackers(12);
  ASSERT_TRUE(service_.adSettings(R"({"distributor_id": "partner", "interval": 3, "cap": 2})"));
  ASSERT_TRUE(service_.ads("{\"11\": " + imageAd("/adimages/one.png", "/pixel/ad") + "}"));
  go(12);
  ASSERT_TRUE(until([&] { return adReady("7"); }));
  ASSERT_EQ(asked("/fam/phoneGetOfflineAd.php").size(), 1u);
  EXPECT_TRUE(flow_->pageTemplateShowsAds);

  std::vector<int> shown;
  for (int n = 1; n <= 9; n++) {
    // A shown ad is used up, so the next one must have arrived before the following page is
    // written, or the count of pages would depend on timing. Once the cap is reached no ad comes
    // any more and the second condition ends the wait.
    ASSERT_TRUE(until([&] { return adReady("7") || flow_->adsShown == flow_->adCap; })) << "page " << n;
    std::string id = "a" + std::to_string(n - 1);
    std::string text = page(id);
    if (text.find("AD[") == std::string::npos) continue;
    shown.push_back(n);
    // The ad's values: its click URL, its image from the cache, its text.
    EXPECT_NE(text.find("AD[http://click.example/1|file://" + host.cacheFolder() + "/adimg_7|Buy]"), std::string::npos)
        << text;
    // Its tracking pixel waits for the article to be shown.
    ASSERT_EQ(item(id)->trackingURLCount, 1u);
    EXPECT_EQ(std::string(item(id)->trackingURLs[0]), host_ + "/pixel/ad");
  }
  // With an interval of 3, pages 3 and 6 show ads; page 9 would be next, but the cap of 2 is
  // spent.
  EXPECT_EQ(shown, (std::vector<int>{3, 6}));
  EXPECT_EQ(flow_->adsShown, 2u);
  // The cap reached, no ad is asked for again.
  ASSERT_TRUE(rest());
  EXPECT_EQ(asked("/fam/phoneGetOfflineAd.php").size(), 2u);
}

TEST_F(NewsFlowAdsTest, AListReplyWithoutAdSettingsStopsAds) {
  trackers(6);
  ASSERT_TRUE(service_.adSettings(R"({"distributor_id": "partner", "interval": 1, "cap": 10})"));
  ASSERT_TRUE(service_.ads(R"({"11": {"kind": "text", "text": "Read", "click": "http://click.example/2"}})"));
  go(6);
  ASSERT_TRUE(until([&] { return adReady("7"); }));
  EXPECT_NE(page("a0").find("AD[http://click.example/2||Read]"), std::string::npos);

  ASSERT_TRUE(service_.adSettings("null"));
  // The page above used up the first ad. Waiting for its successor makes sure an ad is at hand
  // when the settings go, so the pages below stay without one because of the settings and not for
  // want of an ad.
  ASSERT_TRUE(until([&] { return adReady("7"); }));
  EXPECT_EQ(NewsFlow_refresh(flow_, true), 0);
  ASSERT_TRUE(until([&] { return flow_->adInterval == 0; }));
  // Counted only after the new settings are in force, since requests made before then are
  // legitimate.
  const size_t requests = asked("/fam/phoneGetOfflineAd.php").size();
  for (const std::string& id : Ids(6)) EXPECT_FALSE(showsAd(id)) << id;
  sdk::RunLoop::current().advance(120);
  ASSERT_TRUE(rest());
  EXPECT_EQ(asked("/fam/phoneGetOfflineAd.php").size(), requests);
}

TEST_F(NewsFlowAdsTest, TheAdRequestNamesPartnerSiteHeadersSizeAndProvider) {
  trackers(8);
  ASSERT_TRUE(service_.adSettings(R"({"distributor_id": "p&1", "interval": 2, "cap": 1})"));
  go(8);
  // The same seed is set twice: once to learn the first number rand() gives, and again so that the
  // engine draws that same number for cb. No other call of rand() may come in between.
  std::srand(77);
  const unsigned cb = unsigned(std::rand());
  std::srand(77);
  // The service was given no ads for this test, so its reply marks the site as having none.
  ASSERT_TRUE(until([&] { return site("7") && site("7")->noAd; }));
  std::vector<std::string> requests = asked("/fam/phoneGetOfflineAd.php");
  ASSERT_EQ(requests.size(), 1u) << "a site without ads is not asked again";
  // Written out by hand: the shortest side, 320 points, gives 266 x 44 when the page shows ads.
  EXPECT_EQ(requests[0],
            "/fam/phoneGetOfflineAd.php?version=1.5&partner_id=p%261&site_id=11&cb=" + std::to_string(cb) +
                "&phone_headers=HTTP_CONNECTION%3D%3Ekeep-alive%7C%7CHTTP_USER_AGENT%3D%3EUA%2F1.0%20(Test)"
                "%7C%7CHTTP_ACCEPT%3D%3Etext%2Fhtml%2Capplication%2Fxhtml%2Bxml%2Capplication%2Fxml%3Bq%3D0.9"
                "%2C*%2F*%3Bq%3D0.8%7C%7CHTTP_ACCEPT_ENCODING%3D%3Egzip%2Cdeflate"
                "%7C%7CHTTP_ACCEPT_LANGUAGE%3D%3Een-US%2Cen%3Bq%3D0.8%7C%7CUNIQUE_ID%3D%3Euser"
                "%7C%7CWIDTH%3D%3E266%7C%7CHEIGHT%3D%3E44"
                "&target_params=RESPONSE_TYPE%3D%3Exml%7C%7CContentProvider%3D%3EDaily%20%26%20Co");
}

TEST_F(NewsFlowAdsTest, OneImageOfTwoSitesIsDownloadedOnceAndShared) {
  // Half the articles name feed 8, site 12.
  std::string overrides = "{";
  // Odd articles are moved to feed 8, even ones stay under feed 7, so both sites have articles and
  // both ask for an ad.
  for (int i = 0; i < 8; i++) {
    std::string id = "a" + std::to_string(i);
    overrides += (i ? ",\"" : "\"") + id + R"(": {"tracker": {"preview": ")" + host_ + "/pixel/" + id + "\"}";
    if (i % 2) overrides += R"(, "feed": {"id": 8, "ombrix_site_id": 12})";
    overrides += "}";
  }
  ASSERT_TRUE(service_.articleOverrides(overrides + "}"));
  ASSERT_TRUE(service_.adSettings(R"({"distributor_id": "partner", "interval": 5, "cap": 3})"));
  ASSERT_TRUE(
      service_.ads("{\"11\": " + imageAd("/adimages/same.png") + ", \"12\": " + imageAd("/adimages/same.png") + "}"));
  go(8);
  ASSERT_TRUE(until([&] { return adReady("7") && adReady("8"); }));
  EXPECT_EQ(asked("/adimages/same.png").size(), 1u);
  ASSERT_NE(site("7")->ad->image, nullptr);
  // Both ads point to the same table entry, not to two entries with equal URLs.
  EXPECT_EQ(site("7")->ad->image, site("8")->ad->image);
  EXPECT_EQ(flow_->adImageCount, 1u);
  EXPECT_EQ(flow_->adImageBucketCount, 10u) << "the page template shows ads";
  // The feed given in the overrides names no provider, so the site has none.
  EXPECT_EQ(site("8")->contentProvider, nullptr);
}

TEST_F(NewsFlowAdsTest, AnAdImageIsKeptWhileUsedAndRemovedTwoMinutesAfterItsLastUse) {
  trackers(6);
  ASSERT_TRUE(service_.adSettings(R"({"distributor_id": "partner", "interval": 1, "cap": 5})"));
  ASSERT_TRUE(service_.ads("{\"11\": " + imageAd("/adimages/one.png") + "}"));
  go(6);
  ASSERT_TRUE(until([&] { return adReady("7"); }));
  // Held by its ad, the image stays however long.
  sdk::RunLoop::current().advance(300);
  ASSERT_TRUE(rest());
  EXPECT_FALSE(host.entry("adimg_7").empty());
  EXPECT_EQ(std::count(host.events().begin(), host.events().end(), "remove adimg_7"), 0);

  // The next reply for the site has no ad: once shown and released, nothing takes the image.
  ASSERT_TRUE(service_.ads(R"({"11": {"kind": "error"}})"));
  EXPECT_TRUE(showsAd("a0"));
  EXPECT_EQ(site("7")->ad, nullptr);
  // The table entry goes at once, while the file in the cache waits for its delayed removal.
  EXPECT_EQ(flow_->adImageCount, 0u);
  ASSERT_TRUE(until([&] { return site("7")->noAd; }));
  sdk::RunLoop::current().advance(100);
  ASSERT_TRUE(rest());
  EXPECT_FALSE(host.entry("adimg_7").empty()) << "used 100 seconds ago";
  // 100 seconds have passed, so the removal due at 120 falls well inside these 30.
  ASSERT_TRUE(host.runUntil([&] { return host.entry("adimg_7").empty(); }, 30));
  EXPECT_EQ(std::count(host.events().begin(), host.events().end(), "remove adimg_7"), 1);
  EXPECT_EQ(flow_->delayedRemovals, nullptr);
}

TEST_F(NewsFlowAdsTest, AnOpenedArticlesPixelIsFetchedOnce) {
  trackers(4);
  go(4);
  ASSERT_TRUE(rest());
  EXPECT_FALSE(page("a1", true).empty());
  ASSERT_TRUE(rest());
  // Longer than each of the retry delays of 10, 25 and 60 seconds, so a second fetch of the pixel
  // would have shown up.
  sdk::RunLoop::current().advance(120);
  ASSERT_TRUE(rest());
  // Counts the pixels of all four articles: the three that were only listed must not be fetched.
  EXPECT_EQ(asked("/pixel/").size(), 1u);
  EXPECT_EQ(asked("/pixel/a1").size(), 1u);
  EXPECT_EQ(flow_->trackingURLs, nullptr);
  EXPECT_EQ(flow_->trackingPixelQueue.count, 0u);
}

TEST_F(NewsFlowAdsTest, AFailedPixelIsTriedAgainAfter10And25And60Seconds) {
  trackers(4, true);
  go(4);
  ASSERT_TRUE(rest());
  NewsFlowArticle* article = NewsFlow_getArticleById(flow_, "a2");
  NewsFlowArticle_markShown(article, "tech");
  NewsFlowArticle_release(article);
  std::vector<double> times;
  // Four tries give the three gaps compared below. The limit of 120 virtual seconds per try is
  // twice the longest delay.
  for (size_t tries = 1; tries <= 4; tries++) {
    ASSERT_TRUE(host.runUntil([&] { return asked("/pixel500/a2").size() >= tries; }, 120)) << tries;
    times.push_back(sdk::Clock::now());
  }
  const double expected[] = {10, 25, 60};
  for (int i = 0; i < 3; i++) EXPECT_NEAR(times[i + 1] - times[i], expected[i], 0.5) << "retry " << i + 1;
  EXPECT_EQ(flow_->trackingPixelQueue.count, 1u) << "the URL waits in its slot";
  // A slot waiting for its retry still counts in the queue, but not as a fetch in flight.
  EXPECT_EQ(NewsFlow_trackingPixelsInFlight(flow_), 0u);
}

TEST_F(NewsFlowAdsTest, PendingPixelsAreCappedOldestFirst) {
  trackers(1);
  go(1);
  // Off the network nothing can leave the pending list, so its length is set by the cap alone.
  NewsFlow_setNetworkAvailable(flow_, false);
  for (int i = 0; i < 1000; i++) NewsFlow_addTrackingPixel(flow_, (host_ + "/pixel/p" + std::to_string(i)).c_str());
  EXPECT_EQ(NewsFlow_pendingTrackingCount(flow_), kNewsFlowPendingTrackingMaximum);
  EXPECT_EQ(std::string(flow_->trackingURLs->name), host_ + "/pixel/p999") << "newest first";
  NewsFlowNamedNode* last = flow_->trackingURLs;
  while (last->next) last = last->next;
  // The list runs from newest to oldest. Of p0 to p999 the last 64 stay, so its tail is p936.
  EXPECT_EQ(std::string(last->name), host_ + "/pixel/p" + std::to_string(1000 - kNewsFlowPendingTrackingMaximum));
}

TEST_F(NewsFlowAdsTest, WithAdsOffNothingIsAskedForOrKept) {
  trackers(40);
  // An ad on every page and a cap out of reach: if the ads switch were ignored anywhere, something
  // would be asked for or shown.
  ASSERT_TRUE(service_.adSettings(R"({"distributor_id": "partner", "interval": 1, "cap": 100})"));
  ASSERT_TRUE(service_.ads("{\"11\": " + imageAd("/adimages/one.png", "/pixel/ad") + "}"));
  go(40, false);
  ASSERT_TRUE(rest());
  // Paging through the list: every reply carries ad settings.
  std::vector<std::pair<int, std::vector<std::string>>> pages{{0, Ids(40)}};
  for (int page = 1; page <= 3; page++) {
    std::vector<std::string> ids;
    for (int i = 0; i < 20; i++) ids.push_back("p" + std::to_string(page) + "_" + std::to_string(i));
    pages.push_back({page, ids});
  }
  // Page 0 is given again with the same articles because the call sets the whole list, and pages 1
  // to 3 add 20 articles each.
  ASSERT_TRUE(service_.articles(-1, pages));
  for (int i = 0; i < 5; i++) {
    NewsFlow_requestArticles(flow_, true);
    ASSERT_TRUE(rest());
  }
  EXPECT_GE(asked("/api/1.0/suggestions/list").size(), 3u);
  // The settings are read even with ads off, which shows that the zeros below come from the switch
  // and not from missing settings.
  EXPECT_EQ(flow_->adInterval, 1u);
  EXPECT_EQ(flow_->adSiteCount, 0u);
  // A thousand articles opened.
  for (int i = 0; i < 1000; i++) {
    // The 40 listed articles are gone through 25 times each, every one with a tracker that would
    // queue a pixel if ads were on.
    NewsFlowArticle* article = NewsFlow_getArticleById(flow_, ("a" + std::to_string(i % 40)).c_str());
    NewsFlowArticle_markShown(article, "tech");
    NewsFlowArticle_release(article);
  }
  EXPECT_FALSE(showsAd("a0"));
  sdk::RunLoop::current().advance(300);
  ASSERT_TRUE(rest());
  EXPECT_EQ(flow_->trackingURLs, nullptr);
  EXPECT_EQ(NewsFlow_pendingTrackingCount(flow_), 0u);
  EXPECT_EQ(flow_->trackingPixelQueue.count, 0u);
  EXPECT_EQ(flow_->adCount, 0u);
  EXPECT_TRUE(asked("/fam/").empty());
  // Without a closing slash the prefix covers each pixel path of the service, the failing one
  // included.
  EXPECT_TRUE(asked("/pixel").empty());
  EXPECT_TRUE(asked("/adimages/").empty());
}

}  // namespace
