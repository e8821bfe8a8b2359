// A turn of the interface is told to the whole application.
#include "services/shell/view_controller.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"

namespace {

TEST(ViewControllerTest, ATurnPostsTheRotationNotificationsWithTheOrientations) {
  // The three observers append to this one list, so the comparison at the end checks the order and
  // the number of posts as well as their orientations.
  std::vector<std::pair<std::string, int64_t>> posted;
  // Only the address matters: it identifies the observer when adding and removing, and the value
  // is not read.
  int observer = 0;
  for (const char* name :
       {ZARVO_kNotificationWillRotate, ZARVO_kNotificationWillAnimateRotation, ZARVO_kNotificationDidRotate}) {
    Notification::addObserver(
        &observer, [&posted](const sdk::Notification& n) { posted.emplace_back(n.name(), n.object().integerValue()); },
        name);
  }
  {
    sdk_test::TestScene scene;
    scene.window()->setRootViewController(std::make_shared<ViewController>());
    sdk::Device::setOrientation(sdk::DeviceOrientation::LandscapeLeft);
    scene.app()->attemptRotationToDeviceOrientation();
    // Runs the turn to its end, so that what is posted after the animation is in the list too.
    sdk_test::finishAllAnimations();
  }
  // Removed before `posted` goes out of scope, since the callbacks hold it by reference.
  Notification::removeObserver(&observer);
  // The device turned left: the interface turns right (3) from portrait (1).
  const int64_t to = int64_t(sdk::InterfaceOrientation::LandscapeRight);
  // The last notification carries the orientation left behind, unlike the first two.
  const int64_t from = int64_t(sdk::InterfaceOrientation::Portrait);
  EXPECT_EQ(posted, (std::vector<std::pair<std::string, int64_t>>{{ZARVO_kNotificationWillRotate, to},
                                                                  {ZARVO_kNotificationWillAnimateRotation, to},
                                                                  {ZARVO_kNotificationDidRotate, from}}));
}

}  // namespace
