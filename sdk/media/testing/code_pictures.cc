/*
 * Runs command-line tools as child processes to write and read code pictures for tests. The
 * writers return an empty string on success and a message otherwise, while a failed run of the
 * reader gives no value.
 */
#include "sdk/media/testing/code_pictures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

namespace sdk_test {

std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  int out[2];
  if (argv.empty() || pipe(out) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    // zbarimg reports on the desktop bus when it can: quiet, with no bus to reach.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails, for example when the program is not installed; the non-zero
    // status makes the parent return no value.
    _exit(127);
  }
  // While the parent held its own write end open, the read loop below would never see end of file.
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) output.append(buffer, size_t(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::string WriteQRCodePNG(const std::string& text, const std::string& path) {
  // The -- ends the options, so a text that starts with a dash is still encoded as text.
  if (!RunProgram({"qrencode", "-s", "6", "-o", path, "--", text})) return "qrencode failed for " + path;
  return std::string();
}

std::string WriteBarcodePNG(int symbology, const std::string& data, const std::string& path) {
  if (!RunProgram({"zint", "-b", std::to_string(symbology), "--scale", "2", "-o", path, "-d", data}))
    return "zint failed for " + path;
  return std::string();
}

std::optional<std::string> DecodeWithZbarimg(const std::string& path) {
  // With the binary setting the bytes come without a line end after them.
  return RunProgram({"zbarimg", "--quiet", "--raw", "-Sbinary", path});
}

std::string TemporaryPath(const std::string& name) {
  // The process id and the counter keep paths apart between test processes and between calls with
  // the same name.
  static std::atomic<int> counter{0};
  return ::testing::TempDir() + "code_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + name;
}

}  // namespace sdk_test
