/*
 * Places a row of buttons and a dismiss button inside one container view, working out their frames
 * from the bar's width, the dismiss button's width and the two hidden flags. Changes to the
 * buttons, their size, the title or the target's keyboard ask for a layout, and layoutSubviews
 * then places both parts. Animated hiding instead runs the matching layout method inside the
 * animation, so the change of frames is the slide. Tap blocks and the target's observer hold a
 * plain pointer to the bar, which is why the destructor removes them.
 */
#include "titlebar/addressfield/input_accessory_view.h"

#include <algorithm>

#include "runtime/device/nvx_localization.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The part of a key picture that stretches, in unit coordinates.
constexpr sdk::CGRect kSkinStretch = {{0.15, 0.2}, {0.7, 0.6}};

}  // namespace

InputAccessoryView::InputAccessoryView(const sdk::CGRect& frame)
    : sdk::View(frame),
      buttonOuterPadding_(IsTablet() ? 5 : 1),
      buttonMinSpacing_(IsTablet() ? 3 : 0),
      buttonMaxSpacing_(IsTablet() ? 8 : 2),
      buttonSize_(IsTablet() ? sdk::CGSize{70, 54} : sdk::CGSize{40, 35}) {
  buttonBar_ = std::make_shared<sdk::View>(bounds());
  buttonBar_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  addSubview(buttonBar_);
  // Made with no title because setDismissTitle below sizes the button to its text: the insets and
  // the smaller font must be in place before that measuring.
  dismissButton_ = darkButtonWithTitle("");
  dismissButton_->setContentEdgeInsets({1, 5, 0, 5});
  dismissButton_->titleLabel()->setFont(sdk::Font::systemFontOfSize(IsTablet() ? 20 : 16));
  setDismissTitle(NvxLocalization_getString("IDS_CANCEL_BUTTON", -1));
  buttonBar_->addSubview(dismissButton_);
}

InputAccessoryView::~InputAccessoryView() {
  // The observer block captures a plain `this`, so it must go before the bar does. The target is
  // held weakly and may already be gone.
  if (auto target = target_.lock()) target->removeObserver(this, TextField::kKeyboardMinimizedKey);
  // The buttons' tap blocks call into the bar; a button kept elsewhere must not.
  for (const auto& button : buttons_) button->removeTarget(this, sdk::ControlEventAllEvents);
  dismissButton_->removeTarget(this, sdk::ControlEventAllEvents);
}

// The autohide flag is only stored here and is read when the target's minimized flag next changes.
// A button in both the old and the new row is removed and then added again, so it ends up in the
// bar.
void InputAccessoryView::setButtons(std::vector<std::shared_ptr<sdk::Button>> buttons, bool autohide) {
  autohideButtons_ = autohide;
  for (const auto& button : buttons_) button->removeFromSuperview();
  buttons_ = std::move(buttons);
  for (const auto& button : buttons_) buttonBar_->addSubview(button);
  setNeedsLayout();
}

void InputAccessoryView::setButtonBarFrame(const sdk::CGRect& frame) {
  if (!sdk::CGRectEqualToRect(buttonBar_->frame(), frame)) buttonBar_->setFrame(frame);
}

void InputAccessoryView::setButtonSize(sdk::CGSize size) {
  buttonSize_ = size;
  setNeedsLayout();
}

void InputAccessoryView::layoutSubviews() {
  layoutButtons();
  layoutDismissButton();
}

// Without a target the keyboard counts as showing. For a bar 45 high and buttons 35 high the
// centred y is 5, and 8 while the keyboard shows.
sdk::CGFloat InputAccessoryView::rowY() const {
  auto target = target_.lock();
  const bool minimized = target && target->isKeyboardMinimized();
  return zarvo::alignToPixels((buttonBar_->bounds().size.height - buttonSize_.height) / 2) +
         (minimized ? 0 : kKeyboardShownOffset);
}

void InputAccessoryView::layoutButtons() {
  const size_t n = buttons_.size();
  // The width below is divided by n, so an empty row must stop here.
  if (n == 0) return;
  using zarvo::alignToPixels;
  const sdk::CGFloat available =
      buttonBar_->bounds().size.width - dismissButton_->frame().size.width - buttonOuterPadding_;
  // There are n + 1 gaps, one of them beyond the last button. With 259 points available and five
  // 40-point buttons, 59 / 6 is about 9.8, which the phone's maximum cuts to 2. With seven buttons
  // the result is negative and the minimum of 0 applies.
  const sdk::CGFloat spacing = alignToPixels(
      std::min(buttonMaxSpacing_, std::max(buttonMinSpacing_, (available - n * buttonSize_.width) / (n + 1))));
  // Seven buttons at spacing 0 in 259 points shrink from 40 to 37 each; five at spacing 2 could be
  // 49.4 wide but stay at 40.
  const sdk::CGFloat width = alignToPixels(std::min(buttonSize_.width, (available - spacing * (n + 1)) / n));
  // The hidden start puts the last button's right edge exactly at 0: five 40-point buttons at
  // spacing 2 start at 2 - 210 = -208, and the fifth runs from -40 to 0.
  const sdk::CGFloat x = buttonsHidden_ ? spacing - n * (spacing + width) : alignToPixels(buttonOuterPadding_);
  const sdk::CGFloat y = rowY();
  for (size_t i = 0; i < n; i++)
    buttons_[i]->setFrame(sdk::CGRectMake(x + i * (spacing + width), y, width, buttonSize_.height));
}

void InputAccessoryView::layoutDismissButton() {
  sdk::CGRect frame = dismissButton_->frame();
  // Only the origin changes; the width was fixed by setDismissTitle, and layoutButtons relies on
  // it.
  frame.origin.x = dismissButtonHidden_ ? bounds().size.width
                                        : buttonBar_->bounds().size.width - frame.size.width - buttonOuterPadding_;
  frame.origin.y = rowY();
  dismissButton_->setFrame(frame);
}

std::shared_ptr<zarvo::StretchableButton> InputAccessoryView::buttonWithTitle(const std::string& title,
                                                                              std::shared_ptr<sdk::Image> image,
                                                                              bool skinless) {
  auto button = skinless ? buttonWithSkins(title, "", "")
                         : buttonWithSkins(title, "skin/keyboard/button", "skin/keyboard/button-highlighted");
  button->setTitleColorForState(sdk::Color::blackColor(), sdk::ControlStateNormal);
  button->setImageForState(std::move(image), sdk::ControlStateNormal);
  return button;
}

std::shared_ptr<zarvo::StretchableButton> InputAccessoryView::darkButtonWithTitle(const std::string& title) {
  auto button = buttonWithSkins(title, "skin/keyboard/cancel", "skin/keyboard/cancel-highlighted");
  button->setTitleColorForState(sdk::Color::whiteColor(), sdk::ControlStateNormal);
  button->setTitleColorForState(sdk::Color::blackColor(), sdk::ControlStateHighlighted);
  return button;
}

std::shared_ptr<zarvo::StretchableButton> InputAccessoryView::buttonWithSkins(const std::string& title,
                                                                              const std::string& normalSkin,
                                                                              const std::string& highlightedSkin) {
  auto button = zarvo::StretchableButton::buttonWithSkins(normalSkin, "", highlightedSkin, kSkinStretch);
  button->setTitleForState(title, sdk::ControlStateNormal);
  button->titleLabel()->setFont(sdk::Font::systemFontOfSize(IsTablet() ? 30 : 20));
  button->titleLabel()->setMinimumScaleFactor(0.5);
  button->setTitleEdgeInsets({0, 5, 0, 5});
  // The block takes a plain pointer because a shared one, kept by the button's own tap target,
  // would keep the button alive for good.
  sdk::Button* raw = button.get();
  zarvo::addTapTarget(*button, this, [this, raw](sdk::Control*) { didTapButton(raw); });
  return button;
}

void InputAccessoryView::setTarget(const std::shared_ptr<TextField>& target) {
  auto old = target_.lock();
  // Setting the same field again must not add a second observer.
  if (old == target) return;
  if (old) old->removeObserver(this, TextField::kKeyboardMinimizedKey);
  target_ = target;
  if (target) target->addObserver(this, TextField::kKeyboardMinimizedKey, [this] { targetKeyboardChanged(); });
}

void InputAccessoryView::targetKeyboardChanged() {
  setNeedsLayout();
  auto target = target_.lock();
  // The row moves with every keyboard change, but its visibility follows the keyboard only with
  // autohide. This goes through the virtual setButtonsHidden, so overrides see it too.
  if (autohideButtons_ && target) setButtonsHidden(target->isKeyboardMinimized(), false);
}

void InputAccessoryView::setButtonsHidden(bool hidden, bool animated) {
  setHidden(buttonsHidden_, hidden, animated, buttons_, &InputAccessoryView::layoutButtons);
}

void InputAccessoryView::setDismissButtonHidden(bool hidden, bool animated) {
  setHidden(dismissButtonHidden_, hidden, animated, {dismissButton_}, &InputAccessoryView::layoutDismissButton);
}

// `flag` must be a member of this bar, since its address is kept until the animation ends. An
// animated call needs the bar to be owned by a shared_ptr already, so it can't be made from the
// constructor.
void InputAccessoryView::setHidden(bool& flag, bool hidden, bool animated,
                                   std::vector<std::shared_ptr<sdk::Button>> views,
                                   void (InputAccessoryView::*layout)()) {
  if (flag == hidden) return;
  flag = hidden;
  if (!animated) {
    for (const auto& view : views) view->setHidden(hidden);
    setNeedsLayout();
    return;
  }
  if (!hidden)
    for (const auto& view : views) view->setHidden(false);
  std::weak_ptr<InputAccessoryView> weak = std::static_pointer_cast<InputAccessoryView>(shared_from_this());
  bool* flagOf = &flag;
  sdk::View::animateWithDuration(
      kHideDuration,
      [weak, layout] {
        if (auto self = weak.lock()) (self.get()->*layout)();
      },
      [weak, flagOf, views](bool) {
        // Hidden only if still meant to be: a show during the slide keeps them visible.
        auto self = weak.lock();
        // The flag lives inside the bar, so it is read only after the lock has shown that the bar
        // still exists.
        if (!self || !*flagOf) return;
        for (const auto& view : views) view->setHidden(true);
      });
}

void InputAccessoryView::setDismissTitle(const std::string& title) {
  dismissTitle_ = title;
  dismissButton_->setTitleForState(title, sdk::ControlStateNormal);
  // sizeToFit sets both dimensions, so the extra width and the row's height come after it. On the
  // phone a fitted width of 50 becomes 60, with the height at 35 by default.
  dismissButton_->sizeToFit();
  sdk::CGRect frame = dismissButton_->frame();
  frame.size.width += IsTablet() ? 25 : 10;
  frame.size.height = buttonSize_.height;
  dismissButton_->setFrame(frame);
  setNeedsLayout();
}
