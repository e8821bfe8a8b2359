// Test helpers that touch the screen: fingers going down, moving, lifting and being
// cancelled at points of the screen, through the application's own touch entry
// (Application::handleTouch), so that hit testing, window subclasses, gesture
// recognizers and the responder chain see what a person's fingers would give them.
//
// Each step moves the main loop on by one frame tick (1/60 s; on virtual time the clock
// moves, on real time the loop only runs until idle) in the application's mode (which
// changes while a scroll view tracks), so successive events are a frame apart and the
// layout, timers and scrolling of that frame run between them. The gestures below send
// one step per frame: a finger that moves makes one move per frame tick. An application
// must exist. Main thread only.
#pragma once

#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/pan_gesture_recognizer.h"

namespace sdk_test {

inline constexpr double kFrameTick = 1.0 / 60;

void touchDown(int finger, sdk::CGPoint screenPoint);
void touchMove(int finger, sdk::CGPoint screenPoint);
void touchUp(int finger, sdk::CGPoint screenPoint);
void touchCancel(int finger);
// Finger 0 down and up at the point, one frame apart.
void tap(sdk::CGPoint screenPoint);
// Finger 0 down at the point, held there for `seconds` (in frame ticks), then up.
void longPress(sdk::CGPoint screenPoint, double seconds);
// Finger 0 down at the path's first point; moved along the path's straight pieces at an
// even speed, one move per frame tick, reaching the last point after `seconds` (at least
// one move); then up there, a frame later.
void drag(const std::vector<sdk::CGPoint>& path, double seconds);
// Fingers 0 and 1 down together on a horizontal line through the centre, `fromDistance`
// apart; moved apart (or together) evenly, one move of both per frame tick, until they
// are `toDistance` apart after `seconds`; then both up, a frame later.
void pinch(sdk::CGPoint centre, sdk::CGFloat fromDistance, sdk::CGFloat toDistance, double seconds);
// A drag from `start` straight away from the screen's edge (sdk::RectEdgeLeft: to the
// right) by `distance`, over `seconds`.
void edgePan(sdk::RectEdge edge, sdk::CGPoint start, sdk::CGFloat distance, double seconds);

}  // namespace sdk_test
