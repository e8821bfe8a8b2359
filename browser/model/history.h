// History: a timeline of history points, oldest first, with one present point. A tab's
// content host keeps one (inside its ContentBrowserHistory); the web-view browser keeps
// another that mirrors its page engine's own list. Archived with keyed coding so that a
// tab's back/forward history survives suspension and restarts.
//
// Invariant: an empty timeline has no present point and the position none; otherwise
// the present point is one of the timeline's points and the position is its index.
// Points are found by identity. History sets no limit on its length.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/model/history_point.h"
#include "sdk/foundation/keyed_archive.h"

namespace zarvo {

class History {
 public:
  using Points = std::vector<std::shared_ptr<HistoryPoint>>;

  // An empty timeline.
  History();

  uint32_t length() const { return uint32_t(timeline_.size()); }
  bool isEmpty() const { return timeline_.empty(); }
  const Points& timeline() const { return timeline_; }
  const std::shared_ptr<HistoryPoint>& present() const { return present_; }
  uint32_t position() const { return position_; }

  // Drops every point after the present one, appends the point and makes it present.
  // Returns the point; a null point changes nothing and gives null.
  std::shared_ptr<HistoryPoint> add(const std::shared_ptr<HistoryPoint>& point);
  // A point of the timeline becomes present; any other point is added with add().
  void setPresent(const std::shared_ptr<HistoryPoint>& point);
  // The new point takes the old one's place (and its being present). Null, with nothing
  // changed, when the old point is not in the timeline or the new one is null.
  std::shared_ptr<HistoryPoint> replace(const std::shared_ptr<HistoryPoint>& oldPoint,
                                        const std::shared_ptr<HistoryPoint>& newPoint);
  // Removes the point at the index (nothing for an index past the end). When it was the
  // present point, the point that followed it becomes present, or the one before it when
  // it was the last; removing the only point leaves the timeline empty.
  void remove(uint32_t index);
  bool inHistory(const std::shared_ptr<HistoryPoint>& point) const;

  // The points before and after the present one.
  Points past() const;
  Points future() const;
  // The point just before and just after the present one; null when there is none.
  std::shared_ptr<HistoryPoint> before() const;
  std::shared_ptr<HistoryPoint> after() const;
  bool hasPast() const;
  bool hasFuture() const;

  // Archiving (format: browser/model/history_format.h). Points that cannot be archived
  // are left out; the present point keeps its place among the archived ones (the one
  // before it, or the first, stands in when it cannot be archived itself).
  std::string className() const;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const;
  // Null when the archive holds no sound History: a position outside the length, a
  // length of 0 or beyond the limit, fewer points than the length, or a point that does
  // not decode. The owner then starts a new, empty one.
  static std::shared_ptr<History> initWithCoder(const sdk::KeyedUnarchiver& coder);

 private:
  // The index of the point in the timeline; kHistoryIndexNone when it is not there.
  uint32_t indexOf(const std::shared_ptr<HistoryPoint>& point) const;

  Points timeline_;
  std::shared_ptr<HistoryPoint> present_;
  uint32_t position_ = kHistoryIndexNone;
};

}  // namespace zarvo
