// The look of the menus: the main menu overlay and its pages, menu cells, section
// headers, edge shades, the bookmark list and sheets. Menus ask their colours and icons of
// a style and never choose them; the skin hands out the style (Skin::mainMenuStyle).
//
// Two styles: dark, for menus over dark glass with white text, and bright, for menus over
// bright glass with black text and the "-black" variant of every icon. Styles keep no
// state, so one object can be shared by any number of skins and menus.
//
// Main thread only (icons are named bundle images).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"

// The menu icons, in the order of the style's members.
enum class MainMenuIcon {
  Arrow,
  Add,
  Back,
  Ruvak,
  Kesto,
  Wifi,
  Share,
  FindInPage,
  SpeedDial,
  BookmarksFolder,
  Bookmarks,
  BookmarksEmpty,
  SaveForOffline,
  Settings,
};
inline constexpr size_t kMainMenuIconCount = size_t(MainMenuIcon::Settings) + 1;

// The bundle image name of each icon under the dark style; the bright style appends
// kBrightMenuIconSuffix. The bundle's pictures are drawn for exactly these names.
extern const std::array<const char*, kMainMenuIconCount> kMainMenuIconNames;
inline constexpr char kBrightMenuIconSuffix[] = "-black";

class MainMenuStyle {
 public:
  virtual ~MainMenuStyle() = default;

  // The opacity of a menu cell's content, enabled or not.
  virtual double alphaForEnabled(bool enabled) const = 0;
  // Whether the menu overlay's blurred glass is tinted dark.
  virtual bool isDarkGlass() const = 0;
  virtual std::shared_ptr<sdk::Color> sectionTextColor() const = 0;
  virtual std::shared_ptr<sdk::Color> itemsTextColor() const = 0;
  virtual std::shared_ptr<sdk::Color> shadeColor() const = 0;
  virtual std::shared_ptr<sdk::Color> placeholderTextColor() const = 0;
  virtual std::shared_ptr<sdk::Color> separatorColor() const = 0;
  virtual std::shared_ptr<sdk::Color> itemsShadeColor() const = 0;
  virtual std::shared_ptr<sdk::Color> itemsHighlightColor() const = 0;
  // Icons: null when the bundle has no picture of the name.
  virtual std::shared_ptr<sdk::Image> arrowIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> addIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> backIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> ruvakIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> kestoIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> wifiIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> shareIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> findInPageIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> speedDialIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> bookmarksFolderIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> bookmarksIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> bookmarksEmpty() const = 0;
  virtual std::shared_ptr<sdk::Image> saveForOfflineIcon() const = 0;
  virtual std::shared_ptr<sdk::Image> settingsIcon() const = 0;
};

// The icons of a style that are the named bundle images with one suffix.
class SuffixedIconMainMenuStyle : public MainMenuStyle {
 public:
  explicit SuffixedIconMainMenuStyle(std::string suffix) : suffix_(std::move(suffix)) {}

  // The bundle image name of the icon under this style.
  std::string iconName(MainMenuIcon icon) const;

  std::shared_ptr<sdk::Image> arrowIcon() const override { return icon(MainMenuIcon::Arrow); }
  std::shared_ptr<sdk::Image> addIcon() const override { return icon(MainMenuIcon::Add); }
  std::shared_ptr<sdk::Image> backIcon() const override { return icon(MainMenuIcon::Back); }
  std::shared_ptr<sdk::Image> ruvakIcon() const override { return icon(MainMenuIcon::Ruvak); }
  std::shared_ptr<sdk::Image> kestoIcon() const override { return icon(MainMenuIcon::Kesto); }
  std::shared_ptr<sdk::Image> wifiIcon() const override { return icon(MainMenuIcon::Wifi); }
  std::shared_ptr<sdk::Image> shareIcon() const override { return icon(MainMenuIcon::Share); }
  std::shared_ptr<sdk::Image> findInPageIcon() const override { return icon(MainMenuIcon::FindInPage); }
  std::shared_ptr<sdk::Image> speedDialIcon() const override { return icon(MainMenuIcon::SpeedDial); }
  std::shared_ptr<sdk::Image> bookmarksFolderIcon() const override { return icon(MainMenuIcon::BookmarksFolder); }
  std::shared_ptr<sdk::Image> bookmarksIcon() const override { return icon(MainMenuIcon::Bookmarks); }
  std::shared_ptr<sdk::Image> bookmarksEmpty() const override { return icon(MainMenuIcon::BookmarksEmpty); }
  std::shared_ptr<sdk::Image> saveForOfflineIcon() const override { return icon(MainMenuIcon::SaveForOffline); }
  std::shared_ptr<sdk::Image> settingsIcon() const override { return icon(MainMenuIcon::Settings); }

 private:
  std::shared_ptr<sdk::Image> icon(MainMenuIcon icon) const;

  std::string suffix_;
};

// White text over dark glass; disabled cells at half opacity.
class DarkMainMenuStyle : public SuffixedIconMainMenuStyle {
 public:
  DarkMainMenuStyle() : SuffixedIconMainMenuStyle("") {}

  double alphaForEnabled(bool enabled) const override;
  bool isDarkGlass() const override { return true; }
  std::shared_ptr<sdk::Color> sectionTextColor() const override;
  std::shared_ptr<sdk::Color> itemsTextColor() const override;
  std::shared_ptr<sdk::Color> shadeColor() const override;
  std::shared_ptr<sdk::Color> placeholderTextColor() const override;
  std::shared_ptr<sdk::Color> separatorColor() const override;
  std::shared_ptr<sdk::Color> itemsShadeColor() const override;
  std::shared_ptr<sdk::Color> itemsHighlightColor() const override;
};

// Black text over bright glass, with the "-black" icons.
class BrightMainMenuStyle : public SuffixedIconMainMenuStyle {
 public:
  BrightMainMenuStyle() : SuffixedIconMainMenuStyle(kBrightMenuIconSuffix) {}

  double alphaForEnabled(bool enabled) const override;
  bool isDarkGlass() const override { return false; }
  std::shared_ptr<sdk::Color> sectionTextColor() const override;
  std::shared_ptr<sdk::Color> itemsTextColor() const override;
  std::shared_ptr<sdk::Color> shadeColor() const override;
  std::shared_ptr<sdk::Color> placeholderTextColor() const override;
  std::shared_ptr<sdk::Color> separatorColor() const override;
  std::shared_ptr<sdk::Color> itemsShadeColor() const override;
  std::shared_ptr<sdk::Color> itemsHighlightColor() const override;
};
