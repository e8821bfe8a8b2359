// UIView(MotionEffects): the motion effects attached to a view. This platform has no tilt
// sensor, so an attached effect moves nothing; what is attached is kept so that a view's
// owner (and a test) can tell which effects a view carries.
//
// The effects live beside the view, not in it, kept by the view's address and checked
// against the view's owner, so effects left on a view that is gone never reach a new view
// at the same address. Only views owned by shared pointers carry effects.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/motion_effect.h"

namespace sdk {
class View;
}

namespace zarvo {

// Attaches the effect once; null or an effect already attached changes nothing.
void addMotionEffect(sdk::View& view, std::shared_ptr<sdk::MotionEffect> effect);
// Detaches the effect; nothing when it is not attached.
void removeMotionEffect(sdk::View& view, const sdk::MotionEffect* effect);
// In the order attached.
std::vector<std::shared_ptr<sdk::MotionEffect>> motionEffects(const sdk::View& view);

}  // namespace zarvo
