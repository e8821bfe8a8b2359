/*
 * Lays out and animates a strip of buttons over a glass background. Factory members build on one
 * another, each adding a setting to the button made by the plainer one, and the caller assigns the
 * result to a slot. Layout and the rotation fades go through the slots alone, so a button in none
 * of them is neither placed nor faded here. The rotation notifications reach the bar through
 * callbacks registered for its lifetime.
 */
#include "toolkit/buttons/three_button_bottom_bar.h"

#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

ThreeButtonBottomBar::ThreeButtonBottomBar(const sdk::CGRect& frame) : sdk::View(frame) {
  // A button fitted higher than the bar is centred on it and sticks out at the top and bottom;
  // without clipping those parts still show.
  setClipsToBounds(false);
  glassView_ = GlassView::create(bounds());
  glassView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  glassView_->setDark(true);
  // Added before any button can be, so the buttons made later lie above the glass.
  addSubview(glassView_);
  // Both callbacks hold a bare `this` and call virtual members, so a subclass's override of
  // willRotate or didRotate is what runs.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willRotate(); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { didRotate(); }, ZARVO_kNotificationDidRotate);
}

// The callbacks must not outlive the bar, whose pointer they hold.
ThreeButtonBottomBar::~ThreeButtonBottomBar() { Notification::removeObserver(this); }

std::shared_ptr<sdk::Button> ThreeButtonBottomBar::addButtonWithTitle(const std::string& title) {
  auto button = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  if (!title.empty()) button->setTitleForState(title, sdk::ControlStateNormal);
  button->setTitleColorForState(sdk::Color::whiteColor(), sdk::ControlStateNormal);
  button->titleLabel()->setFont(Skin::current()->toolbarButtonFont());
  button->setTitleEdgeInsets(sdk::EdgeInsetsZero);
  button->setShowsTouchWhenHighlighted(true);
  button->setAutoresizingMask(sdk::ViewAutoresizingFlexibleTopMargin);
  addSubview(button);
  return button;
}

std::shared_ptr<sdk::Button> ThreeButtonBottomBar::addButtonWithTitle(const std::string& title,
                                                                      const sdk::EdgeInsets& contentInsets) {
  std::shared_ptr<sdk::Button> button = addButtonWithTitle(title);
  button->setContentEdgeInsets(contentInsets);
  return button;
}

std::shared_ptr<sdk::Button> ThreeButtonBottomBar::addButtonWithTitleImageContentMode(
    const std::string& title, const sdk::EdgeInsets& contentInsets, sdk::ViewContentMode mode) {
  std::shared_ptr<sdk::Button> button = addButtonWithTitle(title, contentInsets);
  button->imageView()->setContentMode(mode);
  button->setExclusiveTouch(true);
  return button;
}

std::shared_ptr<sdk::Button> ThreeButtonBottomBar::addButtonWithTitleTitleContentMode(
    const std::string& title, const sdk::EdgeInsets& contentInsets, sdk::ViewContentMode mode) {
  std::shared_ptr<sdk::Button> button = addButtonWithTitle(title, contentInsets);
  button->titleLabel()->setContentMode(mode);
  return button;
}

void ThreeButtonBottomBar::layoutSubviews() {
  sdk::View::layoutSubviews();
  // Fitting comes first: the steps below work with the fitted sizes, the right button's position
  // with its width.
  for (const auto* slot : {&leftButton_, &rightButton_, &centerButton_})
    if (*slot) (*slot)->sizeToFit();
  const sdk::CGSize size = bounds().size;
  for (const auto* slot : {&rightButton_, &leftButton_, &centerButton_}) {
    if (!*slot) continue;
    // The height is settled before the centring that depends on it. In a bar 44 high, a button
    // fitted to 30 lies 7 below the top; with the adjustment it fills the 44.
    if (adjustButtonsHeight_) setFrameHeight(**slot, size.height);
    setCenterY(**slot, size.height / 2);
  }
  if (centerButton_) setCenterX(*centerButton_, size.width / 2);
  const sdk::EdgeInsets insets = Skin::current()->toolbarContentInsets();
  if (leftButton_) setFrameX(*leftButton_, insets.left);
  // Measured from the right edge: in a bar 320 wide, a button 60 wide with an inset of 10 starts
  // at 320 - 60 - 10 = 250.
  if (rightButton_) setFrameX(*rightButton_, size.width - frameWidth(*rightButton_) - insets.right);
}

void ThreeButtonBottomBar::willRotate() {
  for (const auto* slot : {&leftButton_, &centerButton_, &rightButton_})
    if (*slot) fadeOut(**slot);
}

void ThreeButtonBottomBar::didRotate() {
  for (const auto* slot : {&leftButton_, &centerButton_, &rightButton_})
    if (*slot) fadeIn(**slot);
}

}  // namespace zarvo
