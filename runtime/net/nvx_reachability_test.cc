/*
 * Tests the mapping of the platform's reachability word, the listener list and the HTTP probe. The
 * fixture sets the word itself, on a virtual clock, and collects the flags each callback hears in
 * vectors passed as user data. Probe tests store a loopback URL in the runtime's settings and run
 * the main loop, because the connection advances only on stream events. The settings are also
 * reachable through the global record, so TearDown clears that pointer after destroying them.
 */
#include "runtime/net/nvx_reachability.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_loopback_server.h"

namespace ini = nvx_settings_format;

namespace {

TEST(NvxReachability, FlagsFromTheAccessType) {
  const uint32_t R = sdk::kReachabilityReachable, C = sdk::kReachabilityConnectionRequired,
                 I = sdk::kReachabilityInterventionRequired, W = sdk::kReachabilityIsWWAN;
  // The expected flags are written as plain numbers, so that a changed enum value shows up here as
  // well.
  struct Row {
    uint32_t access;
    int32_t flags;
  } rows[] = {
      {0, 1},        {C | W | I, 1},    {R, 4},
      {R | W, 8},    {R | C, 2},        {R | C | W, 2},
      {R | I, 0x14}, {R | W | I, 0x18}, {R | C | I, 0x12},
  };
  for (const Row& row : rows) EXPECT_EQ(NvxReachability_flagsFromAccessType(row.access), row.flags) << row.access;
}

class NvxReachabilityTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    RuntimeHomeTest::SetUp();
    sdk::Clock::useVirtualTime();
    // Set before the record is created, because creation reads the word; each test therefore
    // starts with flag 4.
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    ASSERT_EQ(NvxReachability_create(&record_), NVX_OK);
  }
  void TearDown() override {
    NvxReachability_release(record_);
    // settings_ is still null here in a test that never called UseServer.
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    sdk::ReachabilityMonitor::useSystemState();
    sdk::RunLoop::main().runUntilIdle();
    sdk::Clock::useRealTime();
    RuntimeHomeTest::TearDown();
  }
  static void Listen(void* userData, int32_t flags) { static_cast<std::vector<int32_t>*>(userData)->push_back(flags); }
  // The runtime's settings with the page server's HTTP address.
  void UseServer(const std::string& url) {
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    // The probe finds its URL through the global settings, not through the record.
    NvxGlobals_get()->settings = settings_;
    ASSERT_EQ(NvxSettings_setString(settings_, ini::kVeskServerSection, ini::kHttpKey, url.c_str(), -1), NVX_OK);
  }
  template <typename Done>
  bool RunUntil(Done done) {
    // Bounded to 100 passes, so a condition that never holds fails the test.
    for (int i = 0; i < 100 && !done(); i++)
      sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 1);
    return done();
  }

  NvxReachability* record_ = nullptr;
  NvxSettings* settings_ = nullptr;
};

TEST_F(NvxReachabilityTest, QueryAnswersAtOnceAndListenersHearEveryChangeInOrder) {
  std::vector<int32_t> queried, first, second;
  EXPECT_EQ(NvxReachability_query(record_, Listen, &queried), NVX_OK);
  EXPECT_EQ(queried, std::vector<int32_t>{NVX_NETWORK_DIRECT});
  ASSERT_EQ(NvxReachability_addListener(record_, Listen, &first), NVX_OK);
  ASSERT_EQ(NvxReachability_addListener(record_, Listen, &second), NVX_OK);  // past the inline room
  // The listeners are called within this call: the test checks them without running the loop.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityIsWWAN);
  NvxReachability_removeListener(record_, Listen, &first);
  NvxReachability_removeListener(record_, Listen, &queried);  // absent: nothing
  sdk::ReachabilityMonitor::setAccessType(0);
  // The first listener was removed between the two changes and has heard only the cellular one.
  EXPECT_EQ(first, std::vector<int32_t>{NVX_NETWORK_CELLULAR});
  EXPECT_EQ(second, (std::vector<int32_t>{NVX_NETWORK_CELLULAR, NVX_NETWORK_NONE}));
  EXPECT_EQ(record_->networkFlags, NVX_NETWORK_NONE);
}

TEST_F(NvxReachabilityTest, AProbeAsksThePageServersHostOnceAndUpdatesTheListeners) {
  sdk_test::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  // An address literal, so the probe connects without a name lookup.
  UseServer("http://127.0.0.1:" + std::to_string(server.port()) + "/ping");
  std::vector<int32_t> heard;
  ASSERT_EQ(NvxReachability_addListener(record_, Listen, &heard), NVX_OK);
  ASSERT_EQ(NvxReachability_probe(record_), NVX_OK);
  // Kept only to compare pointers; the record holds the reference.
  NvxProbeConnection* running = record_->probeConnection;
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(NvxReachability_probe(record_), NVX_OK);
  EXPECT_EQ(record_->probeConnection, running) << "a second probe while one runs starts nothing";
  ASSERT_TRUE(server.accept());
  // The request is written on a stream event, so the loop has to run before the server can read
  // anything.
  ASSERT_TRUE(RunUntil([&] { return server.readable(); }));
  const std::string expected = "HEAD /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(server.receive(expected.size()), expected);
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);  // unchanged: nothing heard
  ASSERT_TRUE(server.send("HTTP/1.1 204 No Content\r\n\r\n"));
  // With no change of the word in between, whatever is heard here comes from the end of the probe.
  ASSERT_TRUE(RunUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<int32_t>{NVX_NETWORK_DIRECT});
  EXPECT_EQ(record_->probeConnection, nullptr);
  EXPECT_TRUE(server.receivesEnd()) << "the answer ends the probe's connection";
}

TEST_F(NvxReachabilityTest, AFailedProbeUpdatesTheListenersToo) {
  // Nothing listens on this port, so the connection itself fails.
  int port = sdk_test::UnusedLoopbackPort();
  ASSERT_NE(port, 0);
  UseServer("http://127.0.0.1:" + std::to_string(port));
  std::vector<int32_t> heard;
  ASSERT_EQ(NvxReachability_addListener(record_, Listen, &heard), NVX_OK);
  sdk::ReachabilityMonitor::setAccessType(0);
  // Setting the word to 0 has already notified the listener; clearing leaves only what the probe
  // reports.
  heard.clear();
  ASSERT_EQ(NvxReachability_probe(record_), NVX_OK);
  ASSERT_TRUE(RunUntil([&] { return !heard.empty(); }));
  // The flags were 1 before the probe too: a finished probe tells the listeners even when nothing
  // changed.
  EXPECT_EQ(heard, std::vector<int32_t>{NVX_NETWORK_NONE});
  EXPECT_EQ(record_->probeConnection, nullptr);
}

TEST_F(NvxReachabilityTest, AProbeNeedsAUsableURL) {
  EXPECT_EQ(NvxReachability_probe(record_), NVX_FAILED) << "no settings";
  UseServer("not a url\r\nX: y");
  // Refused before a connection is made, so probeConnection stays null.
  EXPECT_EQ(NvxReachability_probe(record_), NVX_FAILED);
  EXPECT_EQ(record_->probeConnection, nullptr);
}

}  // namespace
