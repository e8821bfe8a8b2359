// Test helpers for alerts and action sheets: the frontmost one shown, its texts, and
// taps on its buttons through the screen, as a finger would give them.
//
// Main thread only; an application must exist to tap.
#pragma once

#include <string>
#include <vector>

#include "sdk/uikit/alert_view.h"

namespace sdk_test {

class AlertProbe {
 public:
  explicit AlertProbe(sdk::ButtonSheetView* sheet) : sheet_(sheet) {}

  // False when no alert or sheet is shown.
  explicit operator bool() const { return sheet_ != nullptr; }
  sdk::ButtonSheetView* sheet() const { return sheet_; }
  std::string title() const;
  // In index order.
  std::vector<std::string> buttonTitles() const;
  // Taps the middle of the button (finger 0 down and up a frame apart). False, with no
  // tap, when there is no such button.
  bool tapButton(int64_t index) const;
  bool tapButton(const std::string& title) const;

 private:
  sdk::ButtonSheetView* sheet_;
};

// The alert or action sheet shown last and still shown.
AlertProbe alerts();

}  // namespace sdk_test
