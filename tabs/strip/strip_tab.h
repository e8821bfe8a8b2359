// StripTab: one tab of the tablet's strip. It draws itself as a trapezoid (its layer is a
// shape layer) with slanted sides 10 points wide; the bottom corner on the side of the
// foreground tab is pulled in by 20 points, where the foreground tab covers it. Over the
// shape lie the page title (centred, or faded out before the close button when too wide)
// and the close button. The foreground tab has no fill and a semibold title; the others
// are shaded and regular, with a half-transparent close button.
//
// A new shape is reached through a 0.2 s "path" animation whose end sets the path. The
// sdk's animations carry no path values, so the shape shows its new outline at that end.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/shape_layer.h"
#include "tabs/tab.h"

class StripTab : public Tab, public sdk::CAAnimationDelegate {
 public:
  // How long a tab takes to reach a new shape.
  static constexpr double kShapeDuration = 0.2;
  static constexpr char kPathAnimationKey[] = "pathAnimation";

  static std::shared_ptr<StripTab> initWithFrame(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser);
  StripTab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser);
  ~StripTab() override;

  const char* className() const override { return "StripTab"; }

  sdk::CAShapeLayer& shapeLayer() const { return static_cast<sdk::CAShapeLayer&>(*layer()); }
  const std::shared_ptr<sdk::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<sdk::View>& content() const { return content_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }

  void setActive(bool active) override;
  // Every new frame reshapes the tab, animated.
  void setFrame(const sdk::CGRect& frame) override;
  // The title from the page, laid out, and the close button's hint naming it.
  void update() override;

  // Fill, close-button alpha and title weight for the active state.
  void updateStyle();
  // The outline for the tab's bounds and its place beside the foreground tab of Tabs.
  std::shared_ptr<const sdk::CGPath> shapePath() const;
  // Animated only when the layer already has a path.
  void updateLayerAnimated(bool animated);
  void animationDidStop(sdk::CAAnimation* animation, bool finished) override;

  void layoutSubviews() override;
  void layoutTitleLabel();

  // The fills of the tabs that are not in front.
  static std::shared_ptr<sdk::Color> inactiveNormalColor();
  static std::shared_ptr<sdk::Color> inactivePrivateColor();

 private:
  void init();

  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<sdk::Button> closeButton_;
  std::shared_ptr<sdk::View> content_;
};
