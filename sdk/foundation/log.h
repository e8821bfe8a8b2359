// The platform log: one line per message, on standard error with the process name and
// id in front, as the platform's own log does. Tests may divert the lines to a sink of
// their own to check what was logged.
//
// Thread-safe: any thread may log; lines are never interleaved.
#pragma once

#include <functional>
#include <string>

namespace sdk {

class Log {
 public:
  // printf-style; a trailing newline is added when missing.
  static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Sends every line (without its newline) to `sink` instead of standard error; an empty
  // function restores standard error. The sink is called under the log's lock.
  static void setSink(std::function<void(const std::string&)> sink);
};

}  // namespace sdk
