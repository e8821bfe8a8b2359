#include "sdk/foundation/relative_path.h"

#include <gtest/gtest.h>

namespace {

TEST(RelativePathTest, StaysInsideOnlyWithoutARootOrAStepUp) {
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"", true},        {"a.png", true}, {"images/a.png", true}, {"a/./b", true},   {"..a/b", true},
      {"a../b", true},   {"a/...", true}, {"/a.png", false},      {"..", false},     {"../a.png", false},
      {"a/../b", false}, {"a/..", false}, {"a//../b", false},     {"a/b/..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sdk::RelativePathStaysInside(c.path), c.inside) << '"' << c.path << '"';
}

}  // namespace
