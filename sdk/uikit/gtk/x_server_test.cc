// The test programs' own X server: it ends with the program that started it, even when the
// program ends without its static destructors, and holds none of the program's output.
#include "sdk/uikit/gtk/testing/x_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Reads `fd` to its end; false when it has not ended within `seconds`.
bool ReadToEnd(int fd, std::string& text, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got > 0) text.append(buffer, size_t(got));
  }
}

// This process's child that runs `name`, 0 when it has none.
pid_t ChildNamed(const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    if (line.substr(open + 1, close - open - 1) != name) continue;
    if (std::strtol(line.c_str() + close + 4, nullptr, 10) == getpid()) return pid_t(std::atoi(line.c_str()));
  }
  return 0;
}

// Whether the process runs still (not ended, nor ended and waiting to be reaped).
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

constexpr char kChildVariable[] = "ZARVO_X_SERVER_TEST_CHILD";

TEST(TestXServerTest, EndsWithAProgramThatEndsWithoutItsDestructors) {
  if (std::getenv(kChildVariable)) {
    // The program under test: a fresh process, so that no server of this process was
    // started before. It names its server and ends as an abort or a sanitizer's report ends
    // a program.
    unsetenv("DISPLAY");
    sdk_test::StartXServer();
    const char* display = std::getenv("DISPLAY");
    std::printf("\nserver %s %d\n", display ? display : "-", int(ChildNamed("Xvfb")));
    std::fflush(stdout);
    std::_Exit(3);
  }
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::fflush(nullptr);
  pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv(kChildVariable, "1", 1);
    execl("/proc/self/exe", "x_server_test",
          "--gtest_filter=TestXServerTest.EndsWithAProgramThatEndsWithoutItsDestructors", nullptr);
    std::_Exit(127);
  }
  close(out[1]);
  std::string text;
  const bool ended = ReadToEnd(out[0], text, 60);
  close(out[0]);
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << " " << text;
  const size_t line = text.find("\nserver ");
  ASSERT_NE(line, std::string::npos) << text;
  char display[64] = {};
  int server = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + line, "\nserver %63s %d", display, &server), 2) << text;
  if (std::string(display) == "-") GTEST_SKIP() << "no Xvfb here";
  ASSERT_GT(server, 0) << text;
  EXPECT_TRUE(ended) << "the server holds the program's output";
  bool runs = Runs(server);
  for (int i = 0; runs && i < 600; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runs = Runs(server);
  }
  EXPECT_FALSE(runs) << "the server of " << display << " outlived its program";
  if (runs) kill(server, SIGTERM);
}

}  // namespace
