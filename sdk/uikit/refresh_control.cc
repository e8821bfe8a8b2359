/*
 * Turns the scroll view's offset, inset and drag callbacks into refresh states: a pull fills the
 * ring, a long enough drag starts refreshing, and endRefreshing goes back to idle. armed_ allows
 * one start per pull, and room_ records what was added to the top inset so that the same amount
 * comes off again. The control and its scroll view hold raw pointers to each other, so attaching,
 * detaching and destruction have to keep both sides in step.
 */
#include "sdk/uikit/refresh_control.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/shape_layer.h"

namespace sdk {
namespace {

constexpr CGFloat kRingRadius = 10;
// The part of the ring shown while it turns.
constexpr CGFloat kTurningRing = 0.8;
constexpr double kTurnsPerSecond = 1;

}  // namespace

RefreshControl::RefreshControl()
    : Control(CGRectMake(0, -metrics::kRefreshControlHeight, 0, metrics::kRefreshControlHeight)),
      ring_(CAShapeLayer::layer()) {
  CGPath path;
  // The circle starts at its top (-90 degrees), so a growing stroke end fills the ring from there.
  path.addArc(kRingRadius, kRingRadius, kRingRadius, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, false);
  ring_->setPath(std::make_shared<const CGPath>(path));
  ring_->setBounds(CGRectMake(0, 0, 2 * kRingRadius, 2 * kRingRadius));
  ring_->setFillColor(nullptr);
  ring_->setLineWidth(2);
  ring_->setStrokeEnd(0);
  layer()->addSublayer(ring_);
  updateLook();
}

RefreshControl::~RefreshControl() {
  if (scrollView_) scrollView_->refreshControl_ = nullptr;
}

void RefreshControl::willMoveToSuperview(View*) {
  if (!scrollView_) return;
  if (room_ > 0) {
    EdgeInsets inset = scrollView_->contentInset();
    inset.top -= room_;
    room_ = 0;
    scrollView_->setContentInset(inset);
  }
  if (scrollView_->refreshControl_ == this) scrollView_->refreshControl_ = nullptr;
  scrollView_ = nullptr;
}

void RefreshControl::didMoveToSuperview() {
  scrollView_ = dynamic_cast<ScrollView*>(superview());
  if (!scrollView_) return;
  // A displaced control loses its link, so that its later removal or destruction leaves this one's
  // registration alone.
  if (RefreshControl* other = scrollView_->refreshControl_) other->scrollView_ = nullptr;
  scrollView_->refreshControl_ = this;
  if (refreshing_ && !scrollView_->isDragging()) keepRoom();
  scrollViewDidScroll();
}

CGFloat RefreshControl::pull() const {
  if (!scrollView_) return 0;
  // The room is not counted as inset: with a top inset of 80, of which 60 is room, content resting
  // at -80 is pulled down 60.
  return -(scrollView_->contentOffset().y + scrollView_->contentInset().top - room_);
}

void RefreshControl::followPull() {
  setFrame(
      CGRectMake(0, -metrics::kRefreshControlHeight, scrollView_->bounds().size.width, metrics::kRefreshControlHeight));
  if (refreshing_) return;
  CGFloat pulled = pull();
  if (pulled <= 0) armed_ = true;
  ring_->setStrokeEnd(std::clamp<CGFloat>(pulled / metrics::kRefreshControlHeight, 0, 1));
}

void RefreshControl::scrollViewDidChangeInset() {
  if (scrollView_) followPull();
}

void RefreshControl::scrollViewDidScroll() {
  if (!scrollView_) return;
  std::shared_ptr<View> keep = shared_from_this();  // the action may let go of it
  followPull();
  if (refreshing_ || !armed_ || !scrollView_->isDragging() || pull() < metrics::kRefreshControlHeight) return;
  // Both flags change before the action is sent, since it may call endRefreshing at once or scroll
  // and come back here.
  armed_ = false;
  refreshing_ = true;
  startTurning();
  sendActionsForControlEvents(ControlEventValueChanged);
}

void RefreshControl::scrollViewWillEndDragging() {
  if (refreshing_) keepRoom();
}

void RefreshControl::keepRoom() {
  // Several paths lead here during one refresh; a room already added must not be added twice.
  if (!scrollView_ || room_ > 0) return;
  room_ = metrics::kRefreshControlHeight;
  EdgeInsets inset = scrollView_->contentInset();
  inset.top += room_;
  scrollView_->setContentInset(inset);
}

void RefreshControl::beginRefreshing() {
  CheckMainThread("RefreshControl::beginRefreshing");
  if (refreshing_) return;
  refreshing_ = true;
  armed_ = false;
  startTurning();
  if (scrollView_ && !scrollView_->isDragging()) keepRoom();
}

void RefreshControl::endRefreshing() {
  CheckMainThread("RefreshControl::endRefreshing");
  if (!refreshing_) return;
  refreshing_ = false;
  ring_->setAffineTransform(CGAffineTransformIdentity);
  ring_->setStrokeEnd(std::clamp<CGFloat>(pull() / metrics::kRefreshControlHeight, 0, 1));
  if (!scrollView_) return;
  if (room_ != 0) {
    EdgeInsets inset = scrollView_->contentInset();
    inset.top -= room_;
    // Zeroed before the inset is set, because setContentInset calls back into followPull, whose
    // pull() reads both values.
    room_ = 0;
    scrollView_->setContentInset(inset);
    CGPoint offset = scrollView_->contentOffset();
    // With the inset back from 80 to 20, content at -80 lies above its new top and slides to -20.
    if (!scrollView_->isDragging() && offset.y < -inset.top)
      scrollView_->setContentOffset({offset.x, -inset.top}, true);
  }
  // Content that never left its top sends no scroll event: the next pull is armed now.
  if (pull() <= 0) armed_ = true;
}

void RefreshControl::startTurning() {
  ring_->setStrokeEnd(kTurningRing);
  // After an end and a restart between two frames the old mover is still registered and simply
  // carries on.
  if (turning_) return;
  turning_ = true;
  double start = CACurrentMediaTime();
  FrameClock::shared().addMover(weak_from_this(), [this, start](double now) {
    if (!refreshing_) {
      turning_ = false;
      return false;
    }
    // Turning has no end to jump to (finishAllAnimations steps to the end of time).
    if (!std::isfinite(now)) return true;
    // After 1.25 s the whole turn drops out and a quarter turn remains.
    double turn = std::fmod((now - start) * kTurnsPerSecond, 1.0) * 2 * std::numbers::pi;
    ring_->setAffineTransform(CGAffineTransformMakeRotation(turn));
    return true;
  });
}

void RefreshControl::updateLook() {
  ring_->setStrokeColor(hasOwnTintColor() ? tintColor() : Color::colorWithWhiteAlpha(0.5, 1));
}

void RefreshControl::layoutSubviews() {
  CGRect b = bounds();
  ring_->setPosition({CGRectGetMidX(b), CGRectGetMidY(b)});
}

}  // namespace sdk
