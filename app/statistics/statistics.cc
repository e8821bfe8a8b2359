/*
 * Turns app notifications into counters, keeps them in the user defaults and hands them out as
 * text for page requests. Observed events end in increaseCounter, which changes counters_ and
 * stores it. A dump writes the text, moves the counts to oldCounters_ under the handle's address
 * and starts again from zero; sent() later removes that entry and, after a failure, adds its
 * counts back. A new collector merges both stored dictionaries, so counts whose send was never
 * reported go out again. gSharedLock guards the pointer to the process's collector, the
 * collector's recursive lock_ its two dictionaries.
 */
#include "app/statistics/statistics.h"

#include <array>
#include <cstdio>
#include <utility>

#include "browser/content/content_browser_view.h"
#include "runtime/core/nvx_string.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "services/shell/notification.h"

namespace {

// One row per counter. The table feeds both zeroCounters and idForKey, so a new key needs a row
// here before a collector accepts it, and its id must differ from the others.
struct Counter {
  const char* key;
  char id;
};

// Built once; the ids are what the page server reads.
constexpr std::array<Counter, 5> kCounters = {{
    {ZARVO_kBrowserOpenedCount, 's'},
    {ZARVO_kWebViewPageLoadCount, 'P'},
    {ZARVO_kNuvexMainPageViewCount, 'm'},
    {ZARVO_kNuvexPagePreviewCount, 'p'},
    {ZARVO_kNuvexVerticalSwipeCount, 'i'},
}};

// The start page's index of its news page, as ZARVO_kNotificationStartPageChanged gives it.
constexpr int64_t kStartPageNews = 2;

// Guards the pointer below, not the counts. It is not recursive, so nothing that runs in the
// collector's constructor may call shared() or startDataCollection().
std::mutex gSharedLock;
std::shared_ptr<Statistics> gShared;

void Synchronize() {
  // A failed save is logged and otherwise ignored, so counting goes on.
  if (!sdk::UserDefaults::standard()->synchronize())
    sdk::Log::write("statistics: the user defaults could not be saved; the counts stay in memory");
}

}  // namespace

UnknownStatisticsKey::UnknownStatisticsKey(std::string_view key)
    : std::runtime_error("Key " + std::string(key) + " is not recognised as a tracked statistic") {}

// ---- Class methods ----

void Statistics::startDataCollection() {
  std::shared_ptr<Statistics> made;
  {
    std::lock_guard<std::mutex> guard(gSharedLock);
    if (gShared) return;
    gShared = std::make_shared<Statistics>();
    made = gShared;
  }
  // Reached only by the call that made the collector, so repeated starts add no further opening.
  // The local reference keeps the collector alive even if it is dropped in between.
  made->incrementCounter(ZARVO_kBrowserOpenedCount);
}

std::shared_ptr<Statistics> Statistics::shared() {
  std::lock_guard<std::mutex> guard(gSharedLock);
  return gShared;
}

void Statistics::resetForTesting() {
  // Declared before the guard and so destroyed after it: if this was the last reference, the
  // collector's destructor runs with the lock already released.
  std::shared_ptr<Statistics> dropped;
  std::lock_guard<std::mutex> guard(gSharedLock);
  dropped = std::move(gShared);
}

std::string Statistics::dumpAndResetWithHandle(const void* handle) {
  startDataCollection();
  std::shared_ptr<Statistics> collector = shared();
  if (!collector) return std::string();
  // Held across both steps, so an event counted on another thread falls either into this text or
  // into the next one. The calls below lock again, which is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> guard(collector->lock_);
  std::string header = collector->requestHeader();
  // An empty text has nothing to confirm, so no pending entry is made for it.
  collector->resetWithHandle(header.empty() ? nullptr : handle);
  return header;
}

void Statistics::sent(const void* handle, bool successfully) {
  std::shared_ptr<Statistics> collector = shared();
  if (!collector) return;
  std::lock_guard<std::recursive_mutex> guard(collector->lock_);
  auto pending = collector->oldCounters_.find(keyForHandle(handle));
  if (pending != collector->oldCounters_.end()) {
    // Copied out first, because erasing the entry ends the life of what the iterator refers to.
    // With the entry gone, a second report for the handle finds nothing and cannot add the counts
    // twice.
    sdk::Value counts = pending->second;
    collector->oldCounters_.erase(pending);
    if (!successfully) collector->readdCounters(counts.dictionary());
  }
  collector->storePending();
  Synchronize();
}

sdk::Value::Dictionary Statistics::zeroCounters() {
  sdk::Value::Dictionary zero;
  for (const Counter& c : kCounters) zero[c.key] = sdk::Value(0);
  return zero;
}

std::string Statistics::keyForHandle(const void* handle) {
  char text[32];
  // The address serves as a name only within one run, so the constructor adds back stored dumps
  // without looking at their handles.
  std::snprintf(text, sizeof text, "%p", handle);
  return text;
}

char Statistics::idForKey(std::string_view key) {
  for (const Counter& c : kCounters)
    if (key == c.key) return c.id;
  return 0;
}

char* Statistics::dumpStatistics(void*, void* handle) {
  return NvxString_duplicate(dumpAndResetWithHandle(handle).c_str());
}

void Statistics::statisticsSent(void*, void* handle, bool success) { sent(handle, success); }

// ---- The collector ----

Statistics::Statistics() : counters_(zeroCounters()) {
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  for (const auto& [key, count] : defaults->dictionaryForKey(ZARVO_kZarvoStatisticsDictionary)) {
    // Starts from five zeros and takes over known keys only, so a stored key that is no counter
    // cannot make requestHeader throw later.
    if (idForKey(key)) counters_[key] = sdk::Value(count.integerValue());
  }
  // Dumps of an earlier run that never heard of their send.
  for (const auto& [handleKey, counts] : defaults->dictionaryForKey(ZARVO_kZarvoPendingStatistics))
    readdCounters(counts.dictionary());
  // oldCounters_ is still empty here, which clears the stored dumps just added back; otherwise the
  // next launch would add them again. With s at 2 stored and s at 1 pending, the collector starts
  // at 3.
  storePending();
  storeCounters();
  Synchronize();
  observe();
}

// The observer blocks hold a bare this, so they must be gone before the members are.
Statistics::~Statistics() { Notification::removeObserver(this); }

void Statistics::observe() {
  Notification::addObserver(
      this, [this](const sdk::Notification&) { incrementCounter(ZARVO_kBrowserOpenedCount); },
      sdk::kApplicationWillEnterForegroundNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onPageView(n); }, ZARVO_kNotificationPageView);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onStartPageChange(n); }, ZARVO_kNotificationStartPageChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { incrementCounter(ZARVO_kNuvexPagePreviewCount); },
      ZARVO_kNotificationNuvexWillShowPreview);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { incrementCounter(ZARVO_kNuvexVerticalSwipeCount); },
      ZARVO_kNotificationNuvexUserDidSwipe);
}

void Statistics::onPageView(const sdk::Notification& notification) {
  // The start page shown in a tab is no page load; a host without a present point is
  // one, as nothing says otherwise.
  std::shared_ptr<zarvo::ContentBrowserView> host = notification.object().object<zarvo::ContentBrowserView>();
  std::shared_ptr<zarvo::HistoryPoint> present = host ? host->present() : nullptr;
  if (present && present->isStartPage()) return;
  incrementCounter(ZARVO_kWebViewPageLoadCount);
}

void Statistics::onStartPageChange(const sdk::Notification& notification) {
  if (notification.object().integerValue() == kStartPageNews) incrementCounter(ZARVO_kNuvexMainPageViewCount);
}

void Statistics::incrementCounter(std::string_view key) { increaseCounter(key, 1); }

void Statistics::increaseCounter(std::string_view key, int64_t by) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto entry = counters_.find(key);
  // Does not return, so the iterator is valid below.
  if (entry == counters_.end()) unknownStatisticsKey(key);
  entry->second = sdk::Value(entry->second.integerValue() + by);
  storeCounters();
}

std::string Statistics::requestHeader() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string header;
  for (const auto& [key, count] : counters_) {
    char id = idForKey(key);
    if (!id) unknownStatisticsKey(key);
    // Zero counts are left out: s at 1, P at 2 and the rest at 0 give two entries, such as
    // "s/1,P/2".
    if (count.integerValue() <= 0) continue;
    if (!header.empty()) header += ',';
    header += id;
    header += '/';
    header += std::to_string(count.integerValue());
  }
  return header;
}

void Statistics::resetWithHandle(const void* handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (handle) {
    // Has to come before the zeroing below, which would otherwise lose the counts. Both
    // dictionaries are set before the single Synchronize.
    oldCounters_[keyForHandle(handle)] = sdk::Value(counters_);
    storePending();
  }
  counters_ = zeroCounters();
  storeCounters();
  Synchronize();
}

void Statistics::readdCounters(const sdk::Value::Dictionary& counters) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& [key, count] : counters) {
    // Unknown keys are filtered here because increaseCounter would throw on them. It also stores
    // the counters after each addition.
    if (idForKey(key)) increaseCounter(key, count.integerValue());
  }
}

void Statistics::unknownStatisticsKey(std::string_view key) { throw UnknownStatisticsKey(key); }

sdk::Value::Dictionary Statistics::counters() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return counters_;
}

sdk::Value::Dictionary Statistics::oldCounters() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return oldCounters_;
}

void Statistics::storeCounters() {
  sdk::UserDefaults::standard()->setObject(sdk::Value(counters_), ZARVO_kZarvoStatisticsDictionary);
}

void Statistics::storePending() {
  sdk::UserDefaults::standard()->setObject(sdk::Value(oldCounters_), ZARVO_kZarvoPendingStatistics);
}
