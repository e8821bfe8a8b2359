// Sliders (UISlider): a thumb that moves along a track between a minimum and a maximum
// value. The thumb (metrics::kSliderThumb wide) travels over the width less its own width:
// the value v puts its centre at kSliderThumb / 2 + (v - min) / (max - min) * (width -
// kSliderThumb). A finger that goes down on the thumb drags it (keeping where on the
// thumb it took hold); a continuous slider sends value-changed at every move that
// changes the value, another once when the finger lifts. A finger elsewhere does nothing
// (a subclass or a tap recognizer may act on it). While the thumb is held, pans of the
// slider's ancestors (a paging scroll view) do not begin.
//
// Values are single precision, as the platform keeps them; the value always lies within
// the limits. Looks: the track left of the thumb in the tint colour (or the minimum track
// image), right of it in light grey (or the maximum track image), and a white round thumb
// (or the thumb image); the image of the present control state, else the normal one's.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>

#include "sdk/uikit/control.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"

namespace sdk {

class Slider : public Control {
 public:
  explicit Slider(const CGRect& frame = CGRectZero);

  const char* className() const override { return "UISlider"; }

  float value() const { return value_; }
  // Kept within the limits; nothing is sent.
  void setValue(float value) { setValue(value, false); }
  // Animated: the thumb moves over kAnimationDuration (or the enclosing animation block's
  // time); the value changes at once.
  void setValue(float value, bool animated);
  float minimumValue() const { return minimum_; }
  // The value follows into the new limits; a maximum below the minimum moves up to it.
  void setMinimumValue(float minimum);
  float maximumValue() const { return maximum_; }
  void setMaximumValue(float maximum);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }

  // The thumb's rectangle, in the slider's coordinates.
  CGRect thumbRect() const;

  std::shared_ptr<Color> minimumTrackTintColor() const { return minimumTrackTint_; }
  void setMinimumTrackTintColor(std::shared_ptr<Color> color);
  std::shared_ptr<Color> maximumTrackTintColor() const { return maximumTrackTint_; }
  void setMaximumTrackTintColor(std::shared_ptr<Color> color);
  void setThumbImageForState(std::shared_ptr<Image> image, unsigned state);
  void setMinimumTrackImageForState(std::shared_ptr<Image> image, unsigned state);
  void setMaximumTrackImageForState(std::shared_ptr<Image> image, unsigned state);

  static constexpr double kAnimationDuration = 0.3;

  void layoutSubviews() override;
  void tintColorDidChange() override { updateLook(); }
  void setHighlighted(bool highlighted) override;
  void setEnabled(bool enabled) override;
  bool beginTrackingWithTouch(Touch* touch, Event* event) override;
  bool continueTrackingWithTouch(Touch* touch, Event* event) override;
  void endTrackingWithTouch(Touch* touch, Event* event) override;
  void cancelTrackingWithEvent(Event* event) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer* recognizer) override;

 private:
  using StateImages = std::map<unsigned, std::shared_ptr<Image>>;
  std::shared_ptr<Image> imageFor(const StateImages& images) const;
  // The value for a thumb centre at x.
  float valueAt(CGFloat x) const;
  void updateLook();

  float value_ = 0;
  float minimum_ = 0;
  float maximum_ = 1;
  bool continuous_ = true;
  CGFloat grip_ = 0;  // where on the thumb the finger holds it (from its centre)
  float valueAtDown_ = 0;
  std::shared_ptr<Color> minimumTrackTint_;
  std::shared_ptr<Color> maximumTrackTint_;
  StateImages thumbImages_, minimumTrackImages_, maximumTrackImages_;
  std::shared_ptr<ImageView> minimumTrack_;
  std::shared_ptr<ImageView> maximumTrack_;
  std::shared_ptr<ImageView> thumb_;
};

}  // namespace sdk
