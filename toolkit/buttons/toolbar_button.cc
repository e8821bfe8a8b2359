#include "toolkit/buttons/toolbar_button.h"

#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

std::shared_ptr<ToolbarButton> ToolbarButton::button() { return std::make_shared<ToolbarButton>(); }

ToolbarButton::ToolbarButton(const sdk::CGRect& frame) : sdk::Button(frame, sdk::ButtonType::Custom) {
  setTitleColorForState(sdk::Color::blackColor(), sdk::ControlStateNormal);
  setShowsTouchWhenHighlighted(true);
  setAdjustsImageWhenDisabled(false);
}

std::string ToolbarButton::imageNameFor(const std::string& baseName, bool incognito, bool small) {
  if (baseName.empty()) return std::string();
  return std::string("skin/toolbar/") + (incognito ? "private/" : "") + baseName + (small ? "-small" : "");
}

sdk::CGFloat ToolbarButton::shownAlpha(bool enabled) const {
  std::shared_ptr<Skin> skin = Skin::current();
  return alpha_ * (skin ? skin->alphaForEnabled(enabled) : 1);
}

void ToolbarButton::setAlpha(sdk::CGFloat alpha) {
  alpha_ = static_cast<float>(alpha);
  sdk::View::setAlpha(shownAlpha(isEnabled()));
}

void ToolbarButton::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  sdk::Button::setEnabled(enabled);
  if (!window()) {
    // Off screen (the toolbar set up at launch, before it goes up) there is nothing to
    // fade from: a fade would only hold the first screen while it ran.
    sdk::View::setAlpha(shownAlpha(enabled));
    return;
  }
  // The body runs inside the call: `this` is alive for it.
  sdk::View::animateWithDuration(
      kEnableFadeDuration, 0, sdk::ViewAnimationOptionBeginFromCurrentState | sdk::ViewAnimationOptionCurveEaseIn,
      [this, enabled] { sdk::View::setAlpha(shownAlpha(enabled)); }, nullptr);
}

void ToolbarButton::setHighlighted(bool highlighted) {
  if (highlighted == isHighlighted()) return;
  sdk::Button::setHighlighted(highlighted);
  if (highlighted) {
    setContentHighlighted(true);
    return;
  }
  sdk::View::animateWithDuration(kUnhighlightDuration, [this] { setContentHighlighted(false); });
}

void ToolbarButton::setContentHighlighted(bool highlighted) {
  const sdk::CGFloat alpha = highlighted ? kHighlightedContentAlpha : 1;
  titleLabel()->setAlpha(alpha);
  imageView()->setAlpha(alpha);
}

void ToolbarButton::setIncognito(bool incognito) {
  if (incognito == incognito_) return;
  incognito_ = incognito;
  updateImage();
  setTitleColorForState(incognito ? sdk::Color::whiteColor() : sdk::Color::blackColor(), sdk::ControlStateNormal);
  // Through the platform's setter, not the animated one: the look is refreshed for the
  // state the button is in, and that state stays.
  sdk::Button::setEnabled(!isEnabled());
  sdk::Button::setEnabled(!isEnabled());
}

void ToolbarButton::setSmall(bool small) {
  if (small == small_) return;
  small_ = small;
  updateImage();
}

void ToolbarButton::setImageName(const std::string& name) {
  imageName_ = name;
  updateImage();
}

void ToolbarButton::updateImage() {
  std::string name = imageNameFor(imageName_, incognito_, small_);
  setImageForState(name.empty() ? nullptr : sdk::Image::imageNamed(name), sdk::ControlStateNormal);
}

}  // namespace zarvo
