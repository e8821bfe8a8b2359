/*
 * Keeps a value between two limits, lays out two track views and a thumb from it, and turns a
 * finger's position back into a value. thumbRect and valueAt are inverse mappings over the same
 * travel, so drawing and dragging agree only while both use the same thumb width. Changes of looks
 * end in updateLook, which picks the images for the control state and asks for layout. A drag
 * writes value_ directly and lays out at once, before any action is sent.
 */
#include "sdk/uikit/slider.h"

#include <algorithm>

#include "sdk/uikit/event.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/pan_gesture_recognizer.h"

namespace sdk {
namespace {

constexpr CGFloat kTrackHeight = 2;
// The round thumb drawn when no image is given, inside the thumb's square.
constexpr CGFloat kDrawnThumb = 28;

}  // namespace

Slider::Slider(const CGRect& frame)
    : Control(frame),
      minimumTrack_(std::make_shared<ImageView>()),
      maximumTrack_(std::make_shared<ImageView>()),
      thumb_(std::make_shared<ImageView>()) {
  addSubview(minimumTrack_);
  addSubview(maximumTrack_);
  addSubview(thumb_);
  updateLook();
}

// --- Value ---

void Slider::setValue(float value, bool animated) {
  CheckMainThread("Slider::setValue");
  // std::clamp needs minimum_ <= maximum_, an order that both limit setters keep.
  value_ = std::clamp(value, minimum_, maximum_);
  if (animated) {
    // The layout runs inside the block, so the frame changes it makes are what is animated.
    View::animateWithDuration(kAnimationDuration, [this] { layoutSubviews(); });
  } else {
    setNeedsLayout();
  }
}

void Slider::setMinimumValue(float minimum) {
  minimum_ = minimum;
  // A minimum above the maximum takes the maximum along: limits 0 to 1 with a new minimum of 5
  // become 5 to 5, and the value becomes 5.
  maximum_ = std::max(maximum_, minimum_);
  setValue(value_);
}

void Slider::setMaximumValue(float maximum) {
  maximum_ = std::max(maximum, minimum_);
  setValue(value_);
}

float Slider::valueAt(CGFloat x) const {
  CGFloat travel = bounds().size.width - metrics::kSliderThumb;
  // A slider no wider than its thumb has no travel. The negated test also catches a NaN width and
  // keeps zero out of the division below.
  if (!(travel > 0)) return minimum_;
  float fraction = float((x - bounds().origin.x - metrics::kSliderThumb / 2) / travel);
  return std::clamp(minimum_ + fraction * (maximum_ - minimum_), minimum_, maximum_);
}

CGRect Slider::thumbRect() const {
  CGRect b = bounds();
  CGFloat travel = std::max<CGFloat>(0, b.size.width - metrics::kSliderThumb);
  float span = maximum_ - minimum_;
  // Equal limits put the thumb at the left end instead of dividing by zero.
  CGFloat fraction = span > 0 ? (value_ - minimum_) / span : 0;
  CGFloat centreX = b.origin.x + metrics::kSliderThumb / 2 + fraction * travel;
  CGFloat side = metrics::kSliderThumb;
  // A tall image makes the rectangle taller but not wider, so the travel does not depend on the
  // image.
  if (std::shared_ptr<Image> image = imageFor(thumbImages_)) side = std::max(side, image->size().height);
  return CGRectMake(centreX - metrics::kSliderThumb / 2, CGRectGetMidY(b) - side / 2, metrics::kSliderThumb, side);
}

// --- Looks ---

std::shared_ptr<Image> Slider::imageFor(const StateImages& images) const {
  // The whole state value is the key, and a null image stored under it falls through to the normal
  // state's image.
  if (auto it = images.find(state()); it != images.end() && it->second) return it->second;
  if (auto it = images.find(ControlStateNormal); it != images.end()) return it->second;
  return nullptr;
}

void Slider::setMinimumTrackTintColor(std::shared_ptr<Color> color) {
  minimumTrackTint_ = std::move(color);
  updateLook();
}

void Slider::setMaximumTrackTintColor(std::shared_ptr<Color> color) {
  maximumTrackTint_ = std::move(color);
  updateLook();
}

void Slider::setThumbImageForState(std::shared_ptr<Image> image, unsigned state) {
  thumbImages_[state] = std::move(image);
  updateLook();
}

void Slider::setMinimumTrackImageForState(std::shared_ptr<Image> image, unsigned state) {
  minimumTrackImages_[state] = std::move(image);
  updateLook();
}

void Slider::setMaximumTrackImageForState(std::shared_ptr<Image> image, unsigned state) {
  maximumTrackImages_[state] = std::move(image);
  updateLook();
}

void Slider::setHighlighted(bool highlighted) {
  Control::setHighlighted(highlighted);
  updateLook();
}

void Slider::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  updateLook();
}

void Slider::updateLook() {
  auto track = [](ImageView* view, std::shared_ptr<Image> image, std::shared_ptr<Color> color) {
    view->setImage(image);
    view->setBackgroundColor(image ? nullptr : color);
    view->layer()->setCornerRadius(image ? 0 : kTrackHeight / 2);
  };
  track(minimumTrack_.get(), imageFor(minimumTrackImages_), minimumTrackTint_ ? minimumTrackTint_ : tintColor());
  track(maximumTrack_.get(), imageFor(maximumTrackImages_),
        maximumTrackTint_ ? maximumTrackTint_ : Color::colorWithWhiteAlpha(0.72, 1));
  std::shared_ptr<Image> thumb = imageFor(thumbImages_);
  thumb_->setImage(thumb);
  thumb_->setContentMode(ViewContentMode::Center);
  thumb_->setBackgroundColor(thumb ? nullptr : Color::whiteColor());
  thumb_->layer()->setCornerRadius(thumb ? 0 : kDrawnThumb / 2);
  thumb_->layer()->setShadowOpacity(thumb ? 0 : 0.3f);
  thumb_->layer()->setShadowRadius(2);
  thumb_->layer()->setShadowOffset(CGSizeMake(0, 2));
  // The alpha is written at each change of look, so one set from outside lasts only until the
  // next.
  setAlpha(isEnabled() ? 1 : 0.5);
  setNeedsLayout();
}

void Slider::layoutSubviews() {
  CGRect b = bounds();
  CGRect thumb = thumbRect();
  CGFloat centre = CGRectGetMidX(thumb);
  auto trackHeight = [](const ImageView* v) { return v->image() ? v->image()->size().height : kTrackHeight; };
  CGFloat hMin = trackHeight(minimumTrack_.get()), hMax = trackHeight(maximumTrack_.get());
  // The two tracks meet at the thumb's centre. The lower bound of 0 keeps the widths from going
  // negative when the slider is narrower than half a thumb.
  minimumTrack_->setFrame(
      CGRectMake(b.origin.x, CGRectGetMidY(b) - hMin / 2, std::max<CGFloat>(0, centre - b.origin.x), hMin));
  maximumTrack_->setFrame(
      CGRectMake(centre, CGRectGetMidY(b) - hMax / 2, std::max<CGFloat>(0, CGRectGetMaxX(b) - centre), hMax));
  if (thumb_->image()) {
    thumb_->setFrame(thumb);
  } else {
    thumb_->setFrame(
        CGRectMake(centre - kDrawnThumb / 2, CGRectGetMidY(b) - kDrawnThumb / 2, kDrawnThumb, kDrawnThumb));
  }
}

// --- Tracking ---

bool Slider::beginTrackingWithTouch(Touch* touch, Event*) {
  CGPoint p = touch->locationInView(this);
  CGRect thumb = thumbRect();
  // Only x is compared, so a finger above or below the drawn thumb takes hold too.
  if (p.x < CGRectGetMinX(thumb) || p.x > CGRectGetMaxX(thumb)) return false;
  // A finger 5 points right of the centre gives a grip of 5, which each move subtracts, so the
  // thumb does not jump on the first one.
  grip_ = p.x - CGRectGetMidX(thumb);
  valueAtDown_ = value_;
  return true;
}

bool Slider::continueTrackingWithTouch(Touch* touch, Event*) {
  float value = valueAt(touch->locationInView(this).x - grip_);
  // valueAt has clamped already, so a finger moving on beyond the end of the track sends nothing
  // more.
  if (value != value_) {
    value_ = value;
    layoutSubviews();
    if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

void Slider::endTrackingWithTouch(Touch* touch, Event* event) {
  // The lifting position counts as a last move. A continuous slider may send its event from there,
  // the other kind sends one below if the drag changed the value.
  continueTrackingWithTouch(touch, event);
  if (!continuous_ && value_ != valueAtDown_) sendActionsForControlEvents(ControlEventValueChanged);
}

void Slider::cancelTrackingWithEvent(Event*) {
  // A cancelled drag keeps the value it had reached, so a slider that is not continuous still has
  // to report it.
  if (!continuous_ && value_ != valueAtDown_) sendActionsForControlEvents(ControlEventValueChanged);
}

bool Slider::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  if (isTracking() && recognizer->view() != this && dynamic_cast<PanGestureRecognizer*>(recognizer)) return false;
  return Control::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace sdk
