/*
 * Applies the whole look once, during construction: properties of the bar itself, then a rule for
 * the titles of the button items it contains.
 */
#include "toolkit/categories/skinned_navigation_bar.h"

#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/image.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/packed_color.h"

namespace {

constexpr double kTitleSize = 18;
constexpr uint32_t kTint = 0x3A3A3A;

}  // namespace

SkinnedNavigationBar::SkinnedNavigationBar(const sdk::CGRect& frame) : sdk::NavigationBar(frame) {
  setBarStyle(sdk::BarStyle::Default);
  setShadowImage(sdk::Image::imageNamed("skin/navbar/shadow"));
  setTintColor(PackedRGBColor(kTint));
  setBarTintColor(PackedRGBColor(0xF1F2F5));
  setTitleTextAttributes({FontZarvo::openSansWithSize(kTitleSize, 2), PackedRGBColor(0x242424)});
  // The rule is keyed by class name, so each new bar registers the same values again.
  sdk::BarButtonItem::setTitleTextAttributesWhenContainedIn(
      className(), {FontZarvo::openSansWithSize(kTitleSize, 0), PackedRGBColor(kTint)});
}
