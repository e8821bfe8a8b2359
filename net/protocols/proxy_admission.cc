/*
 * Answers two questions about a request, one from the compression setting, the other from an
 * installable test kept behind a mutex.
 */
#include "net/protocols/proxy_admission.h"

#include <memory>
#include <mutex>

#include "services/shell/settings.h"

namespace zarvo {

namespace {

struct Installed {
  std::mutex lock;
  std::shared_ptr<const ProxyAdmission::Test> test;
};

Installed& State() {
  // Never deleted, so it stays usable during process exit.
  static Installed* state = new Installed;
  return *state;
}

}  // namespace

bool ProxyAdmission::shouldInitWithRequest(const sdk::URLRequest&) {
  return Settings::getInteger(kSettingsCompressionMode) != CompressionModeNormal;
}

bool ProxyAdmission::canInitWithRequest(const sdk::URLRequest& request) {
  std::shared_ptr<const Test> test;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    // The copied pointer keeps the test alive while it runs outside the lock, even if install
    // replaces it.
    test = State().test;
  }
  return test && *test && (*test)(request);
}

void ProxyAdmission::install(Test test) {
  auto installed = std::make_shared<const Test>(std::move(test));
  std::lock_guard<std::mutex> hold(State().lock);
  State().test = std::move(installed);
}

}  // namespace zarvo
