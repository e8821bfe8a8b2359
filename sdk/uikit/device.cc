#include "sdk/uikit/device.h"

#include <unistd.h>

#include <mutex>

namespace sdk {
namespace {

struct DeviceState {
  std::mutex mutex;
  DeviceConfiguration configuration;
  int orientationReports = 0;  // begins without their end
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

void Device::reset() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.configuration = DeviceConfiguration{};
  s.orientationReports = 0;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.orientationReports++;
}

void Device::endGeneratingDeviceOrientationNotifications() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.orientationReports > 0) s.orientationReports--;
}

bool Device::isGeneratingDeviceOrientationNotifications() {
  DeviceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.orientationReports > 0;
}

double Device::availableMemory() {
  if (std::optional<double> fixed = current().availableMemory) return *fixed;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize <= 0) return -1.0;
  return double(pages) * double(pageSize) / 1024.0 / 1024.0;
}

}  // namespace sdk
