/*
 * Keeps a running average of the time between visits to a history entry, computed on demand
 * without changing the entry.
 */
#include "common/history/history_entry.h"

namespace zarvo {

HistoryEntry::HistoryEntry(int64_t id, const std::string& title, const GURL& url,
                           const std::string& typed_url, base::Time last_visit,
                           base::TimeDelta average_interval)
    : id(id),
      title(title),
      url(url),
      typed_url(typed_url),
      last_visit(last_visit),
      average_interval(average_interval) {}

base::TimeDelta HistoryEntry::UpdatedAverageInterval(base::Time visit_time) const {
  const int64_t gap = (visit_time - last_visit).InMicroseconds();
  const int64_t avg = average_interval.InMicroseconds();
  if (avg == 0) return base::TimeDelta::FromMicroseconds(gap) + kFirstInterval;
  // A long gap moves the average by a tenth of the difference, a short one by a fifth: from 100, a
  // gap of 200 gives 110 and a gap of 50 gives 90.
  if (gap >= avg) return base::TimeDelta::FromMicroseconds((gap + 9 * avg) / 10);
  return base::TimeDelta::FromMicroseconds((gap + 4 * avg) / 5);
}

int64_t HistoryEntry::IntervalSecondsIfVisitedNow() const {
  const int64_t seconds = UpdatedAverageInterval(base::Time::Now()).InSeconds();
  // A clock behind last_visit can make the interval negative.
  return seconds < 0 ? -seconds : seconds;
}

}  // namespace zarvo
