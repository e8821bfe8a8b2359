#include "sdk/uikit/turn_trace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sdk/foundation/run_loop_wait_hook.h"
#include "sdk/uikit/turn_trace_format.h"

namespace sdk {
namespace {

int g_fd = -1;
// When the main thread's last wait ended, and its processor time then; negative before
// the first.
double g_wokeAt = -1;
double g_cpuAt = -1;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void WriteLine(const char* line, int length) {
  if (g_fd < 0 || length <= 0) return;
  // One write per line: a reader following the file never sees half of one. A failed
  // write loses the line; the trace is a measurement, never the application's business.
  [[maybe_unused]] ssize_t written = ::write(g_fd, line, size_t(length));
}

}  // namespace

double TurnTrace::now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool TurnTrace::start(const std::string& path, std::string* error) {
  stop();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0600);
  if (fd < 0) {
    if (error) *error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  g_fd = fd;
  g_wokeAt = now();
  g_cpuAt = ThreadCpuSeconds();
  SetMainRunLoopWaitHook([](bool waiting) {
    const double t = now(), cpu = ThreadCpuSeconds();
    if (!waiting) {
      g_wokeAt = t;
      g_cpuAt = cpu;
      return;
    }
    char line[128];
    WriteLine(line, std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", turn_trace_format::kBusy, g_wokeAt, t,
                                  cpu - g_cpuAt));
  });
  return true;
}

void TurnTrace::stop() {
  if (g_fd < 0) return;
  SetMainRunLoopWaitHook(nullptr);
  ::close(g_fd);
  g_fd = -1;
}

bool TurnTrace::isOn() { return g_fd >= 0; }

void TurnTrace::mark(const char* name) {
  if (g_fd < 0) return;
  char line[96];
  WriteLine(line, std::snprintf(line, sizeof line, "%s %.6f\n", name, now()));
}

}  // namespace sdk
