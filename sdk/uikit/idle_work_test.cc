#include "sdk/uikit/idle_work.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_image.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view.h"

namespace sdk {
namespace {

class IdleWorkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // What a test left waiting runs before the next test's scene: nothing moves now.
    sdk_test::advance(1);
  }
  sdk_test::TestScene scene;
  std::vector<std::string> ran;
  auto note(const char* name) {
    return [this, name] { ran.push_back(name); };
  }
};

TEST_F(IdleWorkTest, RunsOnceInOrderAfterTheScreenWasStillForTheQuietTime) {
  PerformWhenIdle(note("first"));
  PerformWhenIdle(note("second"));
  sdk_test::advance(kIdleQuietTime - 2 * kIdleCheckInterval);
  EXPECT_TRUE(ran.empty());
  sdk_test::advance(3 * kIdleCheckInterval);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  sdk_test::advance(2);
  EXPECT_EQ(ran.size(), 2u);
}

// What moves on the screen, and a picture of the screen drawn (a frame of the window),
// hold the work back; the quiet time counts from the last of them.
TEST_F(IdleWorkTest, AMovingScreenAndADrawnFrameHoldTheWorkBack) {
  auto view = std::make_shared<View>(CGRectMake(0, 0, 10, 10));
  scene.window()->addSubview(view);
  sdk_test::advance(0.1);
  View::animateWithDuration(1.0, [&view] { view->setAlpha(0.5); });
  PerformWhenIdle(note("after the fade"));
  sdk_test::advance(0.9);
  EXPECT_TRUE(ran.empty()) << "the fade still runs";
  sdk_test::advance(0.1 + kIdleQuietTime - 2 * kIdleCheckInterval);
  EXPECT_TRUE(ran.empty());
  CGImageRelease(Renderer::createScreenImage(1));
  sdk_test::advance(kIdleQuietTime - 2 * kIdleCheckInterval);
  EXPECT_TRUE(ran.empty()) << "a frame was drawn since";
  sdk_test::advance(3 * kIdleCheckInterval);
  EXPECT_EQ(ran, (std::vector<std::string>{"after the fade"}));
}

TEST_F(IdleWorkTest, WorkGivenByWorkWaitsForStillnessAnew) {
  PerformWhenIdle([this] {
    ran.push_back("outer");
    PerformWhenIdle(note("inner"));
  });
  sdk_test::advance(kIdleQuietTime + kIdleCheckInterval);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer"}));
  sdk_test::advance(kIdleQuietTime + kIdleCheckInterval);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
}  // namespace sdk
