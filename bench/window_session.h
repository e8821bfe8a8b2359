// What the benchmarks that drive a program's desktop window from outside share: an X server
// of their own (Xvfb), commands run through the shell (xdotool), the program's window found
// by its width, and zarvo's turn trace (--turn-trace, sdk/uikit/turn_trace_format.h) read
// as it is written, with the rest it shows.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_spawn.h"
#include "sdk/uikit/turn_trace_format.h"

// The monotonic clock's seconds, which the programs' own reports and turn traces use too.
inline double WindowSessionNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Output of a command run with the benchmark's environment; empty when it failed.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// Whether the command, its output thrown away, succeeded.
inline bool RunCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Whether Xvfb and xdotool are there to run a window session.
inline bool WindowSessionToolsInstalled() {
  return access("/usr/bin/Xvfb", X_OK) == 0 && RunCommand("command -v xdotool");
}

// An X server of the benchmark's own on a display it picks itself; DISPLAY is set for the
// programs the benchmark starts meanwhile. Stopped when it goes, the display of before then
// set again.
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = SpawnWithErrorsTo(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, -1);
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid_ <= 0 || number.empty()) return false;
    if (const char* before = std::getenv("DISPLAY")) previousDisplay_ = before;
    hadDisplay_ = std::getenv("DISPLAY") != nullptr;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    return true;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (hadDisplay_)
      setenv("DISPLAY", previousDisplay_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  pid_t pid_ = -1;
  bool hadDisplay_ = false;
  std::string previousDisplay_;
};

// A point of a window, in its pixels (x from the left, y from the top).
struct Point {
  int x, y;
};

// The X id of the process's visible window `width` pixels wide, once it shows; empty when
// none showed by the deadline (WindowSessionNow's clock).
inline std::string WaitForWindow(pid_t pid, int width, double deadline) {
  const std::string wanted = "WIDTH=" + std::to_string(width) + "\n";
  while (WindowSessionNow() < deadline) {
    std::istringstream ids(CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    std::string id;
    while (ids >> id)
      if (CommandOutput("xdotool getwindowgeometry --shell " + id).find(wanted) != std::string::npos) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// A turn trace as read so far.
struct Trace {
  struct Busy {
    double start, end, cpu;
  };
  std::vector<Busy> busy;
  std::vector<double> frames, touchUps, touchDowns;
};

// The trace's whole lines so far.
inline Trace ReadTrace(const std::string& path) {
  Trace trace;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line still being written
    std::istringstream fields(line);
    std::string name;
    double a = 0, b = 0, c = 0;
    fields >> name >> a;
    if (name == turn_trace_format::kBusy && fields >> b >> c)
      trace.busy.push_back({a, b, c});
    else if (name == turn_trace_format::kFrame)
      trace.frames.push_back(a);
    else if (name == turn_trace_format::kTouchUp)
      trace.touchUps.push_back(a);
    else if (name == turn_trace_format::kTouchDown)
      trace.touchDowns.push_back(a);
  }
  return trace;
}

// Rest: no frame painted and no main-thread stretch longer than kRestStretch for kRestTime.
inline constexpr double kRestTime = 0.6;
inline constexpr double kRestStretch = 0.004;

// Waits until, since `from`, the trace shows rest; answers the last frame's or long
// stretch's time (`from` when none came), or -1 at the deadline.
inline double WaitForRest(const std::string& tracePath, double from, double deadline) {
  while (WindowSessionNow() < deadline) {
    Trace t = ReadTrace(tracePath);
    double last = from;
    for (double f : t.frames)
      if (f > last) last = f;
    for (const Trace::Busy& b : t.busy)
      if (b.end > last && b.end - b.start > kRestStretch) last = b.end;
    if (WindowSessionNow() - last >= kRestTime) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}
