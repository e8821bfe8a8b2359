// What --show takes off the command line, and what it refuses.
#include "app/root/launch_show.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/root/launch_option_cases.h"

namespace {

TEST(LaunchShowTest, ShowIsTakenOffTheCommandLineOrRefusedNamingWhatIsWrong) {
  // The rows cover both spellings, a repeated option, and a "--" that ends the search so that even
  // an unknown name after it passes. In refused rows the last column is a piece of the error text,
  // not a kept name.
  const std::vector<LaunchOptionCase> cases = {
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
  ExpectLaunchOptionCases(cases, StripShowArgument, LaunchShowName, ResetLaunchShowForTesting);
}

TEST(LaunchShowTest, EveryNameIsListedForHelp) {
  const std::string usage = LaunchShowUsage();
  for (const LaunchShow& show : LaunchShows()) {
    // Comparing addresses proves that the lookup returns the table's own row. It also fails if two
    // rows share a name, since the second would find the first.
    EXPECT_EQ(FindLaunchShow(show.name), &show);
    EXPECT_NE(usage.find(show.name), std::string::npos) << show.name;
  }
  // One letter more than a real name: the match must be on the whole name, not on its beginning.
  EXPECT_EQ(FindLaunchShow("main-menus"), nullptr);
}

}  // namespace
