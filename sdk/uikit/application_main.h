// The process's entry into the interface, what UIApplicationMain is on the phone.
//
// ApplicationMain takes the sdk's launch options out of the command line
// (LaunchOptions::parse in sdk/uikit/application.h, then --home and --bundle as
// sdk/foundation/app_home.h reads them), configures the device (idiom, screen) and the
// application's home, makes the application with the delegate `makeDelegate` returns,
// launches it and runs the main run loop until the application terminates. SIGINT and
// SIGTERM terminate it the way the system would: the delegate hears
// applicationWillTerminate before the process goes on.
//
// Call it on the main thread, before any other thread is started (the termination
// signals are blocked in the calling thread, and threads started later inherit that).
#pragma once

#include <functional>
#include <memory>

namespace sdk {

class ApplicationDelegate;

// Unless the launch is headless, a desktop window opens through the factory installed in
// sdk/uikit/desktop.h (none installed: no window). With --screenshot the windows are drawn into the file once the delay
// has passed and the application terminates.
//
// "--help" prints the options on standard output and returns 0 at once. Returns the
// process's exit status: 0 once the application has terminated; 1 when the home folder
// cannot be used, the desktop window cannot open or the screenshot could not be written;
// 2 for a bad command line (an unknown option or argument, a bad value), before anything
// is made, with what was wrong and the options on standard error.
int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate);

}  // namespace sdk
