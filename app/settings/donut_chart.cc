/*
 * Draws a value as two stroked arcs on one circle, with a percentage label over them. The setters
 * store their value and pass it to the shape layers, then rebuild the arcs from the bounds, the
 * line width and the stored value, so those must be current before a path is made. An animated
 * change runs on the fill layer alone, and its delegate calls back into the chart to remove the
 * animation and set the final arc.
 */
#include "app/settings/donut_chart.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/media_timing_function.h"
#include "toolkit/categories/font_zarvo.h"

namespace zarvo {

namespace {

constexpr char kSweepKey[] = "pathAnimation";
constexpr double kSweepDuration = 1.0;
constexpr int kSemibold = 1;
constexpr double kPercentSignScale = 0.55;

}  // namespace

// Held by the chart alone, so the animation (which holds its delegate weakly) never calls
// a chart that is gone.
class DonutChart::SweepDelegate : public sdk::CAAnimationDelegate {
 public:
  explicit SweepDelegate(DonutChart* chart) : chart_(chart) {}
  void animationDidStop(sdk::CAAnimation*, bool) override { chart_->sweepDidStop(); }

 private:
  DonutChart* chart_;
};

DonutChart::DonutChart(const sdk::CGRect& frame)
    : sdk::View(frame),
      baseLayer_(sdk::CAShapeLayer::layer()),
      fillLayer_(sdk::CAShapeLayer::layer()),
      label_(std::make_shared<sdk::Label>()),
      sweepDelegate_(std::make_shared<SweepDelegate>(this)) {
  // A null fill leaves just the strokes visible; otherwise each open arc would be filled as a
  // shape. The fill layer is added second and so lies above the base layer.
  for (const auto& shape : {baseLayer_, fillLayer_}) {
    shape->setFillColor(nullptr);
    layer()->addSublayer(shape);
  }
  label_->setTextAlignment(sdk::TextAlignment::Center);
  addSubview(label_);
  setBaseColor(sdk::Color::whiteColor());
  setFillColor(sdk::Color::blackColor());
  setWidth(10.0);
  setValue(0);
}

void DonutChart::setFrame(const sdk::CGRect& frame) {
  // Comes first because both the arcs and the label's font size are computed from bounds().
  sdk::View::setFrame(frame);
  updateLayers();
  updateLabel();
}

void DonutChart::layoutSubviews() { label_->setFrame(bounds()); }

void DonutChart::setBaseColor(std::shared_ptr<sdk::Color> color) {
  baseColor_ = std::move(color);
  baseLayer_->setStrokeColor(baseColor_);
  updateBaseLayer();
}

void DonutChart::setFillColor(std::shared_ptr<sdk::Color> color) {
  fillColor_ = std::move(color);
  fillLayer_->setStrokeColor(fillColor_);
  updateFillLayer();
}

void DonutChart::setWidth(double width) {
  width_ = width;
  // The layers take the new width before the paths are rebuilt, since arcBetweenValues() reads it
  // back from the base layer to find the radius.
  fillLayer_->setLineWidth(width);
  baseLayer_->setLineWidth(width);
  updateLayers();
}

void DonutChart::setValue(float value, bool animated) {
  value_ = value;
  if (!animated) {
    updateFillLayer();
    updateLabel();
    return;
  }
  updateLabel();
  auto sweep = sdk::CABasicAnimation::animationWithKeyPath("strokeEnd");
  sweep->setFromValue(0.0);
  sweep->setToValue(1.0);
  sweep->setDuration(kSweepDuration);
  sweep->setTimingFunction(sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionEaseOut));
  // Keeps the finished animation on the layer at its end state, which is why sweepDidStop() has to
  // remove it by its key.
  sweep->setFillMode(sdk::kCAFillModeForwards);
  sweep->setRemovedOnCompletion(false);
  sweep->setDelegate(sweepDelegate_);
  fillLayer_->addAnimation(sweep, kSweepKey);
}

void DonutChart::sweepDidStop() {
  fillLayer_->removeAnimationForKey(kSweepKey);
  updateFillLayer();
}

void DonutChart::updateLabel() {
  // Rounds to the nearest whole per cent, so 0.456 reads 46%.
  const std::string text = std::to_string(static_cast<int>(std::lround(value_ * 100.0f))) + "%";
  const sdk::CGRect b = bounds();
  // The font follows the shorter side: a 90 by 120 chart gets digits of size 30 and a per-cent
  // sign of 16.5.
  const double size = std::min(b.size.width, b.size.height) / 3;
  sdk::TextRun number;
  number.text = text.substr(0, text.size() - 1);
  number.font = FontZarvo::openSansWithSize(size, kSemibold);
  sdk::TextRun percent;
  percent.text = "%";
  percent.font = FontZarvo::openSansWithSize(size * kPercentSignScale, kSemibold);
  percent.superscript = 1;
  label_->setAttributedText({number, percent});
  label_->sizeToFit();
  // sizeToFit() has shrunk the label's frame; the layout pass stretches it over the bounds again,
  // where the centred text sits in the middle of the ring.
  setNeedsLayout();
}

void DonutChart::updateLayers() {
  updateBaseLayer();
  updateFillLayer();
}

void DonutChart::updateBaseLayer() { baseLayer_->setPath(arcBetweenValues(value_, 1.0f)); }

void DonutChart::updateFillLayer() { fillLayer_->setPath(arcBetweenValues(0.0f, value_)); }

std::shared_ptr<const sdk::CGPath> DonutChart::arcBetweenValues(float from, float to) const {
  const sdk::CGRect b = bounds();
  // A stroke extends half its width to each side of the path, so the radius is reduced to keep it
  // inside the bounds: a 100 square with width 10 gives 45, and the stroke ends at 50.
  const double radius = (std::min(b.size.width, b.size.height) - baseLayer_->lineWidth()) * 0.5;
  const double turn = 2 * std::numbers::pi;
  // For values 0 to 0.25 the angles run from a quarter turn to a half turn, which is from the
  // bottom to the left side.
  const double quarter = std::numbers::pi / 2;  // angle 0 points right: a quarter turn on is the bottom
  auto path = std::make_shared<sdk::CGPath>();
  // Angles grow clockwise on the screen (y down), which in the path's y-up terms is not
  // clockwise.
  path->addArc(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2, radius, from * turn + quarter,
               to * turn + quarter, false);
  return path;
}

}  // namespace zarvo
