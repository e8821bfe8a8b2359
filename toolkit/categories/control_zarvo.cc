/*
 * Turns a tap handler into a target-action registration for the touch-up-inside event alone.
 */
#include "toolkit/categories/control_zarvo.h"

namespace zarvo {

void addTapTarget(sdk::Control& control, const void* target, sdk::Control::Action action) {
  control.addTarget(target, std::move(action), sdk::ControlEventTouchUpInside);
}

}  // namespace zarvo
