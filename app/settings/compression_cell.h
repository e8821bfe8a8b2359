// CompressionCell: the main menu's data-savings row. It shows the browsing mode (icon and
// short name), whether savings are on, the share of data saved as a ring chart with its
// percentage, and what was received against what would have been received without
// compression. The mode sets the row's colours: grey and dimmed with savings off, blue for
// Kesto, green for Vesk. Selecting the row pushes the data-savings page onto the overlay.
//
// At 132 points high (phone portrait, tablet) the amounts sit under the title beside the
// ring; at 176 (phone landscape) there is room for them to run under the ring across the
// row.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/settings/donut_chart.h"
#include "sdk/uikit/label.h"
#include "toolkit/menus/menu_cell.h"

namespace zarvo {

class MainMenuPages;

inline constexpr double kCompressionCellHeight = 132;
inline constexpr double kCompressionCellHeightLandscape = 176;

class CompressionCell : public MenuCell {
 public:
  // The totals and the data-savings page come from `pages`; none: the totals read 0 and
  // the row opens nothing.
  explicit CompressionCell(std::shared_ptr<MainMenuPages> pages);
  ~CompressionCell() override;

  const char* className() const override { return "CompressionCell"; }

  DonutChart* donut() const { return donut_.get(); }
  sdk::Label* modeLabel() const { return modeLabel_.get(); }
  sdk::Label* savingsTitle() const { return savingsTitle_.get(); }
  sdk::Label* savingsSubtitle() const { return savingsSubtitle_.get(); }
  // The share of data saved, 0 to 1, from the last update.
  float value() const { return donut_->value(); }

  // Re-reads the mode and the totals: texts, ring and colours.
  void update();
  // The mode's colours and icon from the current menu style; texts are left alone.
  void updateColors();
  // A changed height lays the row out again.
  void setHeight(double height);
  // Decimal units (1 KB = 1000 bytes), as the amounts are shown.
  static std::string sizeStringForBytes(int64_t bytes);

  void layoutSubviews() override;
  // Pushes a new data-savings page onto the overlay's stack; the overlay stays open.
  bool didSelect() override;

 private:
  // Whether the mode saves anything: not the Off mode, nor the Kesto mode without a proxy.
  bool isSaving(int64_t mode) const;
  std::shared_ptr<sdk::Label> addLabel(double size, int weight, const std::string& text);

  std::shared_ptr<MainMenuPages> pages_;
  std::shared_ptr<DonutChart> donut_;
  std::shared_ptr<sdk::Label> modeLabel_;
  std::shared_ptr<sdk::Label> savingsTitle_;
  std::shared_ptr<sdk::Label> savingsSubtitle_;
};

}  // namespace zarvo
