// The main menu the toolbar's menu button opens and closes, as the shell runs it: the
// toolkit's menu overlay (ZarvoMenu) on its main menu page. The launch installs it in the
// root controller.
//
// Main thread only.
#pragma once

#include "app/root/root_commands.h"

class OverlayMainMenu : public MainMenu {
 public:
  bool isOpen() const override;
  // Over the root view; nothing without one.
  void open() override;
  void close() override;
  // The page the overlay shows refreshes its rows.
  void update() override;
};
