// What --open takes off the command line, what it refuses, and where the address goes.
#include "app/root/launch_open.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LaunchOpenTest, OpenIsTakenOffTheCommandLineOrRefusedNamingWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> left;  // what stays when ok
    std::string url;                // kept when ok; a word of the error otherwise
  };
  const Case cases[] = {
      {{"zarvo", "--headless"}, true, {"zarvo", "--headless"}, ""},
      {{"zarvo", "--open", "zarvo:startpage?news", "--headless"}, true, {"zarvo", "--headless"},
       "zarvo:startpage?news"},
      {{"zarvo", "--open=https://news.test/a?b=1", "-cleanapp"}, true, {"zarvo", "-cleanapp"},
       "https://news.test/a?b=1"},
      {{"zarvo", "--open", "nuvex:/view/1", "--open", "https://a.test/"}, true, {"zarvo"}, "https://a.test/"},
      {{"zarvo", "--", "--open", "x"}, true, {"zarvo", "--", "--open", "x"}, ""},
      {{"zarvo", "--open", "no address"}, false, {}, "\"no address\""},
      {{"zarvo", "--open="}, false, {}, "\"\""},
      {{"zarvo", "--headless", "--open"}, false, {}, "needs an address"},
      {{"zarvo", "--open", "--"}, false, {}, "needs an address"},
  };
  for (const Case& c : cases) {
    ResetLaunchOpenForTesting();
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = int(storage.size());
    char** args = argv.data();
    std::string error;
    const std::string line = storage.size() > 2 ? storage[1] + " " + storage[2] : storage[1];
    ASSERT_EQ(StripOpenArgument(&argc, &args, &error), c.ok) << line << ": " << error;
    if (c.ok) {
      std::vector<std::string> left(args, args + argc);
      EXPECT_EQ(left, c.left) << line;
      EXPECT_EQ(args[argc], nullptr) << line;
      EXPECT_EQ(LaunchOpenURL(), c.url) << line;
    } else {
      EXPECT_NE(error.find(c.url), std::string::npos) << line << ": " << error;
      EXPECT_EQ(argc, int(c.args.size())) << line << ": left as it was";
      EXPECT_EQ(LaunchOpenURL(), "") << line;
    }
  }
  ResetLaunchOpenForTesting();
}

}  // namespace
