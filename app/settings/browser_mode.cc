/*
 * Shows the browsing modes side by side in one settings cell and switches between them. A tap goes
 * from the cell to the tapped mode, which stores its number and posts the change; the cell then
 * refreshes its modes, description and height, and after them the menus around it. Pictures and
 * colours are chosen once, when the objects are made, while selection, alpha and font are set
 * again on each update.
 */
#include "app/settings/browser_mode.h"

#include <algorithm>

#include "app/settings/compression_menu.h"
#include "app/settings/main_menu.h"
#include "app/settings/quality_slider_cell.h"
#include "app/settings/settings_text.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/menus/settings_cells.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

namespace {

// The modes' column band: buttons end here, the names are centred below, the
// description starts after them.
constexpr double kModeButtonBottom = 95;
constexpr double kModeTitleCentre = 115;
constexpr double kDescriptionTop = 135;
constexpr double kModesHeight = 150;

// Converts a cell's pointer to one to sdk::View, so that cells of different classes can be listed
// in the same section.
std::shared_ptr<sdk::View> Row(std::shared_ptr<sdk::View> cell) { return cell; }

}  // namespace

// --- BrowserMode ---

BrowserMode::BrowserMode(int64_t mode, const std::string& title, const std::string& icons)
    : mode_(mode),
      button_(sdk::Button::buttonWithType(sdk::ButtonType::Custom)),
      titleLabel_(std::make_shared<sdk::Label>()) {
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  button_->setImageForState(sdk::Image::imageNamed("skin/compression/" + icons), sdk::ControlStateSelected);
  // The style is asked only here, so a button that exists keeps its dimmed picture when the style
  // changes later.
  const char* dimmed = style->isDarkGlass() ? "disabled-light" : "disabled";
  button_->setImageForState(sdk::Image::imageNamed("skin/compression/" + icons + "-" + dimmed),
                            sdk::ControlStateNormal);
  // Sized once the pictures are set, because layoutSubviews uses the button's height to place its
  // bottom edge.
  button_->sizeToFit();
  titleLabel_->setTextColor(style->itemsTextColor());
  titleLabel_->setText(title);
  titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
  titleLabel_->setNumberOfLines(2);
  update();
}

bool BrowserMode::isActive() const { return Settings::getInteger(kSettingsCompressionMode) == mode_; }

void BrowserMode::setActive() {
  // Stored before the notification is posted, so that an observer reading the setting finds the
  // new mode.
  Settings::setInteger(mode_, kSettingsCompressionMode);
  Notification::postNotification(ZARVO_kNotificationBrowserModeDidChange, sdk::Value(uint32_t(mode_)));
}

void BrowserMode::update() {
  const bool active = isActive();
  button_->setSelected(active);
  titleLabel_->setAlpha(Skin::current()->alphaForEnabled(active));
  // When no font is found the label keeps the one it has.
  if (auto font = FontZarvo::openSansWithSize(12, active ? 1 : 0)) titleLabel_->setFont(font);
}

ImagesSection MakeImagesSection(const std::string& loadImagesKey, const std::string& qualityKey) {
  ImagesSection images;
  images.quality = std::make_shared<ImageSliderCell>(qualityKey);
  // The switch's callback holds the slider cell weakly: it does not keep the cell alive, and does
  // nothing once the cell is gone.
  std::weak_ptr<ImageSliderCell> quality = images.quality;
  auto apply = [quality](bool on) {
    if (auto cell = quality.lock()) {
      cell->slider()->setEnabled(on);
      cell->preview()->setAlpha(Skin::current()->alphaForEnabled(on));
    }
  };
  images.loadImages =
      SwitchMenuCell::initWithTitle(LocalizedText("IDS_SETTINGS_ENABLE_IMAGES_BUTTON"), loadImagesKey, apply);
  // Brings the slider and preview in line with the stored value at once, without waiting for the
  // switch to be touched.
  apply(Settings::getBool(loadImagesKey));
  images.section = {LocalizedText("IDS_SETTINGS_COMPRESSION_IMAGE_QUALITY"), Row(images.loadImages),
                    Row(images.quality)};
  return images;
}

VeskBrowserMode::VeskBrowserMode()
    : BrowserMode(CompressionModeVesk, LocalizedText("IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON"), "ruvak") {
  setDescription(LocalizedText("IDS_SETTINGS_COMPRESSION_RUVAK_DESCRIPTION"));
  MenuSections settings;
  // On a tablet this section is left out, and the images section is the only one.
  if (sdk::Device::current().idiom != sdk::UserInterfaceIdiom::Pad) {
    auto singleColumn = SwitchMenuCell::initWithTitle(
        CapitalizedText(LocalizedText("IDS_SETTINGS_ENABLE_SINGLE_COLUMN_VIEW_BUTTON")), kSettingsVeskSingleColumnMode);
    settings.push_back({UppercasedText(LocalizedText("IDS_MENU_SETTINGS")), Row(singleColumn)});
  }
  settings.push_back(MakeImagesSection(kSettingsVeskLoadImages, kSettingsVeskImageQuality).section);
  setSettings(std::move(settings));
}

KestoBrowserMode::KestoBrowserMode()
    : BrowserMode(CompressionModeKesto, LocalizedText("IDS_SETTINGS_COMPRESSION_KESTO_BUTTON"), "kesto") {
  setDescription(LocalizedText("IDS_SETTINGS_COMPRESSION_KESTO_DESCRIPTION"));
  setSettings({MakeImagesSection(kSettingsKestoLoadImages, kSettingsKestoImageQuality).section});
}

// Never calls setSettings, so its settings() stay empty.
NormalBrowserMode::NormalBrowserMode()
    : BrowserMode(CompressionModeNormal, LocalizedText("IDS_SETTINGS_COMPRESSION_DISABLED_SHORT_BUTTON"), "wifi") {
  setDescription(LocalizedText("IDS_SETTINGS_COMPRESSION_DISABLED_DESCRIPTION"));
}

// --- BrowserModeCell ---

BrowserModeCell::BrowserModeCell() : MenuCell(std::string()), descriptionLabel_(std::make_shared<sdk::Label>()) {
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
  // The order here is the order of the columns from left to right, and the order in which
  // activeMode() searches.
  modes_.push_back(std::make_unique<VeskBrowserMode>());
  modes_.push_back(std::make_unique<KestoBrowserMode>());
  modes_.push_back(std::make_unique<NormalBrowserMode>());
  for (const auto& mode : modes_) {
    addTapTarget(*mode->button(), this, [this](sdk::Control* sender) { modeButtonTapped(sender); });
    addSubview(mode->button());
    addSubview(mode->titleLabel());
  }
  if (auto font = FontZarvo::openSansWithSize(14)) descriptionLabel_->setFont(font);
  descriptionLabel_->setTextColor(Skin::current()->mainMenuStyle()->itemsTextColor());
  descriptionLabel_->setNumberOfLines(0);
  addSubview(descriptionLabel_);
  update();
}

BrowserModeCell::~BrowserModeCell() {
  // The tap handlers capture this cell, and a button is shared and may outlive it, so they are
  // removed before the cell goes.
  for (const auto& mode : modes_) mode->button()->removeTarget(this, sdk::ControlEventAllEvents);
}

BrowserMode* BrowserModeCell::activeMode() const {
  for (const auto& mode : modes_)
    if (mode->isActive()) return mode.get();
  return nullptr;
}

double BrowserModeCell::rowHeight() const {
  if (!descriptionLabel_) return kModesHeight;
  double width = bounds().size.width;
  // A cell without a width yet borrows the menu's. At 320 the text is measured 290 wide, the width
  // layoutSubviews gives the label; max keeps widths under 30 from going negative, and 1e6 leaves
  // the height practically unlimited.
  if (width <= 0 && menu()) width = menu()->bounds().size.width;
  const sdk::CGSize needed = descriptionLabel_->sizeThatFits(sdk::CGSizeMake(std::max(0.0, width - 30), 1e6));
  return kModesHeight + needed.height;
}

void BrowserModeCell::modeButtonTapped(const sdk::Control* sender) {
  for (const auto& mode : modes_) {
    // The sender is matched by address; a control that belongs to none of the modes changes
    // nothing.
    if (mode->button().get() != sender) continue;
    if (!mode->isActive()) {
      mode->setActive();
      update();
    }
    return;
  }
}

void BrowserModeCell::update() {
  // The order matters: the description must be set before rowHeight() measures it, and the height
  // before the page holding the cell is updated. The page and the main menu are skipped when they
  // are null or of another class.
  for (const auto& mode : modes_) mode->update();
  if (BrowserMode* active = activeMode()) descriptionLabel_->setText(active->description());
  setHeight(rowHeight());
  if (auto* page = dynamic_cast<CompressionMenu*>(menu())) page->update();
  // The main menu below the data-savings page shows the new mode when it comes back.
  const std::shared_ptr<sdk::View> page = ZarvoMenu::instance()->mainMenuPage();
  if (auto* mainMenu = dynamic_cast<MainMenu*>(page.get())) mainMenu->updateCells();
}

void BrowserModeCell::layoutSubviews() {
  MenuCell::layoutSubviews();
  const double width = bounds().size.width, height = bounds().size.height;
  const double count = double(modes_.size());
  const double column = (width - 20) / count;
  for (size_t i = 0; i < modes_.size(); i++) {
    // The centre of column i, with a margin of 10 on each side. At width 320 with three modes a
    // column is 100 wide and the centres are 60, 160 and 260.
    const double x = 10 + column * (double(i) + 0.5);
    sdk::Button& button = *modes_[i]->button();
    // Half the height is taken off so that buttons of different heights share one bottom edge;
    // this can give fractions, hence the alignment to pixels.
    button.setCenter(sdk::CGPointMake(x, kModeButtonBottom - button.bounds().size.height / 2));
    alignToPixels(button);
    sdk::Label& label = *modes_[i]->titleLabel();
    // Gives sizeToFit a width to wrap the name in: 320 / 3 is about 107, slightly more than the
    // column's 100.
    label.setFrame(sdk::CGRectMake(0, 0, width / count, 0));
    label.sizeToFit();
    label.setCenter(sdk::CGPointMake(x, kModeTitleCentre));
    alignToPixels(label);
  }
  // The label gets 5 more than the text needs: for a text 40 high the row is 190 and the label 45,
  // ending at 180 with 10 left below.
  descriptionLabel_->setFrame(sdk::CGRectMake(15, kDescriptionTop, width - 30, height - 145));
}

}  // namespace zarvo
