/*
 * Turns the three rotation callbacks into application-wide notifications, each carrying one
 * orientation. The durations handed to the first two are not passed on, so observers learn of the
 * turn but not how long it takes.
 */
#include "services/shell/view_controller.h"

#include "services/shell/notification.h"

namespace {

// A scoped enum does not convert by itself; observers read the number back with integerValue.
sdk::Value OrientationNumber(sdk::InterfaceOrientation orientation) { return sdk::Value(int(orientation)); }

}  // namespace

void ViewController::willRotateToInterfaceOrientation(sdk::InterfaceOrientation orientation, double) {
  Notification::postNotification(ZARVO_kNotificationWillRotate, OrientationNumber(orientation));
}

void ViewController::willAnimateRotationToInterfaceOrientation(sdk::InterfaceOrientation orientation, double) {
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, OrientationNumber(orientation));
}

void ViewController::didRotateFromInterfaceOrientation(sdk::InterfaceOrientation fromOrientation) {
  Notification::postNotification(ZARVO_kNotificationDidRotate, OrientationNumber(fromOrientation));
}
