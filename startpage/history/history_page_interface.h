// HistoryPageInterface: what the history store's observer and the day-by-day refresher ask
// of the history page. The page implements it; both hold it weakly, so that an answer or an
// event arriving after the page has gone does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"
#include "startpage/history/history_item.h"

namespace zarvo {
class HistoryCollection;
class HistoryEntry;
}  // namespace zarvo

class HistoryPageInterface {
 public:
  virtual ~HistoryPageInterface() = default;

  virtual void setDirty(bool dirty) = 0;
  virtual bool isDirty() const = 0;
  // Starts a walk of the store unless one is under way.
  virtual void feedHistoryCollection() = 0;
  // A hard refresh walks the store again; a soft one re-applies the expanded groups.
  virtual void refreshHistory(bool hard) = 0;
  // The end of a walk: `hard` true when it completed, false when it was cancelled.
  virtual void finishRefresh(bool hard) = 0;
  virtual void setHistorySectionArray(HistorySectionArray sections) = 0;
  virtual void showEmptyHistoryViews() = 0;
  virtual void hideEmptyHistoryViews() = 0;
  // Null once the store has announced that it is going away.
  virtual zarvo::HistoryCollection* historyCollection() const = 0;
  virtual void setHistoryCollection(zarvo::HistoryCollection* collection) = 0;
  // Whether the page is in a window.
  virtual bool isInWindow() const = 0;
  // Whether a person sees the page now: in a window, the start page's active page, in a
  // foreground tab that shows the start page.
  virtual bool isShowing() const = 0;

  virtual std::string getSectionDateString(base::Time dayStart) = 0;
  virtual HistorySection::Rows getNewHistoryEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries,
                                                    int64_t sectionID) = 0;
};
