// The browser's own command-line options that take a value ("--show NAME", "--open URL"):
// found and taken off the command line before the application reads it, as "-cleanapp" is.
#pragma once

#include <optional>
#include <string>

// Finds every "OPTION VALUE" and "OPTION=VALUE" before a "--" (after the program's path);
// the last value counts. When `check` accepts each (it answers what is wrong, empty when
// nothing), the options go, the later arguments shift down and *argc is lowered. Without
// the option: nullopt and true. False, with *error ("OPTION needs `what`" for a missing
// value, else check's answer) and the command line left as it was, when a value is
// missing or refused.
bool TakeOptionValue(int* argc, char*** argv, const char* option, const char* what,
                     std::string (*check)(const std::string& value), std::optional<std::string>* value,
                     std::string* error);
