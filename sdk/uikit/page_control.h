// Page controls (UIPageControl): a row of dots, one per page, the current page's lit.
// A tap (a touch that lifts inside) left of the lit dot goes a page back, right of it a
// page on, and sends value-changed; there is no page before the first or after the last.
// The dots sit in the middle of the bounds, metrics::kPageControlDotPitch apart.
//
// With defersCurrentPageDisplay the dots keep showing the old page after a tap until
// updateCurrentPageDisplay (the owner moves its pages first); setting the current page
// from code always shows it. With hidesForSinglePage no dot shows for one page or none.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/uikit/color.h"
#include "sdk/uikit/control.h"

namespace sdk {

class PageControl : public Control {
 public:
  explicit PageControl(const CGRect& frame = CGRectZero);

  const char* className() const override { return "UIPageControl"; }

  int64_t numberOfPages() const { return numberOfPages_; }
  // Negative counts as 0; the current page moves back within the pages.
  void setNumberOfPages(int64_t pages);
  int64_t currentPage() const { return currentPage_; }
  // Kept within the pages (0 without pages); shown at once.
  void setCurrentPage(int64_t page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool hides);
  bool defersCurrentPageDisplay() const { return defersCurrentPageDisplay_; }
  void setDefersCurrentPageDisplay(bool defers) { defersCurrentPageDisplay_ = defers; }
  // The dots show the current page.
  void updateCurrentPageDisplay();
  // The page whose dot is lit.
  int64_t displayedPage() const { return displayedPage_; }

  // The size the dots of that many pages take.
  CGSize sizeForNumberOfPages(int64_t pages) const;

  // Null: the platform's (translucent white, white).
  void setPageIndicatorTintColor(std::shared_ptr<Color> color);
  void setCurrentPageIndicatorTintColor(std::shared_ptr<Color> color);

  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;
  void endTrackingWithTouch(Touch* touch, Event* event) override;

 private:
  void updateDots();

  int64_t numberOfPages_ = 0;
  int64_t currentPage_ = 0;
  int64_t displayedPage_ = 0;
  bool hidesForSinglePage_ = false;
  bool defersCurrentPageDisplay_ = false;
  std::shared_ptr<Color> pageIndicatorTint_;
  std::shared_ptr<Color> currentPageIndicatorTint_;
  std::vector<std::shared_ptr<View>> dots_;
};

}  // namespace sdk
