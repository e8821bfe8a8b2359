// Switches (UISwitch): an on/off control of a fixed size (metrics::kSwitchWidth x
// kSwitchHeight, whatever frame is given: only its origin is kept). A tap (a touch that
// lifts inside, sdk/uikit/control.h) turns it over, animated, and sends value-changed;
// setting the value from code sends nothing.
//
// Looks: a rounded track filled with the on tint when on, white with an outline of the
// tint colour (light grey unless one is set) when off, and a white thumb on the side of
// the value.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/color.h"
#include "sdk/uikit/control.h"

namespace sdk {

class Switch : public Control {
 public:
  explicit Switch(const CGRect& frame = CGRectZero);

  const char* className() const override { return "UISwitch"; }

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  void setOn(bool on, bool animated);
  // The track's colour when on; null: the platform's green.
  std::shared_ptr<Color> onTintColor() const { return onTintColor_; }
  void setOnTintColor(std::shared_ptr<Color> color);

  void setFrame(const CGRect& frame) override;
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;
  void tintColorDidChange() override { updateLook(); }
  void endTrackingWithTouch(Touch* touch, Event* event) override;

 private:
  void updateLook();

  bool on_ = false;
  std::shared_ptr<Color> onTintColor_;
  std::shared_ptr<View> track_;
  std::shared_ptr<View> thumb_;
};

}  // namespace sdk
