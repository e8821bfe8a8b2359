/*
 * Keeps a row of round dot views in step with a page count. Two page numbers run side by side: the
 * current page, and the displayed one, which decides the lit dot and the point a tap is measured
 * from. The setters end in updateDots, which recolors the dots and asks for a layout that centers
 * the row.
 */
#include "sdk/uikit/page_control.h"

#include <algorithm>

#include "sdk/uikit/event.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"

namespace sdk {
namespace {

constexpr CGFloat kDot = 7;

}  // namespace

PageControl::PageControl(const CGRect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int64_t pages) {
  CheckMainThread("PageControl::setNumberOfPages");
  numberOfPages_ = std::max<int64_t>(0, pages);
  while (int64_t(dots_.size()) > numberOfPages_) {
    dots_.back()->removeFromSuperview();
    dots_.pop_back();
  }
  while (int64_t(dots_.size()) < numberOfPages_) {
    auto dot = std::make_shared<View>(CGRectMake(0, 0, kDot, kDot));
    // A dot takes no touches itself, so a tap on one still reaches the control's own tracking.
    dot->setUserInteractionEnabled(false);
    dot->layer()->setCornerRadius(kDot / 2);
    addSubview(dot);
    dots_.push_back(std::move(dot));
  }
  // Brings the page within the new count and gives dots just added their color.
  setCurrentPage(currentPage_);
}

void PageControl::setCurrentPage(int64_t page) {
  CheckMainThread("PageControl::setCurrentPage");
  // Without pages the upper bound would be -1, below the lower one, which std::clamp does not
  // allow; the inner max keeps it at 0.
  currentPage_ = std::clamp<int64_t>(page, 0, std::max<int64_t>(0, numberOfPages_ - 1));
  updateCurrentPageDisplay();
}

void PageControl::updateCurrentPageDisplay() {
  displayedPage_ = currentPage_;
  updateDots();
}

void PageControl::setHidesForSinglePage(bool hides) {
  hidesForSinglePage_ = hides;
  updateDots();
}

void PageControl::setPageIndicatorTintColor(std::shared_ptr<Color> color) {
  pageIndicatorTint_ = std::move(color);
  updateDots();
}

void PageControl::setCurrentPageIndicatorTintColor(std::shared_ptr<Color> color) {
  currentPageIndicatorTint_ = std::move(color);
  updateDots();
}

void PageControl::updateDots() {
  std::shared_ptr<Color> off = pageIndicatorTint_ ? pageIndicatorTint_ : Color::colorWithWhiteAlpha(1, 0.35);
  std::shared_ptr<Color> on = currentPageIndicatorTint_ ? currentPageIndicatorTint_ : Color::whiteColor();
  bool hidden = hidesForSinglePage_ && numberOfPages_ <= 1;
  for (size_t i = 0; i < dots_.size(); i++) {
    dots_[i]->setBackgroundColor(int64_t(i) == displayedPage_ ? on : off);
    dots_[i]->setHidden(hidden);
  }
  setNeedsLayout();
}

CGSize PageControl::sizeForNumberOfPages(int64_t pages) const {
  return {CGFloat(std::max<int64_t>(0, pages)) * metrics::kPageControlDotPitch, metrics::kPageControlHeight};
}

CGSize PageControl::sizeThatFits(CGSize) const { return sizeForNumberOfPages(numberOfPages_); }

void PageControl::layoutSubviews() {
  CGRect b = bounds();
  CGFloat pitch = metrics::kPageControlDotPitch;
  // Three dots start 1.5 pitches left of the middle, so their centers fall at -1, 0 and +1 pitch
  // from it.
  CGFloat left = CGRectGetMidX(b) - pitch * CGFloat(dots_.size()) / 2;
  for (size_t i = 0; i < dots_.size(); i++) dots_[i]->setCenter({left + pitch * (CGFloat(i) + 0.5), CGRectGetMidY(b)});
}

void PageControl::endTrackingWithTouch(Touch* touch, Event*) {
  if (!isTouchInside() || numberOfPages_ == 0) return;
  CGFloat pitch = metrics::kPageControlDotPitch;
  // The lit dot's center, by the same sum as in layoutSubviews; the two must change together.
  CGFloat lit = CGRectGetMidX(bounds()) - pitch * CGFloat(numberOfPages_) / 2 + pitch * (CGFloat(displayedPage_) + 0.5);
  int64_t page =
      std::clamp<int64_t>(currentPage_ + (touch->locationInView(this).x < lit ? -1 : 1), 0, numberOfPages_ - 1);
  // A tap past either end moves nothing and sends no action.
  if (page == currentPage_) return;
  currentPage_ = page;
  if (!defersCurrentPageDisplay_) updateCurrentPageDisplay();
  sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace sdk
