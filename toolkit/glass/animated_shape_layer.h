// AnimatedShapeLayer: a shape layer whose path changes animate with the duration and the
// timing of the transaction they are made in, so that a view backed by it morphs its
// outline together with the view animation in which the path is set (the history list's
// count bubble). A new path of the same make as the one on screen moves point by point;
// one of another make is shown at once. With animatePathChanges off, it is a plain shape
// layer.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/animation.h"
#include "sdk/uikit/shape_layer.h"

namespace zarvo {

class AnimatedShapeLayer : public sdk::CAShapeLayer {
 public:
  static std::shared_ptr<AnimatedShapeLayer> layer() { return std::make_shared<AnimatedShapeLayer>(); }

  const char* className() const override { return "AnimatedShapeLayer"; }

  // On by default.
  bool animatePathChanges() const { return animatePathChanges_; }
  void setAnimatePathChanges(bool animate) { animatePathChanges_ = animate; }

  // For "path" while animating path changes: an animation from the path on screen to the
  // new one with the present transaction's duration and timing function; otherwise the
  // shape layer's usual action.
  std::shared_ptr<sdk::CAAnimation> actionForKey(const std::string& key) override;

 private:
  bool animatePathChanges_ = true;
};

}  // namespace zarvo
