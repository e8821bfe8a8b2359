/*
 * Stores the outcome before announcing it, so an observer that reads the setting finds the new
 * value.
 */
#include "app/delegate/pushed_content_listener.h"

#include "services/shell/notification.h"
#include "services/shell/settings.h"

void PushedContentListener::finished(bool success) {
  Settings::setBool(success, kSettingsPushContentSucceeded);
  Notification::postNotification(ZARVO_kNotificationPushedContentChecked, sdk::Value(success));
}
