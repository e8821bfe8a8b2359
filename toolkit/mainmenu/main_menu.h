// MainMenu: the first page of the menu overlay. Its rows open the pages the shell makes:
// the data-savings row (CompressionCell) and the settings row; the find-in-page row closes
// the overlay and has the root controller start a search in the page. The pages and the
// saved-data totals belong to the shell, which installs them as MainMenuPages at launch;
// the root controller carries out the page actions (MainMenuCommands).
//
// This is the main menu's least form: the data-savings row shows the savings title and
// the mode's name (no ring chart or amounts yet); the rows stand in one page, the
// data-savings row above the find and settings rows; the other page actions (share,
// adding to the Speed Dial or the bookmarks, saving) are still to come. On the phone the
// page is a sheet of limited height with a Close button in the overlay's toolbar.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view.h"
#include "toolkit/mainmenu/compression_cell.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_item.h"

namespace zarvo {

// What the main menu asks of the shell.
class MainMenuPages {
 public:
  virtual ~MainMenuPages() = default;
  // A new data-savings page, a new settings page.
  virtual std::shared_ptr<sdk::View> newDataSavingsPage() = 0;
  virtual std::shared_ptr<sdk::View> newSettingsPage() = 0;
  // The bytes the compressing modes received and what they would have been without
  // compression; 0 <= compressed <= uncompressed.
  virtual void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) = 0;
};

// What the main menu's page actions ask of the root controller.
class MainMenuCommands {
 public:
  virtual ~MainMenuCommands() = default;
  // The title bar's find-in-page row, editing.
  virtual void findInPageAction() = 0;
  // The foreground page as a Speed Dial entry.
  virtual void addToSpeedDialAction() = 0;
  // The foreground page is internal (the start page or a news page); it is loading.
  // False without a foreground page.
  virtual bool isForegroundPageInternal() const = 0;
  virtual bool isForegroundPageLoading() const = 0;
};

inline constexpr double kMainMenuPhoneHeight = 383;
inline constexpr double kMainMenuPhoneHeightLandscape = 230;

class MainMenu : public sdk::View, public StackItem {
 public:
  // The shared page, made on the first call.
  static const std::shared_ptr<MainMenu>& instance();
  static void resetForTesting();
  // The shell's pages and totals; none: the rows open nothing and the totals read 0.
  static void setPages(std::shared_ptr<MainMenuPages> pages);
  static MainMenuPages* pages();
  // The root controller, held weakly; none: the page actions do nothing but close the
  // overlay, and read every page as neither internal nor loading.
  static void setCommands(std::weak_ptr<MainMenuCommands> commands);
  static std::shared_ptr<MainMenuCommands> commands();

  MainMenu();
  ~MainMenu() override;

  const char* className() const override { return "MainMenu"; }

  MenuView* menuView() const { return menuView_.get(); }
  CompressionCell* compressionCell() const { return compressionCell_.get(); }
  MenuCell* findCell() const { return findCell_.get(); }
  MenuCell* speedDialCell() const { return speedDialCell_.get(); }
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
  // The rows take the current menu style; the data-savings row is updated; the find row
  // is disabled over an internal page and while the page loads.
  void updateCells() override;
  // The rows' icons and the page's colours from the current menu style (at once on a
  // skin change; the rows' own colours follow at the next updateCells).
  void updateIcons();

  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::NavigationItem> navItem_;
  std::shared_ptr<MenuView> menuView_;
  std::shared_ptr<CompressionCell> compressionCell_;
  std::shared_ptr<MenuCell> findCell_;
  std::shared_ptr<MenuCell> speedDialCell_;
  std::shared_ptr<MenuCell> settingsCell_;
  // The phone's Close button; null on the tablet.
  std::shared_ptr<StackButton> closeButton_;
};

}  // namespace zarvo
