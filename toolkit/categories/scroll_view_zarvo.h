// UIScrollView(Zarvo): a flag a scroll view carries while the tab's web browser zooms it
// with one finger, so that whoever follows the scroll view's movements (the phone's root
// view, which minimizes its bars while a page scrolls) can tell those movements apart from
// the user's own scrolling.
//
// The flag lives beside the scroll view, not in it: it is kept by the view's address and
// checked against the view's owner, so a flag left on a scroll view that is gone never
// reaches a new view at the same address.
//
// Main thread only.
#pragma once

namespace sdk {
class ScrollView;
}

class ScrollViewZarvo {
 public:
  ScrollViewZarvo() = delete;

  static void setForcedZooming(sdk::ScrollView* scrollView, bool forced);
  // False for a scroll view that never had it set, and for null.
  static bool isForcedZooming(const sdk::ScrollView* scrollView);
};
