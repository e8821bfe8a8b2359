/*
 * Shows which start page is nearest by selecting one text label in a shared row. The start page's
 * position comes in through setPosition(), which rounds it, moves the selection between buttons
 * and lays the row out. Each button holds two labels, normal and bold, and swaps them when its
 * selection changes. Touches pass through the buttons to the row, whose tap handler posts a
 * notification. Private mode is kept by the row and handed to its buttons, including ones added
 * later.
 */
#include "titlebar/rows/start_page_buttons.h"

#include <cmath>

#include "sdk/uikit/color.h"
#include "services/shell/notification.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

struct Colors {
  // The top byte is the alpha: 0xBB is 187 of 255, about 73 percent opaque.
  std::shared_ptr<sdk::Color> normal = zarvo::ColorFromARGB(0xBB555555);
  std::shared_ptr<sdk::Color> selected = zarvo::ColorFromRGB(0x3D3D3D);
  std::shared_ptr<sdk::Color> privateNormal = sdk::Color::whiteColor()->colorWithAlphaComponent(0.4);
  std::shared_ptr<sdk::Color> privateSelected = sdk::Color::whiteColor();
};

const Colors& SharedColors() {
  static const Colors* colors = new Colors();
  return *colors;
}

std::shared_ptr<sdk::Font> OpenSans11(int weight) {
  FontZarvo::loadCustomFonts();
  return FontZarvo::openSansWithSize(11, weight);
}

std::shared_ptr<sdk::Label> MakeLabel(const std::string& title, std::shared_ptr<sdk::Font> font) {
  auto label = std::make_shared<sdk::Label>();
  label->setText(title);
  label->setFont(std::move(font));
  label->setBackgroundColor(sdk::Color::clearColor());
  label->setTextAlignment(sdk::TextAlignment::Center);
  return label;
}

// Returned by reference so that instance() can fill the slot and resetForTesting() can empty it.
// Whoever still holds the old row keeps it alive.
std::shared_ptr<StartPageButtons_iPhone>& Instance() {
  static auto* row = new std::shared_ptr<StartPageButtons_iPhone>();
  return *row;
}

}  // namespace

// --- StartPageButtons ---

void StartPageButtons::setEnabled(bool enabled) {
  sdk::Control::setEnabled(enabled);
  for (const auto& button : baseButtons_) button->setEnabled(enabled);
}

// --- StartPageButton_iPhone ---

StartPageButton_iPhone::StartPageButton_iPhone(const std::string& title)
    : sdk::Control(sdk::CGRectZero),
      normalLabel_(MakeLabel(title, OpenSans11(1))),
      selectedLabel_(MakeLabel(title, OpenSans11(2))) {
  // The bold label starts clear and outside the view tree; setSelected() adds it when first
  // needed.
  selectedLabel_->setAlpha(0);
  applyColors();
  addSubview(normalLabel_);
  setAccessibilityLabel(title);
  setAccessibilityTraits(sdk::AccessibilityTraitButton);
  setFrame(sdk::CGRect{sdk::CGPointZero, sizeThatFits(sdk::CGSizeZero)});
}

// Measured by the bold label in either state, so a change of selection does not alter the width
// and shift the row.
sdk::CGSize StartPageButton_iPhone::sizeThatFits(sdk::CGSize size) const { return selectedLabel_->sizeThatFits(size); }

void StartPageButton_iPhone::layoutSubviews() {
  // Both labels are sized, even the one outside the tree at the moment.
  normalLabel_->setFrame(bounds());
  selectedLabel_->setFrame(bounds());
}

void StartPageButton_iPhone::setSelected(bool selected) {
  // A repeated call must not start the fade over again.
  if (selected == isSelected()) return;
  sdk::Control::setSelected(selected);
  sdk::Label& shown = selected ? *selectedLabel_ : *normalLabel_;
  sdk::Label& hidden = selected ? *normalLabel_ : *selectedLabel_;
  shown.setFrame(bounds());
  if (!window()) {
    // Off screen (the row set up at launch, before the title bar goes up) there is no old
    // look to fade from: a fade would only hold the first screen while it ran.
    shown.setAlpha(1);
    // The tree takes a shared_ptr, hence shared_from_this(). The label removed next survives
    // because this button's member still owns it.
    addSubview(shown.shared_from_this());
    hidden.removeFromSuperview();
    return;
  }
  zarvo::fadeInView(shown, this);
  zarvo::fadeOutAndRemove(hidden);
}

void StartPageButton_iPhone::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  sdk::Control::setEnabled(enabled);
  setAlpha(enabled ? 1.0 : 0.5);
}

void StartPageButton_iPhone::setIncognito(bool incognito) {
  // Both labels are recoloured, the hidden one too, so a later swap shows the right colour.
  incognito_ = incognito;
  applyColors();
}

void StartPageButton_iPhone::applyColors() {
  const Colors& colors = SharedColors();
  normalLabel_->setTextColor(incognito_ ? colors.privateNormal : colors.normal);
  selectedLabel_->setTextColor(incognito_ ? colors.privateSelected : colors.selected);
}

sdk::View* StartPageButton_iPhone::hitTest(sdk::CGPoint point, sdk::Event* event) {
  sdk::View* hit = sdk::Control::hitTest(point, event);
  // Labels take no touches by default, so a tap on the title would hit this control. Null sends it
  // on to the row, which has the tap handler.
  return hit == this ? nullptr : hit;
}

// --- StartPageButtons_iPhone ---

std::shared_ptr<StartPageButtons_iPhone> StartPageButtons_iPhone::instance() {
  auto& row = Instance();
  if (!row) row = std::make_shared<StartPageButtons_iPhone>(sdk::CGRectMake(0, 0, 0, kHeight));
  return row;
}

void StartPageButtons_iPhone::resetForTesting() { Instance() = nullptr; }

StartPageButtons_iPhone::StartPageButtons_iPhone(const sdk::CGRect& frame) : StartPageButtons(frame) {
  // The handler captures nothing, so it does not depend on the row's lifetime.
  addTarget(
      this, [](sdk::Control*) { sendTapNotification(); }, sdk::ControlEventTouchUpInside);
}

StartPageButtons_iPhone::~StartPageButtons_iPhone() = default;

void StartPageButtons_iPhone::sendTapNotification() {
  Notification::postNotification(ZARVO_kNotificationDidTapStartPageButtons, sdk::Value());
}

std::shared_ptr<sdk::Control> StartPageButtons_iPhone::addButtonWithTitle(const std::string& title,
                                                                          std::shared_ptr<sdk::Image>,
                                                                          std::shared_ptr<sdk::Image>) {
  auto button = std::make_shared<StartPageButton_iPhone>(title);
  // A button added after the switch to private mode must match the rest. It starts unselected
  // until setPosition() chooses it.
  button->setIncognito(incognito_);
  buttons_.push_back(button);
  addSubview(button);
  return button;
}

void StartPageButtons_iPhone::setPosition(float position) {
  // Saved before the overwrite, because the old page is worked out from it below.
  const float old = position_;
  position_ = position;
  // Whole pages as the platform's roundf gives them: halves away from zero.
  const long from = std::lround(std::roundf(old));
  // Moving from 0.4 to 0.6 goes from page 0 to page 1, and 1.5 counts as page 2.
  const long to = std::lround(std::roundf(position));
  // The position may name a page without a button, for instance before buttons are added; the
  // check keeps the index within the list.
  const bool known = to >= 0 && static_cast<size_t>(to) < buttons_.size();
  // The first position a fresh row is given may be the one it starts at, as when a launch
  // shows the first page: its label is selected all the same, so that one label is bold.
  if (from != to || (known && !buttons_[to]->isSelected())) {
    // The old page gets the same range check. If the new page has no button, the old label is
    // still deselected and none is selected.
    if (from != to && from >= 0 && static_cast<size_t>(from) < buttons_.size()) buttons_[from]->setSelected(false);
    if (known) buttons_[to]->setSelected(true);
  }
  zarvo::layoutNow(*this);
}

void StartPageButtons_iPhone::layoutSubviews() {
  const sdk::CGFloat c = bounds().size.width / 2;
  const sdk::CGFloat height = bounds().size.height;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    StartPageButton_iPhone& button = *buttons_[i];
    const sdk::CGFloat w = button.bounds().size.width;
    // Index 1 is the centre, so the formula fits a row of three. With a width of 320 and labels 60
    // wide, c is 160 and the step 160 - 30 - 10 = 120, which puts the left edges at 10, 130 and
    // 250; the last label ends at 310, 10 short of the edge.
    const sdk::CGFloat x = c + (static_cast<sdk::CGFloat>(i) - 1) * (c - w / 2 - kEdgeMargin) - w / 2;
    button.setFrame(sdk::CGRectMake(x, 0, w, height));
    // Halved widths can give fractional origins, which would blur the text, so this follows
    // setFrame().
    zarvo::alignToPixels(button);
  }
}

void StartPageButtons_iPhone::setIncognito(bool incognito) {
  // Kept as well as passed on, since addButtonWithTitle() reads it for new buttons.
  incognito_ = incognito;
  for (const auto& button : buttons_) button->setIncognito(incognito);
}
