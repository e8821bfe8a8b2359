/*
 * Builds the welcome and help screens and handles their buttons. WelcomeView's constructor sets
 * the texts and the button's size, and its layout pass then places the pieces from the current
 * bounds. LinkViewController makes that view its own and sends the button's tap to onSkip.
 * HelpViewController creates its browser when the view loads and gives it the address in
 * viewWillAppear, so one browser serves repeated appearances.
 */
#include "app/settings/welcome.h"

#include <algorithm>

#include "app/settings/settings_config.h"
#include "app/settings/settings_text.h"
#include "browser/model/browser_manager.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "toolkit/categories/font_zarvo.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "toolkit/categories/control_zarvo.h"

namespace zarvo {

namespace {

// The layout's unit is this fraction of the height.
constexpr double kUnitsPerHeight = 50;
constexpr double kSideMargin = 10;

}  // namespace

// --- WelcomeView ---

WelcomeView::WelcomeView(const sdk::CGRect& frame)
    : sdk::View(frame),
      logo_(std::make_shared<sdk::ImageView>(sdk::Image::imageNamed("skin/welcome/zarvo-logo"))),
      branding_(std::make_shared<sdk::ImageView>(sdk::Image::imageNamed("skin/welcome/zarvo-browser"))),
      welcome_(std::make_shared<sdk::Label>()),
      message_(std::make_shared<sdk::Label>()),
      continueButton_(StretchableButton::buttonWithSkins("skin/controls/button", "", "skin/controls/button-highlighted",
                                                         sdk::CGRectMake(0.2, 0.2, 0.6, 0.6))) {
  setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  setBackgroundColor(sdk::Color::whiteColor());
  addSubview(logo_);
  welcome_->setTextColor(sdk::Color::darkGrayColor());
  welcome_->setText(LocalizedText("IDS_START_WELCOME"));
  welcome_->setTextAlignment(sdk::TextAlignment::Center);
  addSubview(welcome_);
  addSubview(branding_);
  message_->setTextColor(sdk::Color::darkGrayColor());
  message_->setText(LocalizedText("IDS_WELCOME_TO_MESSAGE"));
  // Zero means no limit on lines, so the message wraps freely and its height is bounded in
  // layoutSubviews instead.
  message_->setNumberOfLines(0);
  message_->setTextAlignment(sdk::TextAlignment::Center);
  addSubview(message_);
  // The font may be null, and the button then keeps the title font it has. Font and title are set
  // before sizeToFit because the fitted size depends on them.
  if (auto font = FontZarvo::openSansWithSize(12, 2)) continueButton_->titleLabel()->setFont(font);
  continueButton_->titleLabel()->setShadowOffset(sdk::CGSizeMake(0.5, 0.5));
  continueButton_->titleLabel()->setShadowColor(sdk::Color::darkGrayColor());
  continueButton_->setTitleForState(LocalizedText("IDS_CONTINUE_BUTTON"), sdk::ControlStateNormal);
  continueButton_->sizeToFit();
  const sdk::CGSize fitted = continueButton_->frame().size;
  // Adds 30 to the width and 15 to the height as margins, so a title fitted to 80 by 20 gives a
  // 110 by 35 button. Layout reuses this size and does not fit again, so a later change of title
  // would need a new fit here.
  continueButton_->setFrame(sdk::CGRectMake(0, 0, fitted.width + 30, fitted.height + 15));
  addSubview(continueButton_);
}

void WelcomeView::layoutSubviews() {
  sdk::View::layoutSubviews();
  const double width = bounds().size.width, height = bounds().size.height;
  // A height of 480 gives a unit of 9.6, which puts the logo's top at 19.2 and the button's bottom
  // at 460.8.
  const double unit = height / kUnitsPerHeight;
  const double textWidth = width - 2 * kSideMargin;
  // Changes the position and keeps the size: a view 200 wide in a width of 320 gets x = 60.
  auto centreX = [width](sdk::View& view, double y) {
    const sdk::CGSize size = view.frame().size;
    view.setFrame(sdk::CGRectMake((width - size.width) / 2, y, size.width, size.height));
  };
  centreX(*logo_, 2 * unit);
  const sdk::CGSize welcomeSize = welcome_->sizeThatFits(sdk::CGSizeMake(textWidth, height));
  welcome_->setFrame(
      sdk::CGRectMake(kSideMargin, sdk::CGRectGetMaxY(logo_->frame()) + unit, textWidth, welcomeSize.height));
  centreX(*branding_, sdk::CGRectGetMaxY(welcome_->frame()) + unit);
  const double messageTop = sdk::CGRectGetMaxY(branding_->frame()) + 2 * unit;
  const double buttonHeight = continueButton_->frame().size.height;
  // What is left between the message's top and the button's top. With height 480, a message top of
  // 300 and a button 35 high it is 480 - 300 - 19.2 - 35 = 125.8. The clamp keeps the label's
  // height from going negative in a short view.
  const double room = std::max(0.0, height - messageTop - 2 * unit - buttonHeight);
  // Measured with a practically unlimited height to get the full wrapped text, which the min below
  // then cuts to the room.
  const sdk::CGSize messageSize = message_->sizeThatFits(sdk::CGSizeMake(textWidth, 1e6));
  message_->setFrame(sdk::CGRectMake(kSideMargin, messageTop, textWidth, std::min(messageSize.height, room)));
  centreX(*continueButton_, height - 2 * unit - buttonHeight);
}

// --- LinkViewController ---

LinkViewController::~LinkViewController() {
  // The tap handler holds a raw pointer to this controller, and the view is shared and may outlive
  // it, so the target is removed here. The view is null if loadView never ran.
  if (welcome_) welcome_->continueButton()->removeTarget(this, sdk::ControlEventAllEvents);
}

void LinkViewController::loadView() {
  // The base class loads a view first because its frame sizes the welcome view that replaces it.
  ViewController::loadView();
  welcome_ = std::make_shared<WelcomeView>(view()->frame());
  addTapTarget(*welcome_->continueButton(), this, [this](sdk::Control*) { onSkip(); });
  setView(welcome_);
}

void LinkViewController::onSkip() {
  Settings::setBool(true, kSettingsDovraSettingsMigrated);
  dismissViewControllerAnimated(true, nullptr);
}

// --- HelpViewController ---

void HelpViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  if (sdk::NavigationController* navigation = navigationController()) navigation->setTitle(title());
  navigationItem()->setTitle(LocalizedText("IDS_MENU_HELP"));
  // Set before the browser is made, so the Done button is there even when the early return below
  // is taken.
  navigationItem()->setRightBarButtonItem(std::make_shared<sdk::BarButtonItem>(
      sdk::BarButtonSystemItem::Done, [this](sdk::BarButtonItem*) { onDoneButtonTapped(); }));
  browser_ = BrowserManager::shared()->newBrowser();
  if (!browser_) return;
  browser_->setFrame(view()->bounds());
  view()->addSubview(browser_);
}

void HelpViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The address is read from the configuration at each appearance, so a changed one takes effect
  // the next time the screen comes on.
  if (browser_) browser_->loadURL(sdk::URL::URLWithString(SettingsConfig::current().helpURL), kPageLoadReasonLink);
}

void HelpViewController::onDoneButtonTapped() { dismissViewControllerAnimated(true, nullptr); }

}  // namespace zarvo
