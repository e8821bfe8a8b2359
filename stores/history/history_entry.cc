/*
 * Keeps a running average of the time between visits to a page, and packs the titles and URLs of
 * many rows into one shared string. WriteMergedEntry stores the average that the first part
 * computes. GetEntryTextsById fills the second through Reserve, Add and finally SortById.
 */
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

base::TimeDelta HistoryEntry::UpdatedAverageInterval(base::Time last, base::TimeDelta average,
                                                     base::Time visit_time) {
  // Times and intervals come from files and from the program's older history, so the
  // sums are taken wide and clamped rather than left to overflow.
  const __int128 gap = static_cast<__int128>(visit_time.ToInternalValue()) - last.ToInternalValue();
  const __int128 avg = average.InMicroseconds();
  __int128 result;
  if (avg == 0) {
    result = gap + kFirstInterval.InMicroseconds();
  } else if (gap >= avg) {
    // A longer gap moves the average by a tenth of the difference, a shorter one by a fifth, so it
    // falls faster than it rises: from 100, a gap of 200 gives 110 and a gap of 50 gives 90.
    result = (gap + 9 * avg) / 10;
  } else {
    result = (gap + 4 * avg) / 5;
  }
  return base::TimeDelta::FromMicroseconds(static_cast<int64_t>(
      std::clamp<__int128>(result, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())));
}

int64_t HistoryEntry::IntervalSecondsIfVisitedAt(base::Time last, base::TimeDelta average, base::Time now) {
  const int64_t seconds = UpdatedAverageInterval(last, average, now).InSeconds();
  // The result is negative when now lies far enough before the last visit.
  return seconds < 0 ? -seconds : seconds;
}

bool HistoryEntryTexts::Add(int64_t id, std::string_view title, std::string_view url, base::Time last_visit,
                            base::TimeDelta average_interval) {
  // Row offsets are 32 bits wide; refusing before the first append leaves text and rows unchanged.
  if (title.size() + url.size() > std::numeric_limits<uint32_t>::max() - text_.size()) return false;
  const uint32_t title_begin = static_cast<uint32_t>(text_.size());
  text_.append(title);
  const uint32_t title_end = static_cast<uint32_t>(text_.size());
  text_.append(url);
  rows_.push_back(Row{id, title_begin, title_end, static_cast<uint32_t>(text_.size()), last_visit, average_interval});
  return true;
}

void HistoryEntryTexts::Reserve(size_t rows, size_t text_bytes) {
  rows_.reserve(rows);
  text_.reserve(text_bytes);
}

void HistoryEntryTexts::SortById() {
  const auto by_id = [](const Row& a, const Row& b) { return a.id < b.id; };
  // Only rows move, so their offsets into the text stay valid.
  if (!std::is_sorted(rows_.begin(), rows_.end(), by_id)) std::sort(rows_.begin(), rows_.end(), by_id);
}

}  // namespace zarvo
