// HistoryListModel: how the history page turns the store's entries of one day into rows
// (a host's visits folded into one group) and labels them: the day headings, the visit
// times and the width of the time column. The page owns one and drops its formatters when
// the locale changes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"
#include "startpage/history/history_item.h"

namespace sdk {
class DateFormatter;
}
namespace zarvo {
class HistoryEntry;
}

class HistoryListModel {
 public:
  // The headings of today and yesterday, shown as given.
  HistoryListModel(std::string todayHeading, std::string yesterdayHeading);
  ~HistoryListModel();
  HistoryListModel(const HistoryListModel&) = delete;
  HistoryListModel& operator=(const HistoryListModel&) = delete;

  // Local midnight at the start of the present day, which the headings count from.
  base::Time startOfToday() const { return startOfToday_; }
  void setStartOfToday(base::Time start) { startOfToday_ = start; }

  // One day's rows from its entries (newest first): each host with two visits or more
  // becomes one collapsed group standing where its newest visit would, members newest
  // first; a host with one visit stays a plain row.
  HistorySection::Rows getNewHistoryEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries,
                                            int64_t sectionID) const;
  // Today's or yesterday's heading; any other day (a day after today too, after the clock
  // was set back) as the locale's medium date in upper case.
  std::string getSectionDateString(base::Time dayStart);

  // The visit time in the locale's short time style.
  std::string stringFromTime(int64_t millisecondsSince1970);
  std::string timeStringFromDate(double secondsSince1970);

  // The width of the time column: the wider of 10:33 and 22:33 as the locale writes them in
  // Open Sans 11, measured on first use.
  int64_t timestampWidth();
  void calculateTimestampWidth();

  // The locale changed: the formatters are made again and the column measured again.
  void localeDidChange();

 private:
  base::Time startOfToday_;
  std::string timeIntervalsName_[2];
  std::unique_ptr<sdk::DateFormatter> dateFormatter_;
  std::unique_ptr<sdk::DateFormatter> timeFormatter_;
  int64_t timestampWidth_ = 0;
};
