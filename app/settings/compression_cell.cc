/*
 * Turns the stored compression mode and the byte totals of the pages object into the look of one
 * menu row. update() is the full refresh: it runs updateColors(), sets the texts and the ring's
 * value, and asks for a layout, while a skin change runs updateColors() alone. Both read the mode
 * anew from Settings and pass it through isSaving(), so the title, the dimming and the ring agree.
 * layoutSubviews() then places everything from the row's size and the measured texts.
 */
#include "app/settings/compression_cell.h"

#include <algorithm>

#include "app/settings/main_menu.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/byte_count_formatter.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/text/localized_format.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

namespace {

std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

constexpr int kRegular = 0;
constexpr int kSemibold = 1;
constexpr double kFaintAlpha = 0.15;
constexpr uint32_t kKestoColor = 0x529EE7;
// The same blue as above with 0x40 in the alpha byte, about a quarter opaque, for the part of the
// ring that is not filled.
constexpr uint32_t kKestoBaseColor = 0x40529EE7;
constexpr uint32_t kVeskColor = 0x18B33B;
constexpr uint32_t kVeskBaseColor = 0x4018B33B;

// Geometry of the row, in points.
constexpr double kRingSize = 75;
// With a 75-point ring this leaves 10 points between the ring and the right edge.
constexpr double kRingRightInset = 85;  // from the right edge to the ring's left
constexpr double kRingTop = 40;
constexpr double kSavingsTitleTop = 55;
constexpr double kRoomForTwoLines = 60;  // below the ring, for the title's second line
constexpr double kGapBelowRing = 10;
constexpr double kGapBelowTitle = 5;
constexpr double kModeLabelDrop = 33;
constexpr double kRightMargin = 15;

}  // namespace

CompressionCell::CompressionCell(std::shared_ptr<MainMenuPages> pages)
    : MenuCell(std::string()), pages_(std::move(pages)) {
  setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  MenuCell::setHeight(kCompressionCellHeight);
  donut_ = std::make_shared<DonutChart>();
  addSubview(donut_);
  modeLabel_ = addLabel(9, kRegular, std::string());
  modeLabel_->setAlpha(0.7);
  savingsTitle_ = addLabel(14, kSemibold, Text("IDS_DATA_SAVED"));
  savingsTitle_->setAdjustsFontSizeToFitWidth(true);
  savingsTitle_->setMinimumScaleFactor(0.7);
  savingsSubtitle_ = addLabel(12, kRegular, std::string());
  savingsSubtitle_->setNumberOfLines(2);
  // Must follow the creation of the ring and the labels, since updateColors() uses them without
  // null checks.
  update();
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateColors(); }, ZARVO_kNotificationSkinDidChange);
}

// The observer's closure holds a plain `this`; left registered, it would be called on a destroyed
// row at the next skin change.
CompressionCell::~CompressionCell() { Notification::removeObserver(this); }

// The label gets neither colour nor frame here: updateColors() and layoutSubviews() give it those,
// so a new label has to be added to both.
std::shared_ptr<sdk::Label> CompressionCell::addLabel(double size, int weight, const std::string& text) {
  auto label = std::make_shared<sdk::Label>();
  label->setText(text);
  label->setFont(FontZarvo::openSansWithSize(size, weight));
  contentView()->addSubview(label);
  return label;
}

std::string CompressionCell::sizeStringForBytes(int64_t bytes) {
  return sdk::ByteCountFormatter::stringFromByteCount(bytes, sdk::ByteCountFormatterCountStyle::Decimal);
}

void CompressionCell::setHeight(double height) {
  // An unchanged height returns before asking for a layout.
  if (height == this->height()) return;
  MenuCell::setHeight(height);
  setNeedsLayout();
}

// Without a pages object the proxy cannot be asked about, and the Kesto mode counts as saving.
// Unknown modes count as saving too: mode 7 gives true.
bool CompressionCell::isSaving(int64_t mode) const {
  if (mode == CompressionModeNormal) return false;
  return mode != CompressionModeKesto || !pages_ || pages_->isCompressingProxySetUp();
}

void CompressionCell::updateColors() {
  const int64_t mode = Settings::getInteger(kSettingsCompressionMode);
  const bool saving = isSaving(mode);
  std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  std::shared_ptr<sdk::Color> text = style->itemsTextColor();
  // Set before the switch because faintRing() replaces it; a mode that saves thus gets the normal
  // text colour back after a faint one.
  donut_->setTextColor(text);
  for (sdk::Label* label : {savingsSubtitle_.get(), savingsTitle_.get(), modeLabel_.get()}) label->setTextColor(text);
  const double alpha = style->alphaForEnabled(saving);
  // The mode label is left out of the dimming and keeps the 0.7 set in the constructor.
  savingsSubtitle_->setAlpha(alpha);
  savingsTitle_->setAlpha(alpha);
  std::shared_ptr<sdk::Color> faint =
      style->isDarkGlass() ? WhiteColorWithAlpha(kFaintAlpha) : BlackColorWithAlpha(kFaintAlpha);
  auto faintRing = [&] {
    donut_->setTextColor(faint);
    donut_->setFillColor(faint);
    donut_->setBaseColor(faint);
  };
  switch (mode) {
    case CompressionModeNormal:
      faintRing();
      imageView()->setImage(style->wifiIcon());
      break;
    case CompressionModeKesto:
      // Chosen without a proxy to compress through, the mode keeps its icon and name while
      // the ring says, as the Off mode's does, that nothing is being saved.
      if (saving) {
        donut_->setBaseColor(ColorFromARGB(kKestoBaseColor));
        donut_->setFillColor(ColorFromRGB(kKestoColor));
      } else {
        faintRing();
      }
      imageView()->setImage(style->kestoIcon());
      break;
    case CompressionModeVesk:
      donut_->setBaseColor(ColorFromARGB(kVeskBaseColor));
      donut_->setFillColor(ColorFromRGB(kVeskColor));
      imageView()->setImage(style->ruvakIcon());
      break;
    default:  // an unknown mode keeps the last look
      break;
  }
}

void CompressionCell::update() {
  updateColors();
  const int64_t mode = Settings::getInteger(kSettingsCompressionMode);
  const bool saving = isSaving(mode);
  textLabel()->setText(Text(saving ? "IDS_TITLE_SAVINGS_ENABLED" : "IDS_TITLE_SAVINGS_DISABLED"));
  switch (mode) {
    case CompressionModeNormal: modeLabel_->setText(Text("IDS_TAP_TO_CONFIGURE")); break;
    case CompressionModeKesto: modeLabel_->setText(Text("IDS_SETTINGS_COMPRESSION_KESTO_BUTTON")); break;
    case CompressionModeVesk: modeLabel_->setText(Text("IDS_SETTINGS_COMPRESSION_RUVAK_BUTTON")); break;
    default:  // an unknown mode keeps the last name
      break;
  }
  // Zeros stand when there is no pages object, which gives an empty ring.
  int64_t compressed = 0, uncompressed = 0;
  if (pages_) pages_->getTotalCompressedBytes(&compressed, &uncompressed);
  // 250000 bytes received for 1000000 uncompressed give 1 - 0.25 = 0.75. The test for zero avoids
  // a division by zero, and the result stays within 0 to 1 as long as the totals keep 0 <=
  // compressed <= uncompressed.
  donut_->setValue(uncompressed <= 0 ? 0.0f : 1.0f - float(compressed) / float(uncompressed));
  if (!saving)
    savingsSubtitle_->setText(Text("IDS_DATA_RECEIVED_INACTIVE"));
  else
    savingsSubtitle_->setText(FillLocalizedFormat(Text("IDS_DATA_RECEIVED"),
                                                  {sizeStringForBytes(compressed), sizeStringForBytes(uncompressed)}));
  // The labels are sized to their texts, so new texts need a new layout.
  setNeedsLayout();
}

void CompressionCell::layoutSubviews() {
  // Runs first because the code below starts from the frames the base class leaves and then
  // overrides some of them.
  MenuCell::layoutSubviews();
  const sdk::CGRect b = bounds();
  // Read before the text label is moved to y = 0 further down, so the mode label hangs from the
  // position the base class chose.
  const sdk::CGPoint origin = textLabel()->frame().origin;
  const double x0 = origin.x;
  modeLabel_->sizeToFit();
  modeLabel_->setFrame({{x0, origin.y + kModeLabelDrop}, modeLabel_->frame().size});
  imageView()->setFrame({{15, 7}, imageView()->frame().size});
  sdk::CGRect title = textLabel()->frame();
  textLabel()->setFrame({{title.origin.x, 0}, {title.size.width, 44}});
  if (const std::shared_ptr<sdk::View>& accessory = accessoryView()) {
    sdk::CGRect frame = accessory->frame();
    accessory->setFrame({{frame.origin.x, 16}, frame.size});
  }
  donut_->setFrame({{b.size.width - kRingRightInset, kRingTop}, {kRingSize, kRingSize}});
  const double ringBottom = kRingTop + kRingSize;
  // For a row 320 wide this is 230 - x0, so the text ends at x = 230, 5 points left of the ring at
  // 235.
  const double textWidth = b.size.width - x0 - kRingSize - kRightMargin;
  savingsTitle_->setFrame({{x0, kSavingsTitleTop}, {textWidth, 0}});
  // The ring ends at 40 + 75 = 115. A height of 176 leaves 61 points, enough for two lines; 132
  // leaves 17, so the title keeps one.
  const bool roomBelow = b.size.height - ringBottom >= kRoomForTwoLines;
  savingsTitle_->setNumberOfLines(roomBelow ? 2 : 1);
  savingsTitle_->sizeToFit();
  if (roomBelow) {
    // The ring is above this text, so the width grows by 85 and the amounts may run on beneath it.
    savingsSubtitle_->setFrame({{x0, ringBottom + kGapBelowRing}, {textWidth + kRingSize + kGapBelowRing, 0}});
  } else {
    // Only the measured height is kept. The width goes back to the full room beside the ring, so a
    // long title shrinks to fit there instead of running into the ring.
    const double titleHeight = savingsTitle_->frame().size.height;
    savingsTitle_->setFrame({savingsTitle_->frame().origin, {textWidth, titleHeight}});
    savingsSubtitle_->setFrame({{x0, titleHeight + kGapBelowTitle + kSavingsTitleTop}, {textWidth, 0}});
  }
  savingsSubtitle_->sizeToFit();
}

bool CompressionCell::didSelect() {
  // A missing pages object or a null page opens nothing.
  if (pages_)
    if (std::shared_ptr<sdk::View> page = pages_->newDataSavingsPage())
      ZarvoMenu::instance()->stackView()->pushView(std::move(page), true);
  return false;
}

}  // namespace zarvo
