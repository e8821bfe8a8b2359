// BubbleView: the capsule behind a history group's visit count; when the group is
// expanded the row stretches it around the group's title. Its two ends are semicircles
// as high as the view (a circle when the view is square), filled with the skin's bubble
// colour, re-read when the skin changes. While animateSizeChanges is on, a new outline
// morphs from the old one with the view animation it is set in.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

namespace zarvo {
class AnimatedShapeLayer;
}

class BubbleView : public sdk::View {
 public:
  explicit BubbleView(const sdk::CGRect& frame);
  ~BubbleView() override;

  const char* className() const override { return "BubbleView"; }

  void setFrame(const sdk::CGRect& frame) override;
  bool animateSizeChanges() const;
  void setAnimateSizeChanges(bool animate);
  // The fill from the skin; the outline again only when the size changed.
  void updateLayer();

  zarvo::AnimatedShapeLayer* shapeLayer() const { return shape_.get(); }

 private:
  BubbleView(const sdk::CGRect& frame, std::shared_ptr<zarvo::AnimatedShapeLayer> layer);

  sdk::CGSize lastLayerSize_{0, 0};
  std::shared_ptr<zarvo::AnimatedShapeLayer> shape_;
};
