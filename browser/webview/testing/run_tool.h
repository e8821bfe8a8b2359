// Test helper: runs a developer tool (python3, node) through the shell and keeps what it
// printed, for the tests that check the page script's output with other programs.
// Header-only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zarvo_test {

struct ToolRun {
  bool succeeded = false;  // ran and exited with 0
  std::string output;      // standard output and error, as printed
};

inline ToolRun RunTool(const std::string& command) {
  ToolRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    run.output = "cannot run: " + command;
    return run;
  }
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, got);
  int status = pclose(pipe);
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace zarvo_test
