/*
 * Builds an on/off control from two plain views, a track and a thumb, and flips it when a touch
 * ends inside. After construction the value changes only in setOn, which recolours the track and
 * moves the thumb in one step, animated or not. The size is forced in the constructor and again in
 * setFrame, because the corner radii are set once from it.
 */
#include "sdk/uikit/switch.h"

#include "sdk/uikit/event.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"

namespace sdk {
namespace {

constexpr double kAnimationDuration = 0.25;
constexpr CGFloat kThumbInset = 2;

}  // namespace

Switch::Switch(const CGRect& frame)
    : Control(CGRectMake(frame.origin.x, frame.origin.y, metrics::kSwitchWidth, metrics::kSwitchHeight)),
      track_(std::make_shared<View>()),
      thumb_(std::make_shared<View>()) {
  // Neither child takes touches, so they go to the switch, which does the tracking.
  track_->setUserInteractionEnabled(false);
  track_->layer()->setCornerRadius(metrics::kSwitchHeight / 2);
  track_->layer()->setBorderWidth(1.5);
  thumb_->setUserInteractionEnabled(false);
  thumb_->setBackgroundColor(Color::whiteColor());
  CGFloat thumb = metrics::kSwitchHeight - 2 * kThumbInset;
  thumb_->layer()->setCornerRadius(thumb / 2);
  thumb_->layer()->setShadowOpacity(0.25);
  thumb_->layer()->setShadowRadius(2);
  thumb_->layer()->setShadowOffset(CGSizeMake(0, 2));
  addSubview(track_);
  addSubview(thumb_);
  updateLook();
  layoutSubviews();
}

void Switch::setFrame(const CGRect& frame) {
  View::setFrame(CGRectMake(frame.origin.x, frame.origin.y, metrics::kSwitchWidth, metrics::kSwitchHeight));
}

CGSize Switch::sizeThatFits(CGSize) const { return {metrics::kSwitchWidth, metrics::kSwitchHeight}; }

void Switch::setOn(bool on, bool animated) {
  CheckMainThread("Switch::setOn");
  if (on == on_) return;
  on_ = on;
  auto change = [this] {
    // Layout is called directly rather than requested, so that the thumb's new frame is set while
    // the animation block runs.
    updateLook();
    layoutSubviews();
  };
  if (animated) {
    View::animateWithDuration(kAnimationDuration, change);
  } else {
    change();
  }
}

void Switch::setOnTintColor(std::shared_ptr<Color> color) {
  onTintColor_ = std::move(color);
  updateLook();
}

void Switch::updateLook() {
  std::shared_ptr<Color> outline = hasOwnTintColor() ? tintColor() : Color::colorWithWhiteAlpha(0.9, 1);
  std::shared_ptr<Color> on = onTintColor_ ? onTintColor_ : Color::colorWithRedGreenBlueAlpha(0.3, 0.85, 0.39, 1);
  track_->setBackgroundColor(on_ ? on : Color::whiteColor());
  track_->layer()->setBorderColor(on_ ? on : outline);
}

void Switch::layoutSubviews() {
  CGRect b = bounds();
  track_->setFrame(b);
  CGFloat thumb = metrics::kSwitchHeight - 2 * kThumbInset;
  // When on, the thumb's right edge lies 2 points inside the right end; when off, its left edge
  // lies 2 points inside the left.
  CGFloat x = on_ ? b.size.width - kThumbInset - thumb : kThumbInset;
  thumb_->setFrame(CGRectMake(b.origin.x + x, b.origin.y + kThumbInset, thumb, thumb));
}

void Switch::endTrackingWithTouch(Touch*, Event*) {
  if (!isTouchInside()) return;
  setOn(!on_, true);
  // on_ has changed by now even though the animation still runs, so the actions read the new
  // value.
  sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace sdk
