// The news view as the engine's host: the platform slots over a temporary home (cache
// entries, dates, text shortening, URLs, tile renders on the render queue), and the
// listener's events reaching the view's methods.
#include "news/view/news_view.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/cookies/cookie_storage.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_service.h"
#include "news/engine/news_flow_values.h"
#include "news/engine/testing/news_test_service.h"
#include "news/fetch/zv_connection.h"
#include "news/render/news_layout_program.h"
#include "news/view/news_flow_host.h"
#include "news/view/news_tile.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/refresh_control.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/web_view.h"
#include "services/shell/notification.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

constexpr char kCountries[] =
    R"([{"country": {"code": "de", "name": "Deutschland"}, "language": {"code": "de", "name": "Deutsch"}},
        {"country": {"code": "us", "name": "United States"}, "language": {"code": "en", "name": "English"}}])";

constexpr char kTile[] =
    "color(#ff204060)\n"
    "fill(0, 0, width(), height())\n"
    "size(width(), 40)\n";

// Waits, running the main loop without moving time, until the condition holds; false
// after 20 seconds.
bool WaitFor(const std::function<bool()>& condition) {
  return sdk_test::WaitUntil(condition, 20, [] { sdk::RunLoop::current().runUntilIdle(); });
}

std::string Take(char* text) {
  std::string copy = text ? text : "(null)";
  std::free(text);
  return copy;
}

class NewsViewTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary();
    ASSERT_FALSE(home_.empty());
    const std::string bundle = home_ + "/tmp/Zarvo.app";
    std::filesystem::create_directories(bundle + "/en.lproj");
    sdk::Value table = sdk::Value::emptyDictionary();
    table.set("IDS_INTERNAL_LOCALE", "en");
    ASSERT_TRUE(
        sdk::PropertyList::writeFile(bundle + "/en.lproj/Localizable.strings", table, sdk::PropertyList::Format::kXml));
    ASSERT_TRUE(sdk::AppHome::setup(home_, bundle));
    sdk::UserDefaults::resetStandard();
    // No route: the engine fetches only what a test asks of the slots.
    sdk::ReachabilityMonitor::setAccessType(0);
    sdk::Locale::setPreferredLanguages({"en"});
    NvxLocalization_reset();
    folder_ = sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/news";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // A test that awaited the first screen and failed half-way holds no fetch of the next.
    sdk::ForgetFirstScreen();
    view_.reset();
    sdk::RunLoop::current().runUntilIdle();
    ThemeGalleryModel::resetForTesting();
    sdk::Log::setSink(nullptr);
    sdk::Clock::useRealTime();
    NvxLocalization_reset();
    sdk::Locale::reset();
    sdk::TimeZone::resetSystemTimeZone();
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::useSystemState();
  }

  // A view made and loaded (its engine has read the cache).
  void start() {
    view_ = NewsView::make();
    ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
    // The engine lets go of the names it does not know on the cache queue, in order: once
    // a later removal is done, so are they, and entries the test puts now stay.
    put("articles_drained", "");
    slots()->removeCache(slots()->userdata, "articles_drained");
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(folder_ + "/articles_drained"); }));
  }
  void put(const std::string& name, const std::string& contents) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << contents;
  }
  const NewsFlowPlatform* slots() const { return view_->platform(); }
  // The engine's requests go to the test service, over a route.
  static void useService(const news_test::NewsTestService& service) {
    const NewsFlowServiceConfig config = service.config();
    auto hostOf = [](const std::string& base) {
      const size_t start = base.find("://") + 3;
      return base.substr(start, base.find('/', start) - start);
    };
    sdk::UserDefaults::standard()->setString(hostOf(config.apiBase), kNewsAPIHostKey);
    sdk::UserDefaults::standard()->setString(hostOf(config.assetBase), kNewsAssetHostKey);
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  }
  // A view made while the launch's first screen is awaited, its engine's requests going to
  // the service; back once it has read and shown its cache and has nothing left to do.
  void makeViewBeforeTheFirstScreen(const news_test::NewsTestService& service) {
    useService(service);
    sdk::ForgetFirstScreen();
    sdk::ExpectFirstScreen();
    view_ = NewsView::make();
    ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
    sdk::RunLoop::current().runUntilIdle();
  }
  // A second home beside the first, with the same bundle: a view made from now on has a
  // cache folder of its own, which is returned (ending with "/").
  std::string moveToSecondHome() {
    const std::string home = home_ + "/second";
    std::filesystem::create_directories(home);
    EXPECT_TRUE(sdk::AppHome::setup(home, home_ + "/tmp/Zarvo.app"));
    const std::string folder = sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/news";
    std::filesystem::create_directories(folder);
    return folder + "/";
  }

  std::string home_;
  std::string folder_;
  std::shared_ptr<NewsView> view_;
};

TEST_F(NewsViewTest, AViewIsLiveUntilItGoesAndOwnsItsCacheFolder) {
  start();
  EXPECT_EQ(NewsView::liveViews(), std::vector<NewsView*>{view_.get()});
  ASSERT_NE(view_->newsflow(), nullptr);
  EXPECT_EQ(view_->cacheRoot(), folder_ + "/");
  struct stat status;
  ASSERT_EQ(stat(folder_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // After the cache, the web view engine's agent and language (none without an engine).
  ASSERT_TRUE(WaitFor([&] { return view_->newsflow()->browserInfoKnown; }));
  EXPECT_STREQ(view_->newsflow()->userAgent, "");
  EXPECT_STREQ(view_->newsflow()->acceptLanguage, "");
  // The install's user id is made once and kept.
  const std::string id = sdk::UserDefaults::standard()->stringForKey(kNuvexUUIDKey);
  EXPECT_EQ(id.size(), 36u);
  auto second = NewsView::make();
  ASSERT_TRUE(WaitFor([&] { return second->isLoaded(); }));
  EXPECT_EQ(NewsView::liveViews(), (std::vector<NewsView*>{second.get(), view_.get()}));
  EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey(kNuvexUUIDKey), id);
  view_.reset();
  EXPECT_EQ(NewsView::liveViews(), std::vector<NewsView*>{second.get()});
}

struct Fetched {
  bool called = false;
  std::string body;
  std::string error;
  std::string countries;
};

// Fetches go through the news fetcher with the view's own cookie jar; a cache download
// lands in its entry.
TEST_F(NewsViewTest, FetchSlotsReachTheServiceWithTheViewsJar) {
  news_test::NewsTestService service;
  ASSERT_TRUE(service.ok());
  start();
  const std::string api = service.apiBase();
  const std::string assets = service.config().assetBase;
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAPI, "/api/1.0/category/list",
                             {R"({"body":"[1]","headers":{"Set-Cookie":"s=1; Path=/; Max-Age=600",
                                 "X-Warning-Country-Mismatch":"18/5"}})"}));
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAPI, "/api/1.0/country/list", {R"({"body":"[2]"})"}));
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAssets, "/assets/a.png", {R"({"body":"png"})"}));

  Fetched list;
  slots()->getList(
      slots()->userdata, (api + "category/list").c_str(), "application/json;version=1",
      [](void* data, const char* body, size_t length, int, const char* error, const char*, const char*,
         const char* countries) {
        auto* out = static_cast<Fetched*>(data);
        out->called = true;
        out->body.assign(body ? body : "", body ? length : 0);
        out->error = error ? error : "";
        out->countries = countries ? countries : "";
      },
      &list);
  ASSERT_TRUE(WaitFor([&] { return list.called; }));
  EXPECT_EQ(list.body, "[1]");
  EXPECT_EQ(list.error, "");
  EXPECT_EQ(list.countries, "18/5");
  EXPECT_FALSE(view_->cookies()->cookiesForURL(sdk::URL::URLWithString(api)).empty());

  Fetched page;
  slots()->getURL(
      slots()->userdata, (api + "country/list").c_str(), nullptr,
      [](void* data, const char* body, size_t length, int, const char* error) {
        auto* out = static_cast<Fetched*>(data);
        out->called = true;
        out->body.assign(body ? body : "", body ? length : 0);
        out->error = error ? error : "";
      },
      &page);
  ASSERT_TRUE(WaitFor([&] { return page.called; }));
  EXPECT_EQ(page.body, "[2]");

  Fetched entry;
  slots()->addCacheURL(
      slots()->userdata, (assets + "a.png").c_str(), nullptr, "caticon_a",
      [](void* data, const char*, int, const char* error) {
        auto* out = static_cast<Fetched*>(data);
        out->called = true;
        out->error = error ? error : "";
      },
      &entry);
  ASSERT_TRUE(WaitFor([&] { return entry.called; }));
  EXPECT_EQ(entry.error, "");
  size_t length = 0;
  EXPECT_EQ(Take(slots()->getCacheData(slots()->userdata, "caticon_a", &length)), "png");

  std::vector<news_test::NewsTestService::Request> requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].accept, "application/json;version=1");
  EXPECT_EQ(requests[1].accept, "*/*");  // the loading system's own
  EXPECT_EQ(requests[1].cookie, "s=1");  // the jar's cookie went back
}

TEST_F(NewsViewTest, CacheURLsEscapeWhatWouldEndOrChangeThePath) {
  start();
  put("a&b:c%d?e#f g", "x");
  const std::string url = Take(slots()->getCacheURL(slots()->userdata, "a&b:c%d?e#f g", "image/png", "id", false));
  EXPECT_EQ(url, "file://" + folder_ + "/a%26b%3Ac%25d%3Fe%23f%20g");
  EXPECT_EQ(Take(slots()->getCachePath(slots()->userdata, "a&b:c%d?e#f g")), folder_ + "/a&b:c%d?e#f g");
  EXPECT_EQ(slots()->getCacheURL(slots()->userdata, "missing", nullptr, nullptr, false), nullptr);
  EXPECT_EQ(slots()->getCachePath(slots()->userdata, "missing"), nullptr);
}

TEST_F(NewsViewTest, CacheDataIsTheWholeFileAndOneNul) {
  start();
  put("empty", "");
  put("text", std::string("ab\0c", 4));
  size_t length = 99;
  char* data = slots()->getCacheData(slots()->userdata, "empty", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data[0], '\0');
  std::free(data);
  data = slots()->getCacheData(slots()->userdata, "text", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, length + 1), std::string("ab\0c\0", 5));
  std::free(data);
  EXPECT_EQ(slots()->getCacheData(slots()->userdata, "missing", &length), nullptr);
}

// Only plain regular files of the folder count, and of them only names of the engine's
// entries: links are not followed, folders and oversized files are not read, and a file
// of someone else's is neither listed nor removed.
TEST_F(NewsViewTest, OnlyRegularFilesOfTheFolderAreListedOrRead) {
  const std::string outside = home_ + "/outside";
  std::ofstream(outside) << "secret";
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + "/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + "/articles_link").c_str()), 0);
  std::filesystem::create_directories(folder_ + "/sub");
  std::filesystem::create_directories(folder_ + "/thumb_folder");
  put("sub/inner", "x");
  put("articles_plain", "p");
  put("articles_huge", "");
  put("letter.txt", "mine");
  ASSERT_EQ(truncate((folder_ + "/articles_huge").c_str(), off_t(kMaxCacheEntryBytes) + 1), 0);
  // What an interrupted write left behind is removed at start.
  ASSERT_TRUE(sdk::FileData::writeAtomically(folder_ + "/articles_plain", "p", 1, 0600));
  put("articles_plain.saving-Ab12Cd", "half");
  start();
  // The engine removes the names it does not keep: the old forms were listed to it.
  ASSERT_TRUE(WaitFor([&] {
    return !std::filesystem::exists(folder_ + "/articles_plain") &&
           !std::filesystem::exists(folder_ + "/articles_huge");
  }));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/articles_plain.saving-Ab12Cd"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/link"));  // never listed, never removed
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/articles_link"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/thumb_folder"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/sub/inner"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/letter.txt"));
  EXPECT_TRUE(std::filesystem::exists(outside));
  for (const char* name : {"link", "sub"}) {
    size_t length = 0;
    EXPECT_EQ(slots()->getCacheData(slots()->userdata, name, &length), nullptr) << name;
    EXPECT_EQ(slots()->getCachePath(slots()->userdata, name), nullptr) << name;
    EXPECT_EQ(slots()->getCacheURL(slots()->userdata, name, nullptr, nullptr, false), nullptr) << name;
  }
  put("huge", "");
  ASSERT_EQ(truncate((folder_ + "/huge").c_str(), off_t(kMaxCacheEntryBytes) + 1), 0);
  size_t length = 0;
  EXPECT_EQ(slots()->getCacheData(slots()->userdata, "huge", &length), nullptr);
  ASSERT_EQ(truncate((folder_ + "/huge").c_str(), off_t(kMaxCacheEntryBytes)), 0);
  char* whole = slots()->getCacheData(slots()->userdata, "huge", &length);
  EXPECT_NE(whole, nullptr);
  EXPECT_EQ(length, kMaxCacheEntryBytes);
  std::free(whole);
}

// A person's link in the place of the cache folder (caches kept on another disk) leads to
// their own files: the link is moved aside, the news runs over a real folder of its own,
// and nothing the link leads to is listed, read, written, removed or changed in mode,
// names like the engine's own included.
TEST_F(NewsViewTest, ACacheFolderThatIsALinkLeavesWhereItLeadsAsItWas) {
  const std::string target = home_ + "-elsewhere";
  sdk_test::MakeForeignFolder(target, {"articles", "feedback", "thumb_1", "countries_en_18%2F2"});
  const std::string before = sdk_test::TreeOf(target);
  std::filesystem::remove_all(folder_);
  sdk_test::LinkFolder(folder_, target);
  std::vector<std::string> log;
  sdk::Log::setSink([&log](const std::string& line) { log.push_back(line); });

  start();
  sdk::Log::setSink(nullptr);
  EXPECT_EQ(view_->cacheRoot(), folder_ + "/");
  EXPECT_FALSE(std::filesystem::is_symlink(folder_));
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
  EXPECT_EQ(std::filesystem::read_symlink(folder_ + ".link").string(), target);
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [&](const std::string& line) {
                           return line.find(folder_ + " is a link to " + target) != std::string::npos;
                         }),
            log.end());
  EXPECT_TRUE(view_->flowHost()->listCache().empty()) << "the engine was offered nothing of the target";
  size_t length = 0;
  EXPECT_EQ(slots()->getCacheData(slots()->userdata, "articles", &length), nullptr);
  ASSERT_TRUE(slots()->addCacheData(slots()->userdata, "feedback", "{}", 2));
  slots()->removeCache(slots()->userdata, "thumb_1");
  slots()->removeCache(slots()->userdata, "feedback");
  ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(folder_ + "/feedback"); }));
  view_.reset();
  sdk::RunLoop::current().runUntilIdle();
  EXPECT_EQ(sdk_test::TreeOf(target), before);
  std::filesystem::remove_all(target);
}

TEST_F(NewsViewTest, NamesThatAreNotPlainFileNamesAreRefused) {
  start();
  put("feedback", "k");
  for (const char* name : {"", ".", "..", "a/b", "../news/feedback", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(view_->flowHost()->cacheEntry(name), "");
    EXPECT_FALSE(slots()->addCacheData(slots()->userdata, name, "x", 1));
    EXPECT_EQ(slots()->addCacheFile(slots()->userdata, name), -1);
    size_t length = 0;
    EXPECT_EQ(slots()->getCacheData(slots()->userdata, name, &length), nullptr);
    EXPECT_EQ(slots()->getCachePath(slots()->userdata, name), nullptr);
    EXPECT_EQ(slots()->getCacheURL(slots()->userdata, name, nullptr, nullptr, false), nullptr);
    slots()->removeCache(slots()->userdata, name);
  }
  EXPECT_EQ(view_->flowHost()->cacheEntry(std::string_view("feedback\0x", 10)), "");
  EXPECT_EQ(view_->flowHost()->cacheEntry("feedback"), folder_ + "/feedback");
  // A name of no entry of the engine's is no file the cache wrote: it stays.
  put("letter.txt", "mine");
  slots()->removeCache(slots()->userdata, "letter.txt");
  // Removals run in order on their queue: once a later one is done, the refused ones
  // would have been too.
  put("thumb_other", "o");
  slots()->removeCache(slots()->userdata, "thumb_other");
  ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(folder_ + "/thumb_other"); }));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/feedback"));
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/letter.txt"));
}

TEST_F(NewsViewTest, EntriesAreWrittenWholeAndRemovedOnTheQueue) {
  start();
  ASSERT_TRUE(slots()->addCacheData(slots()->userdata, "articles", "first", 5));
  ASSERT_TRUE(slots()->addCacheData(slots()->userdata, "articles", "second", 6));
  size_t length = 0;
  EXPECT_EQ(Take(slots()->getCacheData(slots()->userdata, "articles", &length)), "second");
  struct stat status;
  ASSERT_EQ(stat((folder_ + "/articles").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(view_->flowHost()->listCache(), std::vector<std::string>{"articles"});  // no temporary left

  int fd = slots()->addCacheFile(slots()->userdata, "feedback");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "fb", 2), 2);
  close(fd);
  EXPECT_EQ(Take(slots()->getCacheData(slots()->userdata, "feedback", &length)), "fb");

  slots()->removeCache(slots()->userdata, "articles");
  ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(folder_ + "/articles"); }));
}

// The application's exit ends the process without tearing the view down: saveState has
// the engine keep its unsent feedback as it stands, and returns with a removal of the
// entry done.
TEST_F(NewsViewTest, SavingOnTheWayOutRemovesAnEntryWithNothingPendingOnceTheEngineReadIt) {
  // Before the engine has read its cache, its empty queue is not what the entry holds.
  put("feedback", "{}");
  view_ = NewsView::make();
  ASSERT_FALSE(view_->isLoaded());
  EXPECT_TRUE(view_->saveState());
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/feedback"));

  // Read back: nothing pending, so the entry goes, and is gone when saveState returns.
  ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
  EXPECT_TRUE(view_->saveState());
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/feedback"));
}

TEST_F(NewsViewTest, SavingOnTheWayOutWritesTheFeedbackTheEngineHolds) {
  start();
  NewsFlow* flow = view_->newsflow();
  ASSERT_NE(flow, nullptr);
  // A request the service has not answered yet.
  const std::string request =
      std::string(flow->requestBuilder.text, flow->requestBuilder.baseLength) + "feedback/add?k=c&a=a&t=20260101T0000Z";
  flow->pendingFeedback = strdup(request.c_str());
  EXPECT_TRUE(view_->saveState());
  size_t length = 0;
  EXPECT_EQ(Take(slots()->getCacheData(slots()->userdata, "feedback", &length)), R"({"request":")" + request + R"("})");
}

TEST_F(NewsViewTest, ListingReachesTheEngineOnlyDuringItsStartUpRead) {
  put("feedback", "{}");
  start();
  std::vector<std::string> heard;
  slots()->listCache(
      slots()->userdata,
      [](void* data, const char* name) -> void* {
        static_cast<std::vector<std::string>*>(data)->push_back(name);
        return data;
      },
      &heard);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(view_->flowHost()->listCache(), std::vector<std::string>{"feedback"});
}

TEST_F(NewsViewTest, ContractKeepsTheWordsThatFitAndAnEllipsis) {
  start();
  struct Case {
    const char* text;
    uint32_t maximum;
    const char* result;  // null: unchanged
  } cases[] = {
      {"Hello big world", 15, nullptr},            // exactly the maximum
      {"Hello big world", 14, "Hello big\u2026"},  // one more: the words that fit
      {"Hello big world!!", 15, nullptr},          // only punctuation passes the end
      {"Extraordinary news", 5, "\u2026"},         // the first word does not fit
      {"\u00dcber gr\u00fc\u00dfe Stra\u00dfen", 11, "\u00dcber gr\u00fc\u00dfe\u2026"},  // units, not bytes
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    char* shortened = slots()->contract(slots()->userdata, c.text, c.maximum);
    if (!c.result) {
      EXPECT_EQ(shortened, nullptr) << c.text << " " << c.maximum;
      std::free(shortened);
    } else {
      EXPECT_EQ(Take(shortened), c.result) << c.text << " " << c.maximum;
    }
  }
}

TEST_F(NewsViewTest, TimeStampsAreReadAsUTCWhateverTheZoneAndLocale) {
  struct Setting {
    const char* zone;
    const char* locale;
  } settings[] = {{"America/Los_Angeles", "en_US"}, {"Asia/Tokyo", "ja_JP"}};
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.zone);
    sdk::TimeZone::setSystemTimeZoneName(setting.zone);
    sdk::Locale::setCurrentLocaleIdentifier(setting.locale);
    start();
    EXPECT_EQ(slots()->parseDateTime(slots()->userdata, "2021-03-04T22:33:00Z"), 1614897180);
    // Past 2038: no 32-bit wrap.
    EXPECT_EQ(slots()->parseDateTime(slots()->userdata, "2040-01-01T00:00:00Z"), int64_t(2208988800));
    for (const char* bad : {"", "yesterday", "2021-03-04", "2021-03-04T22:33:00Z tail"})
      EXPECT_EQ(slots()->parseDateTime(slots()->userdata, bad), 0) << bad;
  }
}

TEST_F(NewsViewTest, ShortDatesFollowTheEditionsLocale) {
  put("countries_en_18%2F2", kCountries);
  sdk::Locale::setCurrentLocaleIdentifier("en_US");
  start();
  NewsFlow* flow = view_->newsflow();
  ASSERT_NE(NewsFlow_findCountryLanguage(flow, "de", "de"), nullptr);
  struct tm noon {};
  noon.tm_year = 121;
  noon.tm_mon = 2;
  noon.tm_mday = 4;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  // No edition yet: the current locale's order.
  EXPECT_EQ(Take(slots()->shortDateFormatWithNoYear(slots()->userdata, &noon)), "Mar 4");
  NewsFlow_setCountryLanguage(flow, NewsFlow_findCountryLanguage(flow, "de", "de"));
  const std::string german = Take(slots()->shortDateFormatWithNoYear(slots()->userdata, &noon));
  EXPECT_EQ(german, "4. M\u00e4rz");
  sdk::DateFormatter icu;
  icu.setLocaleIdentifier("de_DE");
  icu.setDateFormat(sdk::DateFormatter::dateFormatFromTemplate("MMMd", "de_DE"));
  struct tm local = noon;
  EXPECT_EQ(german, icu.stringFromDate(double(mktime(&local))));
}

TEST_F(NewsViewTest, URLsAndDigests) {
  start();
  EXPECT_EQ(Take(slots()->swipeURL(slots()->userdata, "abc", true)), "nuvex:/prev/abc");
  EXPECT_EQ(Take(slots()->swipeURL(slots()->userdata, "abc", false)), "nuvex:/next/abc");
  EXPECT_EQ(Take(slots()->fullURL(slots()->userdata, "abc", "c1")), "nuvex:/click/abc/c1");
  EXPECT_EQ(Take(slots()->md5(nullptr, "abc", 3)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Take(slots()->md5(nullptr, "", 0)), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(slots()->localizedTime, nullptr);
}

// The view's tick, counted.
class TickingNewsView : public NewsView {
 public:
  void updateVisibleArea() override { ticks++; }
  int ticks = 0;
};

TEST_F(NewsViewTest, EachWakeRequestIsATimerOfItsOwnThatFiresOnce) {
  sdk::Clock::useVirtualTime(1000);
  auto view = NewsView::make<TickingNewsView>();
  ASSERT_TRUE(WaitFor([&] { return view->isLoaded(); }));
  view->ticks = 0;
  view->platform()->wakeMeUp(view->platform()->userdata, 2);
  view->platform()->wakeMeUp(view->platform()->userdata, 2);  // a second request cancels nothing
  view->platform()->wakeMeUp(view->platform()->userdata, 5);
  sdk::RunLoop::current().advance(1);
  EXPECT_EQ(view->ticks, 0);
  sdk::RunLoop::current().advance(1.1);
  EXPECT_EQ(view->ticks, 2);
  sdk::RunLoop::current().advance(10);
  EXPECT_EQ(view->ticks, 3);
  view.reset();
  sdk::Clock::useRealTime();
}

// The tick tells the engine the part of the feed on screen, in pixels, below the phone's
// top inset; before the cache is read, or with no size, it tells nothing.
TEST_F(NewsViewTest, TheVisibleAreaIsTheViewsPartOfTheFeedInPixels) {
  start();
  NewsFlow* flow = view_->newsflow();
  view_->updateVisibleArea();
  EXPECT_FALSE(flow->areaKnown);  // no size yet
  view_->setFrame({{0, 0}, {320, 400}});
  const double scale = sdk::Screen::mainScreen()->scale();
  view_->scrollView()->setContentOffset({0, 30});
  view_->updateVisibleArea();
  ASSERT_TRUE(flow->areaKnown);
  EXPECT_EQ(flow->visibleWidth, uint32_t(320 * scale));
  EXPECT_EQ(flow->visibleTop, uint32_t(30 * scale - 5 * scale));
  EXPECT_EQ(flow->visibleHeight, uint32_t(400 * scale));
  // Pulled down: only what shows content counts.
  view_->scrollView()->setContentOffset({0, -20});
  view_->updateVisibleArea();
  EXPECT_EQ(flow->visibleTop, 0u);
  EXPECT_EQ(flow->visibleHeight, uint32_t((400 - 20) * scale - 5 * scale));
}

struct AdReply {
  bool called = false;
  std::string adError;
  bool networkError = true;
};

// Ads are off and no ad reply is read: a request is answered later with no ad.
TEST_F(NewsViewTest, AnAdRequestIsAnsweredLaterWithNoAd) {
  start();
  AdReply reply;
  slots()->getAD(
      slots()->userdata, "http://127.0.0.1:9/ad",
      [](void* data, const char* image, const char*, uint32_t, uint32_t, const char*, const char* const*, int,
         const char* adError, const char* networkError) {
        auto* out = static_cast<AdReply*>(data);
        out->called = true;
        out->adError = adError ? adError : "";
        out->networkError = networkError != nullptr || image != nullptr;
      },
      &reply);
  EXPECT_FALSE(reply.called);
  ASSERT_TRUE(WaitFor([&] { return reply.called; }));
  EXPECT_EQ(reply.adError, "no ad");
  EXPECT_FALSE(reply.networkError);
}

TEST_F(NewsViewTest, ThePlaceholderIsTheBundlesEmptyTabPictureForTheScreen) {
  start();
  char* path = nullptr;
  char* url = nullptr;
  EXPECT_FALSE(slots()->getPlaceholderImagePathAndURL(slots()->userdata, &path, &url));  // the bundle has none
  const std::string skin = sdk::AppHome::bundle() + "/skin/tabs";
  std::filesystem::create_directories(skin);
  std::ofstream(skin + "/empty.png") << "png";
  ASSERT_TRUE(slots()->getPlaceholderImagePathAndURL(slots()->userdata, &path, &url));
  EXPECT_EQ(Take(path), skin + "/empty.png");
  EXPECT_EQ(Take(url), "file://" + skin + "/empty.png");
  std::ofstream(skin + "/empty@2x.png") << "png";
  ASSERT_TRUE(slots()->getPlaceholderImagePathAndURL(slots()->userdata, &path, &url));
  const std::string expected = sdk::Screen::mainScreen()->scale() == 2 ? "/empty@2x.png" : "/empty.png";
  EXPECT_EQ(Take(path), skin + expected);
  Take(url);
  EXPECT_FALSE(slots()->getPlaceholderImagePathAndURL(slots()->userdata, nullptr, &url));
}

struct Rendered {
  bool called = false;
  int64_t tag = -1;
  int giveUp = -1;
};

void RenderDone(void* data, void* image, int giveUp) {
  auto* out = static_cast<Rendered*>(data);
  out->called = true;
  out->tag = static_cast<int64_t>(reinterpret_cast<intptr_t>(image));
  out->giveUp = giveUp;
}

// The tile is drawn on the render queue: while that queue is busy nothing comes back,
// and the main thread goes on.
TEST_F(NewsViewTest, TilesAreDrawnOnTheRenderQueueAndComeBackAsHiddenTiles) {
  start();
  NewsLayoutProgram* program = NewsLayoutProgram_parse(kTile, sizeof(kTile) - 1, nullptr, nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(slots()->prerender(slots()->userdata, program, 100, 0, "a", "t"), 40u);

  // The render queue is kept busy: the tile waits for it, the main thread does not.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  view_->renderQueue()->async([released] { released.wait(); });
  Rendered first;
  const int64_t next = NewsTile::peekNextTag();
  slots()->render(slots()->userdata, program, 100, 40, 0, "a", "A title", RenderDone, &first);
  for (int i = 0; i < 50; i++) {
    sdk::RunLoop::current().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(first.called);
  release.set_value();
  ASSERT_TRUE(WaitFor([&] { return first.called; }));
  EXPECT_EQ(first.tag, next);
  EXPECT_EQ(first.giveUp, 0);
  NewsTile* tile = view_->tileWithTag(first.tag);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->title(), "A title");
  EXPECT_TRUE(tile->isHidden());
  EXPECT_EQ(tile->alpha(), 0);
  EXPECT_EQ(tile->superview(), view_->scrollView());
  ASSERT_NE(tile->image(), nullptr);
  EXPECT_EQ(tile->image()->scale(), sdk::Screen::mainScreen()->scale());

  // A size that makes no bitmap: handle 0, not given up.
  Rendered failed;
  slots()->render(slots()->userdata, program, 0, 0, 0, "b", nullptr, RenderDone, &failed);
  ASSERT_TRUE(WaitFor([&] { return failed.called; }));
  EXPECT_EQ(failed.tag, 0);
  EXPECT_EQ(failed.giveUp, 0);

  // Freeing: a dead tag does nothing, a live one removes the tile once.
  slots()->free(slots()->userdata, reinterpret_cast<void*>(intptr_t(first.tag + 1000)));
  EXPECT_EQ(view_->tiles().size(), 1u);
  slots()->free(slots()->userdata, reinterpret_cast<void*>(intptr_t(first.tag)));
  EXPECT_TRUE(view_->tiles().empty());
  EXPECT_EQ(view_->tileWithTag(first.tag), nullptr);
  slots()->free(slots()->userdata, reinterpret_cast<void*>(intptr_t(first.tag)));
  NewsLayoutProgram_free(program);
}

// The view's methods of the listener's events, recorded with their arguments.
class RecordingNewsView : public NewsView {
 public:
  void categoriesUpdated(NewsFlow* flow) override { add("categoriesUpdated", flow == kFlow); }
  void categoryIconAvailable(const std::string& code, bool small, bool large) override {
    add("categoryIconAvailable " + code + " " + std::to_string(small) + " " + std::to_string(large));
  }
  void countriesAndLanguagesUpdated(NewsFlow* flow) override { add("countriesAndLanguagesUpdated", flow == kFlow); }
  void articlesUpdatedFrom(float from, float to) override {
    add("articlesUpdatedFrom " + std::to_string(from) + " " + std::to_string(to));
  }
  void categoryIsEmpty(NewsFlowCategory* category) override {
    add("categoryIsEmpty", category == reinterpret_cast<NewsFlowCategory*>(0x40));
  }
  void columnHeightUpdated(uint32_t height, uint32_t added) override {
    add("columnHeightUpdated " + std::to_string(height) + " " + std::to_string(added));
  }
  void articleFullyRenderedFrom(int64_t from, int64_t to, sdk::CGRect rect) override {
    add("articleFullyRenderedFrom " + std::to_string(from) + " " + std::to_string(to) + " " +
        std::to_string(rect.origin.x) + " " + std::to_string(rect.origin.y) + " " + std::to_string(rect.size.width) +
        " " + std::to_string(rect.size.height));
  }
  void articlesUpdateFinished() override { add("articlesUpdateFinished"); }
  void timeout() override { add("timeout"); }
  void articleCountUpdated(uint32_t added, uint32_t count) override {
    add("articleCountUpdated " + std::to_string(added) + " " + std::to_string(count));
  }
  void articleFullContentAvailable(const std::string& id) override { add("articleFullContentAvailable " + id); }
  void articleImageAvailable(const std::string& id, bool thumbnail) override {
    add("articleImageAvailable " + id + " " + std::to_string(thumbnail));
  }

  static inline NewsFlow* const kFlow = reinterpret_cast<NewsFlow*>(0x10);
  std::vector<std::string> calls;

 private:
  void add(std::string line, bool argumentsRight = true) {
    calls.push_back(argumentsRight ? line : line + " (wrong argument)");
  }
};

TEST_F(NewsViewTest, EveryListenerEventReachesItsViewMethod) {
  auto view = NewsView::make<RecordingNewsView>();
  ASSERT_TRUE(WaitFor([&] { return view->isLoaded(); }));
  view->calls.clear();
  NewsFlowListener* l = view->listener();
  NewsFlow* flow = RecordingNewsView::kFlow;
  l->categoriesUpdated(flow, l->userdata);
  l->categoryIconAvailable(flow, l->userdata, "tech", true, false);
  l->countriesAndLanguagesUpdated(flow, l->userdata);
  l->articlesUpdated(flow, l->userdata, 3, 4000000000u);
  l->categoryIsEmpty(flow, l->userdata, reinterpret_cast<NewsFlowCategory*>(0x40));
  l->columnHeightUpdated(flow, l->userdata, 120, 5000);
  l->articleFullyRendered(flow, l->userdata, reinterpret_cast<void*>(intptr_t(7)), reinterpret_cast<void*>(intptr_t(9)),
                          10, 20, 300, 4000000000u);
  l->articlesUpdateFinished(flow, l->userdata, true);
  l->timeout(flow, l->userdata);
  l->articleCountUpdated(flow, l->userdata, 2, 40);
  l->articleFullContentAvailable(flow, l->userdata, "a1");
  l->articleImageAvailable(flow, l->userdata, "a2", true);
  EXPECT_EQ(view->calls, (std::vector<std::string>{
                             "categoriesUpdated",
                             "categoryIconAvailable tech 1 0",
                             "countriesAndLanguagesUpdated",
                             "articlesUpdatedFrom 3.000000 4000000000.000000",
                             "categoryIsEmpty",
                             "columnHeightUpdated 5000 120",
                             "articleFullyRenderedFrom 7 9 10.000000 20.000000 300.000000 4000000000.000000",
                             "articlesUpdateFinished",
                             "timeout",
                             "articleCountUpdated 2 40",
                             "articleFullContentAvailable a1",
                             "articleImageAvailable a2 1",
                         }));
  view.reset();
}
// A skin with start-page text and news colours of its own, and the theme that gives it.
class NewsColoursSkin : public DefaultSkin {
 public:
  explicit NewsColoursSkin(Token token) : DefaultSkin(token) {}
  std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const override { return zarvo::colorWithRGB(0x203040); }
  std::shared_ptr<sdk::Color> startPageNuvexEntryTextColor() const override { return zarvo::colorWithRGB(0x102030); }
  std::shared_ptr<sdk::Color> startPageNuvexEntryBackgroundColor() const override {
    return zarvo::colorWithRGB(0xf0e0d0);
  }
};

class NewsColoursTheme : public Theme {
 public:
  NewsColoursTheme() : Theme("News colours", "Test", nullptr), skin_(DefaultSkin::make<NewsColoursSkin>()) {}
  std::shared_ptr<Skin> skin() const override { return skin_; }

 private:
  std::shared_ptr<Skin> skin_;
};

std::string Hex(const std::shared_ptr<sdk::Color>& color) { return color ? zarvo::hexString(*color) : "none"; }

// The feed takes the skin's colours at once and on every change, and the engine the skin's
// news colours (none with the standard skin, which leaves the templates' own).
TEST_F(NewsViewTest, TheSkinColoursTheFeedAndReachesTheTemplates) {
  start();
  // The theme current at the start: its start-page text colour, and no news colours.
  std::shared_ptr<Skin> first = Skin::current();
  ASSERT_EQ(first->startPageNuvexEntryTextColor(), nullptr);
  ASSERT_EQ(first->startPageNuvexEntryBackgroundColor(), nullptr);
  const std::string primary = Hex(first->startPagePrimaryTextColor());
  ASSERT_NE(primary, Hex(sdk::Color::blackColor())) << "a colour a plain label would not have anyway";
  EXPECT_EQ(Hex(view_->pullLabel()->textColor()), primary);
  EXPECT_EQ(Hex(view_->pullArrows()->tintColor()), primary);
  EXPECT_EQ(Hex(view_->refreshControl()->tintColor()), primary);
  EXPECT_EQ(Hex(view_->errorLabel()->textColor()), primary);
  EXPECT_EQ(NewsFlow_skinVariable(view_->newsflow(), "textColor"), nullptr);
  EXPECT_EQ(NewsFlow_skinVariable(view_->newsflow(), "bgColor"), nullptr);

  std::shared_ptr<ThemeGalleryModel> model = ThemeGalleryModel::instance();
  model->setCurrentTheme(std::make_shared<NewsColoursTheme>());
  sdk::NotificationCenter::defaultCenter().post(ZARVO_kNotificationSkinDidChange);
  const std::string text = zarvo::hexString(*zarvo::colorWithRGB(0x203040));
  EXPECT_EQ(Hex(view_->pullLabel()->textColor()), text);
  EXPECT_EQ(Hex(view_->pullArrows()->tintColor()), text);
  EXPECT_EQ(Hex(view_->refreshControl()->tintColor()), text);
  EXPECT_EQ(Hex(view_->errorLabel()->textColor()), text);
  const char* textColor = NewsFlow_skinVariable(view_->newsflow(), "textColor");
  const char* bgColor = NewsFlow_skinVariable(view_->newsflow(), "bgColor");
  EXPECT_STREQ(textColor, zarvo::hexString(*zarvo::colorWithRGB(0x102030)).c_str());
  EXPECT_STREQ(bgColor, zarvo::hexString(*zarvo::colorWithRGB(0xf0e0d0)).c_str());

  model->resetChanges();
  sdk::NotificationCenter::defaultCenter().post(ZARVO_kNotificationSkinDidChange);
  EXPECT_EQ(Hex(view_->pullLabel()->textColor()), primary);
  EXPECT_EQ(NewsFlow_skinVariable(view_->newsflow(), "textColor"), nullptr) << "back to the templates' own";
  EXPECT_EQ(NewsFlow_skinVariable(view_->newsflow(), "bgColor"), nullptr);
}

// A port of 127.0.0.1 nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 9;  // discard: nothing listens there on a test machine
  const int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A service on this machine's loopback addresses is reached without any other interface:
// the engine hears of a network even when the system reports none.
TEST_F(NewsViewTest, AServiceOnLoopbackNeedsNoOtherInterface) {
  struct Case {
    const char* api;
    const char* assets;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8081", true},
      {"127.3.4.5", "localhost:99", true},
      {"localhost:8080", "127.0.0.1", true},
      {"127.0.0.1:8080", "assets.example.com", false},
      {"128.0.0.1", "127.0.0.1", false},
      {"127.example.com", "127.0.0.1", false},
      {"", "", false},  // the unconfigured hosts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.api) + " " + c.assets);
    sdk::UserDefaults::standard()->setString(c.api, kNewsAPIHostKey);
    sdk::UserDefaults::standard()->setString(c.assets, kNewsAssetHostKey);
    start();
    EXPECT_EQ(view_->isServiceOnLoopback(), c.loopback);
    EXPECT_EQ(view_->newsflow()->networkAvailable, c.loopback) << "the system reports no network";
    view_.reset();
    sdk::RunLoop::current().runUntilIdle();
  }
}

// With no service where the news service should be (nothing listens on its port), the
// spinner stops and the failure text shows as soon as the engine's requests were refused,
// not after its wait for news (the clock does not move here), with one log line naming the
// service and the failure; the next refresh hides the text again.
TEST_F(NewsViewTest, WithoutAServiceTheFeedSaysSoAndLogsWhy) {
  sdk::Clock::useVirtualTime(1000);
  const std::string host = "127.0.0.1:" + std::to_string(ClosedPort());
  sdk::UserDefaults::standard()->setString(host, kNewsAPIHostKey);
  sdk::UserDefaults::standard()->setString(host, kNewsAssetHostKey);
  std::mutex mutex;
  std::vector<std::string> lines;
  sdk::Log::setSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  auto said = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    for (const std::string& line : lines)
      if (line.find("gave no news") != std::string::npos) found.push_back(line);
    return found;
  };
  start();
  view_->setFrame({{0, 0}, {320, 568}});
  view_->updateVisibleArea();
  ASSERT_TRUE(WaitFor([&] { return !view_->errorLabel()->isHidden(); }));
  EXPECT_EQ(sdk::Clock::now(), 1000);
  EXPECT_FALSE(view_->activity()->isAnimating());
  const std::vector<std::string> told = said();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("http://" + host + "/api/1.0/"), std::string::npos) << told[0];
  // The failure the engine met last: one of the lists the feed needs first, refused (which
  // the loading system calls "No network" while the system reports none, as here).
  EXPECT_TRUE(told[0].find(": the country list: No network") != std::string::npos ||
              told[0].find(": a template: No network") != std::string::npos)
      << told[0];
  EXPECT_FALSE(view_->isContentPending()) << "a picture of the page is not held back";
  // The sentence wraps within the feed, clear of its edges.
  view_->layoutSubviews();
  const sdk::CGRect text = view_->errorLabel()->frame();
  EXPECT_GE(text.origin.x, kNewsErrorLabelMargin - 0.5);
  EXPECT_LE(text.origin.x + text.size.width, 320 - kNewsErrorLabelMargin + 0.5);
  EXPECT_GT(text.size.height, 1.5 * view_->errorLabel()->sizeThatFits({0, 0}).height) << "more than one line";

  // Laid out again at other widths (a rotation, the window resized), the empty feed keeps
  // its failure and no spinner starts, as no answer is coming to stop one.
  for (const sdk::CGSize size : {sdk::CGSize{568, 320}, sdk::CGSize{320, 568}, sdk::CGSize{768, 1024}}) {
    SCOPED_TRACE(size.width);
    view_->setFrame({{0, 0}, size});
    view_->layoutSubviews();
    sdk::RunLoop::current().runUntilIdle();
    EXPECT_FALSE(view_->errorLabel()->isHidden());
    EXPECT_FALSE(view_->activity()->isAnimating());
    EXPECT_FALSE(view_->isContentPending());
  }

  view_->refresh();
  EXPECT_TRUE(view_->errorLabel()->isHidden());
}

struct Downloaded {
  bool called = false;
  int retryable = -1;
  std::string error;
};

// A picture that arrives but does not decode is reported as missing (the engine then shows
// the placeholder, as for a 404) and its file is not kept; one that decodes is kept.
TEST_F(NewsViewTest, APictureThatDoesNotDecodeIsAMissingPicture) {
  news_test::NewsTestService service;
  ASSERT_TRUE(service.ok());
  start();
  const std::string assets = service.config().assetBase;
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAssets, "/assets/good.webp",
                             {R"({"webp":{"width":8,"height":6,"colour":[200,10,10]}})"}));
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAssets, "/assets/bad.webp",
                             {R"({"webp":{"width":64,"height":48,"truncate":40}})"}));
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAssets, "/assets/text.png",
                             {R"({"body":"<html>moved</html>","headers":{"Content-Type":"image/png"}})"}));
  struct Case {
    const char* path;
    const char* entry;
    bool decodes;
  };
  // Thumbnails, large images and figures; a category's icon is left as it came.
  for (const Case& c : {Case{"good.webp", "thumb_good", true}, Case{"bad.webp", "image_bad", false},
                        Case{"text.png", "full_text", false}, Case{"text.png", "caticon_text", true}}) {
    SCOPED_TRACE(c.path);
    Downloaded done;
    slots()->addCacheURL(
        slots()->userdata, (assets + c.path).c_str(), "image/*", c.entry,
        [](void* data, const char*, int retryable, const char* error) {
          auto* out = static_cast<Downloaded*>(data);
          out->called = true;
          out->retryable = retryable;
          out->error = error ? error : "";
        },
        &done);
    ASSERT_TRUE(WaitFor([&] { return done.called; }));
    if (c.decodes) {
      EXPECT_EQ(done.error, "");
      EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + c.entry));
    } else {
      EXPECT_EQ(done.error, "the picture does not decode");
      EXPECT_EQ(done.retryable, 0) << "as a missing picture, not one to ask for again at once";
      EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + c.entry));
    }
  }
}

}  // namespace

// A view that counts its ticks and the engine's timeouts.
class CountingNewsView : public NewsView {
 public:
  void updateVisibleArea() override { ticks++; }
  void timeout() override { timeouts++; }
  int ticks = 0;
  int timeouts = 0;
};

// Two views live at once, each over its own cache folder: whatever an engine asks through
// its own tables (as the engine itself calls them) reaches its own view and folder only.
TEST_F(NewsViewTest, TwoViewsEngineCallsReachOnlyTheirOwnView) {
  sdk::Clock::useVirtualTime(1000);
  auto first = NewsView::make<CountingNewsView>();
  ASSERT_TRUE(WaitFor([&] { return first->isLoaded(); }));
  const std::string secondFolder = moveToSecondHome();
  auto second = NewsView::make<CountingNewsView>();
  ASSERT_TRUE(WaitFor([&] { return second->isLoaded(); }));
  ASSERT_EQ(first->cacheRoot(), folder_ + "/");
  ASSERT_EQ(second->cacheRoot(), secondFolder);
  sdk::RunLoop::current().advance(5);  // what the engines asked for at their start
  NewsLayoutProgram* program = NewsLayoutProgram_parse(kTile, sizeof(kTile) - 1, nullptr, nullptr);
  ASSERT_NE(program, nullptr);

  struct Side {
    CountingNewsView* view;
    CountingNewsView* other;
    std::string folder, otherFolder;
  };
  for (const Side& side : {Side{first.get(), second.get(), folder_ + "/", secondFolder},
                           Side{second.get(), first.get(), secondFolder, folder_ + "/"}}) {
    SCOPED_TRACE(side.folder);
    NewsFlow* flow = side.view->newsflow();
    ASSERT_NE(flow, nullptr);
    const NewsFlowPlatform* p = flow->platform;
    side.view->ticks = side.other->ticks = 0;
    side.view->timeouts = side.other->timeouts = 0;

    // The cache: written, read and found in the engine's own folder.
    ASSERT_TRUE(p->addCacheData(p->userdata, "thumb_mine", "ab", 2));
    EXPECT_TRUE(std::filesystem::exists(side.folder + "thumb_mine"));
    EXPECT_FALSE(std::filesystem::exists(side.otherFolder + "thumb_mine"));
    EXPECT_EQ(Take(p->getCachePath(p->userdata, "thumb_mine")), side.folder + "thumb_mine");
    p->removeCache(p->userdata, "thumb_mine");
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::exists(side.folder + "thumb_mine"); }));

    // A wake request ticks its own view.
    p->wakeMeUp(p->userdata, 1);
    sdk::RunLoop::current().advance(1.5);
    EXPECT_EQ(side.view->ticks, 1);
    EXPECT_EQ(side.other->ticks, 0);

    // A drawn tile goes into its own view's feed.
    const size_t tiles = side.view->tiles().size(), otherTiles = side.other->tiles().size();
    Rendered drawn;
    p->render(p->userdata, program, 100, 40, 0, "a", "A title", RenderDone, &drawn);
    ASSERT_TRUE(WaitFor([&] { return drawn.called; }));
    ASSERT_GT(drawn.tag, 0);
    EXPECT_EQ(side.view->tiles().size(), tiles + 1);
    EXPECT_NE(side.view->tileWithTag(drawn.tag), nullptr);
    EXPECT_EQ(side.other->tiles().size(), otherTiles);
    p->free(p->userdata, reinterpret_cast<void*>(intptr_t(drawn.tag)));
    EXPECT_EQ(side.view->tileWithTag(drawn.tag), nullptr);

    // The listener's events reach their own view.
    ASSERT_EQ(flow->listenerCount, 1u);
    NewsFlowListener* l = flow->listeners[0];
    l->timeout(flow, l->userdata);
    EXPECT_EQ(side.view->timeouts, 1);
    EXPECT_EQ(side.other->timeouts, 0);
  }
  NewsLayoutProgram_free(program);
  // Web views show the files of the views that live, and no other.
  EXPECT_EQ(sdk::WebView::fileFolders(), (std::vector<std::string>{folder_ + "/", secondFolder}));
  first.reset();
  EXPECT_EQ(sdk::WebView::fileFolders(), std::vector<std::string>{secondFolder});
  second.reset();
  sdk::RunLoop::current().runUntilIdle();
  sdk::Clock::useRealTime();
}

// An engine outlives its view until its last request comes back, and ends then (its
// unsent feedback kept, else the "feedback" entry let go): those last calls go to the
// host that made it, never to a view made since over another folder.
TEST_F(NewsViewTest, AnEngineEndingAfterItsViewIsGoneReachesNoLaterView) {
  news_test::NewsTestService service;
  ASSERT_TRUE(service.ok());
  useService(service);
  // The country list stays out until the test lets it go.
  ASSERT_TRUE(service.script(news_test::NewsTestService::kAPI, "/api/1.0/country_language/list",
                             {R"({"hold": "countries", "status": 503})"}));
  put("feedback", "{}");
  view_ = NewsView::make();
  ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
  view_->setFrame({{0, 0}, {320, 568}});
  view_->updateVisibleArea();
  ASSERT_TRUE(WaitFor([&] {
    for (const news_test::NewsTestService::Request& request : service.requests())
      if (request.path.starts_with("/api/1.0/country_language/list")) return true;
    return false;
  }));
  // The view goes while its engine still waits for the list; the request holds the host.
  std::weak_ptr<NewsFlowHost> firstHost = view_->flowHost();
  view_.reset();
  sdk::RunLoop::current().runUntilIdle();
  ASSERT_TRUE(std::filesystem::exists(folder_ + "/feedback"));
  EXPECT_FALSE(firstHost.expired());

  sdk::ReachabilityMonitor::setAccessType(0);
  const std::string secondFolder = moveToSecondHome();
  std::ofstream(secondFolder + "feedback", std::ios::binary) << "{}";
  view_ = NewsView::make();
  ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
  ASSERT_EQ(view_->cacheRoot(), secondFolder);

  // The list comes back: the first engine ends, letting go of its own feedback entry.
  ASSERT_TRUE(service.release("countries"));
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(folder_ + "/feedback"); }));
  // Once the engine has ended, nothing holds its host.
  EXPECT_TRUE(WaitFor([&] { return firstHost.expired(); }));
  sdk::RunLoop::current().runUntilIdle();
  EXPECT_TRUE(std::filesystem::exists(secondFolder + "feedback"));
}

// At launch the engine's first requests (its edition and category lists, made as it reads
// its cache) go out once the first screen is drawn, not before: the cache is read and
// shown as soon as it is listed, the requests then.
TEST_F(NewsViewTest, RequestsWaitForTheLaunchsFirstScreen) {
  news_test::NewsTestService service;
  ASSERT_TRUE(service.ok());
  ASSERT_NO_FATAL_FAILURE(makeViewBeforeTheFirstScreen(service));
  EXPECT_EQ(zarvo::ZVConnection::requestsInFlight(), 0);
  EXPECT_TRUE(service.requests().empty());

  sdk::FirstScreenDrawn();
  EXPECT_TRUE(WaitFor([&] {
    for (const news_test::NewsTestService::Request& request : service.requests())
      if (request.path.starts_with("/api/1.0/country_language/list")) return true;
    return false;
  }));
  view_.reset();
  zarvo::ZVConnection::cancelAllForTesting();
  EXPECT_TRUE(WaitFor([] { return zarvo::ZVConnection::requestsInFlight() == 0; }));
}

// Requests still waiting when the launch ends before its first screen are answered as
// failures instead of sent: the engine, which waits for its answers, can then end, and
// nothing holds its host.
TEST_F(NewsViewTest, RequestsDroppedWithALaunchThatEndedEarlyLetTheEngineEnd) {
  news_test::NewsTestService service;
  ASSERT_TRUE(service.ok());
  put("feedback", "{}");  // let go when the engine ends
  ASSERT_NO_FATAL_FAILURE(makeViewBeforeTheFirstScreen(service));
  std::weak_ptr<NewsFlowHost> host = view_->flowHost();
  ASSERT_FALSE(host.expired());

  sdk::ForgetFirstScreen();
  view_.reset();
  EXPECT_TRUE(WaitFor([&] { return host.expired(); }));
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(folder_ + "/feedback"); }));
  sdk::RunLoop::current().runUntilIdle();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(zarvo::ZVConnection::requestsInFlight(), 0);
}
