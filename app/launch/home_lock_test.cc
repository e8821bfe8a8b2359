// One browser per home: the lock file in the home, held for the holder's life, names the
// holder to a launch that finds it taken, and blocks nothing once its holder is gone.
#include "app/launch/home_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"

namespace fs = std::filesystem;

namespace {

class HomeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary();
    lockFile_ = home_ + "/" + HomeLock::kFileName;
  }

  std::string read(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write(const std::string& text) const { std::ofstream(lockFile_, std::ios::trunc) << text; }

  // A process number no process has: a child's, once it has ended and been reaped.
  static pid_t GoneProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
  }

  std::string home_;
  std::string lockFile_;
};

TEST_F(HomeLockTest, ASecondLockOnAHeldHomeNamesTheHolderAndTheHomeIsFreeOnceItGoes) {
  auto first = std::make_unique<HomeLock>(home_);
  ASSERT_EQ(first->state(), HomeLock::State::kHeld) << first->why();
  EXPECT_EQ(read(lockFile_), std::to_string(getpid()) + "\n");
  EXPECT_EQ(fs::status(lockFile_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  {
    HomeLock second(home_);
    EXPECT_EQ(second.state(), HomeLock::State::kInUse);
    EXPECT_EQ(second.holder(), getpid());
  }
  EXPECT_EQ(read(lockFile_), std::to_string(getpid()) + "\n") << "the refused launch leaves the file as it was";

  first.reset();
  HomeLock third(home_);
  EXPECT_EQ(third.state(), HomeLock::State::kHeld) << third.why();
}

// A lock file whose holder is gone (killed, crashed) is only a file: the next launch takes
// it over and writes its own number over the old one, whatever was written there.
TEST_F(HomeLockTest, ALockFileLeftByAProcessThatIsGoneBlocksNothing) {
  for (const std::string& left : {std::to_string(GoneProcess()) + "\n", std::string("12345678901234567890"),
                                  std::string("not a number"), std::string()}) {
    write(left);
    {
      HomeLock lock(home_);
      EXPECT_EQ(lock.state(), HomeLock::State::kHeld) << "left: " << left << " " << lock.why();
      EXPECT_EQ(read(lockFile_), std::to_string(getpid()) + "\n") << "left: " << left;
    }
  }
}

// A holder whose number cannot be known (not written yet, or left by an earlier holder
// that is gone) is still a holder: the home is in use, its process unnamed.
TEST_F(HomeLockTest, AHolderWhoseNumberIsNotKnownStillHoldsTheHome) {
  for (const std::string& written : {std::string(), std::to_string(GoneProcess()) + "\n", std::string("x1")}) {
    write(written);
    int other = open(lockFile_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    HomeLock lock(home_);
    EXPECT_EQ(lock.state(), HomeLock::State::kInUse) << "written: " << written;
    EXPECT_EQ(lock.holder(), 0) << "written: " << written;
    close(other);
  }
}

// Something in the lock file's place that is no file of ours is moved aside, never
// followed or opened, and the lock is taken on a file made in its place.
TEST_F(HomeLockTest, WhatStandsInTheLockFilesPlaceIsMovedAside) {
  const std::string outside = home_ + "-outside";
  fs::remove_all(outside);
  fs::create_directories(outside);
  std::ofstream(outside + "/target") << "not ours";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link", [&] { fs::create_symlink(outside + "/target", lockFile_); }},
      {"a link to nothing", [&] { fs::create_symlink(outside + "/nothing", lockFile_); }},
      {"a folder", [&] { fs::create_directory(lockFile_); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lockFile_.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    c.make();
    {
      HomeLock lock(home_);
      EXPECT_EQ(lock.state(), HomeLock::State::kHeld) << c.what << ": " << lock.why();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile_))) << c.what;
    }
    EXPECT_EQ(read(outside + "/target"), "not ours") << c.what;
    EXPECT_FALSE(fs::exists(outside + "/nothing")) << c.what;
    // The next case starts from a home without the file or what was moved aside.
    for (const auto& entry : fs::directory_iterator(home_))
      if (entry.path().filename().string().rfind(HomeLock::kFileName, 0) == 0) fs::remove_all(entry.path());
  }
  fs::remove_all(outside);
}

// A home that cannot be opened is not locked; the launch hears why, naming the home.
TEST_F(HomeLockTest, AHomeThatCannotBeOpenedIsNotLockedAndSaysWhy) {
  const std::string notAFolder = home_ + "/a-file";
  std::ofstream(notAFolder) << "a file where a home should be";
  HomeLock lock(notAFolder);
  EXPECT_EQ(lock.state(), HomeLock::State::kUnavailable);
  EXPECT_NE(lock.why().find(notAFolder), std::string::npos) << lock.why();
  EXPECT_EQ(read(notAFolder), "a file where a home should be");
}

}  // namespace
