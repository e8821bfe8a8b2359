// Starting the programs that whole-program benchmarks time.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

// Starts command[0] with the rest as its arguments and the benchmark's environment, no
// input, its output thrown away and its errors written to errorsFd (thrown away when it
// is -1); its process id, or -1 when it could not be started.
inline pid_t SpawnWithErrorsTo(std::vector<std::string> command, int errorsFd) {
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (errorsFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, errorsFd, STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The same with its errors thrown away too.
inline pid_t SpawnSilently(std::vector<std::string> command) { return SpawnWithErrorsTo(std::move(command), -1); }
