#include "sdk/foundation/testing/wait.h"

#include <chrono>
#include <string>
#include <thread>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace sdk_test {
namespace {

// Asks `condition` after each turn until it holds or the bound has passed. A turn answers
// whether it waited for something itself; one that did not is followed by a millisecond's
// sleep, so that the wait leaves the processor to the threads it waits for.
bool Poll(const std::function<bool()>& condition, double seconds, const std::function<bool()>& turn) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const bool waited = turn();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, double seconds, const std::function<void()>& turn) {
  return Poll(condition, seconds, [&turn] {
    if (turn) turn();
    return false;
  });
}

bool RunMainLoopUntil(const std::function<bool()>& condition, double seconds) {
  if (condition()) return true;
  sdk::RunLoop& loop = sdk::RunLoop::main();
  // The loop's own default mode string, which it knows without comparing letters.
  const std::string& mode = sdk::RunLoop::defaultModeName();
  return Poll(condition, seconds, [&loop, &mode] {
    return loop.runMode(mode, sdk::Clock::now() + 0.01) != sdk::RunLoop::RunResult::kFinished;
  });
}

}  // namespace sdk_test
