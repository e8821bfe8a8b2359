#include "runtime/io/nvx_path.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/io/nvx_path_impl.h"

namespace {

// The base folder is process-wide and set once: every test sets its own afresh.
const std::string kBase = "/zarvo-test/Library/Application Support/com.zarvo.browser/";

void SetBase() {
  NvxPath_resetBaseDirectoryForTesting();
  NvxPath_setBaseDirectory("/zarvo-test/Library/Application Support/com.zarvo.browser///");
  NvxPath_setBaseDirectory("/elsewhere");  // ignored: the first call wins
}

std::string MapOnce(const char* path) {
  char* mapped = NvxPath_map(path);
  if (!mapped) return "null";
  std::string out(mapped);
  NvxPath_release(mapped);
  return out;
}

TEST(NvxPathTest, MapsUnderTheBaseFolder) {
  SetBase();
  struct Case {
    const char* path;
    std::string mapped;
  };
  const Case cases[] = {
      {"ui/store.dat", kBase + "ui/store.dat"},
      {"/ui/store.dat", kBase + "ui/store.dat"},  // one leading "/" dropped
      {"//ui//store.dat", kBase + "ui/store.dat"},
      {"ui/./a//b", kBase + "ui/a/b"},
      {"ui/../store.dat", kBase + "store.dat"},
      {"", kBase},
      {"a%20b", kBase + "a%20b"},  // names are not decoded
  };
  for (const Case& c : cases) EXPECT_EQ(MapOnce(c.path), c.mapped) << c.path;
  EXPECT_EQ(NvxPath_map(nullptr), nullptr);
}

TEST(NvxPathTest, PathsThatLeaveTheBaseFolderAreNotMapped) {
  SetBase();
  for (const char* p :
       {"..", "../x", "//x/../../y", "ui/../../x", "%2e%2e/x", "ui/%2E%2E/%2e%2e/x", "..%2fx", "./../x"}) {
    EXPECT_EQ(MapOnce(p), "null") << p;
  }
}

TEST(NvxPathTest, TheThreadBufferIsReusedAndBusyBuffersGiveAllocations) {
  SetBase();
  char* first = NvxPath_map("a");
  char* second = NvxPath_map("b");  // the buffer is taken: an allocation
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::string(first), kBase + "a");
  EXPECT_EQ(std::string(second), kBase + "b");
  NvxPath_release(second);
  NvxPath_release(first);
  char* again = NvxPath_map("c");
  EXPECT_EQ(again, first);  // the thread's buffer, free again
  NvxPath_release(again);

  // A result longer than the buffer is allocated.
  std::string longName(1100, 'n');
  char* longMapped = NvxPath_map(longName.c_str());
  ASSERT_NE(longMapped, nullptr);
  EXPECT_NE(longMapped, first);
  EXPECT_EQ(std::string(longMapped), kBase + longName);
  NvxPath_release(longMapped);

  // Another thread has its own buffer, freed when the thread ends.
  char* other = nullptr;
  std::string otherText;
  std::thread t([&] {
    other = NvxPath_map("t");
    otherText = other;
    NvxPath_release(other);
  });
  t.join();
  EXPECT_NE(other, first);
  EXPECT_EQ(otherText, kBase + "t");
}

TEST(NvxPathImplTest, Normalize) {
  struct Case {
    const char* in;
    const char* out;  // null: refused
  };
  const Case cases[] = {
      {"/a/b/../c/./d/", "/a/c/d"}, {"/../..", "/"},    {"/", "/"}, {"a/b/..", "a"}, {"a/..", ""}, {"..", nullptr},
      {"a/../..", nullptr},         {"//a//b", "/a/b"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    bool ok = NvxPathImpl_normalize(s.data());
    if (!c.out) {
      EXPECT_FALSE(ok) << c.in;
    } else {
      EXPECT_TRUE(ok) << c.in;
      EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
    }
  }
}

}  // namespace
