// The process's entry into the interface, what UIApplicationMain is on the phone.
//
// ApplicationMain takes the sdk's launch options out of the command line
// (LaunchOptions::parse in sdk/uikit/application.h, then --home and --bundle as
// sdk/foundation/app_home.h reads them), configures the device (idiom, screen) and the
// application's home, makes the application with the delegate `makeDelegate` returns,
// launches it and runs the main run loop until the application terminates. SIGINT and
// SIGTERM terminate it the way the system would: the delegate hears
// applicationWillTerminate before the process goes on (a signal during the launch, once
// the launch is over).
//
// Call it on the main thread. The termination signals must be blocked in every thread, or
// the first thread that lets one through is killed with the process. Threads inherit the
// mask, and some start before main (WebKit's allocator starts one from its library's
// initializer): a program blocks the signals before any library is initialized, with
// BlockTerminationSignalsAtLoad in its pre-initialization array (see below).
// ApplicationMain blocks them too, for the threads it and the delegate start, and puts
// the calling thread's mask back when it returns.
#pragma once

#include <signal.h>

#include <functional>
#include <memory>
#include <string>

namespace sdk {

class ApplicationDelegate;

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it starts from
// then on); `previous`, when given, gets the mask of before.
void BlockTerminationSignals(sigset_t* previous = nullptr);
// BlockTerminationSignals with the signature of a pre-initialization function, which the
// process runs before the initializers of its libraries. A program's main file lists it:
//   __attribute__((section(".preinit_array"), used)) static auto* const kBlockSignals =
//       &sdk::BlockTerminationSignalsAtLoad;
void BlockTerminationSignalsAtLoad(int argc, char** argv, char** environment);

// Unless the launch is headless, a desktop window opens through the factory installed in
// sdk/uikit/desktop.h (none installed: no window). With --screenshot the windows are drawn into the file once the delay
// has passed and the application terminates.
//
// "--help" prints the options on standard output and returns 0 at once. Returns the
// process's exit status: 0 once the application has terminated; 1 when the home folder
// cannot be used, `makeDelegate` returned null (the program cannot run; it says why on
// standard error), the desktop window cannot open or the screenshot could not be written;
// 2 for a bad command line (an unknown option or argument, a bad value), before anything
// is made, with what was wrong and the options on standard error, and for a --url the
// application did not open (a launch method or its openURL answered false), once it
// has launched and terminated, naming the URL.
//
// `description`, when not empty, is the line the usage gives under its first line, saying
// what the program is; without one the usage says what ApplicationMain does.
int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate,
                    const std::string& description = "");

}  // namespace sdk
