// UIControl(Zarvo): how every button of the interface gets its tap handler.
//
// Main thread only.
#pragma once

#include "sdk/uikit/control.h"

namespace zarvo {

// The action runs on touch-up-inside only: a finger that lifts outside, or a touch that is
// only pressed, taps nothing.
void addTapTarget(sdk::Control& control, const void* target, sdk::Control::Action action);

}  // namespace zarvo
