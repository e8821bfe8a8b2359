// ClearMenu: the page that clears private data: saved passwords, the history, the
// browsers' cookies and data, or all three. Every row asks first (yes or no) and acts only
// on yes; clearing everything goes in the order passwords, history, cookies and data.
//
// Main thread only.
#pragma once

#include <memory>

#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"

namespace zarvo {

class ClearMenu : public MenuView {
 public:
  ClearMenu();

  const char* className() const override { return "ClearMenu"; }

  // The program's saved passwords.
  virtual void clearPasswords();
  // Every history entry; then ZARVO_kNotificationHistoryIsCleared.
  virtual void clearHistory();
  // The browsers' cookies and data, then the cache of the program's raw requests.
  virtual void clearCookies();
};

}  // namespace zarvo
