// The application's life-cycle notifications, posted through the default notification
// center (sdk/foundation/notification_center.h) on the main thread by the application
// shell: when the application goes to the background, when it is about to come back, and
// when the system asks it to give memory back.
#pragma once

namespace sdk {

inline constexpr char kApplicationDidEnterBackgroundNotification[] = "UIApplicationDidEnterBackgroundNotification";
inline constexpr char kApplicationWillEnterForegroundNotification[] = "UIApplicationWillEnterForegroundNotification";
inline constexpr char kApplicationDidReceiveMemoryWarningNotification[] =
    "UIApplicationDidReceiveMemoryWarningNotification";

}  // namespace sdk
