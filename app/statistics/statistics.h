// Statistics: counts of five kinds of usage events, kept in the user defaults across
// launches and handed out as one compact text ("s/1,P/2") that the page client sends
// with its page requests. Counts handed out stay pending under the handle of the request
// that carries them until the page client says whether that request was sent: a failed or
// unconfirmed send adds them back, so no event is lost and none is counted twice by a
// confirmed send.
//
// One collector per process, made by startDataCollection (at launch, and again by every
// dump). It counts from app-wide notifications on the main thread; the dumps and the
// reports come from the page client. A recursive lock on the collector makes a dump take
// the counts and zero them as one step (a report may add counts back while holding it).
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/value.h"

// The counter keys, the only keys a collector accepts.
inline constexpr char ZARVO_kBrowserOpenedCount[] = "ZARVO_kBrowserOpenedCount";
inline constexpr char ZARVO_kWebViewPageLoadCount[] = "ZARVO_kWebViewPageLoadCount";
inline constexpr char ZARVO_kNuvexMainPageViewCount[] = "ZARVO_kNuvexMainPageViewCount";
inline constexpr char ZARVO_kNuvexPagePreviewCount[] = "ZARVO_kNuvexPagePreviewCount";
inline constexpr char ZARVO_kNuvexVerticalSwipeCount[] = "ZARVO_kNuvexVerticalSwipeCount";

// The user-defaults keys: the counters not yet handed out, and the dumps still pending
// (handle key -> counters).
inline constexpr char ZARVO_kZarvoStatisticsDictionary[] = "ZARVO_kZarvoStatisticsDictionary";
inline constexpr char ZARVO_kZarvoPendingStatistics[] = "ZARVO_kZarvoPendingStatistics";

// Raised for a key that is not a counter: a programming error, never the user's.
class UnknownStatisticsKey : public std::runtime_error {
 public:
  // what(): "Key <key> is not recognised as a tracked statistic".
  explicit UnknownStatisticsKey(std::string_view key);
  static const char* name() { return "Unknown statistics key"; }
};

class Statistics {
 public:
  // Makes the process's collector once (any thread) and counts the browser's opening on
  // it; later calls do nothing.
  static void startDataCollection();
  // The request text of the counts not yet handed out ("" when every count is 0). A
  // non-empty text moves the counts under the handle's key until sent() is told.
  static std::string dumpAndResetWithHandle(const void* handle);
  // The send of what was dumped under the handle ended: a failure adds its counts back;
  // either way the handle's entry goes. Nothing without a collector.
  static void sent(const void* handle, bool successfully);
  // The five counter keys, each with 0.
  static sdk::Value::Dictionary zeroCounters();
  // The key a handle's pending counts are kept under: the handle's address as text.
  static std::string keyForHandle(const void* handle);
  // The counter's one-character id ('s', 'P', 'm', 'p', 'i'; case matters), 0 for a key
  // that is not a counter.
  static char idForKey(std::string_view key);

  // The runtime's platform-service slots: the dump as a text of the runtime allocator,
  // and the report of its send.
  static char* dumpStatistics(void* context, void* handle);
  static void statisticsSent(void* context, void* handle, bool success);

  // The process's collector; null before startDataCollection.
  static std::shared_ptr<Statistics> shared();
  // Drops the process's collector so that the next start reads the user defaults again,
  // as a new launch does. For tests.
  static void resetForTesting();

  // Reads the stored counters, adds back the dumps a previous run left pending, stores
  // both and starts observing the events it counts.
  Statistics();
  ~Statistics();
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  void incrementCounter(std::string_view key);
  // Throws UnknownStatisticsKey for a key that is not a counter.
  void increaseCounter(std::string_view key, int64_t by);
  // "<id>/<count>" for every count above 0, joined by ","; the order is not fixed.
  std::string requestHeader();
  // With a handle, the counts become pending under its key; the counters restart at 0.
  void resetWithHandle(const void* handle);
  // Adds the counts of the dictionary to the counters; keys that are not counters are
  // skipped.
  void readdCounters(const sdk::Value::Dictionary& counters);
  [[noreturn]] static void unknownStatisticsKey(std::string_view key);

  sdk::Value::Dictionary counters();
  sdk::Value::Dictionary oldCounters();

 private:
  void observe();
  void onPageView(const sdk::Notification& notification);
  void onStartPageChange(const sdk::Notification& notification);
  void storeCounters();
  void storePending();

  std::recursive_mutex lock_;
  sdk::Value::Dictionary counters_;
  sdk::Value::Dictionary oldCounters_;
};
