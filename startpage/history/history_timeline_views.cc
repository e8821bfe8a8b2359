/*
 * Builds each tablet decoration from a single subview made in its constructor.
 */
#include "startpage/history/history_timeline_views.h"

#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/separator_view.h"
#include "toolkit/themes/skin.h"

HeaderTimelineView::HeaderTimelineView(const sdk::CGRect& frame) : sdk::CollectionReusableView(frame) {
  const sdk::CGRect b = bounds();
  line_ = std::make_shared<zarvo::SeparatorView>(sdk::CGRectMake(0, b.size.height - 1, b.size.width, 1),
                                                 Skin::current()->startPageHistoryHeaderTimelineColor());
  // The flexible top margin keeps the rule on the bottom edge when the height changes: in a view
  // 40 high it lies at y 39.
  line_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleTopMargin);
  line_->setLineWidth(ScreenZarvo::pixel());
  addSubview(line_);
}

MilestoneView::MilestoneView(const sdk::CGRect& frame) : sdk::CollectionReusableView(frame) {
  mark_ = std::make_shared<sdk::ImageView>(sdk::Image::imageNamed("skin/history/milestone"));
  addSubview(mark_);
}
