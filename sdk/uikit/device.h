// The device the application runs on, as the platform describes it: model and system,
// the interface idiom, the main screen, the mobile carrier, the system's HTTP proxy
// settings and the free memory. On the phone these come from the hardware and the
// system; here they are one configuration, set at launch (or by a test) and read by
// everyone.
//
// Defaults describe a phone: an "iPhone" (machine "iPhone6,1") on "iPhone OS" "7.1",
// phone idiom, a 320 x 568 point screen at scale 2, no SIM (no carrier), proxy settings
// present with no proxy enabled, and the machine's own free memory.
//
// Thread-safe: any thread may read; configure() before other threads rely on the facts.
#pragma once

#include <optional>
#include <string>

namespace sdk {

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

// How the device is held, with the platform's numbers. Landscape-left has the home button
// on the right: the interface that stands upright then is landscape-right, and the
// numbers 1 to 4 of the two kinds of orientation match so.
enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6,
};

// Posted (object null) when the device's orientation changes while orientation
// notifications are generated.
inline constexpr char kDeviceOrientationDidChangeNotification[] = "UIDeviceOrientationDidChangeNotification";

// The carrier of the SIM: codes as the network gives them ("us", "310", "260").
struct Carrier {
  std::string isoCountryCode;
  std::string mobileCountryCode;
  std::string mobileNetworkCode;
};

struct HttpProxySettings {
  bool enabled = false;
  std::string host;
  int port = 0;  // 0: none set
};

struct DeviceConfiguration {
  std::string model = "iPhone";
  std::string systemName = "iPhone OS";
  std::string systemVersion = "7.1";
  std::string machine = "iPhone6,1";  // the hardware model name ("hw.machine")
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
  double screenWidth = 320;  // the main screen's bounds, in points
  double screenHeight = 568;
  double screenScale = 2;                                        // pixels per point; 0: the screen reports no scale
  std::optional<Carrier> carrier;                                // none: no SIM
  std::optional<HttpProxySettings> proxy = HttpProxySettings{};  // none: no proxy settings at all
  std::optional<double> availableMemory;                         // megabytes; none: the machine's own
};

class Device {
 public:
  static DeviceConfiguration current();
  static void configure(DeviceConfiguration configuration);
  static void reset();  // back to the defaults
  // Free memory in megabytes (free pages x page size / 2^20), -1 when it cannot be read.
  static double availableMemory();

  // Whether the device reports changes of its physical orientation. The calls nest: the
  // reports go on until every begin has had its end.
  static void beginGeneratingDeviceOrientationNotifications();
  static void endGeneratingDeviceOrientationNotifications();
  static bool isGeneratingDeviceOrientationNotifications();

  // Portrait until set (reset() goes back to it).
  static DeviceOrientation orientation();
  // The device turns, as the desktop window and tests make it: the notification above
  // (when generated), and the application, when one exists, turns its interface to
  // follow when its controllers allow it (Application::attemptRotationToDeviceOrientation).
  // Main thread only.
  static void setOrientation(DeviceOrientation orientation);
};

}  // namespace sdk
