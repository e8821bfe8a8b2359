// MainMenu: the first page of the menu overlay, the browser's main actions. Its rows: the
// data-savings row (CompressionCell), share, find in page, add to the Speed Dial, add to
// the bookmarks, save for offline reading and settings; the tablet's panel adds a
// new-private-tab row, the phone's sheet keeps the three adding rows behind an Add-to row.
// The rows that leave the menu (share, find, Speed Dial, save, private tab) close the
// overlay before the root controller acts; bookmarks, settings and the data-savings row
// push their page onto the open overlay. The pages and the saved-data totals belong to
// the settings area (MainMenuPages), the page actions to the root controller
// (MainMenuCommands); whoever makes the menu gives it both.
//
// Each form is made by MainMenu::create for the device's idiom: MainMenu_iPhone (a sheet
// of limited height with a Close button, the data-savings row above the action rows in
// portrait and beside them in landscape) and MainMenu_iPad (one page of two sections).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/settings/compression_cell.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_item.h"

namespace zarvo {

// What the main menu asks of the shell.
class MainMenuPages {
 public:
  virtual ~MainMenuPages() = default;
  // A new data-savings page, a new settings page, a new add-bookmark page for the page on
  // screen.
  virtual std::shared_ptr<sdk::View> newDataSavingsPage() = 0;
  virtual std::shared_ptr<sdk::View> newSettingsPage() = 0;
  virtual std::shared_ptr<sdk::View> newAddBookmarkPage() = 0;
  // The bytes the compressing modes received and what they would have been without
  // compression; 0 <= compressed <= uncompressed.
  virtual void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) = 0;
  // Whether a compressing proxy is set up for the Kesto mode: without one that mode loads
  // pages directly and saves nothing.
  virtual bool isCompressingProxySetUp() { return true; }
};

// What the main menu's page actions ask of the root controller.
class MainMenuCommands {
 public:
  virtual ~MainMenuCommands() = default;
  // The title bar's find-in-page row, editing.
  virtual void findInPageAction() = 0;
  // The share sheet for the page on screen.
  virtual void sharePageAction() = 0;
  // The page on screen as a Speed Dial entry.
  virtual void addToSpeedDialAction() = 0;
  // The page on screen saved for offline reading.
  virtual void savePageAction() = 0;
  // A new private tab, in front.
  virtual void addNewIncognitoTab() = 0;
  // The foreground page is internal (the start page or a news page); it is loading; it
  // was loaded from a local file. False without a foreground page.
  virtual bool isForegroundPageInternal() const = 0;
  virtual bool isForegroundPageLoading() const = 0;
  virtual bool isForegroundPageFile() const = 0;
};

inline constexpr double kMainMenuPhoneHeight = 383;
inline constexpr double kMainMenuPhoneHeightLandscape = 230;

class MainMenu : public sdk::View, public StackItem {
 public:
  // The form for the device's idiom: the phone's, or the tablet's for any other. Its rows
  // open the shell's `pages` and read their totals (none: the rows open nothing and the
  // totals read 0); its page actions go to `commands`, held weakly (none: they do nothing
  // but close the overlay, and every page reads as neither internal nor loading).
  static std::shared_ptr<MainMenu> create(std::shared_ptr<MainMenuPages> pages,
                                          std::weak_ptr<MainMenuCommands> commands);
  ~MainMenu() override;

  const char* className() const override { return "MainMenu"; }

  MenuView* menuView() const { return menuView_.get(); }
  CompressionCell* compressionCell() const { return compressionCell_.get(); }
  MenuCell* shareCell() const { return shareCell_.get(); }
  MenuCell* findCell() const { return findCell_.get(); }
  MenuCell* speedDialCell() const { return speedDialCell_.get(); }
  MenuCell* bookmarkCell() const { return bookmarkCell_.get(); }
  MenuCell* saveCell() const { return saveCell_.get(); }
  MenuCell* settingsCell() const { return settingsCell_.get(); }

  bool respondsTo(StackItemMember member) const override;
  // On the phone a Close button below the rows; none on the tablet.
  std::optional<std::vector<std::shared_ptr<StackButton>>> stackButtons() const override;
  // On the phone the sheet is kMainMenuPhoneHeight high (kMainMenuPhoneHeightLandscape in
  // landscape); the tablet's panel has no limit.
  double maxHeight() const override;
  // The page shows no navigation bar above it.
  bool hidesNavBar() const override { return true; }
  std::shared_ptr<sdk::NavigationItem> navItem() const override { return navItem_; }
  void willAppear() override { updateCells(); }
  // The rows take the current menu style; the data-savings row is updated; the action
  // rows are enabled by the foreground page: nothing to share, find, add or save on an
  // internal page, no finding or saving while it loads, no adding or saving a local file.
  void updateCells() override;
  // The rows' icons and the page's colours from the current menu style (at once on a
  // skin change; the rows' own colours follow at the next updateCells).
  virtual void updateIcons();

  void layoutSubviews() override;

 protected:
  MainMenu(std::shared_ptr<MainMenuPages> pages, std::weak_ptr<MainMenuCommands> commands);

  std::shared_ptr<MainMenuPages> pages_;
  std::weak_ptr<MainMenuCommands> commands_;

  // The phone's Close button; null on the tablet.
  std::shared_ptr<StackButton> closeButton_;
  std::shared_ptr<sdk::NavigationItem> navItem_;
  std::shared_ptr<MenuView> menuView_;
  std::shared_ptr<CompressionCell> compressionCell_;
  std::shared_ptr<MenuCell> shareCell_;
  std::shared_ptr<MenuCell> findCell_;
  std::shared_ptr<MenuCell> speedDialCell_;
  std::shared_ptr<MenuCell> bookmarkCell_;
  std::shared_ptr<MenuCell> saveCell_;
  std::shared_ptr<MenuCell> settingsCell_;
};

// The tablet's panel: one page, the data-savings row above the actions with the
// new-private-tab row among them.
class MainMenu_iPad : public MainMenu {
 public:
  MainMenu_iPad(std::shared_ptr<MainMenuPages> pages, std::weak_ptr<MainMenuCommands> commands);
  const char* className() const override { return "MainMenu_iPad"; }
  MenuCell* privateCell() const { return privateCell_.get(); }
  void updateCells() override;
  void updateIcons() override;

 private:
  std::shared_ptr<MenuCell> privateCell_;
};

// The phone's sheet: the data-savings row in the first page and the action rows in a
// second one, below it in portrait and beside it in landscape. The Add-to row swaps the
// second page's rows for the three adding rows and a Back row; every opening starts on the
// normal rows.
class MainMenu_iPhone : public MainMenu {
 public:
  MainMenu_iPhone(std::shared_ptr<MainMenuPages> pages, std::weak_ptr<MainMenuCommands> commands);
  const char* className() const override { return "MainMenu_iPhone"; }

  MenuCell* addToCell() const { return addToCell_.get(); }
  MenuCell* backCell() const { return backCell_.get(); }
  MenuView* secondaryMenu() const { return secondaryMenu_.get(); }
  const MenuShadeView* leftShade() const { return leftShade_.get(); }
  const MenuShadeView* centerShade() const { return centerShade_.get(); }
  const MenuShadeView* rightShade() const { return rightShade_.get(); }

  bool addToOpen() const { return addToOpen_; }
  void setAddToOpen(bool open) { setAddToOpen(open, false); }
  // Animated, the second page's rows change over the section swap and the landscape
  // columns slide to their new widths.
  void setAddToOpen(bool open, bool animated);
  // How many points the second page needs beyond a column of `width`: 0 when its widest
  // row fits, else at least kMainMenuMinimumOverflow. Measured once per width and state.
  double overflowFromMenuWidth(double width);

  void willAppear() override;
  void updateCells() override;
  void updateIcons() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<MenuCell> addToCell_;
  std::shared_ptr<MenuCell> backCell_;
  std::shared_ptr<MenuView> secondaryMenu_;
  std::shared_ptr<MenuShadeView> leftShade_;
  std::shared_ptr<MenuShadeView> centerShade_;
  std::shared_ptr<MenuShadeView> rightShade_;
  MenuSections secondarySectionsNormal_;
  MenuSections secondarySectionsAddTo_;
  MenuSections mainSections_;
  bool addToOpen_ = false;
  // The last column width asked for and the answers for it, normal and add-to; -1 unknown.
  double overflowWidth_ = -1;
  double overflowNormal_ = -1;
  double overflowAddTo_ = -1;
};

// Less than this and the second page's rows would look clipped rather than pushed aside.
inline constexpr double kMainMenuMinimumOverflow = 45;

}  // namespace zarvo
