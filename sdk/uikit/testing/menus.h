// Test helpers for the edit menu (sdk/uikit/menu_controller.h): what it shows, and taps
// on its items through the screen, as a finger would give them.
//
// Main thread only; an application must exist to tap.
#pragma once

#include <string>
#include <vector>

namespace sdk_test {

class MenuProbe {
 public:
  // False when the menu is hidden.
  explicit operator bool() const;
  // The titles of the items shown, in order.
  std::vector<std::string> titles() const;
  // Taps the middle of the item (finger 0 down and up a frame apart). False, with no
  // tap, when no item has the title.
  bool tapItem(const std::string& title) const;
};

inline MenuProbe menu() { return MenuProbe(); }

}  // namespace sdk_test
