/*
 * Lays out the tablet's row of page buttons and keeps the one nearest the paging position
 * selected. The bar holds its buttons in the order they were added, so a button's index is its
 * page number. setPosition rounds a fractional position to a page and, when that page changes,
 * flips the old and new buttons, which animate their own look. The bar sets each button's frame,
 * and the button then fits icon and title into it.
 */
#include "startpage/pager/start_page_buttons_ipad.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/color.h"
#include "sdk/uikit/layer.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

// Template images are drawn in the view's tint, which lets applyLook recolour the icon together
// with the title. A missing picture stays null.
std::shared_ptr<sdk::Image> Template(const std::shared_ptr<sdk::Image>& image) {
  return image ? image->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate) : nullptr;
}

}  // namespace

// --- TabButton_iPad ---

TabButton_iPad::TabButton_iPad(const std::string& title, std::shared_ptr<sdk::Image> image,
                               std::shared_ptr<sdk::Image> selectedImage)
    : sdk::Control(sdk::CGRectZero),
      titleLabel_(std::make_shared<sdk::Label>()),
      imageView_(std::make_shared<sdk::ImageView>(Template(image))) {
  FontZarvo::loadCustomFonts();
  titleLabel_->setBackgroundColor(sdk::Color::clearColor());
  titleLabel_->setFont(FontZarvo::openSansWithSize(14, 0));
  titleLabel_->setText(title);
  titleLabel_->sizeToFit();
  // Kept because layoutSubviews resizes the label, whose bounds then no longer tell the width of
  // the whole title.
  fullTitleWidth_ = titleLabel_->bounds().size.width;
  addSubview(titleLabel_);
  imageView_->setHighlightedImage(Template(selectedImage));
  addSubview(imageView_);
  applyLook(false);
  // Comes after the image and fullTitleWidth_ are set, since sizeThatFits adds them up.
  sizeToFit();
  setAlpha(0.8);
  layer()->setCornerRadius(kHeight / 2);
  setIsAccessibilityElement(true);
  setAccessibilityLabel(title);
  setAccessibilityTraits(sdk::AccessibilityTraitButton);
}

sdk::CGFloat TabButton_iPad::fullWidth() const {
  return imageView_->bounds().size.width + kLeftMargin + kGap + fullTitleWidth_ + kRightMargin;
}

sdk::CGSize TabButton_iPad::sizeThatFits(sdk::CGSize) const { return sdk::CGSizeMake(fullWidth(), kHeight); }

void TabButton_iPad::layoutSubviews() {
  const sdk::CGSize size = bounds().size;
  const sdk::CGFloat full = fullWidth();
  // Icon and title centred as a group in a button wider than they need.
  const sdk::CGFloat x = full >= size.width ? kLeftMargin : zarvo::alignToPixels((size.width - full) / 2) + kLeftMargin;
  sdk::CGRect icon = imageView_->frame();
  icon.origin = sdk::CGPointMake(x, zarvo::alignToPixels((size.height - imageView_->bounds().size.height) / 2));
  imageView_->setFrame(icon);
  // Ending the label 19 points from the edge, against kRightMargin's 22, gives it 3 points more
  // than the title at the button's full width.
  const sdk::CGFloat left = icon.origin.x + icon.size.width + kGap;
  // The label truncates a title the button has no room for.
  titleLabel_->setFrame(sdk::CGRectMake(left, 0, size.width - left - 19, size.height));
}

void TabButton_iPad::setSelected(bool selected) {
  if (selected == isSelected()) return;
  // The state is stored first, because applyLook reads it back through isSelected.
  sdk::Control::setSelected(selected);
  // A reversal midway continues from the alpha on screen instead of jumping.
  sdk::View::animateWithDuration(kSelectDuration, 0, sdk::ViewAnimationOptionBeginFromCurrentState,
                                 [this] { applyLook(true); }, nullptr);
}

void TabButton_iPad::updateStyle() { applyLook(false); }

void TabButton_iPad::applyLook(bool withAlpha) {
  const std::shared_ptr<Skin> skin = Skin::current();
  const bool selected = isSelected();
  std::shared_ptr<sdk::Color> text =
      selected ? skin->startPageSelectorBubbleTextSelectedColor() : skin->startPageSelectorBubbleTextColor();
  imageView_->setTintColor(text);
  imageView_->setHighlighted(selected);
  titleLabel_->setTextColor(std::move(text));
  setBackgroundColor(selected ? skin->startPageSelectorBubbleBackgroundColor() : sdk::Color::clearColor());
  // Without this, updateStyle changes colours only and leaves the alpha as it is.
  if (withAlpha) setAlpha(selected ? 1.0 : 0.8);
}

// --- StartPageButtons_iPad ---

StartPageButtons_iPad::StartPageButtons_iPad(const sdk::CGRect& frame)
    : StartPageButtons(sdk::CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, kHeight)),
      backing_(std::make_shared<sdk::View>(bounds())) {
  // The backing has no colour of its own: the bar draws nothing behind its buttons.
  backing_->setAlpha(0.8);
  backing_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(backing_);
}

std::shared_ptr<sdk::Control> StartPageButtons_iPad::addButtonWithTitle(const std::string& title,
                                                                         std::shared_ptr<sdk::Image> image,
                                                                         std::shared_ptr<sdk::Image> selectedImage) {
  auto button = std::make_shared<TabButton_iPad>(title, std::move(image), std::move(selectedImage));
  button->sizeToFit();
  buttons_.push_back(button);
  addSubview(button);
  return button;
}

void StartPageButtons_iPad::setPosition(float position) {
  StartPageButtons::setPosition(position);
  // Halves round away from zero: 0.49 gives page 0, 0.5 gives 1.
  const int page = static_cast<int>(std::lround(std::roundf(position)));
  if (page == selected_) return;
  const auto count = static_cast<int>(buttons_.size());
  // Both indexes are checked because a position can round to a page without a button: -0.6 gives
  // -1, which deselects the old button and selects none.
  if (selected_ >= 0 && selected_ < count) buttons_[selected_]->setSelected(false);
  selected_ = page;
  if (page >= 0 && page < count) buttons_[page]->setSelected(true);
}

void StartPageButtons_iPad::updateStyle() {
  for (const auto& button : buttons_) button->updateStyle();
}

void StartPageButtons_iPad::layoutSubviews() {
  StartPageButtons::layoutSubviews();
  // With no buttons, the unsigned size() - 1 below would wrap to a huge number.
  if (buttons_.empty()) return;
  const sdk::CGSize size = bounds().size;
  const sdk::CGFloat y = zarvo::alignToPixels(size.height * 0.5 - TabButton_iPad::kHeight / 2);
  // The first button's centre: three buttons in 768 points give (768 - 400) / 2 = 184, then 384
  // and 584.
  sdk::CGFloat cx = (size.width - kSpacing * static_cast<sdk::CGFloat>(buttons_.size() - 1)) / 2;
  for (const auto& button : buttons_) {
    const sdk::CGRect frame = button->frame();
    sdk::CGFloat w = frame.size.width;
    // std::clamp returns a NaN unchanged, so it is replaced before it can reach the frame.
    w = std::isnan(w) ? kMinButtonWidth : std::clamp(w, kMinButtonWidth, kMaxButtonWidth);
    button->setFrame(zarvo::alignRectToPixels(sdk::CGRectMake(cx - w / 2, y, w, frame.size.height)));
    cx += kSpacing;
  }
}
