// Test helper of the launch options' tests: a table of command lines, each taken through
// an option's strip function, with what must be left and kept, or a word of the error.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct LaunchOptionCase {
  std::vector<std::string> args;
  bool ok;
  std::vector<std::string> left;  // what stays when ok
  std::string value;              // kept when ok; a word of the error otherwise
};

inline void ExpectLaunchOptionCases(const std::vector<LaunchOptionCase>& cases,
                                    bool (*strip)(int*, char***, std::string*), const std::string& (*kept)(),
                                    void (*reset)()) {
  for (const LaunchOptionCase& c : cases) {
    reset();
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = int(storage.size());
    char** args = argv.data();
    std::string error;
    const std::string line = storage.size() > 2 ? storage[1] + " " + storage[2] : storage[1];
    ASSERT_EQ(strip(&argc, &args, &error), c.ok) << line << ": " << error;
    if (c.ok) {
      std::vector<std::string> left(args, args + argc);
      EXPECT_EQ(left, c.left) << line;
      EXPECT_EQ(args[argc], nullptr) << line;
      EXPECT_EQ(kept(), c.value) << line;
    } else {
      EXPECT_NE(error.find(c.value), std::string::npos) << line << ": " << error;
      EXPECT_EQ(argc, int(c.args.size())) << line << ": left as it was";
      EXPECT_EQ(kept(), "") << line;
    }
  }
  reset();
}
