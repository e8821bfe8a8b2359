#include "toolkit/buttons/toolbar_button.h"

#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"

namespace zarvo {

std::shared_ptr<ToolbarButton> ToolbarButton::button() { return std::make_shared<ToolbarButton>(); }

ToolbarButton::ToolbarButton(const sdk::CGRect& frame) : sdk::Button(frame, sdk::ButtonType::Custom) {
  setTitleColorForState(sdk::Color::blackColor(), sdk::ControlStateNormal);
}

std::string ToolbarButton::imageNameFor(const std::string& baseName, bool incognito, bool small) {
  if (baseName.empty()) return std::string();
  return std::string("skin/toolbar/") + (incognito ? "private/" : "") + baseName + (small ? "-small" : "");
}

void ToolbarButton::setIncognito(bool incognito) {
  if (incognito == incognito_) return;
  incognito_ = incognito;
  updateImage();
  setTitleColorForState(incognito ? sdk::Color::whiteColor() : sdk::Color::blackColor(), sdk::ControlStateNormal);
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
