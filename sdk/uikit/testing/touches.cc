#include "sdk/uikit/testing/touches.h"

#include <cstdio>
#include <cstdlib>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"

namespace sdk_test {
namespace {

void Send(int finger, sdk::TouchPhase phase, sdk::CGPoint point) {
  sdk::Application* app = sdk::Application::shared();
  if (!app) {
    std::fprintf(stderr, "touch helpers: no application exists to take the touch\n");
    std::abort();
  }
  app->handleTouch(finger, phase, point);
  sdk::RunLoop::main().advance(kFrameTick, app->runLoopMode());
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

}  // namespace sdk_test
