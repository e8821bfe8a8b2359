// What --show takes off the command line, and what it refuses.
#include "app/root/launch_show.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LaunchShowTest, ShowIsTakenOffTheCommandLineOrRefusedNamingWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> left;  // what stays when ok
    std::string name;               // kept when ok; a word of the error otherwise
  };
  const Case cases[] = {
      {{"zarvo", "--headless"}, true, {"zarvo", "--headless"}, ""},
      {{"zarvo", "--show", "main-menu", "--headless"}, true, {"zarvo", "--headless"}, "main-menu"},
      {{"zarvo", "--after", "1", "--show=main-menu"}, true, {"zarvo", "--after", "1"}, "main-menu"},
      {{"zarvo", "--show", "main-menu", "--show", "main-menu", "-cleanapp"}, true, {"zarvo", "-cleanapp"}, "main-menu"},
      {{"zarvo", "--", "--show", "nothing"}, true, {"zarvo", "--", "--show", "nothing"}, ""},
      {{"zarvo", "--show", "settings"}, false, {}, "\"settings\""},
      {{"zarvo", "--show=", "--headless"}, false, {}, "\"\""},
      {{"zarvo", "--headless", "--show"}, false, {}, "needs the name"},
      {{"zarvo", "--show", "--"}, false, {}, "needs the name"},
  };
  for (const Case& c : cases) {
    ResetLaunchShowForTesting();
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = int(storage.size());
    char** args = argv.data();
    std::string error;
    const std::string line = storage.size() > 2 ? storage[1] + " " + storage[2] : storage[1];
    ASSERT_EQ(StripShowArgument(&argc, &args, &error), c.ok) << line << ": " << error;
    if (c.ok) {
      std::vector<std::string> left(args, args + argc);
      EXPECT_EQ(left, c.left) << line;
      EXPECT_EQ(args[argc], nullptr) << line;
      EXPECT_EQ(LaunchShowName(), c.name) << line;
    } else {
      EXPECT_NE(error.find(c.name), std::string::npos) << line << ": " << error;
      EXPECT_EQ(argc, int(c.args.size())) << line << ": left as it was";
      EXPECT_EQ(LaunchShowName(), "") << line;
    }
  }
  ResetLaunchShowForTesting();
}

TEST(LaunchShowTest, EveryNameIsListedForHelp) {
  const std::string usage = LaunchShowUsage();
  for (const LaunchShow& show : LaunchShows()) {
    EXPECT_EQ(FindLaunchShow(show.name), &show);
    EXPECT_NE(usage.find(show.name), std::string::npos) << show.name;
  }
  EXPECT_EQ(FindLaunchShow("main-menus"), nullptr);
}

}  // namespace
