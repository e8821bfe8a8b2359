// The browsing modes as the data-savings page shows them. A BrowserMode is one mode: its
// CompressionMode value, its icon button and name, the description shown while it is
// active, and the menu sections of its own settings (the images section of the
// compressing modes, the Vesk mode's single-column switch on the phone). BrowserModeCell
// shows the three side by side, Vesk, Kesto, Normal from left to right, with the active
// mode's description under them; a tap on an inactive mode's button makes it the mode.
//
// The stored "Settings_CompressionMode" is the only truth: every isActive reads it again.
// setActive is the one place that writes it, and it announces the change
// (ZARVO_kNotificationBrowserModeDidChange with the new mode); the areas that depend on
// the mode follow that notification or read the setting when they need it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/button.h"
#include "sdk/uikit/label.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"

namespace zarvo {

class ImageSliderCell;
class SwitchMenuCell;

class BrowserMode {
 public:
  // The button's selected picture "skin/compression/<icons>", its normal one
  // "skin/compression/<icons>-disabled" ("-disabled-light" under a dark-glass menu style);
  // the name label in the menu style's text colour, centred, at most 2 lines.
  BrowserMode(int64_t mode, const std::string& title, const std::string& icons);
  virtual ~BrowserMode() = default;
  BrowserMode(const BrowserMode&) = delete;
  BrowserMode& operator=(const BrowserMode&) = delete;

  int64_t mode() const { return mode_; }
  const std::string& description() const { return description_; }
  void setDescription(std::string description) { description_ = std::move(description); }
  // Empty: the mode has no settings of its own.
  const MenuSections& settings() const { return settings_; }
  void setSettings(MenuSections settings) { settings_ = std::move(settings); }
  const std::shared_ptr<sdk::Button>& button() const { return button_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }

  bool isActive() const;
  // Stores the mode (written through at once) and announces it.
  void setActive();
  // The button selected and the name at full alpha and semibold when active; dimmed and
  // regular otherwise.
  void update();

 private:
  int64_t mode_;
  std::string description_;
  MenuSections settings_;
  std::shared_ptr<sdk::Button> button_;
  std::shared_ptr<sdk::Label> titleLabel_;
};

// The images section of a compressing mode: the load-images switch and the quality
// slider with its preview. While images are off the slider is disabled and the preview
// dimmed; the switch changes both at once.
struct ImagesSection {
  std::shared_ptr<SwitchMenuCell> loadImages;
  std::shared_ptr<ImageSliderCell> quality;
  MenuSection section;
};
ImagesSection MakeImagesSection(const std::string& loadImagesKey, const std::string& qualityKey);

class VeskBrowserMode : public BrowserMode {
 public:
  VeskBrowserMode();
};

class KestoBrowserMode : public BrowserMode {
 public:
  KestoBrowserMode();
};

class NormalBrowserMode : public BrowserMode {
 public:
  NormalBrowserMode();
};

class BrowserModeCell : public MenuCell {
 public:
  BrowserModeCell();
  ~BrowserModeCell() override;

  const char* className() const override { return "BrowserModeCell"; }

  const std::vector<std::unique_ptr<BrowserMode>>& modes() const { return modes_; }
  const std::shared_ptr<sdk::Label>& descriptionLabel() const { return descriptionLabel_; }
  // The first active mode; null when the stored mode is none of the three.
  BrowserMode* activeMode() const;

  // 150 over the modes, plus what the description needs at the cell's width less 30.
  double rowHeight() const;

  // An inactive mode's button makes that mode active; the active one's does nothing.
  void modeButtonTapped(const sdk::Control* sender);
  // The modes, the description (kept when no mode is active), the page that holds the
  // cell and the main menu's rows.
  void update();

  void layoutSubviews() override;

 private:
  std::vector<std::unique_ptr<BrowserMode>> modes_;
  std::shared_ptr<sdk::Label> descriptionLabel_;
};

}  // namespace zarvo
