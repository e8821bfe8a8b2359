// Menu rows that edit a user setting in place: SwitchMenuCell, an on/off switch bound to
// a boolean setting, and SliderMenuCell, a slider that snaps to the positions of a list
// of value labels and is bound to an integer setting. Each writes through Settings at
// once and announces nothing; either works without a key too, with a callback only.
//
// A slider with n labels has the positions 0 to maxPosition = max(n - 1, 1); position p
// is the slider value p / maxPosition, and the setting stores p + 1 (the first label is
// 1) unless the row was made with a mapping of its own. The setting changes as soon as the rounded position changes,
// while the finger is still down; the thumb snaps to the nearest position when it is let go.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/slider.h"
#include "sdk/uikit/switch.h"
#include "toolkit/menus/menu_cell.h"

namespace zarvo {

// The menus' switch: its own tints, its track rounded.
class MenuSwitch : public sdk::Switch {
 public:
  explicit MenuSwitch(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "MenuSwitch"; }
};

class SwitchMenuCell : public MenuCell {
 public:
  using Action = std::function<void(bool on)>;

  // Bound to the key: the switch starts as the setting is (off when absent).
  static std::shared_ptr<SwitchMenuCell> initWithTitle(const std::string& title, const std::string& key,
                                                       Action action = nullptr);
  // Unbound: the switch starts in the state given and only the action hears it.
  static std::shared_ptr<SwitchMenuCell> initWithTitleOn(const std::string& title, bool on, Action action);

  SwitchMenuCell(const std::string& title, std::optional<std::string> key, bool on, Action action);
  ~SwitchMenuCell() override;

  const char* className() const override { return "SwitchMenuCell"; }

  sdk::Switch* onOff() const { return onOff_.get(); }
  const std::optional<std::string>& key() const { return key_; }

  // The key is written before the action runs.
  void switchToggled();

 private:
  std::optional<std::string> key_;
  Action action_;
  std::shared_ptr<MenuSwitch> onOff_;
};

// A slider row's positions and stored values: by default value = position + 1.
struct SliderValueMapping {
  int64_t (*valueForPosition)(unsigned position) = [](unsigned position) { return int64_t(position) + 1; };
  unsigned (*positionForValue)(int64_t value) = [](int64_t value) { return value < 1 ? 0u : unsigned(value - 1); };
};

class SliderMenuCell : public MenuCell {
 public:
  // How positions and stored values map onto each other. It is given at construction, as
  // the position is read from the setting there, before a subclass exists.
  using ValueMapping = SliderValueMapping;

  // No title: 75 high, else 105; the slider's top is 70 above the row's bottom. The
  // position comes from the key's setting (0 without a key), and a stored value that is
  // not the first position's is written back as the position's value.
  SliderMenuCell(std::optional<std::string> title, std::optional<std::string> key,
                 const std::vector<std::string>& values, ValueMapping mapping = {});
  ~SliderMenuCell() override;

  const char* className() const override { return "SliderMenuCell"; }

  sdk::Slider* slider() const { return slider_.get(); }
  const std::vector<std::shared_ptr<sdk::Label>>& labels() const { return labels_; }

  unsigned position() const;
  void setPosition(unsigned position) { setPosition(position, false); }
  // Clamped to maxPosition; an unchanged value does nothing (no report either).
  void setPosition(unsigned position, bool animated);
  unsigned maxPosition() const;
  int64_t valueForPosition(unsigned position) const { return mapping_.valueForPosition(position); }
  unsigned positionForValue(int64_t value) const { return mapping_.positionForValue(value); }

  // The slider's top: the row's height less 70.
  double sliderOffset() const { return height() - 70; }

  // The value labels take the current skin's text colour (the title keeps its own).
  void updateColors();

  // Reports a changed position: stores its value under the key, then the hook runs.
  void sliderMoved(const void* sender);
  // Snaps the thumb, animated, to the nearest position.
  void sliderReleased(const void* sender);
  // A tap further than 30 points from the thumb moves it there, animated.
  void sliderTapped(sdk::GestureRecognizer* recognizer);
  // Runs whenever the position changes; nothing here.
  virtual void sliderMoved() {}

  void layoutSubviews() override;

 private:
  std::optional<std::string> key_;
  ValueMapping mapping_;
  std::vector<std::shared_ptr<sdk::Label>> labels_;
  unsigned lastPosition_ = 0;
  std::shared_ptr<sdk::Slider> slider_;
};

}  // namespace zarvo
