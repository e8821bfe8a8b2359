// zarvo::HistoryEntry: one visited page of the history store (one row of "history.db"),
// and HistoryEntryList, the entries one database task hands to its reply;
// HistoryEntryTexts, the titles, URLs and visit times of a batch of entries in one buffer.
//
// All are shared between the database thread and the UI thread through thread-safe
// reference counts. A task fills or changes an entry only on the database thread and
// before it posts its reply; after that the UI thread reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
  base::TimeDelta UpdatedAverageInterval(base::Time visit_time) const {
    return UpdatedAverageInterval(last_visit, average_interval, visit_time);
  }
  static base::TimeDelta UpdatedAverageInterval(base::Time last, base::TimeDelta average, base::Time visit_time);
  // UpdatedAverageInterval for a visit at `now` of an entry with these times, in whole
  // seconds (truncated), made positive.
  static int64_t IntervalSecondsIfVisitedAt(base::Time last, base::TimeDelta average, base::Time now);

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

// The entries of one batch as suggestions score them: each entry's title and URL spec
// sit in one shared buffer, so that a batch costs a few allocations rather than several
// per entry. Filled on the database thread before the reply; read-only after.
class HistoryEntryTexts : public base::RefCountedThreadSafe<HistoryEntryTexts> {
 public:
  struct Row {
    int64_t id;
    uint32_t title_begin, title_end;  // offsets in text(); the URL follows the title
    uint32_t url_end;
    base::Time last_visit;
    base::TimeDelta average_interval;
  };

  HistoryEntryTexts() = default;

  // Appends a row; false, leaving the batch as it was, when the texts no longer fit the
  // offsets.
  bool Add(int64_t id, std::string_view title, std::string_view url, base::Time last_visit,
           base::TimeDelta average_interval);
  void Reserve(size_t rows, size_t text_bytes);
  // Puts the rows in ascending id order.
  void SortById();

  const std::vector<Row>& rows() const { return rows_; }
  std::string_view title(const Row& row) const {
    return std::string_view(text_).substr(row.title_begin, row.title_end - row.title_begin);
  }
  std::string_view url(const Row& row) const {
    return std::string_view(text_).substr(row.title_end, row.url_end - row.title_end);
  }

 private:
  friend class base::RefCountedThreadSafe<HistoryEntryTexts>;
  ~HistoryEntryTexts() = default;

  std::vector<Row> rows_;
  std::string text_;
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
