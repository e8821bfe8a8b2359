/*
 * Keeps its progress in one process-wide state object that setUp fills and tearDown reads, since
 * tearDown takes no arguments. Each stage of setUp can stop the rest by returning false, and
 * tearDown works from what was recorded up to then. With a runtime of its own the environment also
 * replaces the keychain, globals and settings store; otherwise those steps are skipped in both
 * directions.
 */
#include "net/kesto/testing/kesto_test_environment.h"

#include <netinet/in.h>

#include <algorithm>
#include <memory>

#include "kesto/protocol/kesto_vendor_format.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/protocols/common_url_protocol.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/routing/testing/traffic_routing_rules_scope.h"
#include "runtime/store/nvx_keychain.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/reachability.h"
#include "sdk/security/keychain.h"
#include "sdk/security/testing/test_certificates.h"
#include "services/shell/settings.h"

namespace zarvo {

namespace {

struct State {
  bool ownRuntime = false;
  bool globals = false;
  NvxSettings* settings = nullptr;
  std::unique_ptr<traffic_routing_testing::RulesScope> rules;
};

// Allocated once and never deleted, so no destructor of the rules scope runs during static
// destruction at process exit.
State& TheState() {
  static State* state = new State;
  return *state;
}

}  // namespace

std::string KestoTestEnvironment::proof() {
  static constexpr char kProof[] = "the deployment's challenge secret, sixty-four bytes, for tests..";
  // sizeof counts the terminating null, hence the minus one; a literal of the wrong length stops
  // the build.
  static_assert(sizeof kProof - 1 == kKestoProofLength);
  return std::string(kProof, kKestoProofLength);
}

void KestoTestEnvironment::installLoopbackResolver(std::vector<std::string> names) {
  // The lambda owns the names because it is called long after this function has returned. The
  // match is exact, including case.
  sdk::HostLookup::setResolverForTesting([names = std::move(names)](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) return sdk::HostLookup::resolveWithSystem(name);
    sdk::HostLookupResult result;
    sockaddr_storage storage{};
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    // INADDR_LOOPBACK is in host order and s_addr in network order: 0x7f000001 becomes the bytes
    // 127, 0, 0, 1. The port stays 0 from the zeroed storage.
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result.addresses.push_back(storage);
    return result;
  });
}

bool KestoTestEnvironment::setUp(const KestoTestOptions& options) {
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  if (!certificates.ok()) return false;
  State& s = TheState();
  s.ownRuntime = options.ownRuntime;
  if (options.ownRuntime) {
    if (sdk::AppHome::setupTemporary().empty()) return false;
    sdk::Keychain::resetShared();
    // Set before the first registration, so that tearDown also cleans up when a step of the chain
    // below fails; the chain stops at the first failure.
    s.globals = true;
    if (NvxGlobals_registerModule(&NvxCaseFold_globalsModule) != NVX_OK ||
        NvxGlobals_registerModule(&NvxKeychain_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK ||
        NvxSettings_create(&s.settings, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE) != NVX_OK)
      return false;
    NvxGlobals_get()->settings = s.settings;
  }
  s.rules = std::make_unique<traffic_routing_testing::RulesScope>();

  std::string root = certificates.certificate("root")->data();
  std::string proof = KestoTestEnvironment::proof();
  // A copy, in which the two assignments below replace any values the caller gave under the same
  // keys.
  sdk::Value::Dictionary defaults = options.defaults;
  defaults[kKestoRootCertificateKey] = sdk::Value::withData(root.data(), root.size());
  defaults[kKestoChallengeProofKey] = sdk::Value::withData(proof.data(), proof.size());
  sdk::UserDefaults::standard()->registerDefaults(defaults);
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  sdk::UserDefaults::standard()->setBool(true, kSettingsAcceptCookies);
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  if (options.userAgent) {
    CommonURLProtocol::createUserAgent(*options.userAgent);
  }
  installLoopbackResolver(options.loopbackNames);
  return true;
}

void KestoTestEnvironment::tearDown() {
  State& s = TheState();
  KestoConnectionData::resetForTesting();
  KestoConnectionData::unregisterForTesting();
  sdk::HostLookup::setResolverForTesting(nullptr);
  sdk::ReachabilityMonitor::useSystemState();
  // Runs what is still queued on the main loop while the rules and the settings store exist.
  sdk::RunLoop::main().runUntilIdle();
  s.rules.reset();
  if (!s.ownRuntime) return;
  if (s.globals) {
    // Cleared before the store is destroyed, so the globals never point at a freed store during
    // shutdown.
    NvxGlobals_get()->settings = nullptr;
    if (s.settings) NvxSettings_destroy(s.settings);
    s.settings = nullptr;
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&NvxKeychain_globalsModule);
    NvxGlobals_unregisterModule(&NvxCaseFold_globalsModule);
    s.globals = false;
  }
  sdk::Keychain::resetShared();
  sdk::UserDefaults::resetStandard();
}

NvxSettings* KestoTestEnvironment::settings() { return TheState().settings; }

}  // namespace zarvo
