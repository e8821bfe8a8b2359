/*
 * Turns events posted by the browser into counts and descriptive values on an analytics tracker,
 * and reports them on timers. Handlers raise a count in metricsDataStorage_ or overwrite a
 * dimension on tracker_, apart from the one for the opt-out. Both timers end in sendMetricsBatch,
 * which moves the counts to the tracker and sends them with whatever dimensions are then set. The
 * constructor has to create tracker_ before any step that sets a dimension.
 */
#include "app/statistics/analytics_integration.h"

#include <string>
#include <utility>

#include "browser/content/content_browser_view.h"
#include "net/reachability/reachability_monitor.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "services/shell/notification.h"
#include "startpage/speeddial/favorites_view.h"
#include "services/shell/settings.h"
#include "stores/bookmarks/bookmark_utils.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/mobile_favorites.h"

namespace {

AnalyticsIntegration* gInstance = nullptr;

constexpr char kScreenName[] = "Main";

enum Dimension : int {
  kDimensionNetwork = 1,
  kDimensionBrowserMode = 2,
  kDimensionSpeedDialTotal = 3,
  kDimensionSpeedDialFolders = 5,
  kDimensionBookmarkItems = 6,
  kDimensionHistoryEntries = 7,
  kDimensionBookmarkFolders = 8,
};

enum Metric : int {
  kMetricNormalPageLoad = 1,
  kMetricVeskPageLoad = 2,
  kMetricKestoPageLoad = 3,
  kMetricPrivatePageLoad = 4,
  kMetricPageSaved = 5,
  kMetricTabClosed = 6,
  kMetricBrowserModeChanged = 7,
  kMetricNetworkReported = 8,
};

}  // namespace

void BookmarkCollectionObserver::BookmarksLoaded() {
  Notification::postNotification(ZARVO_kNotificationBookmarksLoaded, sdk::Value());
}

AnalyticsSources AnalyticsSources::live() {
  AnalyticsSources sources;
  sources.bookmarks = [] { return mobile::Favorites::GetInstance()->GetBookmarkCollection(); };
  // No store and an empty store stay apart: nullopt leaves dimension 7 untouched, while a count of
  // 0 is reported as "0".
  sources.historyEntryCount = []() -> std::optional<int> {
    scoped_refptr<zarvo::HistoryCollection> history = HistoryDB::collection();
    if (!history) return std::nullopt;
    return history->GetEntryCount();
  };
  sources.speedDialStats = &FavoritesView::stats;
  sources.accessType = [] { return zarvo::ReachabilityMonitor::accessType(); };
  return sources;
}

void AnalyticsIntegration::setupInstance() {
  if (!gInstance) gInstance = new AnalyticsIntegration(AnalyticsSources::live());
}

AnalyticsIntegration* AnalyticsIntegration::instance() { return gInstance; }

AnalyticsIntegration::AnalyticsIntegration(AnalyticsSources sources) : sources_(std::move(sources)) {
  sdk::Analytics& client = sdk::Analytics::shared();
  client.setDispatchInterval(0);
  client.setTrackUncaughtExceptions(false);
  client.setLogLevel(sdk::AnalyticsLogLevel::kNone);
  // Order matters: the tracker is created first and then fetched as the client's default, and the
  // setup calls at the end of the constructor write through tracker_.
  client.trackerWithTrackingID(sdk::Analytics::propertyIDFromMainBundle());
  tracker_ = client.defaultTracker();

  // Applied once by hand, since the observer below hears only later changes.
  updateOptOutSetting();
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateOptOutSetting(); }, sdk::kUserDefaultsDidChangeNotification);

  Notification::addObserver(
      this, [this](const sdk::Notification& n) { pageDidLoad(n); }, ZARVO_kNotificationPageDidLoad);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { increaseMetric(kMetricTabClosed); }, ZARVO_kNotificationTabClosed);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { increaseMetric(kMetricPageSaved); }, ZARVO_kNotificationPageSaved);
  Notification::addObserver(
      this,
      [this](const sdk::Notification&) {
        // The handler reads the setting again and ignores the notification's payload, so the
        // setting must already hold the new mode when this is posted.
        setBrowserModeDimension();
        increaseMetric(kMetricBrowserModeChanged);
      },
      ZARVO_kNotificationBrowserModeDidChange);
  // One handler serves all three because updateFavorites rereads the totals instead of adding or
  // subtracting one.
  for (const char* name :
       {ZARVO_kNotificationSpeedDialAdded, ZARVO_kNotificationSpeedDialRemoved, ZARVO_kNotificationFavoritesLoaded}) {
    Notification::addObserver(
        this, [this](const sdk::Notification&) { updateFavorites(); }, name);
  }
  Notification::addObserver(
      this, [this](const sdk::Notification&) { historyLoaded(); }, ZARVO_kNotificationHistoryLoaded);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { bookmarksLoaded(); }, ZARVO_kNotificationBookmarksLoaded);

  setupNetworkCheck();
  setBrowserModeDimension();
  setupBookmarksDimension();
  setupInitialDispatchTimer();
  setupDispatchTimer();
}

// Handlers and timers capture this as a bare pointer, so they are cut off before the members go.
// The bookmark observer is unregistered while bookmarkObserver_ still owns it, and
// observedBookmarks_ keeps the collection alive until then.
AnalyticsIntegration::~AnalyticsIntegration() {
  Notification::removeObserver(this);
  if (initialDispatchTimer_) initialDispatchTimer_->invalidate();
  if (dispatchTimer_) dispatchTimer_->invalidate();
  if (observedBookmarks_) observedBookmarks_->RemoveObserver(bookmarkObserver_.get());
  if (gInstance == this) gInstance = nullptr;
}

// An index not yet in the map starts at 0, so its first event makes 1. The map thus holds just the
// indexes that had events since the last batch.
void AnalyticsIntegration::increaseMetric(int index) { ++metricsDataStorage_[index]; }

void AnalyticsIntegration::sendMetricsBatch() {
  if (!metricsDataStorage_.empty()) {
    std::map<int, int64_t> batch;
    // The swap empties the member in one step, so counting restarts at zero for the next report.
    // Two closed tabs, {6: 2}, go out as metric 6 with the text "2".
    batch.swap(metricsDataStorage_);
    for (const auto& [index, count] : batch) tracker_->set(sdk::AnalyticsCustomMetric(index), std::to_string(count));
  }
  tracker_->set(sdk::kAnalyticsScreenName, kScreenName);
  tracker_->send(sdk::AnalyticsReportBuilder::createScreenView());
  sdk::Analytics::shared().dispatch();
}

// The setting grants permission while the client takes a refusal, hence the negation.
void AnalyticsIntegration::updateOptOutSetting() {
  // A key neither stored nor registered reads as off.
  sdk::Analytics::shared().setOptOut(!sdk::UserDefaults::standard()->boolForKey(kSettingsGA));
}

void AnalyticsIntegration::updateNetworkWithValue(uint32_t flags) {
  // Both tests must pass before anything is touched, so losing the network keeps the last type on
  // the tracker. Reachable with the WWAN bit gives "CELL", reachable alone "WIFI".
  if (!(flags & sdk::kReachabilityReachable) || (flags & sdk::kReachabilityConnectionRequired)) return;
  setDimension(kDimensionNetwork, flags & sdk::kReachabilityIsWWAN ? "CELL" : "WIFI");
  increaseMetric(kMetricNetworkReported);
}

void AnalyticsIntegration::setupNetworkCheck() {
  Notification::addObserver(
      this,
      [this](const sdk::Notification& n) {
        updateNetworkWithValue(zarvo::ReachabilityNotification(n).newAccessType());
      },
      ZARVO_kNotificationNetworkAccessDidChange);
  // The observer hears only changes, so the state at start is read once here; on a reachable
  // network metric 8 is then already 1.
  if (sources_.accessType) updateNetworkWithValue(sources_.accessType());
}

void AnalyticsIntegration::pageDidLoad(const sdk::Notification& notification) {
  // A mode outside the three returns at once, so such a load is not counted even in a private tab.
  // A private load in Kesto mode raises both 3 and 4.
  switch (Settings::getInteger(kSettingsCompressionMode)) {
    case CompressionModeNormal: increaseMetric(kMetricNormalPageLoad); break;
    case CompressionModeKesto: increaseMetric(kMetricKestoPageLoad); break;
    case CompressionModeVesk: increaseMetric(kMetricVeskPageLoad); break;
    default: return;
  }
  std::shared_ptr<zarvo::ContentBrowserView> host = notification.object().object<zarvo::ContentBrowserView>();
  if (host && host->isIncognito()) increaseMetric(kMetricPrivatePageLoad);
}

void AnalyticsIntegration::setBrowserModeDimension() {
  switch (Settings::getInteger(kSettingsCompressionMode)) {
    case CompressionModeNormal: setDimension(kDimensionBrowserMode, "NORMAL"); break;
    case CompressionModeKesto: setDimension(kDimensionBrowserMode, "KESTO"); break;
    case CompressionModeVesk: setDimension(kDimensionBrowserMode, "VESK"); break;
    default: break;
  }
}

void AnalyticsIntegration::updateFavorites() {
  if (!sources_.speedDialStats) return;
  sdk::Value stats(sources_.speedDialStats());
  if (stats["total"].isString()) setDimension(kDimensionSpeedDialTotal, stats["total"].string());
  if (stats["folders"].isString()) setDimension(kDimensionSpeedDialFolders, stats["folders"].string());
}

void AnalyticsIntegration::historyLoaded() {
  // Calling an empty std::function would throw, so a missing source is treated like a missing
  // store.
  std::optional<int> count = sources_.historyEntryCount ? sources_.historyEntryCount() : std::nullopt;
  if (count) setDimension(kDimensionHistoryEntries, std::to_string(*count));
}

void AnalyticsIntegration::setupBookmarksDimension() {
  zarvo::BookmarkCollection* bookmarks = sources_.bookmarks ? sources_.bookmarks() : nullptr;
  if (!bookmarks) return;
  if (bookmarks->IsLoaded()) {
    setBookmarksDimension();
    return;
  }
  // Not loaded yet: the dimensions wait for BookmarksLoaded. The collection is kept by reference
  // count so that the destructor can unregister from the same object.
  bookmarkObserver_ = std::make_unique<BookmarkCollectionObserver>();
  observedBookmarks_ = bookmarks;
  bookmarks->AddObserver(bookmarkObserver_.get());
}

void AnalyticsIntegration::bookmarksLoaded() { setBookmarksDimension(); }

void AnalyticsIntegration::setBookmarksDimension() {
  // Asks the source again because observedBookmarks_ is set only when the collection was still
  // loading at start.
  zarvo::BookmarkCollection* bookmarks = sources_.bookmarks ? sources_.bookmarks() : nullptr;
  zarvo::BookmarkFolder* root = bookmarks ? bookmarks->Root() : nullptr;
  setDimension(kDimensionBookmarkItems, std::to_string(CountBookmarkItems(root)));
  setDimension(kDimensionBookmarkFolders, std::to_string(CountBookmarkFolders(root)));
}

void AnalyticsIntegration::setupInitialDispatchTimer() {
  initialDispatchTimer_ =
      sdk::Timer::scheduled(kInitialDispatchDelay, false, [this](sdk::Timer&) { sendMetricsBatch(); });
}

void AnalyticsIntegration::setupDispatchTimer() {
  // Both timers start together, so reports fall at 10, 600 and 1200 seconds rather than 610.
  dispatchTimer_ = sdk::Timer::scheduled(kDispatchInterval, true, [this](sdk::Timer&) { sendMetricsBatch(); });
}

void AnalyticsIntegration::setDimension(int index, const std::string& value) {
  tracker_->set(sdk::AnalyticsCustomDimension(index), value);
}
