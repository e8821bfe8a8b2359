// CompressionMenu: the data-savings page. The mode chooser, the row that resets the data
// counters (disabled while there is nothing counted) and, when the active mode has
// settings of its own, the advanced button that opens them below. The page starts
// collapsed, and every update (a mode switch too) collapses it again.
//
// The saved-data totals are the proxy's and the Vesk mode's counters together, read as
// zeros while the first-run flow keeps them ignored; they always satisfy
// 0 <= compressed <= uncompressed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/browser_mode.h"
#include "sdk/uikit/button.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"

namespace zarvo {

// Where the counts come from: the compressing proxy's counters (with the bytes loaded past
// it) and the Vesk mode's, which the program keeps; each can be cleared.
struct DataCounterSources {
  std::function<void(int64_t* compressed, int64_t* uncompressed)> proxyTotals;
  std::function<void()> clearProxy;
  std::function<void(int64_t* compressed, int64_t* uncompressed)> veskTotals;
  std::function<void()> clearVesk;
  // Whether a compressing proxy is set up; unset counts as set up.
  std::function<bool()> proxySetUp;

  // KestoURLProtocol's and VarkBrowserView's. A program that cannot answer counts 0 (and
  // is logged once per call). The proxy counts as set up once its pinned root is: no
  // connection to it can be trusted without one.
  static DataCounterSources standard();
};

class CompressionMenu : public MenuView {
 public:
  // The totals and the reset row read and clear `sources`.
  explicit CompressionMenu(DataCounterSources sources);
  ~CompressionMenu() override;

  const char* className() const override { return "CompressionMenu"; }

  // The saved-data totals of `sources`, as the page shows them.
  static void getTotalCompressedBytes(const DataCounterSources& sources, int64_t* compressed, int64_t* uncompressed);
  // The system button of the advanced row: Open Sans 14 in the menus' blue, at x 10.
  static std::shared_ptr<sdk::Button> buttonWithTitle(const std::string& title);

  BrowserModeCell* modeCell() const { return modeCell_.get(); }
  ActionMenuCell* resetCell() const { return resetCell_.get(); }
  sdk::View* settingsHeader() const { return settingsHeader_.get(); }
  // The row that holds settingsHeader: a tap on it expands the settings as the button does.
  ActionMenuCell* advancedCell() const { return advancedCell_.get(); }
  sdk::Button* advancedButton() const { return advancedButton_.get(); }
  bool settingsExpanded() const { return settingsExpanded_; }

  bool hasSettings() const;
  // The mode and reset rows and, when the mode has settings, the advanced button;
  // collapsed; the reset row brought up to date.
  void update();
  // The active mode's settings below the two rows, animated.
  void expandSettings();
  void updateResetButton();
  // Clears the proxy's and the Vesk mode's counters.
  void resetCounter();

 private:
  DataCounterSources sources_;
  std::shared_ptr<BrowserModeCell> modeCell_;
  std::shared_ptr<ActionMenuCell> resetCell_;
  std::shared_ptr<sdk::View> settingsHeader_;
  std::shared_ptr<ActionMenuCell> advancedCell_;
  std::shared_ptr<sdk::Button> advancedButton_;
  bool settingsExpanded_ = false;
};

}  // namespace zarvo
