// Motion effects: how a view would follow the tilt of the device (a parallax). This
// platform has no motion sensor, so an effect is only kept by what it is attached to and
// never moves anything; its values are what it was given.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

class MotionEffect {
 public:
  virtual ~MotionEffect() = default;
};

enum class InterpolatingMotionEffectType {
  TiltAlongHorizontalAxis = 0,
  TiltAlongVerticalAxis = 1,
};

// Moves the key path between the two values relative to its own as the device tilts
// along the axis.
class InterpolatingMotionEffect : public MotionEffect {
 public:
  InterpolatingMotionEffect(std::string keyPath, InterpolatingMotionEffectType type)
      : keyPath_(std::move(keyPath)), type_(type) {}

  const std::string& keyPath() const { return keyPath_; }
  InterpolatingMotionEffectType type() const { return type_; }
  CGFloat minimumRelativeValue() const { return minimumRelativeValue_; }
  void setMinimumRelativeValue(CGFloat value) { minimumRelativeValue_ = value; }
  CGFloat maximumRelativeValue() const { return maximumRelativeValue_; }
  void setMaximumRelativeValue(CGFloat value) { maximumRelativeValue_ = value; }

 private:
  std::string keyPath_;
  InterpolatingMotionEffectType type_;
  CGFloat minimumRelativeValue_ = 0;
  CGFloat maximumRelativeValue_ = 0;
};

// Effects applied together.
class MotionEffectGroup : public MotionEffect {
 public:
  const std::vector<std::shared_ptr<MotionEffect>>& motionEffects() const { return motionEffects_; }
  void setMotionEffects(std::vector<std::shared_ptr<MotionEffect>> effects) { motionEffects_ = std::move(effects); }

 private:
  std::vector<std::shared_ptr<MotionEffect>> motionEffects_;
};

}  // namespace sdk
