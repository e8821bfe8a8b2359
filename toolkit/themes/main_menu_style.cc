/*
 * Supplies the colours, opacities and icon pictures of the dark and the bright menu style. The two
 * styles differ in their fixed values and in the suffix given to the shared base class, which
 * builds an image name from the icon's table entry and looks the picture up at each request.
 */
#include "toolkit/themes/main_menu_style.h"

#include "toolkit/themes/skin_colors.h"

using skin_colors::black;
using skin_colors::rgb;
using skin_colors::white;

// Indexed by MainMenuIcon, so the order must match the enum exactly. An extra name does not
// compile, but a missing one does: it leaves a null pointer at the end, from which iconName cannot
// build a string.
const std::array<const char*, kMainMenuIconCount> kMainMenuIconNames = {
    "skin/menu/arrow",
    "skin/menu/add",
    "skin/menu/back",
    "skin/menu/ruvak",
    "skin/menu/kesto",
    "skin/menu/wifi",
    "skin/menu/share",
    "skin/menu/find-in-page",
    "skin/menu/speeddial",
    "skin/bookmarks/folder",
    "skin/menu/bookmarks",
    "skin/bookmarks/bookmarks-empty",
    "skin/menu/save-for-offline",
    "skin/menu/settings",
};

// Add has index 1, so it gives "skin/menu/add" under the dark style and "skin/menu/add-black"
// under the bright one.
std::string SuffixedIconMainMenuStyle::iconName(MainMenuIcon icon) const {
  return kMainMenuIconNames[size_t(icon)] + suffix_;
}

std::shared_ptr<sdk::Image> SuffixedIconMainMenuStyle::icon(MainMenuIcon icon) const {
  return sdk::Image::imageNamed(iconName(icon));
}

double DarkMainMenuStyle::alphaForEnabled(bool enabled) const { return enabled ? 1.0 : 0.5; }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::sectionTextColor() const { return sdk::Color::whiteColor(); }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::itemsTextColor() const { return sdk::Color::whiteColor(); }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::shadeColor() const { return black(0.15); }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::placeholderTextColor() const { return rgb(0x808080); }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::separatorColor() const { return black(0.25); }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::itemsShadeColor() const { return sdk::Color::clearColor(); }
std::shared_ptr<sdk::Color> DarkMainMenuStyle::itemsHighlightColor() const { return white(0.15); }

double BrightMainMenuStyle::alphaForEnabled(bool enabled) const { return enabled ? 1.0 : 0.3; }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::sectionTextColor() const { return rgb(0x666666); }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::itemsTextColor() const { return sdk::Color::blackColor(); }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::shadeColor() const { return black(0.04); }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::placeholderTextColor() const { return rgb(0x808080); }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::separatorColor() const { return black(0.08); }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::itemsShadeColor() const { return white(0.05); }
std::shared_ptr<sdk::Color> BrightMainMenuStyle::itemsHighlightColor() const { return black(0.08); }
