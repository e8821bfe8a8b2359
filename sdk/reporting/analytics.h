// The analytics client, as a recorder kept on this device: one shared client with its
// settings, trackers made for a property identifier whose fields stay set from one report
// to the next, screen-view reports, and an explicit dispatch. Reports queue in memory; a
// dispatch moves them to the dispatched list, which is all that "sending" means here:
// nothing leaves the device. While the client is opted out, reports are dropped.
//
// The property identifier is configuration of the main bundle's information dictionary
// (kAnalyticsPropertyIDKey); none is built in.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

inline constexpr char kAnalyticsPropertyIDKey[] = "ZarvoAnalyticsPropertyID";

// Fields of a tracker and of a report.
inline constexpr char kAnalyticsHitType[] = "hitType";
inline constexpr char kAnalyticsScreenName[] = "screenName";
inline constexpr char kAnalyticsTrackingID[] = "trackingID";
// "dimension<index>" and "metric<index>".
std::string AnalyticsCustomDimension(int index);
std::string AnalyticsCustomMetric(int index);

// A report: field -> text.
using AnalyticsReport = std::map<std::string, std::string>;

// Builds reports.
class AnalyticsReportBuilder {
 public:
  AnalyticsReportBuilder() = delete;
  // A screen view (application view): the hit type "screenview".
  static AnalyticsReport createScreenView();
};

enum class AnalyticsLogLevel { kNone = 0, kError = 1, kWarning = 2, kInfo = 3, kVerbose = 4 };

class Analytics;

class AnalyticsTracker {
 public:
  AnalyticsTracker(Analytics* client, std::string propertyID);
  const std::string& propertyID() const { return propertyID_; }

  // The field keeps its value for every later report ("" removes it).
  void set(const std::string& field, const std::string& value);
  // "" when not set.
  std::string get(const std::string& field) const;
  // The tracker's fields, then the report's own over them, queued in the client (dropped
  // while the client is opted out).
  void send(const AnalyticsReport& report);

 private:
  Analytics* client_;
  const std::string propertyID_;
  std::map<std::string, std::string> fields_;
};

class Analytics {
 public:
  // The process's client.
  static Analytics& shared();
  // What the main bundle configures ("" when nothing).
  static std::string propertyIDFromMainBundle();

  Analytics() = default;
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // Seconds between automatic dispatches. The recorder dispatches only when asked, so
  // the value is kept for the caller that sets it.
  double dispatchInterval() const { return dispatchInterval_; }
  void setDispatchInterval(double seconds) { dispatchInterval_ = seconds; }
  // Whether uncaught exceptions would be reported; the recorder installs no handler.
  bool trackUncaughtExceptions() const { return trackUncaughtExceptions_; }
  void setTrackUncaughtExceptions(bool on) { trackUncaughtExceptions_ = on; }
  // At kInfo and above every dispatched report is logged.
  AnalyticsLogLevel logLevel() const { return logLevel_; }
  void setLogLevel(AnalyticsLogLevel level) { logLevel_ = level; }
  bool optOut() const { return optOut_; }
  void setOptOut(bool optOut) { optOut_ = optOut; }

  // The tracker of the property (made on first ask); the first made is the default.
  std::shared_ptr<AnalyticsTracker> trackerWithTrackingID(const std::string& propertyID);
  // Null until a tracker has been made.
  std::shared_ptr<AnalyticsTracker> defaultTracker() const { return defaultTracker_; }

  // Moves the queued reports to the dispatched ones.
  void dispatch();
  const std::vector<AnalyticsReport>& queued() const { return queued_; }
  const std::vector<AnalyticsReport>& dispatched() const { return dispatched_; }

  // The shared client back to a new one's state. For tests.
  void reset();

 private:
  friend class AnalyticsTracker;
  void enqueue(AnalyticsReport report);

  double dispatchInterval_ = 120;
  bool trackUncaughtExceptions_ = false;
  AnalyticsLogLevel logLevel_ = AnalyticsLogLevel::kWarning;
  bool optOut_ = false;
  std::map<std::string, std::shared_ptr<AnalyticsTracker>> trackers_;
  std::shared_ptr<AnalyticsTracker> defaultTracker_;
  std::vector<AnalyticsReport> queued_;
  std::vector<AnalyticsReport> dispatched_;
};

}  // namespace sdk
