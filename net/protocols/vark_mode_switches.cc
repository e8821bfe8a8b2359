#include "net/protocols/vark_mode_switches.h"

#include <atomic>

namespace zarvo {

namespace {

class StandInSwitches : public VarkModeSwitches {
 public:
  void showTestContainer() override {}
  bool isHttpForced() override { return false; }
  bool forceHttp(bool) override { return false; }
};

std::atomic<std::shared_ptr<VarkModeSwitches>>& Installed() {
  static std::atomic<std::shared_ptr<VarkModeSwitches>> installed;
  return installed;
}

}  // namespace

VarkModeSwitches::~VarkModeSwitches() = default;

std::shared_ptr<VarkModeSwitches> VarkModeSwitches::installed() {
  if (std::shared_ptr<VarkModeSwitches> switches = Installed().load()) return switches;
  // Built once, on the first call that finds the slot empty; it never enters the slot.
  static const std::shared_ptr<VarkModeSwitches> standIn = std::make_shared<StandInSwitches>();
  return standIn;
}

void VarkModeSwitches::install(std::shared_ptr<VarkModeSwitches> switches) { Installed().store(std::move(switches)); }

}  // namespace zarvo
