#include "stores/history/history_entry.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zarvo {

HistoryEntry::HistoryEntry(int64_t id, std::string title, GURL url, std::string typed_url, base::Time last_visit,
                           base::TimeDelta average_interval)
    : id(id),
      title(std::move(title)),
      url(std::move(url)),
      typed_url(std::move(typed_url)),
      last_visit(last_visit),
      average_interval(average_interval) {}

base::TimeDelta HistoryEntry::UpdatedAverageInterval(base::Time visit_time) const {
  // Times and intervals come from files and from the program's older history, so the
  // sums are taken wide and clamped rather than left to overflow.
  const __int128 gap = static_cast<__int128>(visit_time.ToInternalValue()) - last_visit.ToInternalValue();
  const __int128 avg = average_interval.InMicroseconds();
  __int128 result;
  if (avg == 0) {
    result = gap + kFirstInterval.InMicroseconds();
  } else if (gap >= avg) {
    result = (gap + 9 * avg) / 10;
  } else {
    result = (gap + 4 * avg) / 5;
  }
  return base::TimeDelta::FromMicroseconds(static_cast<int64_t>(
      std::clamp<__int128>(result, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())));
}

int64_t HistoryEntry::IntervalSecondsIfVisitedNow() const { return IntervalSecondsIfVisitedAt(base::Time::Now()); }

int64_t HistoryEntry::IntervalSecondsIfVisitedAt(base::Time now) const {
  const int64_t seconds = UpdatedAverageInterval(now).InSeconds();
  return seconds < 0 ? -seconds : seconds;
}

}  // namespace zarvo
