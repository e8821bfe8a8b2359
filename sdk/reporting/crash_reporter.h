// The crash reporter, as a recorder kept on this device: once started with its API key it
// keeps the custom values the application sets (such as the build), for a report; it
// sends nothing anywhere and, until started, keeps nothing.
//
// Whether and with which key it starts is configuration of the main bundle's information
// dictionary (kCrashReporterAPIKeyKey, and the bundle identifiers that report,
// kCrashReporterBundleIDsKey); no key is built in.
//
// Main thread only.
#pragma once

#include <map>
#include <string>

namespace sdk {

inline constexpr char kCrashReporterAPIKeyKey[] = "ZarvoCrashReporterAPIKey";
inline constexpr char kCrashReporterBundleIDsKey[] = "ZarvoCrashReporterBundleIDs";

class CrashReporter {
 public:
  // The process's reporter.
  static CrashReporter& shared();

  // The key the main bundle configures for its identifier: "" unless the bundle names
  // both a key and its own identifier among those that report.
  static std::string apiKeyForMainBundle();

  CrashReporter() = default;
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // An empty key starts nothing.
  void startWithAPIKey(const std::string& key);
  bool isStarted() const { return !apiKey_.empty(); }
  // Ignored until started.
  void setCustomValue(const std::string& key, const std::string& value);
  // "" when not set.
  std::string customValue(const std::string& key) const;

 private:
  std::string apiKey_;
  std::map<std::string, std::string> values_;
};

}  // namespace sdk
