// zarvo::HistoryEntry: one visited page of the history store (one row of "history.db"),
// and HistoryEntryList, the entries one database task hands to its reply.
//
// Both are shared between the database thread and the UI thread through thread-safe
// reference counts. A task fills or changes an entry only on the database thread and
// before it posts its reply; after that the UI thread reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"
#include "sdk/url/gurl.h"

namespace zarvo {

class HistoryEntry : public base::RefCountedThreadSafe<HistoryEntry> {
 public:
  // The visits of a page whose average interval is still 0 count as this far apart.
  static constexpr base::TimeDelta kFirstInterval = base::TimeDelta::FromDays(30);

  HistoryEntry(int64_t id, std::string title, GURL url, std::string typed_url, base::Time last_visit,
               base::TimeDelta average_interval);

  // The moving average of the interval between visits after a visit at `visit_time`:
  // a newer, longer gap weighs a tenth, a shorter one a fifth.
  base::TimeDelta UpdatedAverageInterval(base::Time visit_time) const;
  // UpdatedAverageInterval for a visit now, in whole seconds (truncated), made positive.
  int64_t IntervalSecondsIfVisitedNow() const;
  // The same for a visit at `now` (for callers that score many entries at one moment).
  int64_t IntervalSecondsIfVisitedAt(base::Time now) const;

  int64_t id;         // row id; -1 until stored
  std::string title;  // UTF-8
  GURL url;
  std::string typed_url;  // empty when the page was not reached by typing
  base::Time last_visit;
  base::TimeDelta average_interval;  // 0 until a second visit

 private:
  friend class base::RefCountedThreadSafe<HistoryEntry>;
  ~HistoryEntry() = default;
};

}  // namespace zarvo

class HistoryEntryList : public base::RefCountedThreadSafe<HistoryEntryList> {
 public:
  HistoryEntryList() = default;

  std::vector<scoped_refptr<zarvo::HistoryEntry>> entries;

 private:
  friend class base::RefCountedThreadSafe<HistoryEntryList>;
  ~HistoryEntryList() = default;
};
