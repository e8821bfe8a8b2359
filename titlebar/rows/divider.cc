/*
 * Paints a thin view in one colour, or stacks two coloured subviews in it that are sized on each
 * layout pass.
 */
#include "titlebar/rows/divider.h"

Divider::Divider(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color) : sdk::View(frame) {
  setBackgroundColor(std::move(color));
}

Divider::Divider(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color1, std::shared_ptr<sdk::Color> color2)
    : sdk::View(frame) {
  line1_ = std::make_shared<sdk::View>();
  line1_->setBackgroundColor(std::move(color1));
  addSubview(line1_);
  line2_ = std::make_shared<sdk::View>();
  line2_->setBackgroundColor(std::move(color2));
  addSubview(line2_);
}

void Divider::layoutSubviews() {
  // The one-colour form never creates the lines, so a null line1_ means there is nothing to place.
  // A height of 1 gives two lines of 0.5.
  if (!line1_) return;
  const sdk::CGFloat w = bounds().size.width;
  const sdk::CGFloat half = bounds().size.height / 2;
  line1_->setFrame(sdk::CGRectMake(0, 0, w, half));
  line2_->setFrame(sdk::CGRectMake(0, half, w, half));
}
