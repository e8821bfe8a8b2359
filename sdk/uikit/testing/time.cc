/*
 * Runs the main loop for tests; the mode is looked up on each call, so a change between two calls
 * is followed.
 */
#include "sdk/uikit/testing/time.h"

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/frame_clock.h"

namespace sdk_test {
namespace {

const char* Mode() {
  sdk::Application* app = sdk::Application::shared();
  // Before an application exists the loop runs in the default mode.
  return app ? app->runLoopMode() : sdk::kDefaultRunLoopMode;
}

}  // namespace

void advance(double seconds) { sdk::RunLoop::main().advance(seconds, Mode()); }

void runUntilIdle() { sdk::RunLoop::main().runUntilIdle(Mode()); }

void finishAllAnimations() {
  sdk::FrameClock::shared().finishAllAnimations();
  runUntilIdle();
}

}  // namespace sdk_test
