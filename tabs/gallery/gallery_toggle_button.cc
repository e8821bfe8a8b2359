/*
 * Draws a small bordered title whose outline follows its selection state. The constructor and
 * setSelected both end in updateBorderColor, which repaints the border from isSelected().
 */
#include "tabs/gallery/gallery_toggle_button.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/label.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/packed_color.h"

namespace {

constexpr uint32_t kNormalColor = 0x666666;
constexpr uint32_t kSelectedColor = 0x4EACC6;
// Room added to the title's width.
constexpr double kExtraWidth = 20;

}  // namespace

GalleryToggleButton::GalleryToggleButton(const sdk::CGRect& frame) : sdk::Button(frame) {
  titleLabel()->setFont(FontZarvo::openSansWithSize(11, 2));
  setTitleForState(NvxLocalization_getString("IDS_PRIVATE_TABS_SWITCHER_TITLE", -1), sdk::ControlStateNormal);
  setTitleColorForState(PackedRGBColor(kNormalColor), sdk::ControlStateNormal);
  setTitleColorForState(PackedRGBColor(kSelectedColor), sdk::ControlStateSelected);
  updateBorderColor();
}

void GalleryToggleButton::setSelected(bool selected) {
  // The base class goes first because updateBorderColor reads isSelected(); the other way round
  // the border would show the previous state.
  sdk::Button::setSelected(selected);
  updateBorderColor();
}

sdk::CGSize GalleryToggleButton::sizeThatFits(sdk::CGSize size) const {
  sdk::CGSize fitting = sdk::Button::sizeThatFits(size);
  // Only the width grows: a title fitting 60 by 14 gives 80 by 14.
  fitting.width += kExtraWidth;
  return fitting;
}

void GalleryToggleButton::updateBorderColor() {
  std::shared_ptr<sdk::Color> color = PackedRGBColor(isSelected() ? kSelectedColor : kNormalColor);
  // The pressed title takes the current state's colour, so pressing does not make it differ from
  // its border.
  setTitleColorForState(color, sdk::ControlStateHighlighted);
  layer()->setBorderColor(color);
  layer()->setMasksToBounds(true);
  layer()->setBorderWidth(1);
}
