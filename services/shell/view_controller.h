// ViewController: the base of the application's view controllers. It tells the whole
// application when the interface turns, through the rotation notifications (object: the
// orientation as a number), in place of the base class's own handling, and says which look
// of the status bar it wants.
//
// Main thread only.
#pragma once

#include "sdk/uikit/view_controller.h"

// The status bar's look a controller asks for: dark text for light backgrounds, or light
// text for dark ones (the platform's numbers).
enum class StatusBarStyle { Default = 0, LightContent = 1 };

class ViewController : public sdk::ViewController {
 public:
  // Dark text, unless the controller says otherwise.
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
  // ZARVO_kNotificationWillRotate with the orientation turned to.
  void willRotateToInterfaceOrientation(sdk::InterfaceOrientation orientation, double duration) override;
  // ZARVO_kNotificationWillAnimateRotation with the orientation turned to.
  void willAnimateRotationToInterfaceOrientation(sdk::InterfaceOrientation orientation, double duration) override;
  // ZARVO_kNotificationDidRotate with the orientation turned from.
  void didRotateFromInterfaceOrientation(sdk::InterfaceOrientation fromOrientation) override;
};
