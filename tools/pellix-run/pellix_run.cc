// pellix-run: boots the runtime headless and lets the program run until it is idle, then
// a little longer, and shuts the runtime down. The platform log (the boot-stage line and
// the program's log lines) goes to standard output, one line each.
// The options and exit statuses are in the usage below.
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
#include "tools/cli/cli.h"

namespace {

const cli::Program kProgram("pellix-run",
                            "usage: pellix-run [--home DIR] [--bundle DIR]\n"
                            "Boots the runtime headless with the bundle's program \"ui.dat\", lets it run until it is\n"
                            "idle and a little longer, and shuts it down; the log goes to standard output.\n"
                            "  --home DIR     the home the runtime keeps its files in (default: $ZARVO_HOME, else\n"
                            "                 $XDG_DATA_HOME/zarvo or ~/.local/share/zarvo); made when missing\n"
                            "  --bundle DIR   the folder holding \"ui.dat\" (default: $ZARVO_BUNDLE, else the\n"
                            "                 folder \"bundle\" beside the program or above it, the build's)\n"
                            "Exit status: 0 after a clean run; 1 when the bundle or the home cannot be used, the\n"
                            "runtime did not start or its settings could not be saved at the end (the reason,\n"
                            "naming the file, on standard error or in the log); 2 for bad options.\n");

// The category the program logs under.
constexpr char kProgramLogPrefix[] = "ui: ";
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

// Only the two options, each with a folder; what is wrong otherwise.
std::string OptionsError(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string value;
    bool missing = false;
    if (cli::Program::optionValue(argc, argv, &i, "--home", &value, &missing) ||
        cli::Program::optionValue(argc, argv, &i, "--bundle", &value, &missing)) {
      if (missing) return "an option needs a folder";
    } else {
      return std::string(cli::IsOption(argv[i]) ? "unknown option " : "unexpected argument ") + argv[i];
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::string error = OptionsError(argc, argv);
  if (!error.empty()) return kProgram.usageError(error);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string why;
  if (!PellixRuntime::setupFolders(&arguments, &why)) return kProgram.fail(why);
  fprintf(stderr, "pellix-run: home %s, bundle %s\n", sdk::AppHome::home().c_str(), sdk::AppHome::bundle().c_str());
  // The program's lines come whole from the runtime's observer (the log itself keeps
  // their page text to debug builds, so its copy of them is left out here).
  auto print = [](const std::string& line) {
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
  };
  PellixRuntime::setProgramLogObserver(print);
  sdk::Log::setSink([print](const std::string& line) {
    if (line.rfind(kProgramLogPrefix, 0) != 0) print(line);
  });

  // The native interface, the page client and its document engines plug into the runtime
  // before it starts.
  int status = AppLaunch::installTables();
  if (status == 0) status = PellixRuntime::setup();
  if (status != 0) {
    // The log above names the file and what was wrong with it.
    PellixRuntime::shutdown();
    return kProgram.fail("the runtime did not start (status " + std::to_string(status) + "); see the log above");
  }
  sdk::RunLoop& loop = sdk::RunLoop::main();
  double limit = sdk::Clock::now() + kIdleLimitSeconds;
  while (!Idle() && sdk::Clock::now() < limit) loop.runUntil(sdk::Clock::now() + 0.1);
  if (!Idle()) fprintf(stderr, "pellix-run: the program is still busy after %.0f s\n", kIdleLimitSeconds);
  loop.runUntil(sdk::Clock::now() + kIdleRunSeconds);
  bool kept = PellixRuntime::shutdown(&why);
  loop.runUntilIdle();
  return kept ? cli::kExitSuccess : kProgram.fail(why);
}
