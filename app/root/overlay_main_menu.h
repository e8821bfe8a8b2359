// The main menu the toolbar's menu button opens and closes, as the shell runs it: the
// toolkit's menu overlay (ZarvoMenu) on the settings area's main menu page, which the root
// area makes with the root controller and gives it here.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/root/root_commands.h"
#include "app/settings/main_menu.h"

class OverlayMainMenu : public MainMenu {
 public:
  // The overlay and its backdrop are made at the first stillness of the screen, not on
  // the first tap.
  explicit OverlayMainMenu(std::shared_ptr<zarvo::MainMenu> page);

  // The page the overlay opens on.
  const std::shared_ptr<zarvo::MainMenu>& page() const { return page_; }

  bool isOpen() const override;
  // Over the root view; nothing without one.
  void open() override;
  void close() override;
  // The page the overlay shows refreshes its rows.
  void update() override;

 private:
  std::shared_ptr<zarvo::MainMenu> page_;
};
