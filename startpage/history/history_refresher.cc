/*
 * Walks the store back in time through a chain of queries, each sent when the answer to the one
 * before arrives, and hands the page its sections at the end. pending_sections_ serves both as the
 * collecting array and as the sign of a walk under way, so both ends of a walk, Finish and Cancel,
 * reset it. day_start_ is the start of the window being asked about until OnDayEntries moves it,
 * and OnOlderEntries counts on that move having been made. Times are added up in 128 bits and
 * clamped on the way back to 64.
 */
#include "startpage/history/history_refresher.h"

#include <limits>

#include "sdk/base/bind.h"
#include "startpage/history/history_page_interface.h"
#include "stores/history/history_collection.h"
#include "stores/history/history_entry.h"

namespace {

constexpr __int128 kEarliest = std::numeric_limits<int64_t>::min();
constexpr __int128 kLatest = std::numeric_limits<int64_t>::max();

base::Time Saturated(__int128 us) {
  return base::Time::FromInternalValue(static_cast<int64_t>(us < kEarliest ? kEarliest : us > kLatest ? kLatest : us));
}

base::Time Plus(base::Time time, base::TimeDelta delta) {
  return Saturated(static_cast<__int128>(time.ToInternalValue()) + delta.ToInternalValue());
}

__int128 SinceEpoch(base::Time time) {
  return static_cast<__int128>(time.ToInternalValue()) - base::Time::UnixEpoch().ToInternalValue();
}

}  // namespace

HistoryRefresher::HistoryRefresher(std::weak_ptr<HistoryPageInterface> view)
    : view_(std::move(view)), weak_factory_(this) {}

HistoryRefresher::~HistoryRefresher() { Cancel(); }

base::Time HistoryRefresher::SafeLocalMidnight(base::Time time) {
  // About 3,000 years either side of 1970: beyond, the calendar functions overflow.
  constexpr __int128 kCalendarReach = static_cast<__int128>(100'000'000'000) * 1'000'000;
  // Taken in 128 bits, as the distance from the earliest time to the epoch may not fit in 64.
  const __int128 since = SinceEpoch(time);
  if (since > kCalendarReach || since < -kCalendarReach) return time;
  return time.LocalMidnight();
}

int64_t HistoryRefresher::SectionID(base::Time dayStart) {
  // 22:00 UTC on 1970-01-03 is 2.9 days and gives 2, and 12:00 UTC on 1969-12-31 is minus half a
  // day and gives 0.
  return static_cast<int64_t>(SinceEpoch(dayStart) / kOneDay.ToInternalValue());
}

void HistoryRefresher::Refresh() {
  if (pending_sections_) Cancel();
  auto view = view_.lock();
  zarvo::HistoryCollection* collection = view ? view->historyCollection() : nullptr;
  // A store that has gone is never asked again.
  if (!collection) return;
  // Made before the question goes out, so that IsRefreshing already holds however soon the answer
  // comes.
  pending_sections_ = std::make_unique<HistorySectionArray>();
  collection->GetEntriesDateRange(base::Bind(&HistoryRefresher::OnDateRange, weak_factory_.GetWeakPtr()));
}

void HistoryRefresher::Cancel() {
  weak_factory_.InvalidateWeakPtrs();
  // The walk is over before the page hears of it, so IsRefreshing is false inside finishRefresh.
  pending_sections_.reset();
  if (auto view = view_.lock()) view->finishRefresh(false);
}

void HistoryRefresher::OnDateRange(const base::Time& oldest, const base::Time& newest) {
  oldest_visit_ = oldest;
  day_start_ = SafeLocalMidnight(newest);
  AskForDay();
}

void HistoryRefresher::AskForDay() {
  auto view = view_.lock();
  zarvo::HistoryCollection* collection = view ? view->historyCollection() : nullptr;
  if (!collection) return Cancel();
  collection->GetEntriesBetweenDates(day_start_, Plus(day_start_, kOneDay),
                                     base::Bind(&HistoryRefresher::OnDayEntries, weak_factory_.GetWeakPtr()));
}

void HistoryRefresher::AddSection(base::Time dayStart, const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries) {
  auto view = view_.lock();
  if (!view || !pending_sections_) return;
  auto section = std::make_shared<HistorySection>(view->getNewHistoryEntries(entries, SectionID(dayStart)));
  section->setTitle(view->getSectionDateString(dayStart));
  pending_sections_->push_back(std::move(section));
}

void HistoryRefresher::OnDayEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries) {
  if (!entries.empty()) AddSection(day_start_, entries);
  const base::Time previous = day_start_;
  day_start_ = Plus(previous, -kOneDay);
  // The window just read began before the oldest visit, so nothing older is left; an unchanged
  // day_start_ means the step was clamped at the earliest time and would repeat forever.
  if (previous < oldest_visit_ || day_start_ == previous) return Finish();
  if (!entries.empty()) return AskForDay();
  // An empty day: the next visit may lie any distance back. One question finds all of them.
  auto view = view_.lock();
  zarvo::HistoryCollection* collection = view ? view->historyCollection() : nullptr;
  if (!collection) return Cancel();
  collection->GetEntriesBetweenDates(oldest_visit_, previous,
                                     base::Bind(&HistoryRefresher::OnOlderEntries, weak_factory_.GetWeakPtr()));
}

void HistoryRefresher::OnOlderEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries) {
  // The windows go on back from the start of the empty day, 24 hours each: window j holds
  // [anchor - j days, anchor - (j - 1) days).
  const __int128 anchor = static_cast<__int128>(day_start_.ToInternalValue()) + kOneDay.ToInternalValue();
  const __int128 day = kOneDay.ToInternalValue();
  std::vector<scoped_refptr<zarvo::HistoryEntry>> window;
  __int128 windowIndex = 0;
  auto flush = [&] {
    if (!window.empty()) AddSection(Saturated(anchor - windowIndex * day), window);
    window.clear();
  };
  for (const scoped_refptr<zarvo::HistoryEntry>& entry : entries) {
    if (!entry) continue;
    const __int128 before = anchor - entry->last_visit.ToInternalValue();
    if (before <= 0) continue;  // not older: the store answered beyond what was asked
    // Rounded up, because a window includes its start: a visit 1 microsecond before the anchor
    // gets 1, one exactly a day before also 1, one a microsecond further back 2.
    const __int128 index = (before + day - 1) / day;
    // Relies on the newest-first order: a visit out of order would open a second section for a day
    // already flushed.
    if (index != windowIndex) {
      flush();
      windowIndex = index;
    }
    window.push_back(entry);
  }
  flush();
  Finish();
}

void HistoryRefresher::Finish() {
  if (!pending_sections_) return;
  HistorySectionArray sections = std::move(*pending_sections_);
  const bool empty = sections.empty();
  auto view = view_.lock();
  if (view) {
    // The sections go first, since finishRefresh below works on what the page holds by then.
    view->setHistorySectionArray(std::move(sections));
    if (empty) view->showEmptyHistoryViews(); else view->hideEmptyHistoryViews();
  }
  pending_sections_.reset();
  // Before the page hears the end: it may start the next walk in its answer.
  weak_factory_.InvalidateWeakPtrs();
  if (view) view->finishRefresh(true);
}
