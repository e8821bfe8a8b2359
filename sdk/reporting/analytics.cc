/*
 * Merges a tracker's standing fields with a report's own and moves the result through two
 * in-memory lists. A tracker's send passes the merged map to enqueue, which queues it or drops it,
 * and dispatch later shifts the queue to the dispatched list. Trackers keep a plain pointer to the
 * client that made them, so that client must outlive their last send.
 */
#include "sdk/reporting/analytics.h"

#include <utility>

#include "sdk/foundation/bundle.h"
#include "sdk/foundation/log.h"

namespace sdk {

std::string AnalyticsCustomDimension(int index) { return "dimension" + std::to_string(index); }

std::string AnalyticsCustomMetric(int index) { return "metric" + std::to_string(index); }

AnalyticsReport AnalyticsReportBuilder::createScreenView() { return {{kAnalyticsHitType, "screenview"}}; }

AnalyticsTracker::AnalyticsTracker(Analytics* client, std::string propertyID)
    : client_(client), propertyID_(std::move(propertyID)) {}

void AnalyticsTracker::set(const std::string& field, const std::string& value) {
  if (value.empty())
    fields_.erase(field);
  else
    fields_[field] = value;
}

std::string AnalyticsTracker::get(const std::string& field) const {
  auto it = fields_.find(field);
  return it == fields_.end() ? std::string() : it->second;
}

void AnalyticsTracker::send(const AnalyticsReport& report) {
  // Merging into a copy keeps the report's fields out of the tracker. Later writes win, so a
  // report that carries its own trackingID replaces propertyID_.
  AnalyticsReport whole = fields_;
  whole[kAnalyticsTrackingID] = propertyID_;
  for (const auto& [field, value] : report) whole[field] = value;
  client_->enqueue(std::move(whole));
}

Analytics& Analytics::shared() {
  static Analytics* client = new Analytics();
  return *client;
}

std::string Analytics::propertyIDFromMainBundle() {
  std::shared_ptr<Bundle> bundle = Bundle::main();
  return bundle ? bundle->objectForInfoDictionaryKey(kAnalyticsPropertyIDKey).string() : std::string();
}

std::shared_ptr<AnalyticsTracker> Analytics::trackerWithTrackingID(const std::string& propertyID) {
  // For a new identifier operator[] inserts a null pointer, and the reference lets the next line
  // fill that same slot.
  std::shared_ptr<AnalyticsTracker>& tracker = trackers_[propertyID];
  if (!tracker) tracker = std::make_shared<AnalyticsTracker>(this, propertyID);
  if (!defaultTracker_) defaultTracker_ = tracker;
  return tracker;
}

void Analytics::enqueue(AnalyticsReport report) {
  // Opting out is checked only here, so reports queued earlier still move on at the next dispatch.
  if (!optOut_) queued_.push_back(std::move(report));
}

void Analytics::dispatch() {
  for (AnalyticsReport& report : queued_) {
    if (logLevel_ >= AnalyticsLogLevel::kInfo) {
      std::string fields;
      for (const auto& [field, value] : report) fields += " " + field + "=" + value;
      Log::write("analytics: report%s", fields.c_str());
    }
    dispatched_.push_back(std::move(report));
  }
  queued_.clear();
}

void Analytics::reset() {
  dispatchInterval_ = 120;
  trackUncaughtExceptions_ = false;
  logLevel_ = AnalyticsLogLevel::kWarning;
  optOut_ = false;
  // A tracker that a caller still holds keeps working, but asking for its property again makes a
  // new one without its fields.
  trackers_.clear();
  defaultTracker_.reset();
  queued_.clear();
  dispatched_.clear();
}

}  // namespace sdk
