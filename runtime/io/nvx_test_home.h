// Test helper: a fresh temporary application home with a bundle folder beside it, and
// small file utilities on real paths. Header-only; used by the runtime's tests.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"

namespace nvx_test {

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    bundle_ = pattern;
    home_ = sdk::AppHome::setupTemporary(bundle_);
    ASSERT_FALSE(home_.empty());
  }
  void TearDown() override {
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
