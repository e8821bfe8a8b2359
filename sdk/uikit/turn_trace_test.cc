#include "sdk/uikit/turn_trace.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/uikit/turn_trace_format.h"

namespace sdk {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A waiting main loop writes one busy line per stretch between waits (its start, end and
// processor time, in the monotonic clock's seconds), a mark writes its name and moment,
// and nothing is written once the trace stops.
TEST(TurnTraceTest, RecordsTheStretchesBetweenWaitsAndTheMarks) {
  Clock::useRealTime();
  char path[] = "/tmp/zarvo-turn-trace-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string error;
  const double started = TurnTrace::now();
  ASSERT_TRUE(TurnTrace::start(path, &error)) << error;
  EXPECT_TRUE(TurnTrace::isOn());
  TurnTrace::mark(turn_trace_format::kFrame);
  // Once the loop has begun to wait (its stretch before is written then), a block wakes it
  // and stops it.
  std::thread poster([&path] {
    sdk_test::WaitUntil(
        [&path] {
          for (const std::string& line : Lines(path))
            if (line.rfind(std::string(turn_trace_format::kBusy) + " ", 0) == 0) return true;
          return false;
        },
        60);
    DispatchQueue::main()->async([] { RunLoop::main().stop(); });
  });
  RunLoop::main().run();
  poster.join();
  TurnTrace::stop();
  EXPECT_FALSE(TurnTrace::isOn());
  TurnTrace::mark(turn_trace_format::kTouchUp);  // off: not written
  const double stopped = TurnTrace::now();

  int busy = 0, frames = 0;
  for (const std::string& line : Lines(path)) {
    std::istringstream fields(line);
    std::string name;
    double a = -1, b = -1, cpu = -1;
    fields >> name >> a;
    EXPECT_GE(a, started) << line;
    EXPECT_LE(a, stopped) << line;
    if (name == turn_trace_format::kBusy) {
      ASSERT_TRUE(fields >> b >> cpu) << line;
      EXPECT_LE(a, b) << line;
      EXPECT_GE(cpu, 0) << line;
      EXPECT_LE(cpu, b - a + 0.01) << line;
      busy++;
    } else {
      EXPECT_EQ(name, turn_trace_format::kFrame) << line;
      frames++;
    }
  }
  EXPECT_GE(busy, 1);
  EXPECT_EQ(frames, 1);
  std::remove(path);
}

TEST(TurnTraceTest, AFileThatCannotBeWrittenIsNamed) {
  std::string error;
  EXPECT_FALSE(TurnTrace::start("/nonexistent-folder/trace", &error));
  EXPECT_NE(error.find("/nonexistent-folder/trace"), std::string::npos) << error;
  EXPECT_FALSE(TurnTrace::isOn());
}

}  // namespace
}  // namespace sdk
