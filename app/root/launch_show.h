// `zarvo --show NAME`: once the application has launched, it opens what NAME names the way
// a person would get there (the main menu as a tap on the toolbar's menu button opens it),
// for screenshots and walks through the interface. The names are one table: a screen to
// show is one row of it.
//
// The option is taken off the command line before the application reads it, as
// "-cleanapp" is (app/delegate/clean_app.h). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class RootControllerSource;
class MainViewController;

struct LaunchShow {
  const char* name;
  // One line for --help.
  const char* help;
  void (*show)(MainViewController& controller);
};

// Every name --show knows, in the order --help lists them.
const std::vector<LaunchShow>& LaunchShows();
// The row of the name; null when no row has it.
const LaunchShow* FindLaunchShow(const std::string& name);

// Removes every "--show NAME" and "--show=NAME" before a "--" (after the program's path),
// shifting the later arguments down and lowering *argc, and keeps the last name. False,
// with *error saying what is wrong, when a name is missing or no row has it; the command
// line is then left as it was.
bool StripShowArgument(int* argc, char*** argv, std::string* error);
// The name StripShowArgument kept; empty when none was given.
const std::string& LaunchShowName();
// Forgets it (tests).
void ResetLaunchShowForTesting();
// The lines --help adds for --show and its names.
std::string LaunchShowUsage();

// Shows what the kept name names on the source's root controller, at the main loop's
// first turn after the launch; nothing without a name, and a logged line without a root
// controller then.
void ScheduleLaunchShow(std::weak_ptr<const RootControllerSource> root);
