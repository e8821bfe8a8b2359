// The skin: the one object every view learns its look from (fonts, text and fill colours,
// a few images, the bottom-toolbar metrics, the start-page background and the menu
// style). No view keeps a skin: a view asks Skin::current() whenever it builds or restyles
// itself, and views that can be restyled while shown read it again on
// ZARVO_kNotificationSkinDidChange.
//
// Skin answers nothing (null, 0, zero insets) but its two fixed colours; DefaultSkin gives
// the standard look, and every other skin derives from it and overrides a few accessors.
// Values described as "the skin's own X" ask X of the same object, so an override of X
// carries through them. A skin does not change once handed out; the objects its
// accessors return are the caller's (fresh ones, except the background and menu style).
//
// Main thread only.
#pragma once

#include <memory>
#include <utility>

#include "sdk/graphics/geometry.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "toolkit/themes/main_menu_style.h"
#include "toolkit/themes/start_page_background.h"

class Skin {
 public:
  virtual ~Skin() = default;

  // The current theme's skin, read afresh on every call, so that a change of theme shows
  // in the next call. Never null.
  static std::shared_ptr<Skin> current();

  // Controls (white or black) at the opacity alphaForEnabled gives.
  virtual std::shared_ptr<sdk::Color> menuItemLightColorForEnabled(bool enabled) const;
  virtual std::shared_ptr<sdk::Color> menuItemDarkColorForEnabled(bool enabled) const;
  virtual double alphaForEnabled(bool enabled) const;
  virtual double toolbarHeightForLandscape(bool landscape) const;
  virtual sdk::EdgeInsets toolbarContentInsets() const;
  // #E0E3E6: highlighted rows of popup lists and of the suggestion list.
  virtual std::shared_ptr<sdk::Color> lightGraySelectionColor() const;
  // #4EACC6: the bookmark stack button of the main menu overlay.
  virtual std::shared_ptr<sdk::Color> bookmarksBottombarTextColor() const;
  virtual std::shared_ptr<sdk::Font> headerFont() const;
  virtual std::shared_ptr<sdk::Color> headerColor() const;
  virtual std::shared_ptr<sdk::Color> historyHeaderColor() const;
  virtual std::shared_ptr<sdk::Font> defaultFont() const;
  virtual std::shared_ptr<sdk::Font> defaultBoldFont() const;
  virtual std::shared_ptr<sdk::Font> menuItemFont() const;
  virtual std::shared_ptr<sdk::Font> toolbarButtonFont() const;
  virtual std::shared_ptr<sdk::Font> toolbarNinjaFont() const;
  virtual std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const;
  virtual std::shared_ptr<sdk::Color> startPageSecondaryTextColor() const;
  virtual std::shared_ptr<StartPageBackground> startPageBackground() const;
  virtual std::shared_ptr<sdk::Color> startPageFavoritesTextColor() const;
  virtual std::shared_ptr<sdk::Color> startPageSelectorBubbleBackgroundColor() const;
  virtual std::shared_ptr<sdk::Color> startPageSelectorBubbleTextColor() const;
  virtual std::shared_ptr<sdk::Color> startPageSelectorBubbleTextSelectedColor() const;
  virtual std::shared_ptr<sdk::Color> startPageHistoryBubbleBackgroundColor() const;
  virtual std::shared_ptr<sdk::Color> startPageHistoryBubbleTextColor() const;
  virtual std::shared_ptr<sdk::Color> startPageHistoryBubbleExpandedTextColor() const;
  virtual std::shared_ptr<sdk::Color> startPageHistoryEntryBackgroundColor() const;
  virtual std::shared_ptr<sdk::Color> startPageHistorySeparatorColor() const;
  virtual std::shared_ptr<sdk::Color> startPageHistoryHeaderTimelineColor() const;
  virtual std::shared_ptr<sdk::Image> startPageHistoryClearButtonNormalImage() const;
  virtual std::shared_ptr<sdk::Image> startPageHistoryClearButtonPressedImage() const;
  virtual std::shared_ptr<sdk::Color> startPageFavoritesFolderColor() const;
  virtual std::shared_ptr<sdk::Color> startPageFavoritesSavedPagesColor() const;
  virtual std::shared_ptr<sdk::Color> startPageFavoritesBookmarksColor() const;
  // The news templates' "textColor" and "bgColor"; null leaves the template's own.
  virtual std::shared_ptr<sdk::Color> startPageNuvexEntryTextColor() const;
  virtual std::shared_ptr<sdk::Color> startPageNuvexEntryBackgroundColor() const;
  virtual std::shared_ptr<MainMenuStyle> mainMenuStyle() const;
};

// The standard look. Phone and tablet values differ where the device's idiom says so; the
// toolbar button font size, the toolbar heights and the shared menu style are settled once
// per process, on first use, and every other value is decided on each call.
//
// A DefaultSkin or subclass is made by make<T>(), which constructs it and then stores its
// background from newBackground(): the override of the class made, which a constructor
// could not reach. Constructors take the Token only make() can create, so no skin exists
// without its background. A subclass:
//
//   class MySkin : public DefaultSkin {
//    public:
//     explicit MySkin(Token token) : DefaultSkin(token) {}
//    protected:
//     std::shared_ptr<StartPageBackground> newBackground() const override;
//   };
//   auto skin = DefaultSkin::make<MySkin>();
class DefaultSkin : public Skin {
 protected:
  class Token {
    Token() = default;
    friend class DefaultSkin;
  };

 public:
  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    auto skin = std::make_shared<T>(Token(), std::forward<Args>(args)...);
    DefaultSkin& made = *skin;
    made.background_ = made.newBackground();
    return skin;
  }

  explicit DefaultSkin(Token) {}

  std::shared_ptr<sdk::Color> menuItemLightColorForEnabled(bool enabled) const override;
  std::shared_ptr<sdk::Color> menuItemDarkColorForEnabled(bool enabled) const override;
  double alphaForEnabled(bool enabled) const override;
  double toolbarHeightForLandscape(bool landscape) const override;
  sdk::EdgeInsets toolbarContentInsets() const override;
  std::shared_ptr<sdk::Font> headerFont() const override;
  std::shared_ptr<sdk::Color> headerColor() const override;
  std::shared_ptr<sdk::Color> historyHeaderColor() const override;
  std::shared_ptr<sdk::Font> defaultFont() const override;
  std::shared_ptr<sdk::Font> defaultBoldFont() const override;
  std::shared_ptr<sdk::Font> menuItemFont() const override;
  std::shared_ptr<sdk::Font> toolbarButtonFont() const override;
  std::shared_ptr<sdk::Font> toolbarNinjaFont() const override;
  std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const override;
  std::shared_ptr<sdk::Color> startPageSecondaryTextColor() const override;
  std::shared_ptr<StartPageBackground> startPageBackground() const override { return background_; }
  std::shared_ptr<sdk::Color> startPageFavoritesTextColor() const override;
  std::shared_ptr<sdk::Color> startPageSelectorBubbleBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageSelectorBubbleTextColor() const override;
  std::shared_ptr<sdk::Color> startPageSelectorBubbleTextSelectedColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryBubbleBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryBubbleTextColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryBubbleExpandedTextColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryEntryBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageHistorySeparatorColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryHeaderTimelineColor() const override;
  std::shared_ptr<sdk::Image> startPageHistoryClearButtonNormalImage() const override;
  std::shared_ptr<sdk::Image> startPageHistoryClearButtonPressedImage() const override;
  std::shared_ptr<sdk::Color> startPageFavoritesFolderColor() const override;
  std::shared_ptr<sdk::Color> startPageFavoritesSavedPagesColor() const override;
  std::shared_ptr<sdk::Color> startPageFavoritesBookmarksColor() const override;
  // One style object for the process: dark on the tablet, bright on the phone.
  std::shared_ptr<MainMenuStyle> mainMenuStyle() const override;

  // Tests: forget the values settled once per process, so that another idiom can be
  // tried.
  static void forgetSettledValuesForTesting();

 protected:
  // The skin's background, asked once, by make(), for each skin object: a parallax
  // background of "skin/parallax/background" under "skin/parallax/layer1" to "layer3",
  // each layer 4 times per page on the phone and 17 on the tablet.
  virtual std::shared_ptr<StartPageBackground> newBackground() const;

 private:
  std::shared_ptr<StartPageBackground> background_;
};
