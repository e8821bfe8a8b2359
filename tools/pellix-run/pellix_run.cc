// pellix-run: boots the runtime headless and lets the program run until it is idle, then
// a little longer, and shuts the runtime down. The platform log (the boot-stage line and
// the program's log lines) goes to standard output, one line each.
//   pellix-run [--home DIR] [--bundle DIR]
// The home defaults to the user's data folder (see sdk/foundation/app_home.h); the bundle
// must hold "ui.dat".
// Exit status: 0 after a clean run; 1 when the home cannot be used or the runtime did
// not start (the reason, naming the file, on standard error or in the log); 2 for bad
// options.
#include <cstdio>
#include <string>
#include <vector>

#include "app/launch/app_launch.h"
#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_time.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"

namespace {

// How long the program may take to become idle, and how long it runs idle afterwards.
constexpr double kIdleLimitSeconds = 30;
constexpr double kIdleRunSeconds = 2;

// Nothing is due: no runtime message or timer, and the VM timer is parked.
bool Idle() {
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  if (!runtime) return true;
  if (runtime->dovraTimer() && runtime->dovraTimer()->fireDate() < sdk::kDistantFuture) return false;
  return NvxEventQueue_nextDueTime(NvxEventQueue_get()) == NVX_TIME_NEVER &&
         NvxTimerList_nextDueTime(NvxTimerList_get()) == NVX_TIME_NEVER;
}

// Only the two options, each with a folder.
bool OptionsWellFormed(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--home" || a == "--bundle") {
      if (++i >= arguments.size() || arguments[i].empty()) return false;
    } else if ((a.rfind("--home=", 0) != 0 || a.size() == 7) && (a.rfind("--bundle=", 0) != 0 || a.size() == 9)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!OptionsWellFormed(arguments)) {
    fprintf(stderr, "usage: pellix-run [--home DIR] [--bundle DIR]\n");
    return 2;
  }
  std::string why;
  if (!sdk::AppHome::setupFromLaunch(&arguments, &why)) {
    fprintf(stderr, "pellix-run: the home cannot be used: %s\n", why.c_str());
    return 1;
  }
  fprintf(stderr, "pellix-run: home %s, bundle %s\n", sdk::AppHome::home().c_str(), sdk::AppHome::bundle().c_str());
  sdk::Log::setSink([](const std::string& line) {
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
  });

  // The native interface, the page client and its document engines plug into the runtime
  // before it starts.
  int status = AppLaunch::installTables();
  if (status == 0) status = PellixRuntime::setup();
  if (status != 0) {
    // The log above names the file and what was wrong with it.
    fprintf(stderr, "pellix-run: the runtime did not start (status %d); see the log above\n", status);
    PellixRuntime::shutdown();
    return 1;
  }
  sdk::RunLoop& loop = sdk::RunLoop::main();
  double limit = sdk::Clock::now() + kIdleLimitSeconds;
  while (!Idle() && sdk::Clock::now() < limit) loop.runUntil(sdk::Clock::now() + 0.1);
  if (!Idle()) fprintf(stderr, "pellix-run: the program is still busy after %.0f s\n", kIdleLimitSeconds);
  loop.runUntil(sdk::Clock::now() + kIdleRunSeconds);
  PellixRuntime::shutdown();
  loop.runUntilIdle();
  return 0;
}
