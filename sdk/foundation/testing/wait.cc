#include "sdk/foundation/testing/wait.h"

#include <chrono>
#include <thread>

namespace sdk_test {

bool WaitUntil(const std::function<bool()>& condition, double seconds, const std::function<void()>& turn) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (turn) turn();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace sdk_test
