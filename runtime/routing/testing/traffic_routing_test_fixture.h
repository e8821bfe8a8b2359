// Test helper: a temporary home with the runtime's global record (case folding included),
// a settings store and the record's two rule sets, for the tests of traffic routing and
// of what sits on it. Header-only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/testing/traffic_routing_rules_scope.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"

namespace traffic_routing_testing {

struct ReleaseRules {
  void operator()(TrafficRoutingRules* rules) const { TrafficRoutingRules_release(rules); }
};
using Rules = std::unique_ptr<TrafficRoutingRules, ReleaseRules>;

class RoutingTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(NvxGlobals_registerModule(&NvxCaseFold_globalsModule), NVX_OK);
    RuntimeHomeTest::SetUp();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    NvxGlobals_get()->settings = settings_;
    scope_.emplace();
  }
  void TearDown() override {
    scope_.reset();
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    RuntimeHomeTest::TearDown();
    NvxGlobals_unregisterModule(&NvxCaseFold_globalsModule);
  }

  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(NvxSettings_setString(settings_, section, key, value.c_str(), -1), NVX_OK);
  }
  std::optional<std::string> Setting(const char* section, const char* key) {
    const char* value = nullptr;
    if (NvxSettings_getString(settings_, section, key, &value) != NVX_OK) return std::nullopt;
    return std::string(value);
  }

  // Parsed rules; null (with the failure recorded) when the blob does not parse.
  static Rules Parse(const std::string& blob, int format = traffic_routing_format::kPageServerFormat) {
    TrafficRoutingRules* rules = nullptr;
    int status = TrafficRoutingRules_parse(&rules, Bytes(blob), int32_t(blob.size()), format);
    EXPECT_EQ(status, NVX_OK);
    return Rules(rules);
  }
  static TrafficSlot Slot(const TrafficRoutingRules* rules, const char* url, const char* referrer = nullptr) {
    TrafficSlot slot = 999;
    EXPECT_EQ(TrafficRoutingRules_slotForURL(rules, &slot, url, -1, referrer, -1), NVX_OK) << url;
    return slot;
  }

  NvxSettings* settings_ = nullptr;
  std::optional<RulesScope> scope_;
};

}  // namespace traffic_routing_testing
