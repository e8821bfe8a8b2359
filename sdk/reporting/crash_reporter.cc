/*
 * Picks the API key out of the main bundle's configuration and keeps custom values once a key is
 * set. Choosing and starting are separate steps: the caller passes the chosen key to
 * startWithAPIKey.
 */
#include "sdk/reporting/crash_reporter.h"

#include <memory>

#include "sdk/foundation/bundle.h"

namespace sdk {

CrashReporter& CrashReporter::shared() {
  static CrashReporter* reporter = new CrashReporter;
  return *reporter;
}

std::string CrashReporter::apiKeyForMainBundle() {
  std::shared_ptr<Bundle> bundle = Bundle::main();
  if (!bundle) return "";
  const std::string key = bundle->objectForInfoDictionaryKey(kCrashReporterAPIKeyKey).string();
  for (const Value& identifier : bundle->objectForInfoDictionaryKey(kCrashReporterBundleIDsKey).array()) {
    // Entries that aren't strings are skipped, and the match must be exact.
    if (identifier.isString() && identifier.string() == bundle->bundleIdentifier()) return key;
  }
  return "";
}

void CrashReporter::startWithAPIKey(const std::string& key) {
  // An empty key after a start leaves the earlier key in place, so it can't stop the reporter.
  if (!key.empty()) apiKey_ = key;
}

void CrashReporter::setCustomValue(const std::string& key, const std::string& value) {
  if (isStarted()) values_[key] = value;
}

std::string CrashReporter::customValue(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? "" : it->second;
}

}  // namespace sdk
