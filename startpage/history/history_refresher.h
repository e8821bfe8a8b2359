// HistoryRefresher: rebuilds the history page's days from the store, one query at a time.
// It asks for the range of all visits, then for 24-hour windows stepping back from local
// midnight of the newest visit's day; each window with visits becomes one section. The
// sections reach the page together when the walk passes the oldest visit.
//
// A window with no visits does not lead to a walk through every empty day before the next
// visit (a damaged row's far-off time would make that endless): the refresher asks once for
// everything older and places those visits in the same 24-hour windows the walk would have
// reached. Time arithmetic saturates at the earliest and latest times.
//
// Main thread only. Answers are bound to weak pointers: an answer after a cancel, after the
// end of a walk or after the refresher has gone is dropped.
#pragma once

#include <memory>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"
#include "sdk/base/weak_ptr.h"
#include "startpage/history/history_item.h"

namespace zarvo {
class HistoryEntry;
}
class HistoryPageInterface;

class HistoryRefresher : public base::RefCounted<HistoryRefresher> {
 public:
  static constexpr base::TimeDelta kOneDay = base::TimeDelta::FromDays(1);

  explicit HistoryRefresher(std::weak_ptr<HistoryPageInterface> view);

  // Starts a walk, cancelling one under way.
  void Refresh();
  // Ends a walk without result; the page hears finishRefresh(false).
  void Cancel();
  // Whether a walk is under way.
  bool IsRefreshing() const { return pending_sections_ != nullptr; }

  void OnDateRange(const base::Time& oldest, const base::Time& newest);
  void OnDayEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries);
  // Everything older than the last window, newest first.
  void OnOlderEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries);

  // Local midnight of the time's day; a time too far off for the calendar stays as it is.
  static base::Time SafeLocalMidnight(base::Time time);
  // Whole days from 1970-01-01 00:00 UTC, truncated toward zero.
  static int64_t SectionID(base::Time dayStart);

 protected:
  virtual ~HistoryRefresher();

 private:
  friend class base::RefCounted<HistoryRefresher>;

  void AskForDay();
  void AddSection(base::Time dayStart, const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries);
  void Finish();

  base::Time day_start_;
  base::Time oldest_visit_;
  std::unique_ptr<HistorySectionArray> pending_sections_;
  std::weak_ptr<HistoryPageInterface> view_;
  base::WeakPtrFactory<HistoryRefresher> weak_factory_;
};
