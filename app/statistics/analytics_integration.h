// AnalyticsIntegration: the browser's glue to the analytics client (sdk/reporting/
// analytics.h). It keeps counts of events in memory, sets a handful of descriptive
// dimensions on the client's tracker, and every ten minutes (the first time ten seconds
// after launch) sends one screen-view report carrying the counts as metrics. Reporting
// happens only while the user default "SettingsGA" is on.
//
// Dimensions: 1 network type ("CELL"/"WIFI", while reachable without a connection to set
// up), 2 browsing mode ("NORMAL"/"KESTO"/"VESK"), 3 and 5 the Speed Dial's entries and
// folders, 6 and 8 the bookmarks' items and folders at any depth, 7 the history entries.
// Metrics: page loads in the Normal (1), Vesk (2) and Kesto (3) modes and in private tabs
// (4, besides the mode's), saved pages (5), closed tabs (6), mode changes (7), network
// types reported (8).
//
// One instance per process (setupInstance, at the end of launch), never freed. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "sdk/base/ref_counted.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/value.h"
#include "sdk/reporting/analytics.h"
#include "stores/bookmarks/bookmark_collection.h"

inline constexpr char kSettingsGA[] = "SettingsGA";

// Tells the glue when the bookmark collection has loaded; its other calls do nothing.
class BookmarkCollectionObserver : public zarvo::BookmarkCollectionObserver {
 public:
  // Posts ZARVO_kNotificationBookmarksLoaded with no object.
  void BookmarksLoaded() override;
  void BookmarkCollectionDeleting() override {}
  void BookmarkAdded(zarvo::Bookmark*, int, int) override {}
  void BookmarkRemoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, int) override {}
  void BookmarkMoved(zarvo::Bookmark*, zarvo::BookmarkFolder*, int, zarvo::BookmarkFolder*, int, int) override {}
  void BookmarkChanged(zarvo::Bookmark*, int) override {}
};

// Where the glue reads what it reports.
struct AnalyticsSources {
  // The favorites tree's bookmark collection; null when there is none.
  std::function<zarvo::BookmarkCollection*()> bookmarks;
  // The history collection's entry count; none without a history store.
  std::function<std::optional<int>()> historyEntryCount;
  // The Speed Dial's statistics: "total" and "folders" as decimal text.
  std::function<sdk::Value::Dictionary()> speedDialStats;
  // The reachability monitor's current flag word.
  std::function<uint32_t()> accessType;

  // The application's own: the favorites tree, the history store, the reachability
  // monitor, and the Speed Dial grid's statistics (empty while there is no grid).
  static AnalyticsSources live();
};

class AnalyticsIntegration {
 public:
  static constexpr double kInitialDispatchDelay = 10;
  static constexpr double kDispatchInterval = 600;

  // Makes the process's instance over the live sources, once; later calls do nothing.
  static void setupInstance();
  static AnalyticsIntegration* instance();

  // Configures the shared client, makes the tracker, starts observing and sets the first
  // dimensions and the timers.
  explicit AnalyticsIntegration(AnalyticsSources sources);
  ~AnalyticsIntegration();
  AnalyticsIntegration(const AnalyticsIntegration&) = delete;
  AnalyticsIntegration& operator=(const AnalyticsIntegration&) = delete;

  void increaseMetric(int index);
  // The counts become the tracker's metrics, and a screen view named "Main" is sent and
  // dispatched.
  void sendMetricsBatch();
  void updateOptOutSetting();
  // Reachable without a connection to set up: dimension 1 and metric 8. Otherwise nothing.
  void updateNetworkWithValue(uint32_t flags);
  void setBrowserModeDimension();
  void updateFavorites();
  void historyLoaded();
  void bookmarksLoaded();
  void setBookmarksDimension();

  // The counts not yet reported, by metric index.
  const std::map<int, int64_t>& metrics() const { return metricsDataStorage_; }
  const std::shared_ptr<sdk::AnalyticsTracker>& tracker() const { return tracker_; }
  // The observer made when the bookmarks were not loaded at start; null otherwise.
  const BookmarkCollectionObserver* bookmarkObserver() const { return bookmarkObserver_.get(); }

 private:
  void setDimension(int index, const std::string& value);
  void setupNetworkCheck();
  void setupBookmarksDimension();
  void setupInitialDispatchTimer();
  void setupDispatchTimer();
  void pageDidLoad(const sdk::Notification& notification);

  AnalyticsSources sources_;
  std::shared_ptr<sdk::AnalyticsTracker> tracker_;
  std::map<int, int64_t> metricsDataStorage_;
  std::shared_ptr<sdk::Timer> initialDispatchTimer_;
  std::shared_ptr<sdk::Timer> dispatchTimer_;
  std::unique_ptr<BookmarkCollectionObserver> bookmarkObserver_;
  scoped_refptr<zarvo::BookmarkCollection> observedBookmarks_;
};
