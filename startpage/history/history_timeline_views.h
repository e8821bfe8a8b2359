// The tablet's timeline marks, decorations of HistoryLayout: HeaderTimelineView, the thin
// rule under a day's heading that runs to the timeline line, in the skin's timeline colour
// read once when the view is made; MilestoneView, the mark where that rule meets the line.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/image_view.h"

namespace zarvo {
class SeparatorView;
}

// The decoration kinds.
inline constexpr char kHeaderTimelineKind[] = "headerTimeline";
inline constexpr char kTimelineMilestoneKind[] = "timelineMilestone";

class HeaderTimelineView : public sdk::CollectionReusableView {
 public:
  explicit HeaderTimelineView(const sdk::CGRect& frame);
  const char* className() const override { return "HeaderTimelineView"; }
  const std::shared_ptr<zarvo::SeparatorView>& line() const { return line_; }

 private:
  std::shared_ptr<zarvo::SeparatorView> line_;
};

class MilestoneView : public sdk::CollectionReusableView {
 public:
  explicit MilestoneView(const sdk::CGRect& frame);
  const char* className() const override { return "MilestoneView"; }
  const std::shared_ptr<sdk::ImageView>& mark() const { return mark_; }

 private:
  std::shared_ptr<sdk::ImageView> mark_;
};
