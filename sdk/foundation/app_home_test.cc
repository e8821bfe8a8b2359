/*
 * Checks the process-wide home against real folders on disk. Each test starts with setupTemporary,
 * which gives it an empty home and removes the one before, so no test builds on another's files.
 * Further homes are placed inside that one and disappear with it. Exit behaviour is tested in
 * forked children, since it shows only once a process has ended.
 */
#include "sdk/foundation/app_home.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sdk/foundation/testing/foreign_folder.h"

namespace fs = std::filesystem;

TEST(AppHomeTest, TemporaryHomeHasEveryFolder) {
  std::string home = sdk::AppHome::setupTemporary("/opt/bundle/", "com.example.app");
  ASSERT_FALSE(home.empty());
  for (const std::string& dir : {sdk::AppHome::documents(), sdk::AppHome::caches(), sdk::AppHome::preferences(),
                                 sdk::AppHome::applicationSupport(), sdk::AppHome::tmp()}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    // A search from position 0 backwards can match only at the start, so 0 means the folder lies
    // under the home.
    EXPECT_EQ(dir.rfind(home + "/", 0), 0u) << dir;
  }
  EXPECT_EQ(sdk::AppHome::applicationSupport(), home + "/Library/Application Support/com.example.app");
  // The trailing slash is gone. The bundle folder need not exist, because setup only records its
  // path.
  EXPECT_EQ(sdk::AppHome::bundle(), "/opt/bundle");

  // A second temporary home replaces and removes the first.
  std::string second = sdk::AppHome::setupTemporary();
  EXPECT_NE(second, home);
  EXPECT_FALSE(fs::exists(home));
}

// Runs `body` in a forked child that then exits normally (running the exit handlers);
// returns the child's exit status.
template <typename Body>
int InChildThatExits(Body body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    // std::exit runs the atexit handlers, which _exit would skip, and it keeps the child from
    // returning into the test runner.
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives -1, so it cannot pass for a normal exit with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AppHomeTest, TheLastTemporaryHomeGoesWithTheProcessThatMadeIt) {
  std::string parentHome = sdk::AppHome::setupTemporary();
  ASSERT_FALSE(parentHome.empty());

  // A child that exits leaves its parent's home alone...
  ASSERT_EQ(InChildThatExits([] {}), 0);
  // The child inherited both the record and the exit handler, so only the owner's process id
  // protects this folder.
  EXPECT_TRUE(fs::is_directory(parentHome));

  // ...and takes its own with it.
  int pipeEnds[2];
  // The child's memory is a copy, so its path has to come back through a pipe. It is read after
  // the child has ended, which works because a short path fits in the pipe's buffer.
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(InChildThatExits([&] {
              std::string own = sdk::AppHome::setupTemporary();
              (void)!write(pipeEnds[1], own.data(), own.size());
            }),
            0);
  // With the last write end closed, read returns 0 instead of waiting if the child wrote nothing.
  close(pipeEnds[1]);
  char buffer[512];
  ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
  close(pipeEnds[0]);
  ASSERT_GT(n, 0);
  std::string childHome(buffer, static_cast<size_t>(n));
  EXPECT_NE(childHome, parentHome);
  EXPECT_FALSE(fs::exists(childHome));
  EXPECT_TRUE(fs::is_directory(parentHome));
}

TEST(AppHomeTest, RefusesBadSetupAndKeepsThePreviousHome) {
  std::string home = sdk::AppHome::setupTemporary();
  ASSERT_FALSE(home.empty());
  EXPECT_FALSE(sdk::AppHome::setup("", "/b"));
  // Refused before any folder is made, because the identifier is checked first.
  EXPECT_FALSE(sdk::AppHome::setup(home + "/x", "/b", "bad/identifier"));
  std::string file = home + "/plain-file";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_FALSE(sdk::AppHome::setup(file, "/b"));  // a file where a folder must go
  // Three refused calls have not touched the stored paths.
  EXPECT_EQ(sdk::AppHome::home(), home);
}

// The home's folders are the program's own: a link in the place of one is moved aside and a
// folder made instead, and nothing it leads to changes; anything else that is no folder
// still refuses the home.
TEST(AppHomeTest, ALinkInThePlaceOfAFolderOfTheHomeIsMovedAside) {
  const std::string scratch = sdk::AppHome::setupTemporary();
  const std::string home = scratch + "/home", elsewhere = scratch + "/elsewhere";
  sdk_test::MakeForeignFolder(elsewhere, {"com.zarvo.browser.plist"});
  const std::string before = sdk_test::TreeOf(elsewhere);
  for (const char* folder : {"Library/Preferences", "tmp", "Library/Application Support/com.zarvo.browser"}) {
    SCOPED_TRACE(folder);
    // Each round starts without a home, so the link under test is the only one in it.
    fs::remove_all(home);
    sdk_test::LinkFolder(home + "/" + folder, elsewhere);
    ASSERT_TRUE(sdk::AppHome::setup(home, "/b"));
    // symlink_status does not follow links, so this holds only for a real folder; without it a
    // link to a folder would pass too.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(home + "/" + folder)));
    // The old link is kept under the added suffix ".link" and still points to the same place.
    EXPECT_EQ(fs::read_symlink(home + "/" + folder + ".link"), elsewhere);
    EXPECT_EQ(sdk_test::TreeOf(elsewhere), before);
  }
  fs::remove_all(home);
  // Library is made by hand so that a file can take the place of Caches. setup gets through
  // Documents and Library, then stops there.
  fs::create_directories(home + "/Library");
  std::ofstream(home + "/Library/Caches") << "a file";
  std::string why;
  EXPECT_FALSE(sdk::AppHome::setup(home, "/b", "com.zarvo.browser", &why));
  EXPECT_EQ(why, home + "/Library/Caches is not a folder");
}

TEST(AppHomeTest, LaunchOptionsWinOverTheEnvironmentAndAreTakenOut) {
  std::string scratch = sdk::AppHome::setupTemporary();
  // Covers both spellings of an option, with an unrelated argument between them that must stay in
  // the list.
  std::vector<std::string> args = {"zarvo", "--home", scratch + "/h1", "-cleanapp", "--bundle=" + scratch + "/b"};
  setenv("ZARVO_HOME", (scratch + "/env-home").c_str(), 1);
  ASSERT_TRUE(sdk::AppHome::setupFromLaunch(&args));
  EXPECT_EQ(args, (std::vector<std::string>{"zarvo", "-cleanapp"}));
  EXPECT_EQ(sdk::AppHome::home(), scratch + "/h1");
  EXPECT_EQ(sdk::AppHome::bundle(), scratch + "/b");
  EXPECT_TRUE(fs::is_directory(scratch + "/h1/Library/Preferences"));

  // With no options given, the values have to come from the environment.
  std::vector<std::string> none;
  setenv("ZARVO_BUNDLE", (scratch + "/env-bundle").c_str(), 1);
  ASSERT_TRUE(sdk::AppHome::setupFromLaunch(&none));
  EXPECT_EQ(sdk::AppHome::home(), scratch + "/env-home");
  EXPECT_EQ(sdk::AppHome::bundle(), scratch + "/env-bundle");

  // ZARVO_HOME is still set here, yet an option without its value is an error and does not fall
  // back to it.
  std::vector<std::string> missing = {"zarvo", "--home"};
  EXPECT_FALSE(sdk::AppHome::setupFromLaunch(&missing));
  EXPECT_EQ(sdk::AppHome::home(), scratch + "/env-home");
  // The variables belong to the whole process and would otherwise steer later launches in it.
  unsetenv("ZARVO_HOME");
  unsetenv("ZARVO_BUNDLE");
}

TEST(AppHomeTest, ThePicturesFolderFollowsTheUserDirectoriesElseIsPicturesOfTheHome) {
  const std::string home = sdk::AppHome::setupTemporary();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(sdk::AppHome::pictures(), home + "/Pictures") << "no user-dirs file";
  fs::create_directories(home + "/.config");
  // The first three cases name a usable folder: quoted, absolute with a trailing slash, and
  // unquoted. The last four fall back to Pictures: no key, a relative path, a climb out of the
  // home and an empty value.
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/photos/\"\n", "/srv/photos"},
      {"XDG_PICTURES_DIR=$HOME/Fotos\n", home + "/Fotos"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", home + "/Pictures"},
      {"XDG_PICTURES_DIR=\"relative/Pictures\"\n", home + "/Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/../elsewhere\"\n", home + "/Pictures"},
      {"XDG_PICTURES_DIR=\"\"\n", home + "/Pictures"},
  };
  for (const Case& c : cases) {
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // pictures() reads it.
    std::ofstream(home + "/.config/user-dirs.dirs", std::ios::trunc) << c.file;
    EXPECT_EQ(sdk::AppHome::pictures(), c.expected) << c.file;
  }
  // A folder in the file's place is no user-dirs file.
  fs::remove(home + "/.config/user-dirs.dirs");
  fs::create_directories(home + "/.config/user-dirs.dirs");
  EXPECT_EQ(sdk::AppHome::pictures(), home + "/Pictures");
}
