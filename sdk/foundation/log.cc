/*
 * Formats a message into one line without trailing newlines and hands it to the installed sink, or
 * to stderr when there is none. One mutex covers both the sink and the output, so lines from
 * different threads come out one at a time.
 */
#include "sdk/foundation/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace sdk {
namespace {

struct LogState {
  std::mutex mutex;
  std::function<void(const std::string&)> sink;
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: used by exiting threads
  return *state;
}

}  // namespace

void Log::write(const char* format, ...) {
  char stack[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(stack, sizeof(stack), format, args);
  va_end(args);
  if (n < 0) return;
  std::string line;
  if (size_t(n) < sizeof(stack)) {
    line.assign(stack, size_t(n));
  } else {
    // The first pass used up args, so they are started again. The extra byte is for vsnprintf's
    // terminator and is cut off afterwards: 600 characters need a buffer of 601.
    line.resize(size_t(n) + 1);
    va_start(args, format);
    vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    line.resize(size_t(n));
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();

  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sink) {
    // Runs with the mutex held, so a sink must not call Log::write or setSink itself.
    s.sink(line);
    return;
  }
  fprintf(stderr, "%s[%d] %s\n", program_invocation_short_name, int(getpid()), line.c_str());
}

void Log::setSink(std::function<void(const std::string&)> sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sink = std::move(sink);
}

}  // namespace sdk
