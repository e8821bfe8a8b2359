// Test helper: a fresh temporary application home with a bundle folder beside it, and
// small file utilities on real paths. Header-only; used by the runtime's tests.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/io/nvx_path.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"

namespace nvx_test {

// While it lives, no file of the process may grow beyond `bytes`: a write past it fails
// (EFBIG) as on a full disk, without the signal that would end the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

// Collects the lines the platform log writes while it lives.
class LogCapture {
 public:
  LogCapture() {
    sdk::Log::setSink([this](const std::string& line) { lines_.push_back(line); });
  }
  ~LogCapture() { sdk::Log::setSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // Whether some line holds every one of the texts.
  bool Has(std::initializer_list<std::string> texts) const {
    for (const std::string& line : lines_) {
      bool all = true;
      for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    bundle_ = pattern;
    home_ = sdk::AppHome::setupTemporary(bundle_);
    ASSERT_FALSE(home_.empty());
    // The program's paths map under this test's home once a runtime starts in it, not
    // under the home of the test that started one first.
    NvxPath_resetBaseDirectoryForTesting();
  }
  void TearDown() override {
    NvxPath_resetBaseDirectoryForTesting();
    std::error_code ec;
    std::filesystem::remove_all(bundle_, ec);
  }

  const std::string& home() const { return home_; }
  const std::string& bundle() const { return bundle_; }
  std::string documents() const { return home_ + "/Documents"; }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // Compresses `content` with the gzip tool into `path` (a real path).
  static void Gzip(const std::string& content, const std::string& path) {
    std::string plain = path + ".plain";
    WriteFile(plain, content);
    std::string command = "gzip -9 -n -c '" + plain + "' > '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove(plain);
  }

 private:
  std::string home_, bundle_;
};

}  // namespace nvx_test
