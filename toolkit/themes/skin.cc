/*
 * Supplies the values behind a skin's accessors. Skin::current() goes from the gallery model's
 * current theme to that theme's skin, and the virtual accessors then land in a subclass's
 * override, in DefaultSkin's standard look or in the base class's mostly empty answers. Some
 * DefaultSkin accessors get their result by calling other accessors of the same object, so one
 * override can change several results. A shared SettledValues record holds the few values fixed at
 * first use; other values that depend on the idiom ask the device again.
 */
#include "toolkit/themes/skin.h"

#include <mutex>

#include "sdk/uikit/device.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/themes/skin_colors.h"
#include "toolkit/themes/theme_gallery_model.h"

using skin_colors::black;
using skin_colors::rgb;
using skin_colors::white;

namespace {

// Keeps nothing, so an accessor calling it directly follows a changed device configuration, while
// the call_once blocks below see only the answer of their first run.
bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The weight goes straight to FontZarvo; the tests find the face OpenSans for the default 0 and
// OpenSans-Bold for 2.
std::shared_ptr<sdk::Font> OpenSans(double size, int weight = 0) { return FontZarvo::openSansWithSize(size, weight); }

// The values a process settles once, on first use, under a once-guard each.
struct SettledValues {
  // Each flag guards the fields between it and the next flag. The initial zeros are not read
  // before the matching call_once has run.
  std::once_flag toolbarButtonFontSizeOnce;
  double toolbarButtonFontSize = 0;
  // One flag covers both heights, so asking for either orientation fixes the other one too.
  std::once_flag toolbarHeightsOnce;
  double portraitToolbarHeight = 0;
  double landscapeToolbarHeight = 0;
  std::once_flag menuStyleOnce;
  std::shared_ptr<MainMenuStyle> menuStyle;
};

// Hands out the owning pointer rather than the record, because a once_flag can be neither reset
// nor assigned: replacing the whole record is the way to settle the values again.
std::unique_ptr<SettledValues>& Settled() {
  static std::unique_ptr<SettledValues> values = std::make_unique<SettledValues>();
  return values;
}

}  // namespace

std::shared_ptr<Skin> Skin::current() {
  // A theme without a skin of its own (a plain Theme made current) shows the default look.
  std::shared_ptr<Skin> skin = ThemeGalleryModel::instance()->currentTheme()->skin();
  // The result is non-null only as long as the default theme has a skin of its own.
  return skin ? skin : ThemeGalleryModel::defaultTheme()->skin();
}

// The base answers ignore their argument. A class deriving straight from Skin has to override each
// accessor whose value it needs, since nothing here falls back to DefaultSkin.
std::shared_ptr<sdk::Color> Skin::menuItemLightColorForEnabled(bool) const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::menuItemDarkColorForEnabled(bool) const { return nullptr; }
double Skin::alphaForEnabled(bool) const { return 0; }
double Skin::toolbarHeightForLandscape(bool) const { return 0; }
sdk::EdgeInsets Skin::toolbarContentInsets() const { return {}; }
// DefaultSkin declares no override of this colour or the next, so the standard look gets them from
// here.
std::shared_ptr<sdk::Color> Skin::lightGraySelectionColor() const { return rgb(0xE0E3E6); }
std::shared_ptr<sdk::Color> Skin::bookmarksBottombarTextColor() const { return rgb(0x4EACC6); }
std::shared_ptr<sdk::Font> Skin::headerFont() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::headerColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::historyHeaderColor() const { return nullptr; }
std::shared_ptr<sdk::Font> Skin::defaultFont() const { return nullptr; }
std::shared_ptr<sdk::Font> Skin::defaultBoldFont() const { return nullptr; }
std::shared_ptr<sdk::Font> Skin::menuItemFont() const { return nullptr; }
std::shared_ptr<sdk::Font> Skin::toolbarButtonFont() const { return nullptr; }
std::shared_ptr<sdk::Font> Skin::toolbarNinjaFont() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPagePrimaryTextColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageSecondaryTextColor() const { return nullptr; }
std::shared_ptr<StartPageBackground> Skin::startPageBackground() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageFavoritesTextColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageSelectorBubbleBackgroundColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageSelectorBubbleTextColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageSelectorBubbleTextSelectedColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageHistoryBubbleBackgroundColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageHistoryBubbleTextColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageHistoryBubbleExpandedTextColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageHistoryEntryBackgroundColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageHistorySeparatorColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageHistoryHeaderTimelineColor() const { return nullptr; }
std::shared_ptr<sdk::Image> Skin::startPageHistoryClearButtonNormalImage() const { return nullptr; }
std::shared_ptr<sdk::Image> Skin::startPageHistoryClearButtonPressedImage() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageFavoritesFolderColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageFavoritesSavedPagesColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageFavoritesBookmarksColor() const { return nullptr; }
// DefaultSkin leaves this accessor and the next alone too, so null is also the standard look's
// answer.
std::shared_ptr<sdk::Color> Skin::startPageNuvexEntryTextColor() const { return nullptr; }
std::shared_ptr<sdk::Color> Skin::startPageNuvexEntryBackgroundColor() const { return nullptr; }
std::shared_ptr<MainMenuStyle> Skin::mainMenuStyle() const { return nullptr; }

// The opacity comes from the virtual alphaForEnabled, so a subclass that overrides only that
// changes both menu colours. With the standard one, a disabled light item is white at 0.3.
std::shared_ptr<sdk::Color> DefaultSkin::menuItemLightColorForEnabled(bool enabled) const {
  return white(alphaForEnabled(enabled));
}

std::shared_ptr<sdk::Color> DefaultSkin::menuItemDarkColorForEnabled(bool enabled) const {
  return black(alphaForEnabled(enabled));
}

double DefaultSkin::alphaForEnabled(bool enabled) const { return enabled ? 1.0 : 0.3; }

double DefaultSkin::toolbarHeightForLandscape(bool landscape) const {
  // The reference points into the record Settled() owns, so it must not be kept beyond this call.
  SettledValues& settled = *Settled();
  std::call_once(settled.toolbarHeightsOnce, [&settled] {
    settled.portraitToolbarHeight = 44;
    // Settled under the phone idiom, landscape stays 32 even if the device is later configured as
    // a tablet, where a first use would have given 44.
    settled.landscapeToolbarHeight = IsTablet() ? 44 : 32;
  });
  return landscape ? settled.landscapeToolbarHeight : settled.portraitToolbarHeight;
}

sdk::EdgeInsets DefaultSkin::toolbarContentInsets() const {
  // Decided on each call, unlike the heights: 10 points left and right on a tablet, 7 on a phone.
  double side = IsTablet() ? 10 : 7;
  return {0, side, 0, side};
}

std::shared_ptr<sdk::Font> DefaultSkin::headerFont() const { return OpenSans(14); }
std::shared_ptr<sdk::Color> DefaultSkin::headerColor() const { return rgb(0x7F7F7F); }
std::shared_ptr<sdk::Color> DefaultSkin::historyHeaderColor() const { return rgb(0xFFFFFF); }
std::shared_ptr<sdk::Font> DefaultSkin::defaultFont() const { return OpenSans(IsTablet() ? 17 : 16); }
std::shared_ptr<sdk::Font> DefaultSkin::defaultBoldFont() const { return OpenSans(IsTablet() ? 17 : 16, 2); }
// Follows an override of defaultFont(), whereas defaultBoldFont() is built on its own and does
// not.
std::shared_ptr<sdk::Font> DefaultSkin::menuItemFont() const { return defaultFont(); }

std::shared_ptr<sdk::Font> DefaultSkin::toolbarButtonFont() const {
  SettledValues& settled = *Settled();
  std::call_once(settled.toolbarButtonFontSizeOnce,
                 [&settled] { settled.toolbarButtonFontSize = IsTablet() ? 22 : 16; });
  // Only the size is settled; the font is asked for again on every call.
  return OpenSans(settled.toolbarButtonFontSize);
}

std::shared_ptr<sdk::Font> DefaultSkin::toolbarNinjaFont() const { return OpenSans(12); }
std::shared_ptr<sdk::Color> DefaultSkin::startPagePrimaryTextColor() const { return sdk::Color::whiteColor(); }
std::shared_ptr<sdk::Color> DefaultSkin::startPageSecondaryTextColor() const { return black(0.7); }
// Middle of a chain: the two selector title colours ask this accessor, which asks the primary
// colour. Overriding the primary changes all of them; overriding this one leaves the primary
// alone.
std::shared_ptr<sdk::Color> DefaultSkin::startPageFavoritesTextColor() const { return startPagePrimaryTextColor(); }
std::shared_ptr<sdk::Color> DefaultSkin::startPageSelectorBubbleBackgroundColor() const { return black(0.2); }

std::shared_ptr<sdk::Color> DefaultSkin::startPageSelectorBubbleTextColor() const {
  return startPageFavoritesTextColor();
}

std::shared_ptr<sdk::Color> DefaultSkin::startPageSelectorBubbleTextSelectedColor() const {
  return startPageFavoritesTextColor();
}

std::shared_ptr<sdk::Color> DefaultSkin::startPageHistoryBubbleBackgroundColor() const {
  return sdk::Color::whiteColor();
}

// Written out rather than derived, so overriding the secondary text colour changes the expanded
// bubble text below but not this.
std::shared_ptr<sdk::Color> DefaultSkin::startPageHistoryBubbleTextColor() const { return black(0.7); }

std::shared_ptr<sdk::Color> DefaultSkin::startPageHistoryBubbleExpandedTextColor() const {
  return startPageSecondaryTextColor();
}

std::shared_ptr<sdk::Color> DefaultSkin::startPageHistoryEntryBackgroundColor() const { return black(0.15); }
std::shared_ptr<sdk::Color> DefaultSkin::startPageHistorySeparatorColor() const { return black(0.3); }
std::shared_ptr<sdk::Color> DefaultSkin::startPageHistoryHeaderTimelineColor() const { return white(0.8); }

std::shared_ptr<sdk::Image> DefaultSkin::startPageHistoryClearButtonNormalImage() const {
  return sdk::Image::imageNamed("skin/history/delete");
}

std::shared_ptr<sdk::Image> DefaultSkin::startPageHistoryClearButtonPressedImage() const {
  return sdk::Image::imageNamed("skin/history/delete-press");
}

std::shared_ptr<sdk::Color> DefaultSkin::startPageFavoritesFolderColor() const { return black(0.5); }
std::shared_ptr<sdk::Color> DefaultSkin::startPageFavoritesSavedPagesColor() const { return white(0.7); }
std::shared_ptr<sdk::Color> DefaultSkin::startPageFavoritesBookmarksColor() const { return white(0.7); }

std::shared_ptr<MainMenuStyle> DefaultSkin::mainMenuStyle() const {
  SettledValues& settled = *Settled();
  // The first skin to ask chooses the style by the idiom of that moment, and later callers get the
  // same object.
  std::call_once(settled.menuStyleOnce, [&settled] {
    if (IsTablet())
      settled.menuStyle = std::make_shared<DarkMainMenuStyle>();
    else
      settled.menuStyle = std::make_shared<BrightMainMenuStyle>();
  });
  return settled.menuStyle;
}

// Destroys the old flags with the old values, so each call_once runs again at its next use. A menu
// style already handed out lives on with its holders. No accessor may be using the old record
// meanwhile.
void DefaultSkin::forgetSettledValuesForTesting() { Settled() = std::make_unique<SettledValues>(); }

std::shared_ptr<StartPageBackground> DefaultSkin::newBackground() const {
  // Read while make() runs, so the idiom of that moment holds for the skin's life: one made on a
  // phone keeps 4 after a switch to a tablet.
  float count = IsTablet() ? 17 : 4;
  return std::make_shared<ParallaxStartPageBackground>(
      // The picture is rescaled once and never asked for again: no cache keeps it as read.
      sdk::Image::imageNamedUncached("skin/parallax/background"), sdk::Image::imageNamed("skin/parallax/layer1"),
      sdk::Image::imageNamed("skin/parallax/layer2"), sdk::Image::imageNamed("skin/parallax/layer3"), count, count,
      count);
}
