#include "sdk/uikit/first_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace sdk {
namespace {

class FirstScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetFirstScreen(); }
  void TearDown() override { ForgetFirstScreen(); }
  sdk_test::TestScene scene;
  std::vector<std::string> ran;
  auto note(const char* name) {
    return [this, name] { ran.push_back(name); };
  }
};

TEST_F(FirstScreenTest, WithNoFirstScreenAwaitedWorkRunsAtOnce) {
  EXPECT_FALSE(IsFirstScreenAwaited());
  PerformAfterFirstScreen(note("at once"));
  EXPECT_EQ(ran, std::vector<std::string>{"at once"});
  // A drawn screen changes nothing when none was awaited.
  FirstScreenDrawn();
  PerformAfterFirstScreen(note("again"));
  EXPECT_EQ(ran, (std::vector<std::string>{"at once", "again"}));
}

// Held work runs in the order given, on a turn after the drawing was told (not inside
// it), with what was given in between; from then on work runs at once, and a first screen
// is never awaited a second time.
TEST_F(FirstScreenTest, HeldWorkRunsInOrderOnTheTurnAfterTheFirstScreenIsDrawn) {
  ExpectFirstScreen();
  EXPECT_TRUE(IsFirstScreenAwaited());
  PerformAfterFirstScreen(note("first"));
  PerformAfterFirstScreen([this] {
    ran.push_back("second");
    PerformAfterFirstScreen(note("given by held work"));
  });
  sdk_test::advance(kFirstScreenLongestWait / 2);
  EXPECT_TRUE(ran.empty());
  FirstScreenDrawn();
  EXPECT_TRUE(ran.empty()) << "ran inside the call that told of the drawing";
  PerformAfterFirstScreen(note("given before the turn"));
  sdk_test::runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "given by held work", "given before the turn"}));
  EXPECT_FALSE(IsFirstScreenAwaited());
  ExpectFirstScreen();
  PerformAfterFirstScreen(note("after"));
  EXPECT_EQ(ran.back(), "after");
}

// A screen that never settles holds the work for the longest wait, no longer; the
// drawing told after that runs nothing twice.
TEST_F(FirstScreenTest, WorkWaitsForTheLongestWaitAtMost) {
  ExpectFirstScreen();
  PerformAfterFirstScreen(note("held"));
  sdk_test::advance(kFirstScreenLongestWait - 0.1);
  EXPECT_TRUE(ran.empty());
  sdk_test::advance(0.2);
  EXPECT_EQ(ran, std::vector<std::string>{"held"});
  FirstScreenDrawn();
  sdk_test::advance(kFirstScreenLongestWait);
  EXPECT_EQ(ran, std::vector<std::string>{"held"});
}

}  // namespace
}  // namespace sdk
