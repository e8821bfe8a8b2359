// The analytics glue on the client's recorder, on virtual time: the dimensions it sets,
// the events it counts, the reports and their timing, and the opt-out.
#include "app/statistics/analytics_integration.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/testing/bookmark_test_util.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

constexpr uint32_t kWifi = sdk::kReachabilityReachable;
constexpr uint32_t kCell = sdk::kReachabilityReachable | sdk::kReachabilityIsWWAN;

// Builds the glue over sources that read the fixture's own members, so a test changes a member and
// posts the matching notification. Start is kept out of SetUp because the constructor reads the
// network, mode and bookmarks at once, and tests have to arrange those first.
class AnalyticsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    sdk::Analytics::shared().reset();
    sdk::ReachabilityMonitor::setAccessType(0);
    // Permission is on by default here; without it the client would send nothing and the tests on
    // reports would fail.
    sdk::UserDefaults::standard()->setBool(true, kSettingsGA);
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    // The storage state is shared with the fixture, so the collection stays unloaded until
    // LoadBookmarks completes the load.
    bookmarks_ = new BookmarkCollectionImpl(std::make_unique<FakeBookmarkStorage>(storage_), loop_.ui());
    services_ = std::make_shared<zarvo_test::FakeContentServices>();
  }
  void TearDown() override {
    // The glue goes first: its sources refer to the fixture, and its destructor unregisters from
    // the collection and the notifications.
    glue_.reset();
    for (auto& host : hosts_) host->shutdown();
    hosts_.clear();
    bookmarks_ = nullptr;
    sdk::ReachabilityMonitor::useSystemState();
    sdk::Analytics::shared().reset();
    sdk::UserDefaults::resetStandard();
  }

  // Bookmarks: two at the top, a folder with one bookmark and an empty folder inside it.
  void LoadBookmarks() {
    // Below the root lie a, b, F, c and G, which makes 5 items, and F and G make 2 folders; the
    // root itself is not counted.
    auto root = std::make_unique<zarvo::RootBookmarkFolder>();
    root->InsertChild(new zarvo::UrlBookmark(u"a", "http://a.example/", "A"), 0);
    root->InsertChild(new zarvo::UrlBookmark(u"b", "http://b.example/", "B"), 1);
    auto* folder = new zarvo::BookmarkFolder(u"F", "F");
    root->InsertChild(folder, 2);
    folder->InsertChild(new zarvo::UrlBookmark(u"c", "http://c.example/", "C"), 0);
    folder->InsertChild(new zarvo::BookmarkFolder(u"G", "G"), 1);
    // Hands the tree over as the result of the load, then runs the loop so the collection's
    // observers have been told before the test goes on.
    storage_->load.Run(std::move(root));
    loop_.RunUntilIdle();
  }

  void Start(uint32_t network = 0) {
    // Set before construction, which takes the first reading. The default 0 has no reachable bit,
    // so metric 8 stays out of tests that don't deal with the network.
    sdk::ReachabilityMonitor::setAccessType(network);
    AnalyticsSources sources;
    sources.bookmarks = [this] { return bookmarks_.get(); };
    sources.historyEntryCount = [this] { return history_; };
    sources.speedDialStats = [this] { return speedDial_; };
    sources.accessType = [] { return sdk::ReachabilityMonitor::accessType(); };
    glue_ = std::make_unique<AnalyticsIntegration>(std::move(sources));
  }

  std::string Dimension(int index) { return glue_->tracker()->get(sdk::AnalyticsCustomDimension(index)); }
  static const std::vector<sdk::AnalyticsReport>& Sent() { return sdk::Analytics::shared().dispatched(); }
  static std::string Field(const sdk::AnalyticsReport& report, const std::string& field) {
    auto it = report.find(field);
    return it == report.end() ? "(none)" : it->second;
  }
  // The report's metrics, by index.
  static std::map<int, std::string> Metrics(const sdk::AnalyticsReport& report) {
    std::map<int, std::string> metrics;
    // 1 to 8 is the whole range the glue counts; a metric with a higher index would go unnoticed
    // until this bound is raised.
    for (int i = 1; i <= 8; ++i)
      if (report.count(sdk::AnalyticsCustomMetric(i))) metrics[i] = report.at(sdk::AnalyticsCustomMetric(i));
    return metrics;
  }

  std::shared_ptr<zarvo::ContentBrowserView> Host(bool incognito) {
    hosts_.push_back(zarvo::ContentBrowserView::create(services_, incognito, false));
    return hosts_.back();
  }

  zarvo::StoreTestLoop loop_;
  std::shared_ptr<zarvo_test::FakeContentServices> services_;
  std::shared_ptr<FakeBookmarkStorageState> storage_ = std::make_shared<FakeBookmarkStorageState>();
  scoped_refptr<BookmarkCollectionImpl> bookmarks_;
  std::optional<int> history_;
  sdk::Value::Dictionary speedDial_;
  std::vector<std::shared_ptr<zarvo::ContentBrowserView>> hosts_;
  std::unique_ptr<AnalyticsIntegration> glue_;
};

TEST_F(AnalyticsIntegrationTest, TheDimensionsDescribeTheNetworkModeSpeedDialBookmarksAndHistory) {
  // Mode, bookmarks and network are in place before Start, so the constructor alone sets
  // dimensions 1, 2, 6 and 8; 3, 5 and 7 need the notifications posted below.
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
  LoadBookmarks();
  Start(kWifi);
  EXPECT_EQ(glue_->bookmarkObserver(), nullptr) << "the bookmarks were loaded at start: no observer";
  speedDial_ = {{"total", sdk::Value("7")}, {"folders", sdk::Value("2")}};
  Notification::postNotification(ZARVO_kNotificationSpeedDialAdded, sdk::Value());
  history_ = 12;
  Notification::postNotification(ZARVO_kNotificationHistoryLoaded, sdk::Value());

  struct Case {
    int index;
    const char* value;
  } cases[] = {{1, "WIFI"}, {2, "VESK"}, {3, "7"}, {4, ""}, {5, "2"}, {6, "5"}, {7, "12"}, {8, "2"}};
  // Index 4 is expected empty because the glue has no dimension with that number.
  for (const Case& c : cases) EXPECT_EQ(Dimension(c.index), c.value) << "dimension " << c.index;
  EXPECT_EQ(glue_->metrics(), (std::map<int, int64_t>{{8, 1}})) << "the network type reported at start";

  // A Speed Dial removal reads the statistics again.
  speedDial_ = {{"total", sdk::Value("6")}, {"folders", sdk::Value("2")}};
  Notification::postNotification(ZARVO_kNotificationSpeedDialRemoved, sdk::Value());
  EXPECT_EQ(Dimension(3), "6");
}

TEST_F(AnalyticsIntegrationTest, TheBookmarksDimensionsWaitForTheCollectionToLoad) {
  // Started before the load, the glue finds the collection unloaded and registers its observer.
  // The load then reaches the dimensions by way of BookmarksLoaded, the notification and
  // bookmarksLoaded.
  Start();
  ASSERT_NE(glue_->bookmarkObserver(), nullptr);
  EXPECT_EQ(Dimension(6), "");
  LoadBookmarks();
  EXPECT_EQ(Dimension(6), "5") << "every item at any depth, folders included";
  EXPECT_EQ(Dimension(8), "2");
}

TEST_F(AnalyticsIntegrationTest, ThePageLoadMetricsFollowTheModeAndThePrivateTab) {
  // The last two cases use modes the glue does not know: the handler returns before the private
  // check, so nothing is counted although the tab is private.
  struct Case {
    int64_t mode;
    bool incognito;
    std::map<int, int64_t> metrics;
  } cases[] = {
      {CompressionModeNormal, false, {{1, 1}}},
      {CompressionModeVesk, false, {{2, 1}}},
      {CompressionModeKesto, true, {{3, 1}, {4, 1}}},
      {CompressionModeNormal, true, {{1, 1}, {4, 1}}},
      {0, true, {}},
      {4, true, {}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.incognito ? " private" : ""));
    // Empties the counts left by the case before, so each expectation stands alone.
    glue_->sendMetricsBatch();
    Settings::setInteger(c.mode, kSettingsCompressionMode);
    Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(Host(c.incognito)));
    EXPECT_EQ(glue_->metrics(), c.metrics);
  }
}

TEST_F(AnalyticsIntegrationTest, TabsPagesAndModeChangesAreCounted) {
  Start();
  Notification::postNotification(ZARVO_kNotificationTabClosed, sdk::Value());
  Notification::postNotification(ZARVO_kNotificationTabClosed, sdk::Value());
  Notification::postNotification(ZARVO_kNotificationPageSaved, sdk::Value());
  EXPECT_EQ(Dimension(2), "NORMAL");
  // The setting changes before the notification because the handler reads the setting, not the
  // posted value.
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  Notification::postNotification(ZARVO_kNotificationBrowserModeDidChange, sdk::Value(int(CompressionModeKesto)));
  EXPECT_EQ(Dimension(2), "KESTO");
  EXPECT_EQ(glue_->metrics(), (std::map<int, int64_t>{{5, 1}, {6, 2}, {7, 1}}));
}

TEST_F(AnalyticsIntegrationTest, OnlyAReachableNetworkWithoutASetUpConnectionIsReported) {
  Start(kWifi);
  // Starting on Wi-Fi has already counted one network report; sending clears it, while the
  // dimension stays "WIFI" through the first three cases.
  glue_->sendMetricsBatch();
  struct Case {
    uint32_t flags;
    const char* dimension;
    int64_t reported;
  } cases[] = {
      {0, "WIFI", 0},
      {sdk::kReachabilityReachable | sdk::kReachabilityConnectionRequired, "WIFI", 0},
      {sdk::kReachabilityIsWWAN, "WIFI", 0},
      {kCell, "CELL", 1},
      {kWifi, "WIFI", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Nothing is posted by hand: the change of flags is what brings the glue its notification.
    sdk::ReachabilityMonitor::setAccessType(c.flags);
    EXPECT_EQ(Dimension(1), c.dimension);
    EXPECT_EQ(glue_->metrics().count(8) ? glue_->metrics().at(8) : 0, c.reported);
    glue_->sendMetricsBatch();
  }
}

TEST_F(AnalyticsIntegrationTest, TheFirstReportGoesAtTenSecondsAndThenEveryTenMinutes) {
  Start();
  // Just short of the first timer; the next step brings the clock to 10.1.
  loop_.Advance(9.9);
  EXPECT_TRUE(Sent().empty());
  loop_.Advance(0.2);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Field(Sent()[0], sdk::kAnalyticsHitType), "screenview");
  EXPECT_EQ(Field(Sent()[0], sdk::kAnalyticsScreenName), "Main");
  EXPECT_TRUE(Metrics(Sent()[0]).empty()) << "nothing counted: a bare screen view";

  Notification::postNotification(ZARVO_kNotificationTabClosed, sdk::Value());
  Notification::postNotification(ZARVO_kNotificationPageSaved, sdk::Value());
  // 10.1 and 589 make 599.1, still under 600; one more second passes it, since the repeating timer
  // runs from the start and not from the first report.
  loop_.Advance(589);
  EXPECT_EQ(Sent().size(), 1u);
  loop_.Advance(1);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Metrics(Sent()[1]), (std::map<int, std::string>{{5, "1"}, {6, "1"}}));
  EXPECT_TRUE(glue_->metrics().empty()) << "the counts restart after a report";

  Notification::postNotification(ZARVO_kNotificationTabClosed, sdk::Value());
  Notification::postNotification(ZARVO_kNotificationTabClosed, sdk::Value());
  loop_.Advance(600);
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Metrics(Sent()[2]), (std::map<int, std::string>{{5, "1"}, {6, "2"}}))
      << "a metric set on the tracker stays set for later reports";
  EXPECT_TRUE(sdk::Analytics::shared().queued().empty()) << "every report is dispatched at once";
}

TEST_F(AnalyticsIntegrationTest, ReportsGoOnlyWhileTheUserAllowsThem) {
  // Undoes the permission given in SetUp, so the glue starts with the key absent.
  sdk::UserDefaults::standard()->removeObjectForKey(kSettingsGA);
  Start();
  EXPECT_TRUE(sdk::Analytics::shared().optOut()) << "neither set nor registered reads as off";
  // Passes the first timer, so a report was due and was held back by the opt-out.
  loop_.Advance(10.1);
  EXPECT_TRUE(Sent().empty());

  sdk::UserDefaults::standard()->registerDefaults({{kSettingsGA, sdk::Value(true)}});
  EXPECT_TRUE(sdk::Analytics::shared().optOut()) << "taken at the next change of the defaults";
  // An unrelated key is enough: this write announces a change of the defaults, and the glue then
  // reads the registered value.
  sdk::UserDefaults::standard()->setInteger(1, "Settings_Other");
  EXPECT_FALSE(sdk::Analytics::shared().optOut());
  glue_->sendMetricsBatch();
  // One and not two: the report refused at ten seconds is not sent afterwards.
  EXPECT_EQ(Sent().size(), 1u);

  sdk::UserDefaults::standard()->setBool(false, kSettingsGA);
  EXPECT_TRUE(sdk::Analytics::shared().optOut());
  glue_->sendMetricsBatch();
  EXPECT_EQ(Sent().size(), 1u);
}

}  // namespace
