// Test helpers that touch the screen: fingers going down, moving, lifting and being
// cancelled at points of the screen, through the application's own touch entry
// (Application::handleTouch), so that hit testing, window subclasses and the responder
// chain see what a person's finger would give them.
//
// Each call moves the main loop on by one frame tick (1/60 s; on virtual time the clock
// moves, on real time the loop only runs until idle) in the application's mode, so
// successive events are a frame apart and the layout and timers of that frame run
// between them. An application must exist. Main thread only.
#pragma once

#include "sdk/graphics/geometry.h"

namespace sdk_test {

inline constexpr double kFrameTick = 1.0 / 60;

void touchDown(int finger, sdk::CGPoint screenPoint);
void touchMove(int finger, sdk::CGPoint screenPoint);
void touchUp(int finger, sdk::CGPoint screenPoint);
void touchCancel(int finger);
// Finger 0 down and up at the point, one frame apart.
void tap(sdk::CGPoint screenPoint);

}  // namespace sdk_test
