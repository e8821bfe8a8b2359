/*
 * Shows alerts and action sheets in a window of their own and reports to a delegate how they were
 * dismissed. The derived constructors add buttons in index order; showInWindow then builds the
 * window, calls the derived placeContent for the frames, and records the sheet in a shared list
 * that owns it while it is up. Taps and dismissals by code meet in dismiss, which tears the window
 * down and calls back through the virtual tell methods. A non-null window_ is what counts as
 * visible, and since a delegate may dismiss again from inside a call, it is tested anew after
 * those made before the teardown.
 */
#include "sdk/uikit/alert_view.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/application.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// Built on first use. Its strong references keep a shown sheet alive after the caller drops its
// own; nothing locks it, so it stays on the main thread.
std::vector<std::shared_ptr<ButtonSheetView>>& Visible() {
  static std::vector<std::shared_ptr<ButtonSheetView>> visible;
  return visible;
}

std::shared_ptr<Color> PanelColor() { return Color::colorWithWhiteAlpha(0.97, 1); }
std::shared_ptr<Color> DimColor() { return Color::colorWithWhiteAlpha(0, 0.4); }
std::shared_ptr<Color> LineColor() { return Color::colorWithWhiteAlpha(0.8, 1); }

}  // namespace

ButtonSheetView::ButtonSheetView(std::string title) : title_(std::move(title)) {}

ButtonSheetView::~ButtonSheetView() = default;

// titles_ and buttons_ grow together, so one index is good for both, and the count of titles
// bounds access to the buttons. The new button has an empty frame until placeContent runs. Its
// index is captured by value and is what the delegate later receives.
int64_t ButtonSheetView::addButtonWithTitle(const std::string& title) {
  CheckMainThread("addButtonWithTitle");
  int64_t index = int64_t(titles_.size());
  titles_.push_back(title);
  auto button = std::make_shared<Button>(CGRectZero, ButtonType::System);
  // The sheet owns its buttons: they never outlive it.
  button->addTarget(
      this, [this, index](Control*) { buttonTapped(index); }, ControlEventTouchUpInside);
  button->setTitleForState(title, ControlStateNormal);
  button->setBackgroundColor(PanelColor());
  buttons_.push_back(button);
  addSubview(button);
  return index;
}

std::string ButtonSheetView::buttonTitleAtIndex(int64_t index) const {
  return index >= 0 && index < numberOfButtons() ? titles_[size_t(index)] : "";
}

// Any value is stored, even one that matches no button; the layouts check the range before they
// use it as an index.
void ButtonSheetView::setCancelButtonIndex(int64_t index) { cancelButtonIndex_ = index; }

// The label takes the new text when placeContent next runs, not here.
void ButtonSheetView::setTitle(const std::string& title) { title_ = title; }

// The pointers are borrowed: one is good only while its sheet is shown or somebody else holds it.
std::vector<ButtonSheetView*> ButtonSheetView::visibleSheets() {
  std::vector<ButtonSheetView*> sheets;
  for (const auto& sheet : Visible()) sheets.push_back(sheet.get());
  return sheets;
}

// Needs a sheet already owned by a shared_ptr, because shared_from_this supplies the references
// for the window and the visible list. A second call while shown changes nothing.
void ButtonSheetView::showInWindow() {
  CheckMainThread("show");
  if (window_) return;
  CGRect screen = Screen::mainScreen()->bounds();
  Application* app = Application::shared();
  // Read before makeKeyAndVisible below makes the new window key; later it would name the sheet's
  // own window.
  previousKeyWindow_ = app ? app->keyWindow() : nullptr;
  window_ = std::make_shared<Window>(screen);
  window_->setWindowLevel(kWindowLevelAlert);
  auto dim = std::make_shared<View>(screen);
  dim->setBackgroundColor(DimColor());
  // Goes in before the sheet, so that the sheet lies over the dimming and not under it.
  window_->addSubview(dim);
  window_->addSubview(std::static_pointer_cast<View>(shared_from_this()));
  placeContent(screen);
  Visible().push_back(std::static_pointer_cast<ButtonSheetView>(shared_from_this()));
  window_->makeKeyAndVisible();
}

// Converts in two steps, from the button to the window and from the window to the screen. The
// range test comes first, so a bad index never reaches buttons_.
CGRect ButtonSheetView::screenFrameOfButtonAtIndex(int64_t index) const {
  if (!window_ || index < 0 || index >= numberOfButtons()) return CGRectNull;
  const Button* button = buttons_[size_t(index)].get();
  return window_->convertRectToView(button->convertRectToView(button->bounds(), window_.get()), nullptr);
}

void ButtonSheetView::buttonTapped(int64_t index) { dismiss(index, true); }

void ButtonSheetView::dismissWithClickedButtonIndex(int64_t index, bool) { dismiss(index, false); }

// The one way down for a shown sheet. Only a tap passes clicked as true, so a dismissal by code
// starts at willDismiss.
void ButtonSheetView::dismiss(int64_t index, bool clicked) {
  if (!window_) return;
  // Kept alive through the calls, whatever the delegate does with its own reference.
  auto self = std::static_pointer_cast<ButtonSheetView>(shared_from_this());
  if (clicked) tellClicked(index);
  // If the delegate answers clicked 1 by dismissing with index 0, the inner call reports
  // willDismiss 0 and didDismiss 0, and this outer one ends here without reporting 1 again.
  if (!window_) return;  // the delegate dismissed it already
  tellWillDismiss(index);
  if (!window_) return;
  // From here isVisible() is false and a nested dismiss returns at once, while the local pointer
  // keeps the window alive for the calls below.
  std::shared_ptr<Window> window = std::move(window_);
  window_ = nullptr;
  // Its fields give the keyboard up.
  window->endEditing(true);
  window->setHidden(true);
  removeFromSuperview();
  auto& visible = Visible();
  visible.erase(std::remove(visible.begin(), visible.end(), self), visible.end());
  Application* app = Application::shared();
  if (app && previousKeyWindow_) {
    // The saved pointer does not own its window, which may have gone while the sheet was up. Its
    // address is looked up among the application's current windows before it is used.
    std::vector<Window*> windows = app->windows();
    if (std::find(windows.begin(), windows.end(), previousKeyWindow_) != windows.end())
      previousKeyWindow_->makeKeyWindow();
  }
  // Cleared before the last call, since a delegate may show the sheet again from didDismiss and so
  // store a new previous window.
  previousKeyWindow_ = nullptr;
  tellDidDismiss(index);
}

// --- AlertView ---

AlertView::AlertView(const std::string& title, const std::string& message, std::weak_ptr<AlertViewDelegate> delegate,
                     const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : ButtonSheetView(title),
      message_(message),
      delegate_(std::move(delegate)),
      titleLabel_(std::make_shared<Label>()),
      messageLabel_(std::make_shared<Label>()),
      headerView_(std::make_shared<View>()) {
  setBackgroundColor(LineColor());
  headerView_->setBackgroundColor(PanelColor());
  addSubview(headerView_);
  layer()->setCornerRadius(7);
  setClipsToBounds(true);
  titleLabel_->setFont(Font::boldSystemFontOfSize(17));
  messageLabel_->setFont(Font::systemFontOfSize(14));
  for (Label* label : {titleLabel_.get(), messageLabel_.get()}) {
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
  }
  addSubview(titleLabel_);
  addSubview(messageLabel_);
  // The cancel button goes first and gets index 0: "Never" with "Save" and "No" gives 0, 1 and 2.
  // Without a cancel title the others start at 0 and the cancel index stays -1.
  if (!cancelButtonTitle.empty()) setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
  for (const std::string& other : otherButtonTitles) addButtonWithTitle(other);
}

void AlertView::setMessage(const std::string& message) { message_ = message; }

// The first other button is 1 when cancel holds index 0, and 0 otherwise. With the delegate gone,
// or no such button, the enabled state stays as it was.
void AlertView::askFirstOtherButton() {
  auto d = delegate();
  int64_t firstOther = cancelButtonIndex() == 0 ? 1 : 0;
  if (d && firstOther < numberOfButtons())
    buttons()[size_t(firstOther)]->setEnabled(d->alertViewShouldEnableFirstOtherButton(this));
}

// The button's state is settled before the window appears. The keyboard comes after, because
// moving the alert needs the height that placeContent gave it.
void AlertView::show() {
  if (isVisible()) return;
  askFirstOtherButton();
  showInWindow();
  if (fields_.empty()) return;
  fields_.front()->becomeFirstResponder();
  // In the middle of what the keyboard leaves.
  Keyboard& keyboard = Keyboard::shared();
  CGRect keys = keyboard.frame();
  // The alert's window stays portrait: only a keyboard along the screen's bottom leaves
  // the room above it.
  if (!keyboard.isVisible() || keys.size.width < Screen::mainScreen()->bounds().size.width || keys.origin.y <= 0)
    return;
  CGRect f = frame();
  // With the keyboard's top at 300 and an alert 180 high, y becomes 60. An alert taller than the
  // room would get a negative y, so the status bar's height is the least allowed.
  f.origin.y = std::max<CGFloat>(metrics::kStatusBarHeight, std::round((keys.origin.y - f.size.height) / 2));
  setFrame(f);
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
  CheckMainThread("AlertView::setAlertViewStyle");
  // The same style again keeps the present fields and whatever was typed in them.
  if (style == style_) return;
  style_ = style;
  for (const auto& field : fields_) field->removeFromSuperview();
  fields_.clear();
  int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
  for (int i = 0; i < count; i++) {
    auto field = std::make_shared<TextField>();
    field->setBorderStyle(TextBorderStyle::Line);
    field->layer()->setBorderColor(LineColor());
    field->setBackgroundColor(Color::whiteColor());
    field->setFont(Font::systemFontOfSize(13));
    // The second field exists only in the login style, so i == 1 can only be its password.
    bool secure = style == AlertViewStyle::SecureTextInput || i == 1;
    field->setSecureTextEntry(secure);
    if (style == AlertViewStyle::LoginAndPasswordInput) field->setPlaceholder(i == 0 ? "Login" : "Password");
    // The alert owns its fields: the block never outlives it.
    field->addTarget(
        this, [this](Control*) { askFirstOtherButton(); }, ControlEventEditingChanged);
    addSubview(field);
    fields_.push_back(field);
  }
}

// The alert owns the field; a change of style lets go of it, so fetch the pointer again
// afterwards.
TextField* AlertView::textFieldAtIndex(int64_t index) const {
  return index >= 0 && index < int64_t(fields_.size()) ? fields_[size_t(index)].get() : nullptr;
}

// Runs y down the panel as a cursor through texts, fields and buttons; where it ends is the
// alert's height. Fonts and texts must be set before sizeThatFits measures them.
void AlertView::placeContent(const CGRect& screen) {
  const CGFloat width = metrics::kAlertWidth, margin = 16;
  CGFloat y = 20;
  titleLabel_->setText(title());
  messageLabel_->setText(message_);
  for (Label* label : {titleLabel_.get(), messageLabel_.get()}) {
    // An empty text takes neither height nor the 4 points after it, so what follows moves up.
    if (label->text().empty()) {
      label->setFrame(CGRectZero);
      continue;
    }
    CGSize size = label->sizeThatFits(CGSizeMake(width - 2 * margin, 0));
    label->setFrame(CGRectMake(margin, y, width - 2 * margin, size.height));
    y += size.height + 4;
  }
  for (size_t i = 0; i < fields_.size(); i++) {
    // Stacked fields share their borders.
    const CGFloat height = 29;
    // The step of -1 lays each later field's top border on the one above: two fields take 8 + 29 -
    // 1 + 29 = 65 points.
    y += i == 0 ? 8 : -1;
    fields_[i]->setFrame(CGRectMake(margin, y, width - 2 * margin, height));
    y += height;
  }
  // Whole points, so that the thin lines between the buttons fall on whole pixels.
  y = std::ceil(y + 16);
  const auto& list = buttons();
  const CGFloat h = metrics::kAlertButtonHeight;
  if (list.size() == 2) {
    // Side by side, the cancel button on the left.
    size_t left = cancelButtonIndex() == 1 ? 1 : 0;
    // The left button ends 0.25 before the middle and the right one starts 0.25 after it, which
    // leaves a line of 0.5 between them and another above the row.
    list[left]->setFrame(CGRectMake(0, y + 0.5, width / 2 - 0.25, h - 0.5));
    list[1 - left]->setFrame(CGRectMake(width / 2 + 0.25, y + 0.5, width / 2 - 0.25, h - 0.5));
    y += h;
  } else {
    // Stacked, the cancel button last.
    for (size_t i = 0; i < list.size(); i++) {
      // With cancel at 0 of three buttons, button 1 takes the first row, 2 the second and 0 the
      // third, while their indices stay the same.
      if (int64_t(i) == cancelButtonIndex()) continue;
      list[i]->setFrame(CGRectMake(0, y + 0.5, width, h - 0.5));
      y += h;
    }
    if (cancelButtonIndex() >= 0 && size_t(cancelButtonIndex()) < list.size()) {
      list[size_t(cancelButtonIndex())]->setFrame(CGRectMake(0, y + 0.5, width, h - 0.5));
      y += h;
    }
  }
  setFrame(CGRectMake(std::round((screen.size.width - width) / 2), std::round((screen.size.height - y) / 2), width, y));
  // The panel's own colour behind the texts; the thin gaps between the buttons show the
  // line colour of the alert's background.
  headerView_->setFrame(CGRectMake(0, 0, width, list.empty() ? y : list.front()->frame().origin.y - 0.5));
  for (const auto& b : list) b->titleLabel()->setFont(Font::systemFontOfSize(17));
}

// As in the two methods below, the locked pointer holds the delegate for the length of the call;
// one that is gone is passed over and the dismissal goes on.
void AlertView::tellClicked(int64_t index) {
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(this, index);
}
void AlertView::tellWillDismiss(int64_t index) {
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(this, index);
}
void AlertView::tellDidDismiss(int64_t index) {
  if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(this, index);
}

// --- ActionSheet ---

ActionSheet::ActionSheet(const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate,
                         const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
                         const std::vector<std::string>& otherButtonTitles)
    : ButtonSheetView(title), delegate_(std::move(delegate)), titleLabel_(std::make_shared<Label>()) {
  titleLabel_->setFont(Font::systemFontOfSize(13));
  titleLabel_->setTextColor(Color::grayColor());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(PanelColor());
  addSubview(titleLabel_);
  if (!destructiveButtonTitle.empty()) destructiveButtonIndex_ = addButtonWithTitle(destructiveButtonTitle);
  for (const std::string& other : otherButtonTitles) addButtonWithTitle(other);
  // Cancel comes last here, unlike in an alert. A button added later gets a higher index, yet
  // placeContent still sets it above cancel.
  if (!cancelButtonTitle.empty()) setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
}

void ActionSheet::showInView(View*) { showInWindow(); }

void ActionSheet::showFromRectInView(const CGRect&, View*, bool) { showInWindow(); }

// Lays the rows from 0 downwards, then uses the total height to stand the sheet one gap above the
// screen's bottom.
void ActionSheet::placeContent(const CGRect& screen) {
  const CGFloat gap = metrics::kActionSheetGap, h = metrics::kActionSheetButtonHeight;
  const CGFloat width = screen.size.width - 2 * gap;
  CGFloat y = 0;
  titleLabel_->setText(title());
  if (!title().empty()) {
    titleLabel_->setFrame(CGRectMake(0, 0, width, metrics::kActionSheetTitleHeight));
    y += metrics::kActionSheetTitleHeight;
  } else {
    titleLabel_->setFrame(CGRectZero);
  }
  const auto& list = buttons();
  for (size_t i = 0; i < list.size(); i++) {
    if (int64_t(i) == cancelButtonIndex()) continue;
    // Each row but one at the very top gives up 0.5 for a line above it: under a title 44 high, a
    // 44-point button starts at 44.5 and still ends at 88.
    list[i]->setFrame(CGRectMake(0, y + (y > 0 ? 0.5 : 0), width, h - (y > 0 ? 0.5 : 0)));
    list[i]->titleLabel()->setFont(Font::systemFontOfSize(20));
    // Without a destructive button the index is -1, which matches no row.
    if (int64_t(i) == destructiveButtonIndex_)
      list[i]->setTitleColorForState(Color::colorWithRedGreenBlueAlpha(1, 0.23, 0.19, 1), ControlStateNormal);
    y += h;
  }
  // Without a valid cancel index neither the gap nor the extra row is added.
  if (cancelButtonIndex() >= 0 && size_t(cancelButtonIndex()) < list.size()) {
    y += gap;
    const auto& cancel = list[size_t(cancelButtonIndex())];
    cancel->setFrame(CGRectMake(0, y, width, h));
    cancel->titleLabel()->setFont(Font::boldSystemFontOfSize(20));
    y += h;
  }
  setFrame(CGRectMake(gap, screen.size.height - gap - y, width, y));
}

void ActionSheet::tellClicked(int64_t index) {
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(this, index);
}
void ActionSheet::tellWillDismiss(int64_t index) {
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(this, index);
}
void ActionSheet::tellDidDismiss(int64_t index) {
  if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(this, index);
}

}  // namespace sdk
