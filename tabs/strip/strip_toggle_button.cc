/*
 * Gives the button one picture for each of its two states and sizes it from the normal picture
 * alone, so a larger private picture would not widen it; sizes are floors, so no request shrinks
 * it.
 */
#include "tabs/strip/strip_toggle_button.h"

#include <algorithm>

#include "sdk/uikit/image.h"

StripToggleButton::StripToggleButton(const sdk::CGRect& frame) : sdk::Button(frame, sdk::ButtonType::Custom) {
  setImageForState(sdk::Image::imageNamed("skin/tabs/toggle-normal"), sdk::ControlStateNormal);
  setImageForState(sdk::Image::imageNamed("skin/tabs/toggle-private"), sdk::ControlStateSelected);
}

sdk::CGSize StripToggleButton::sizeThatFits(sdk::CGSize size) const {
  const std::shared_ptr<sdk::Image> image = imageForState(sdk::ControlStateNormal);
  const sdk::CGSize picture = image ? image->size() : sdk::CGSizeZero;
  return sdk::CGSizeMake(std::max(size.width, picture.width), std::max(size.height, picture.height));
}
