/*
 * Gives path changes an implicit animation paced by the enclosing transaction.
 */
#include "toolkit/glass/animated_shape_layer.h"

namespace zarvo {

std::shared_ptr<sdk::CAAnimation> AnimatedShapeLayer::actionForKey(const std::string& key) {
  if (key != "path" || !animatePathChanges_) return sdk::CAShapeLayer::actionForKey(key);
  // No from or to value is set, which leaves both ends to the animation's own defaults.
  std::shared_ptr<sdk::CABasicAnimation> animation = sdk::CABasicAnimation::animationWithKeyPath(key);
  animation->setTimingFunction(sdk::CATransaction::animationTimingFunction());
  animation->setDuration(sdk::CATransaction::animationDuration());
  return animation;
}

}  // namespace zarvo
