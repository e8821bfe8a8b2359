/*
 * Checks the textual rule and the on-disk resolution of paths against a folder. The textual cases
 * are a plain table and touch no files. The on-disk cases share a fixture that builds a small tree
 * of folders, files and links in the temporary directory before each test and deletes it
 * afterwards; table rows name paths relative to that tree, and a helper makes them absolute.
 */
#include "sdk/foundation/relative_path.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// A step up is refused wherever it stands, even in "a/../b", which would end inside again, and an
// empty part as in "a//../b" does not hide it.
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

// A folder with a page and a subfolder, a sibling whose name begins with the folder's, a
// file outside, links out of the folder and into it, and a link to the folder itself.
class PathInsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's trees.
    root_ = std::filesystem::temp_directory_path() / ("path-inside-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a killed run with the same process id may have left, since creating a link over
    // an existing name would throw.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "pages" / "sub");
    std::filesystem::create_directories(root_ / "pages2");
    for (const char* file : {"pages/a.html", "pages/sub/b.html", "pages2/c.html", "secret"})
      std::ofstream(root_ / file) << "x";
    std::filesystem::create_symlink(root_ / "secret", root_ / "pages" / "out");
    std::filesystem::create_symlink(root_ / "pages" / "a.html", root_ / "in");
    std::filesystem::create_symlink(root_ / "pages", root_ / "pages-link");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }

  std::filesystem::path root_;
};

// For example, "pages-link/sub/b.html" resolves to pages/sub/b.html and leaves "sub/b.html" below
// pages, while "pages/out" resolves to the file secret beside pages and gives nothing.
TEST_F(PathInsideTest, AFileLiesInsideOnlyWhereItReallyIs) {
  struct Case {
    const char* folder;
    const char* path;
    sdk::PathExistence existence;
    const char* below;  // null: not inside
  } cases[] = {
      {"pages", "pages/a.html", sdk::PathExistence::kMustExist, "a.html"},
      {"pages", "pages/sub/b.html", sdk::PathExistence::kMustExist, "sub/b.html"},
      {"pages", "pages/sub/../a.html", sdk::PathExistence::kMustExist, "a.html"},
      {"pages", "in", sdk::PathExistence::kMustExist, "a.html"},  // a link from outside into it
      {"pages-link", "pages/a.html", sdk::PathExistence::kMustExist, "a.html"},
      {"pages", "pages-link/sub/b.html", sdk::PathExistence::kMustExist, "sub/b.html"},
      {"pages", "pages/out", sdk::PathExistence::kMustExist, nullptr},  // a link out of it
      {"pages", "pages/../secret", sdk::PathExistence::kMustExist, nullptr},
      {"pages", "pages2/c.html", sdk::PathExistence::kMustExist, nullptr},  // the name's prefix only
      {"pages", "pages", sdk::PathExistence::kMustExist, nullptr},          // the folder itself
      {"pages", "pages/", sdk::PathExistence::kMustExist, nullptr},
      {"pages", "pages/missing.html", sdk::PathExistence::kMustExist, nullptr},
      {"missing", "missing/a.html", sdk::PathExistence::kMustExist, nullptr},
      {"pages", "pages/missing.html", sdk::PathExistence::kMayBeMissing, "missing.html"},
      {"pages", "pages/new/../missing.html", sdk::PathExistence::kMayBeMissing, "missing.html"},
      {"pages", "pages/out", sdk::PathExistence::kMayBeMissing, nullptr},
      {"pages", "pages/../secret", sdk::PathExistence::kMayBeMissing, nullptr},
      {"missing", "missing/a.html", sdk::PathExistence::kMayBeMissing, "a.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " / " + c.path);
    std::optional<sdk::PathInside> inside = sdk::ResolvePathInside(At(c.folder), At(c.path), c.existence);
    // Stops the test on a mismatch, so the comparisons below never read an empty optional or a
    // null below.
    ASSERT_EQ(inside.has_value(), c.below != nullptr);
    if (!inside) continue;
    EXPECT_EQ(inside->below, c.below);
    // The expected path starts from the resolved folder, because pages-link, or the temporary
    // directory itself, may be reached through a link.
    EXPECT_EQ(inside->real, (std::filesystem::weakly_canonical(root_ / c.folder) / c.below).string());
  }
}

// In each call the other argument names something that exists, so only the empty one can cause the
// refusal.
TEST_F(PathInsideTest, EmptyPathsLeadNowhere) {
  for (sdk::PathExistence existence : {sdk::PathExistence::kMustExist, sdk::PathExistence::kMayBeMissing}) {
    EXPECT_FALSE(sdk::ResolvePathInside(At("pages"), "", existence));
    EXPECT_FALSE(sdk::ResolvePathInside("", At("pages/a.html"), existence));
  }
}

}  // namespace
