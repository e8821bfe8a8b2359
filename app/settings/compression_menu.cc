/*
 * Builds the data-savings page and adds up the traffic counters behind it. The totals come through
 * a set of callbacks, which standard() connects to the Kesto proxy and the Vesk-mode browser view;
 * the counting and clearing ones may be left empty. update() shows the page collapsed and
 * expandSettings() puts the active mode's own sections in place of the advanced row. The reset row
 * follows the totals, so resetCounter() reads them again after clearing.
 */
#include "app/settings/compression_menu.h"

#include <cmath>

#include "app/settings/settings_text.h"
#include "bindings/dovra_exception.h"
#include "browser/vark/vark_browser_view.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_url_protocol.h"
#include "sdk/foundation/log.h"
#include "services/shell/first_startup.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"

namespace zarvo {

namespace {

constexpr double kSettingsHeaderHeight = 30;
constexpr uint32_t kAdvancedButtonColor = 0x4EACC6;

// Turns a pointer to a particular cell type into the view pointer that the section lists hold.
std::shared_ptr<sdk::View> Row(std::shared_ptr<sdk::View> view) { return view; }

}  // namespace

DataCounterSources DataCounterSources::standard() {
  DataCounterSources sources;
  sources.proxyTotals = [](int64_t* compressed, int64_t* uncompressed) {
    KestoURLProtocol::getTotalCompressedBytes(compressed, uncompressed);
  };
  sources.clearProxy = [] { KestoURLProtocol::clearCounters(); };
  sources.veskTotals = [](int64_t* compressed, int64_t* uncompressed) {
    // The exception stops here, so the proxy's totals still count when the Vesk ones cannot be
    // had. Both outputs are zeroed in the handler because one may have been written before the
    // throw.
    try {
      VarkBrowserView::getTotalCompressedBytes(compressed, uncompressed);
    } catch (const DovraException& e) {
      sdk::Log::write("data savings: the program gave no Vesk-mode data usage (%s); counted as 0", e.what());
      *compressed = *uncompressed = 0;
    }
  };
  // The proxy counts as set up once there is at least one Kesto root certificate.
  sources.proxySetUp = [] { return !KestoConnectionData::kestoRootCerts().empty(); };
  sources.clearVesk = [] {
    // A failure is only logged, so resetCounter() still reaches its refresh of the reset row.
    try {
      VarkBrowserView::clearDataUsage();
    } catch (const DovraException& e) {
      sdk::Log::write("data savings: the program did not clear the Vesk-mode data usage (%s)", e.what());
    }
  };
  return sources;
}

void CompressionMenu::getTotalCompressedBytes(const DataCounterSources& sources, int64_t* compressed,
                                              int64_t* uncompressed) {
  *compressed = 0;
  *uncompressed = 0;
  std::shared_ptr<FirstStartup> firstStartup = FirstStartup::instance();
  // While the first startup has the counters ignored, the zeros set above are the answer and no
  // source is asked.
  if (firstStartup && firstStartup->isCompressionCountersIgnored()) return;
  if (sources.proxyTotals) sources.proxyTotals(compressed, uncompressed);
  // Separate variables, so that the second source does not overwrite what the proxy reported.
  int64_t veskCompressed = 0, veskUncompressed = 0;
  if (sources.veskTotals) sources.veskTotals(&veskCompressed, &veskUncompressed);
  // Unsigned sums: a wrap is no undefined behaviour, and the clamps below keep the pair
  // ordered whatever the sources counted.
  *compressed = int64_t(uint64_t(*compressed) + uint64_t(veskCompressed));
  *uncompressed = int64_t(uint64_t(*uncompressed) + uint64_t(veskUncompressed));
  // Compressed is raised to zero first, then uncompressed is raised to compressed, which gives 0
  // <= compressed <= uncompressed. Totals of 700 and 500 become 700 and 700, a saving of nothing;
  // -5 and -9 become 0 and 0.
  if (*compressed < 0) *compressed = 0;
  if (*uncompressed < *compressed) *uncompressed = *compressed;
}

std::shared_ptr<sdk::Button> CompressionMenu::buttonWithTitle(const std::string& title) {
  auto button = sdk::Button::buttonWithType(sdk::ButtonType::System);
  button->setTitleForState(title, sdk::ControlStateNormal);
  // If the font cannot be had, the button keeps its default one.
  if (auto font = FontZarvo::openSansWithSize(14)) button->titleLabel()->setFont(font);
  button->setTitleColorForState(ColorFromRGB(kAdvancedButtonColor), sdk::ControlStateNormal);
  button->setTitleColorForState(ColorFromRGB(kAdvancedButtonColor), sdk::ControlStateHighlighted);
  // Sizing comes after the title and the font, since both decide the width.
  button->sizeToFit();
  sdk::CGRect frame = button->frame();
  frame.origin.x = 10;
  button->setFrame(frame);
  return button;
}

CompressionMenu::CompressionMenu(DataCounterSources sources)
    : MenuView(LocalizedText("IDS_SETTINGS_DATA_SAVINGS_TITLE"), sdk::TableViewStyle::Grouped),
      sources_(std::move(sources)),
      modeCell_(std::make_shared<BrowserModeCell>()),
      settingsHeader_(std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 0, kSettingsHeaderHeight))),
      advancedButton_(buttonWithTitle(LocalizedText("IDS_SETTINGS_COMPRESSION_ADVANCED_BUTTON"))) {
  resetCell_ = std::make_shared<ActionMenuCell>(LocalizedText("IDS_SETTINGS_RESET_DATA_COUNTER_BUTTON"),
                                                [this](ActionMenuCell*) {
                                                  resetCounter();
                                                  return false;
                                                });
  settingsHeader_->addSubview(advancedButton_);
  // The advanced link stands in a row of its own under the reset row, not alone on the
  // page's shade as a section's header, where it read as a link belonging to no row.
  advancedCell_ = std::make_shared<ActionMenuCell>(std::string(), [this](ActionMenuCell*) {
    expandSettings();
    return false;
  });
  const sdk::CGRect content = advancedCell_->contentView()->bounds();
  // Centres the 30-point strip in the cell: a content height of 44 gives an offset of (44 - 30) /
  // 2 = 7.
  settingsHeader_->setFrame(sdk::CGRectMake(0, std::round((content.size.height - kSettingsHeaderHeight) / 2),
                                            content.size.width, kSettingsHeaderHeight));
  // The width follows the cell, and the flexible margins above and below share any change of
  // height, which keeps the strip centred.
  settingsHeader_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleTopMargin |
                                       sdk::ViewAutoresizingFlexibleBottomMargin);
  advancedCell_->contentView()->addSubview(settingsHeader_);
  // A tap may land on the button or on the cell around it, so both are connected to
  // expandSettings().
  addTapTarget(*advancedButton_, this, [this](sdk::Control*) { expandSettings(); });
  // Comes last because it puts the cells created above into sections.
  update();
}

// The target's closure holds a plain `this`, and the button is shared, so it could outlive the
// menu and call into it.
CompressionMenu::~CompressionMenu() { advancedButton_->removeTarget(this, sdk::ControlEventAllEvents); }

bool CompressionMenu::hasSettings() const {
  BrowserMode* active = modeCell_->activeMode();
  return active && !active->settings().empty();
}

void CompressionMenu::update() {
  MenuSections sections = {{Row(modeCell_)}, {Row(resetCell_)}};
  // The advanced row appears only if the active mode has settings to expand; otherwise the page
  // ends with the reset row.
  if (hasSettings()) sections.push_back({Row(advancedCell_)});
  setSections(std::move(sections), false);
  settingsExpanded_ = false;
  updateResetButton();
}

// The first two rows stay, and the active mode's sections follow them without the advanced row.
// With no active mode just the two rows remain.
void CompressionMenu::expandSettings() {
  MenuSections sections = {{Row(modeCell_)}, {Row(resetCell_)}};
  if (BrowserMode* active = modeCell_->activeMode())
    sections.insert(sections.end(), active->settings().begin(), active->settings().end());
  setSections(std::move(sections), true);
  settingsExpanded_ = true;
}

void CompressionMenu::updateResetButton() {
  int64_t compressed = 0, uncompressed = 0;
  getTotalCompressedBytes(sources_, &compressed, &uncompressed);
  // Testing one total is enough: compressed is never above uncompressed here, so a zero means that
  // both are zero.
  resetCell_->setDisabled(uncompressed == 0);
}

void CompressionMenu::resetCounter() {
  if (sources_.clearProxy) sources_.clearProxy();
  if (sources_.clearVesk) sources_.clearVesk();
  // The totals are read again rather than assumed zero, so the row stays enabled if a source kept
  // its counts.
  updateResetButton();
}

}  // namespace zarvo
