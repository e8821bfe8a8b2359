// The recorders stay off without configuration and keep what they are told once on.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/value.h"
#include "sdk/reporting/crash_reporter.h"
#include "sdk/reporting/install_attribution.h"

namespace {

using Event = sdk::InstallAttribution::Event;

// A bundle folder whose Info.plist holds `info`.
std::string BundleWith(const sdk::Value& info) {
  // A new folder each time: the main bundle keeps what it read of a folder it knows. Made
  // by mkdtemp, so that test programs running at the same time never share one.
  std::string bundle = (std::filesystem::temp_directory_path() / "zarvo-services-test-bundle-XXXXXX").string();
  EXPECT_NE(mkdtemp(bundle.data()), nullptr) << bundle;
  // Removed when the program ends: the main bundle may still read from the last one.
  static struct Made {
    std::vector<std::string> folders;
    ~Made() {
      std::error_code ec;
      for (const std::string& folder : folders) std::filesystem::remove_all(folder, ec);
    }
  } made;
  made.folders.push_back(bundle);
  EXPECT_TRUE(sdk::PropertyList::writeFile(bundle + "/Info.plist", info, sdk::PropertyList::Format::kXml));
  return bundle;
}

TEST(InstallAttributionTest, OffWithoutAClientIdAndRecordsNothing) {
  sdk::AppHome::setupTemporary(BundleWith(sdk::Value::emptyDictionary()));
  sdk::InstallAttribution client(sdk::InstallAttribution::configurationFromMainBundle());
  EXPECT_FALSE(client.isOn());
  client.trackAppOpen();
  client.trackDeepLinkLaunch("abc");
  EXPECT_TRUE(client.events().empty());
  EXPECT_EQ(client.clickIDKey(), "");
}

TEST(InstallAttributionTest, ConfiguredByTheBundleItRecordsInOrder) {
  sdk::Value info = sdk::Value::emptyDictionary();
  info.set(sdk::kAttributionClientIDKey, "client");
  info.set(sdk::kAttributionClickIDQueryKey, "clickid");
  sdk::AppHome::setupTemporary(BundleWith(info));
  sdk::InstallAttribution client(sdk::InstallAttribution::configurationFromMainBundle());
  ASSERT_TRUE(client.isOn());
  EXPECT_EQ(client.clickIDKey(), "clickid");
  client.trackAppOpen();
  client.trackUpgrade();
  client.trackDeepLinkLaunch("42");
  EXPECT_EQ(client.events(), (std::vector<Event>{{"open", ""}, {"upgrade", ""}, {"deep-link", "42"}}));
}

TEST(CrashReporterTest, StartsOnlyForAConfiguredBundleIdentifier) {
  struct Case {
    const char* key;
    std::vector<std::string> identifiers;
    std::string expected;
  } cases[] = {
      {"", {"com.zarvo.browser"}, ""},
      {"k123", {}, ""},
      {"k123", {"com.zarvo.beta"}, ""},
      {"k123", {"com.zarvo.beta", "com.zarvo.browser"}, "k123"},
  };
  for (const Case& c : cases) {
    sdk::Value info = sdk::Value::emptyDictionary();
    if (*c.key) info.set(sdk::kCrashReporterAPIKeyKey, c.key);
    sdk::Value::Array ids;
    for (const std::string& id : c.identifiers) ids.push_back(sdk::Value(id));
    info.set(sdk::kCrashReporterBundleIDsKey, sdk::Value(ids));
    sdk::AppHome::setupTemporary(BundleWith(info));
    EXPECT_EQ(sdk::CrashReporter::apiKeyForMainBundle(), c.expected) << c.key;
  }
  sdk::CrashReporter reporter;
  reporter.setCustomValue("build_id", "1");
  reporter.startWithAPIKey("");
  EXPECT_FALSE(reporter.isStarted());
  reporter.startWithAPIKey("k123");
  reporter.setCustomValue("build_id", "79435");
  EXPECT_EQ(reporter.customValue("build_id"), "79435");
}

}  // namespace
