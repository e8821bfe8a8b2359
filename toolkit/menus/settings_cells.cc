/*
 * Builds the menu rows that carry a switch or a slider and keeps the control, the stored setting
 * and the owner's code in step. A switch change is stored if the row has a key and then handed to
 * the action. On a slider row, drags, taps and positions set from code all meet in
 * `sliderMoved(sender)`, which stores and reports a change only when the rounded position differs
 * from `lastPosition_`. Releases and taps go through `setPosition`, which snaps the thumb to a
 * whole step.
 */
#include "toolkit/menus/settings_cells.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/tap_gesture_recognizer.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

using sdk::CGFloat;

namespace {

constexpr double kSliderSnapDuration = 0.2;
// A tap this near the thumb's place leaves the thumb to be dragged.
constexpr CGFloat kSliderTapTolerance = 30;

std::shared_ptr<sdk::Color> ValueLabelColor() { return Skin::current()->mainMenuStyle()->itemsTextColor(); }

}  // namespace

// --- MenuSwitch ---

MenuSwitch::MenuSwitch(const sdk::CGRect& frame) : sdk::Switch(frame) {
  setOnTintColor(ColorFromRGB(0x4EACC6));
  setTintColor(ColorFromRGB(0xB7B7B7));
  setBackgroundColor(tintColor());
  // Without the rounding the background would show as a square-cornered box behind the switch.
  layer()->setCornerRadius(16);
}

// --- SwitchMenuCell ---

std::shared_ptr<SwitchMenuCell> SwitchMenuCell::initWithTitle(const std::string& title, const std::string& key,
                                                              Action action) {
  return std::make_shared<SwitchMenuCell>(title, key, Settings::getBool(key), std::move(action));
}

std::shared_ptr<SwitchMenuCell> SwitchMenuCell::initWithTitleOn(const std::string& title, bool on, Action action) {
  // Without a key nothing is read or stored, so the action is the sole receiver of the new state.
  return std::make_shared<SwitchMenuCell>(title, std::nullopt, on, std::move(action));
}

SwitchMenuCell::SwitchMenuCell(const std::string& title, std::optional<std::string> key, bool on, Action action)
    : MenuCell(title), key_(std::move(key)), action_(std::move(action)), onOff_(std::make_shared<MenuSwitch>()) {
  setAccessoryView(onOff_);
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
  // The cell owns the switch and takes its target off when it goes.
  onOff_->addTarget(
      this, [this](sdk::Control*) { switchToggled(); }, sdk::ControlEventValueChanged);
  onOff_->setOn(on);
}

// The target captures a bare `this`, and the switch is shared: another holder could keep it beyond
// the cell.
SwitchMenuCell::~SwitchMenuCell() { onOff_->removeTarget(this, sdk::ControlEventAllEvents); }

void SwitchMenuCell::switchToggled() {
  const bool on = onOff_->isOn();
  // Stored before the action runs, so an action that reads the key finds the new value.
  if (key_) Settings::setBool(on, *key_);
  if (action_) action_(on);
}

// --- SliderMenuCell ---

SliderMenuCell::SliderMenuCell(std::optional<std::string> title, std::optional<std::string> key,
                               const std::vector<std::string>& values, ValueMapping mapping)
    : MenuCell(title.value_or("")), key_(std::move(key)), mapping_(mapping), slider_(std::make_shared<sdk::Slider>()) {
  addSubview(slider_);
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
  // The cell owns the slider and its recogniser, and takes the targets off when it goes.
  slider_->addTarget(
      this, [this](sdk::Control* sender) { sliderMoved(sender); }, sdk::ControlEventValueChanged);
  slider_->addTarget(
      this, [this](sdk::Control* sender) { sliderReleased(sender); },
      sdk::ControlEventTouchUpInside | sdk::ControlEventTouchUpOutside | sdk::ControlEventTouchCancel);
  auto tap = std::make_shared<sdk::TapGestureRecognizer>();
  tap->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { sliderTapped(recognizer); });
  slider_->addGestureRecognizer(tap);
  setHeight(title ? 105 : 75);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateColors(); }, ZARVO_kNotificationSkinDidChange);

  for (const std::string& value : values) {
    auto label = std::make_shared<sdk::Label>();
    if (auto font = FontZarvo::openSansWithSize(15)) label->setFont(font);
    label->setText(value);
    label->setTextColor(ValueLabelColor());
    label->sizeToFit();
    labels_.push_back(label);
    addSubview(label);
  }
  // Comes after the labels are made, because their number sets the range: without them every
  // position above 1 would be cut to 1.
  setPosition(key_ ? positionForValue(Settings::getInteger(*key_)) : 0);
}

SliderMenuCell::~SliderMenuCell() {
  Notification::removeObserver(this);
  slider_->removeTarget(this, sdk::ControlEventAllEvents);
  for (const auto& recognizer : slider_->gestureRecognizers()) recognizer->removeTarget(this);
}

// Counts fewer than two as two, so the result is at least 1 and can be divided by. Five labels
// give 4.
unsigned SliderMenuCell::maxPosition() const { return unsigned(std::max<size_t>(labels_.size(), 2) - 1); }

unsigned SliderMenuCell::position() const {
  // Rounds to the nearest step: with five labels 0.6 gives 2.4, so 2. The floor at 0 keeps a
  // negative from wrapping round.
  return unsigned(std::max(0L, std::lround(slider_->value() * float(maxPosition()))));
}

void SliderMenuCell::setPosition(unsigned position, bool animated) {
  const float value = float(std::min(position, maxPosition())) / float(maxPosition());
  if (value == slider_->value()) return;
  if (animated) {
    sdk::View::animateWithDuration(kSliderSnapDuration, [&] { slider_->setValue(value, true); });
  } else {
    slider_->setValue(value, false);
  }
  // A value set from code takes the same path as a drag. The argument matters: `sliderMoved()`
  // without one is just the report and would skip the store.
  sliderMoved(this);
}

void SliderMenuCell::sliderMoved(const void* /*sender*/) {
  const unsigned now = position();
  if (now == lastPosition_) return;
  lastPosition_ = now;
  if (key_) Settings::setInteger(valueForPosition(now), *key_);
  sliderMoved();
}

void SliderMenuCell::sliderReleased(const void* /*sender*/) { setPosition(position(), true); }

void SliderMenuCell::sliderTapped(sdk::GestureRecognizer* recognizer) {
  const CGFloat travel = slider_->bounds().size.width - 30;
  if (travel <= 0) return;
  // Measured along a travel that leaves out 15 at each end. On a 290-wide slider with five labels
  // the travel is 260; a tap at 210 gives 195, and 195 / 260 * 4 is position 3.
  const CGFloat x = recognizer->locationInView(slider_.get()).x - 15;
  if (std::fabs(slider_->value() * travel - x) <= kSliderTapTolerance) return;
  const long target = std::lround(x / travel * maxPosition());
  // A negative target made unsigned would turn huge and be cut to the last position, not the
  // first; the upper end is cut in `setPosition`.
  setPosition(unsigned(std::max(0L, target)), true);
}

void SliderMenuCell::updateColors() {
  std::shared_ptr<sdk::Color> color = ValueLabelColor();
  for (const auto& label : labels_) label->setTextColor(color);
}

void SliderMenuCell::layoutSubviews() {
  MenuCell::layoutSubviews();
  setFrameOrigin(*imageView(), sdk::CGPointMake(15, 7));
  setFrameY(*textLabel(), 0);
  setFrameHeight(*textLabel(), 44);
  const CGFloat width = bounds().size.width, height = bounds().size.height;
  // Placed from the bottom, so both heights work: the slider's top is at 35 in a 105-high row and
  // at 5 in a 75-high one.
  slider_->setFrame(sdk::CGRectMake(15, height - 70, width - 30, 50));
  const sdk::CGRect track = slider_->frame();
  const size_t count = labels_.size();
  for (size_t i = 0; i < count; i++) {
    sdk::Label& label = *labels_[i];
    const CGFloat half = label.frame().size.width / 2;
    // With a 290-wide track and five labels, label 1 is centred at 250 / 4 + 20 = 82.5. A lone
    // label takes the first branch, so the division by `count - 1` never meets 0.
    CGFloat dx;
    if (i == 0) {
      dx = half;  // flush with the slider's left edge
    } else if (i + 1 == count) {
      dx = track.size.width - half;  // flush with its right edge
    } else {
      // Evenly over the thumb's travel, 20 in from each end.
      dx = CGFloat(i) * (track.size.width - 40) / CGFloat(count - 1) + 20;
    }
    label.setCenter(sdk::CGPointMake(track.origin.x + dx, sdk::CGRectGetMaxY(track)));
    alignToPixels(label);
  }
}

}  // namespace zarvo
