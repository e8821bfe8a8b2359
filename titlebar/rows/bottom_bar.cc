/*
 * Draws a toolbar of five buttons over tinted glass and keeps a tab count on one of them. Taps,
 * and long presses on back and forward, go on to the toolbar delegate; the bar itself acts on none
 * of them. A change of active browser sets the private state, a turn of the device sets the
 * landscape state, and both reach the buttons through updateButtons. The tab button listens for
 * changes in the number of tabs by itself. Both classes register as observers with their own
 * address and must unregister when destroyed.
 */
#include "titlebar/rows/bottom_bar.h"

#include <cmath>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/media_timing_function.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "services/shell/notification.h"
#include "tabs/tabs.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/packed_color.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr uint32_t kGradient = 0xD0D2D8;
constexpr uint32_t kGradientPrivate = 0x000610;

std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }

// Without a current skin the height is 0, and the bar and its buttons are then built with no
// height.
double ToolbarHeight(bool landscape) {
  std::shared_ptr<Skin> skin = Skin::current();
  return skin ? skin->toolbarHeightForLandscape(landscape) : 0;
}

}  // namespace

// --- CountingTabButton ---

std::shared_ptr<CountingTabButton> CountingTabButton::button() { return std::make_shared<CountingTabButton>(); }

CountingTabButton::CountingTabButton(const sdk::CGRect& frame) : zarvo::ToolbarButton(frame) {
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateNumberOfTabs(); }, ZARVO_kNotificationNumberOfTabsChanged);
  label_ = std::make_shared<sdk::Label>();
  FontZarvo::loadCustomFonts();
  label_->setFont(FontZarvo::openSansWithSize(11));
  label_->setBackgroundColor(sdk::Color::clearColor());
  label_->setTextColor(sdk::Color::darkGrayColor());
  label_->setNumberOfLines(1);
  // Lets a wide count such as 100 shrink to fit on its single line instead of being cut off.
  label_->setAdjustsFontSizeToFitWidth(true);
  label_->setTextAlignment(sdk::TextAlignment::Center);
  addSubview(label_);
  // Gives the button a spoken value until the first count arrives.
  setAccessibilityValue("1");
}

// The observer's lambda holds a bare this, so it must not outlive the button.
CountingTabButton::~CountingTabButton() { Notification::removeObserver(this); }

// The base class goes first: updateNumberOfTabs asks isIncognito() which tabs to count and has to
// see the new state.
void CountingTabButton::setIncognito(bool incognito) {
  zarvo::ToolbarButton::setIncognito(incognito);
  label_->setTextColor(incognito ? sdk::Color::whiteColor() : sdk::Color::darkGrayColor());
  updateNumberOfTabs();
}

// The label is a view of its own, so it must be dimmed along with the picture.
void CountingTabButton::setContentHighlighted(bool highlighted) {
  zarvo::ToolbarButton::setContentHighlighted(highlighted);
  label_->setAlpha(highlighted ? kHighlightedContentAlpha : 1);
}

// Fits the number into the picture. The base class runs first because it places the image view,
// whose frame is measured here.
void CountingTabButton::layoutSubviews() {
  zarvo::ToolbarButton::layoutSubviews();
  const std::shared_ptr<sdk::Image> image = imageForState(sdk::ControlStateNormal);
  const double imageHeight = image ? image->size().height : 0;
  const auto fontSize = static_cast<float>(imageHeight / 2.3);
  // The size follows the picture, so a height of 23 gives 10 points. A new font is made only when
  // the size differs, not on every layout pass.
  if (const std::shared_ptr<sdk::Font>& font = label_->font(); font && font->pointSize() != fontSize)
    label_->setFont(font->fontWithSize(fontSize));
  const sdk::CGRect picture = imageView()->frame();
  const double w = picture.size.width, h = picture.size.height;
  const double s = sdk::Screen::mainScreen()->scale();
  // Worked out as fractions of the picture and then moved to whole device pixels to keep the
  // digits sharp. With a height of 26 and a scale of 2, the top is floor(2 * 7.008) / 2 = 7.
  const sdk::CGRect rect = sdk::CGRectMake(zarvo::alignToPixels(w / 10.4), std::floor(s * (h / 3.71)) / s,
                                           zarvo::alignToPixels(w / 1.529), zarvo::alignToPixels(h / 1.529));
  bringSubviewToFront(label_.get());
  // The rectangle is in the image view's coordinates, but the label is a child of the button, so
  // it has to be converted.
  label_->setFrame(convertRectFromView(rect, imageView()));
}

// Counts only the tabs of the button's own kind, private or normal, never the sum of both.
void CountingTabButton::updateNumberOfTabs() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  setNumberOfTabs(static_cast<int64_t>(isIncognito() ? tabs->incognitoTabsCount() : tabs->normalTabsCount()), true);
}

void CountingTabButton::setNumberOfTabs(int64_t count, bool animated) {
  const std::string text = std::to_string(count);
  // A count of 0 leaves the label empty, while the accessibility value still says "0".
  const std::string shown = count < 1 ? std::string() : text;
  // The count is told again on every change of the tabs (a page loaded, a picture taken):
  // a cross-fade between equal texts shows nothing and would only keep the screen moving.
  // A button in no window (the toolbar being built at launch, before the first tab comes)
  // has no number on screen to fade from: its fade would hold the first screen for half a
  // second when the toolbar goes up.
  if (animated && window() && shown != label_->text()) {
    std::shared_ptr<sdk::CATransition> fade = sdk::CATransition::animation();
    fade->setType(sdk::kCATransitionFade);
    fade->setDuration(kTextCrossfadeDuration);
    fade->setTimingFunction(sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionEaseInEaseOut));
    fade->setRemovedOnCompletion(true);
    // Adding under a fixed key replaces a fade that is still running, so quick changes don't pile
    // up.
    label_->layer()->addAnimation(fade, kTextCrossfadeKey);
  }
  setAccessibilityValue(text);
  // Set last, because the comparison above needs the text that was shown before.
  label_->setText(shown);
}

// --- BottomBar ---

BottomBar::BottomBar(const sdk::CGRect& frame)
    : sdk::View(sdk::CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, ToolbarHeight(false))) {
  // The height passed in by the caller is not used; the bar starts with the skin's upright height.
  // The glass, the gradient and the button bar then resize with it through their masks.
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  glass_ = zarvo::GlassView::create(bounds());
  glass_->setAutoresizingMask(flexible);
  addSubview(glass_);
  gradient_ = std::make_shared<Gradient>(bounds());
  gradient_->setAutoresizingMask(flexible);
  gradient_->setAlpha(0.3);
  insertSubviewAboveSubview(gradient_, glass_.get());

  backButton_ = skinOrCreateButton(zarvo::ToolbarButton::button(), "IDS_NAV_STACK_BACK_TITLE");
  backButton_->setImageName("back");
  forwardButton_ = skinOrCreateButton(zarvo::ToolbarButton::button(), "IDS_NAV_STACK_FORWARD_TITLE");
  forwardButton_->setImageName("forward");
  menuButton_ = skinOrCreateButton(zarvo::ToolbarButton::button(), "IDS_TOOLTIP_ZARVO");
  menuButton_->setImageName("zmark");
  favoritesButton_ = skinOrCreateButton(zarvo::ToolbarButton::button(), "IDS_SPEED_DIAL_HEADING");
  favoritesButton_->setImageName("speeddial");
  tabsButton_ = skinOrCreateButton(CountingTabButton::button(), "IDS_TOOLTIP_TABS");
  tabsButton_->setImageName("tabs");
  // Needs the back and forward buttons to exist already, as it attaches a recognizer to each.
  setupGestureRecognizers();

  buttonBar_ = std::make_shared<zarvo::ButtonBar>(bounds());
  buttonBar_->setButtons({backButton_, forwardButton_, menuButton_, favoritesButton_, tabsButton_});
  buttonBar_->setAutoresizingMask(flexible);
  addSubview(buttonBar_);

  const sdk::CGFloat pixel = ScreenZarvo::pixel();
  divider_ = std::make_shared<Divider>(sdk::CGRectMake(0, 0, bounds().size.width, pixel), sdk::Color::blackColor());
  divider_->setAlpha(0.3);
  addSubview(divider_);

  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onActiveBrowserChanged(n); }, ZARVO_kNotificationActiveBrowserChanged);
  // Called directly, since setIncognito and setLandscape return early when the value is unchanged
  // and would leave the first colours and sizes unset.
  updateButtons();
  setNeedsLayout();
}

BottomBar::~BottomBar() { Notification::removeObserver(this); }

// Prepares the button it is given and returns that same one; it never creates any. The frame is a
// square with the skin's upright height as its side.
std::shared_ptr<zarvo::ToolbarButton> BottomBar::skinOrCreateButton(std::shared_ptr<zarvo::ToolbarButton> button,
                                                                    const char* labelKey) {
  const double h = ToolbarHeight(false);
  button->setFrame(sdk::CGRectMake(0, 0, h, h));
  zarvo::addTapTarget(*button, this, [this](sdk::Control* sender) { didTapButton(static_cast<sdk::Button*>(sender)); });
  button->setAccessibilityLabel(Text(labelKey));
  return button;
}

void BottomBar::setupGestureRecognizers() {
  for (const auto* button : {&backButton_, &forwardButton_}) {
    auto press = std::make_shared<sdk::LongPressGestureRecognizer>();
    press->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { onLongPress(recognizer); });
    // Once the long press is recognised, the button's own touch is cancelled, so lifting the
    // finger does not report a tap too.
    press->setCancelsTouchesInView(true);
    (*button)->addGestureRecognizer(press);
  }
}

// Only the width follows the bar; the divider keeps the one-pixel height it was created with.
void BottomBar::layoutSubviews() {
  divider_->setFrame(sdk::CGRectMake(0, 0, bounds().size.width, divider_->frame().size.height));
}

void BottomBar::setIncognito(bool incognito) {
  // Every change of active browser ends up here, so switching between tabs of the same kind costs
  // nothing.
  if (incognito == incognito_) return;
  incognito_ = incognito;
  updateButtons();
}

// The flag is stored before the transition because updateButtons reads it. Only the height changes
// and the origin stays, so the bar's bottom edge moves.
void BottomBar::setLandscape(bool landscape) {
  if (landscape == landscape_) return;
  landscape_ = landscape;
  sdk::CGRect frame = this->frame();
  frame.size.height = ToolbarHeight(landscape);
  setFrame(frame);
  sdk::View::transitionWithView(
      buttonBar_.get(), 0, sdk::ViewAnimationOptionTransitionCrossDissolve, [this] { updateButtons(); }, nullptr);
  setNeedsLayout();
}

void BottomBar::updateButtons() {
  for (const auto* button : {&backButton_, &forwardButton_, &favoritesButton_, &tabsButton_, &menuButton_}) {
    (*button)->setIncognito(incognito_);
    (*button)->setSmall(landscape_);
  }
  const uint32_t rgb = incognito_ ? kGradientPrivate : kGradient;
  // Both ends get the same colour, which makes the gradient an even tint over the glass.
  gradient_->setColor2(PackedRGBColor(rgb));
  gradient_->setColor1(PackedRGBColor(rgb));
  glass_->setDark(incognito_);
  gradient_->setAlpha(0.3);
}

void BottomBar::didTapButton(sdk::Button* button) {
  if (std::shared_ptr<ToolbarDelegate> delegate = toolbarDelegate()) delegate->toolbarDidTapButton(this, button);
}

void BottomBar::onLongPress(sdk::GestureRecognizer* recognizer) {
  // A long press calls its target again as it moves and ends; only its beginning is passed on, so
  // the delegate hears of each press once.
  if (recognizer->state() != sdk::GestureRecognizer::State::Began) return;
  if (std::shared_ptr<ToolbarDelegate> delegate = toolbarDelegate())
    delegate->toolbarDidLongPressButton(this, recognizer->view());
}

void BottomBar::onActiveBrowserChanged(const sdk::Notification& notification) {
  std::shared_ptr<TabContentHost> browser = notification.object().object<TabContentHost>();
  // With no active browser the bar goes back to its normal look.
  setIncognito(browser && browser->isIncognito());
}
