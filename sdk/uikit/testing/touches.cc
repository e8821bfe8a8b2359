/*
 * Plays scripted finger gestures as touch events with run loop frames between them. Single-finger
 * helpers go through Send(), which delivers one event and then runs one frame, while pinch()
 * delivers the events of both fingers before a shared frame. Timed gestures turn their seconds
 * into a count of ticks first.
 */
#include "sdk/uikit/testing/touches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"

namespace sdk_test {
namespace {

sdk::Application* App() {
  sdk::Application* app = sdk::Application::shared();
  if (!app) {
    std::fprintf(stderr, "touch helpers: no application exists to take the touch\n");
    std::abort();
  }
  return app;
}

void Frame() { sdk::RunLoop::main().advance(kFrameTick, App()->runLoopMode()); }

void Send(int finger, sdk::TouchPhase phase, sdk::CGPoint point) {
  App()->handleTouch(finger, phase, point);
  Frame();
}

// The number of frame ticks in `seconds`, at least one.
int Ticks(double seconds) { return std::max(1, int(std::lround(seconds / kFrameTick))); }

// The point at `fraction` of the path's length.
sdk::CGPoint Along(const std::vector<sdk::CGPoint>& path, double fraction) {
  // For the path (0,0), (30,0), (30,10) and fraction 0.5, the total is 40 and left is 20, so the
  // point is two thirds along the first piece: (20,0). The path must not be empty, because the
  // fallback is its last point.
  double total = 0;
  for (size_t i = 1; i < path.size(); i++) total += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  double left = fraction * total;
  for (size_t i = 1; i < path.size(); i++) {
    double piece = std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    // Repeated points make pieces of no length, which would divide by zero.
    if (left <= piece && piece > 0) {
      double t = left / piece;
      return {path[i - 1].x + (path[i].x - path[i - 1].x) * t, path[i - 1].y + (path[i].y - path[i - 1].y) * t};
    }
    left -= piece;
  }
  // Reached when the whole path has no length, or when rounding leaves a crumb beyond the last
  // piece.
  return path.back();
}

}  // namespace

void touchDown(int finger, sdk::CGPoint screenPoint) { Send(finger, sdk::TouchPhase::Began, screenPoint); }

void touchMove(int finger, sdk::CGPoint screenPoint) { Send(finger, sdk::TouchPhase::Moved, screenPoint); }

void touchUp(int finger, sdk::CGPoint screenPoint) { Send(finger, sdk::TouchPhase::Ended, screenPoint); }

void touchCancel(int finger) { Send(finger, sdk::TouchPhase::Cancelled, {}); }

void tap(sdk::CGPoint screenPoint) {
  touchDown(0, screenPoint);
  touchUp(0, screenPoint);
}

void longPress(sdk::CGPoint screenPoint, double seconds) {
  touchDown(0, screenPoint);
  // These frames come on top of the one touchDown() ran: 0.5 seconds gives 30 here, so 31 pass
  // before the finger lifts.
  for (int i = Ticks(seconds); i > 0; i--) Frame();
  touchUp(0, screenPoint);
}

void drag(const std::vector<sdk::CGPoint>& path, double seconds) {
  if (path.empty()) return;
  touchDown(0, path.front());
  int ticks = Ticks(seconds);
  // Counting starts at 1 because touchDown() has already sent the start; the last step has
  // fraction 1, the end of the path.
  for (int i = 1; i <= ticks; i++) touchMove(0, Along(path, double(i) / ticks));
  touchUp(0, path.back());
}

void pinch(sdk::CGPoint centre, sdk::CGFloat fromDistance, sdk::CGFloat toDistance, double seconds) {
  sdk::Application* app = App();
  auto place = [&](sdk::TouchPhase phase, sdk::CGFloat distance) {
    app->handleTouch(0, phase, {centre.x - distance / 2, centre.y});
    app->handleTouch(1, phase, {centre.x + distance / 2, centre.y});
    Frame();
  };
  place(sdk::TouchPhase::Began, fromDistance);
  int ticks = Ticks(seconds);
  for (int i = 1; i <= ticks; i++)
    place(sdk::TouchPhase::Moved, fromDistance + (toDistance - fromDistance) * double(i) / ticks);
  place(sdk::TouchPhase::Ended, toDistance);
}

void edgePan(sdk::RectEdge edge, sdk::CGPoint start, sdk::CGFloat distance, double seconds) {
  sdk::CGPoint end = start;
  switch (edge) {
    case sdk::RectEdgeTop: end.y += distance; break;
    case sdk::RectEdgeBottom: end.y -= distance; break;
    case sdk::RectEdgeRight: end.x -= distance; break;
    default: end.x += distance; break;
  }
  drag({start, end}, seconds);
}

}  // namespace sdk_test
