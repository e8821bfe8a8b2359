/*
 * Reads the attribution settings from the main bundle and appends named events to a list in
 * memory. The three track methods all go through record, the one place that checks whether the
 * client is on.
 */
#include "sdk/reporting/install_attribution.h"

#include <memory>
#include <utility>

#include "sdk/foundation/bundle.h"

namespace sdk {

InstallAttribution::Configuration InstallAttribution::configurationFromMainBundle() {
  Configuration c;
  std::shared_ptr<Bundle> bundle = Bundle::main();
  // Without a bundle all four fields stay empty, and the empty clientID turns the client off.
  if (!bundle) return c;
  c.clientID = bundle->objectForInfoDictionaryKey(kAttributionClientIDKey).string();
  c.schemeCode = bundle->objectForInfoDictionaryKey(kAttributionSchemeCodeKey).string();
  c.storeID = bundle->objectForInfoDictionaryKey(kAttributionStoreIDKey).string();
  c.clickIDKey = bundle->objectForInfoDictionaryKey(kAttributionClickIDQueryKey).string();
  return c;
}

InstallAttribution::InstallAttribution(Configuration configuration) : configuration_(std::move(configuration)) {}

void InstallAttribution::trackAppOpen() { record("open", ""); }

void InstallAttribution::trackUpgrade() { record("upgrade", ""); }

void InstallAttribution::trackDeepLinkLaunch(const std::string& clickID) { record("deep-link", clickID); }

void InstallAttribution::record(const char* name, const std::string& value) {
  // Events that arrive while the client is off are lost, not kept for later.
  if (isOn()) events_.push_back({name, value});
}

}  // namespace sdk
