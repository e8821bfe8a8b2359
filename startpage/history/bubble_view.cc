/*
 * Draws the capsule through a shape layer that is also the view's own layer. Construction,
 * setFrame and the skin notification all end in updateLayer, which sets the fill before comparing
 * sizes, so a skin change recolours a bubble whose size is unchanged.
 */
#include "startpage/history/bubble_view.h"

#include <numbers>

#include "services/shell/notification.h"
#include "toolkit/glass/animated_shape_layer.h"
#include "toolkit/themes/skin.h"

namespace {

std::shared_ptr<zarvo::AnimatedShapeLayer> NewShapeLayer() {
  auto layer = zarvo::AnimatedShapeLayer::layer();
  layer->setAnimatePathChanges(false);
  return layer;
}

}  // namespace

BubbleView::BubbleView(const sdk::CGRect& frame) : BubbleView(frame, NewShapeLayer()) {}

// The base class takes the layer first and shape_ then moves it, so both refer to one object.
BubbleView::BubbleView(const sdk::CGRect& frame, std::shared_ptr<zarvo::AnimatedShapeLayer> layer)
    : sdk::View(frame, layer), shape_(std::move(layer)) {
  updateLayer();
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateLayer(); }, ZARVO_kNotificationSkinDidChange);
}

BubbleView::~BubbleView() { Notification::removeObserver(this); }

void BubbleView::setFrame(const sdk::CGRect& frame) {
  sdk::View::setFrame(frame);
  updateLayer();
}

bool BubbleView::animateSizeChanges() const { return shape_->animatePathChanges(); }

void BubbleView::setAnimateSizeChanges(bool animate) { shape_->setAnimatePathChanges(animate); }

void BubbleView::updateLayer() {
  shape_->setFillColor(Skin::current()->startPageHistoryBubbleBackgroundColor());
  const sdk::CGSize size = bounds().size;
  if (size.width == lastLayerSize_.width && size.height == lastLayerSize_.height) return;
  lastLayerSize_ = size;
  const double r = size.height * 0.5;
  constexpr double kPi = std::numbers::pi;
  // Angles grow clockwise on the screen (y down): the path's "not clockwise".
  auto path = std::make_shared<sdk::CGPath>();
  // For 100 by 25, r is 12.5: from (12.5, 25) round the left end to (12.5, 0), along the top to
  // (87.5, 0), round to (87.5, 25); closing draws the bottom edge.
  path->moveToPoint(r, 2 * r);
  path->addArc(r, r, r, kPi / 2, 3 * kPi / 2, false);
  path->addLineToPoint(size.width - r, 0);
  path->addArc(size.width - r, r, r, 3 * kPi / 2, kPi / 2, false);
  path->closeSubpath();
  shape_->setPath(std::move(path));
}
