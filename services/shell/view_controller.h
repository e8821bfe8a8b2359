// ViewController: the base of the application's view controllers. It tells the whole
// application when the interface turns, through the rotation notifications (object: the
// orientation as a number), in place of the base class's own handling.
//
// Main thread only.
#pragma once

#include "sdk/uikit/view_controller.h"

class ViewController : public sdk::ViewController {
 public:
  // ZARVO_kNotificationWillRotate with the orientation turned to.
  void willRotateToInterfaceOrientation(sdk::InterfaceOrientation orientation, double duration) override;
  // ZARVO_kNotificationWillAnimateRotation with the orientation turned to.
  void willAnimateRotationToInterfaceOrientation(sdk::InterfaceOrientation orientation, double duration) override;
  // ZARVO_kNotificationDidRotate with the orientation turned from.
  void didRotateFromInterfaceOrientation(sdk::InterfaceOrientation fromOrientation) override;
};
