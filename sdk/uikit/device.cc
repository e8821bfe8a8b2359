/*
 * Holds one device description for the whole process behind a single mutex; readers get copies, so
 * a later configure() or reset() leaves what they hold unchanged. Orientation is kept apart from
 * that description, with a count of open report requests that decides whether a turn is posted to
 * observers. A turn is stored first, then posted, then handed to the application.
 */
#include "sdk/uikit/device.h"

#include <unistd.h>

#include <mutex>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

struct DeviceState {
  std::mutex mutex;
  DeviceConfiguration configuration;
  int orientationReports = 0;  // begins without their end
  DeviceOrientation orientation = DeviceOrientation::Portrait;
};

DeviceState& State() {
  static DeviceState* state = new DeviceState;  // never destroyed: read by exiting threads
  return *state;
}

}  // namespace

DeviceConfiguration Device::current() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.configuration;
}

void Device::configure(DeviceConfiguration configuration) {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.configuration = std::move(configuration);
}

// Forgets open begins as well, and goes back to Portrait without posting a notification or turning
// the interface.
void Device::reset() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.configuration = DeviceConfiguration{};
  s.orientationReports = 0;
  s.orientation = DeviceOrientation::Portrait;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.orientationReports++;
}

void Device::endGeneratingDeviceOrientationNotifications() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Stops at 0, so a surplus end can't cancel a later begin.
  if (s.orientationReports > 0) s.orientationReports--;
}

bool Device::isGeneratingDeviceOrientationNotifications() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.orientationReports > 0;
}

DeviceOrientation Device::orientation() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.orientation;
}

void Device::setOrientation(DeviceOrientation orientation) {
  CheckMainThread("Device::setOrientation");
  {
    // The lock must end with this block: the mutex isn't recursive, and the check below locks it
    // again, as would an observer that asks for the orientation.
    DeviceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.orientation == orientation) return;
    s.orientation = orientation;
  }
  if (isGeneratingDeviceOrientationNotifications())
    NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
  if (Application* app = Application::shared()) app->attemptRotationToDeviceOrientation();
}

double Device::availableMemory() {
  if (std::optional<double> fixed = current().availableMemory) return *fixed;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize <= 0) return -1.0;
  // Converted before multiplying, so the product can't overflow a long: 262144 pages of 4096 bytes
  // give 1024.0.
  return double(pages) * double(pageSize) / 1024.0 / 1024.0;
}

}  // namespace sdk
