// `zarvo --open URL`: once the application has launched, the foreground tab opens URL
// through the root controller's funnel, as an address the person typed (internal ones,
// "zarvo:startpage?news" or a news view, included), not as one handed over by another
// application (the sdk's --url).
//
// The option is taken off the command line before the application reads it, as
// "-cleanapp" is. Main thread only.
#pragma once

#include <memory>
#include <string>

class RootControllerSource;

// Removes every "--open URL" and "--open=URL" before a "--", keeping the last address.
// False, with *error saying what is wrong, when an address is missing or is not one; the
// command line is then left as it was.
bool StripOpenArgument(int* argc, char*** argv, std::string* error);
// The address StripOpenArgument kept; empty when none was given.
const std::string& LaunchOpenURL();
// Forgets it (tests).
void ResetLaunchOpenForTesting();
// The line --help adds for --open.
std::string LaunchOpenUsage();

// Opens the kept address in the foreground tab of the source's root controller at the
// main loop's first turn after the launch; nothing without one, and a logged line without
// a root controller then.
void ScheduleLaunchOpen(std::weak_ptr<const RootControllerSource> root);
