/*
 * Checks which server a slot leads to, from the cluster fallback through installed proxy rules to
 * the selectors that hold the result. The fixture sets the carrier, the languages and the cluster
 * names, and tests install rules as encoded blobs through the runtime's own entry point. Since
 * servers are cached process-wide, a test that changes the rules or the device after a lookup must
 * call KestoServerInfo::reset before it can see the effect. The last test runs the same path from
 * several threads at once.
 */
#include "net/kesto/kesto_server_info.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/routing/testing/traffic_routing_test_fixture.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"

namespace {

using traffic_routing_testing::Bytes;
using traffic_routing_testing::KestoBlob;
using traffic_routing_testing::Server;

// Gives each test a fresh device, fresh user defaults and an empty server cache on top of the
// routing fixture. The helpers change one input each: the carrier, the language list or the proxy
// rules.
class KestoServerChoiceTest : public traffic_routing_testing::RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    sdk::Device::reset();
    sdk::UserDefaults::resetStandard();
    // The deployment's clusters, as its configuration names them. The clusters are made
    // once per process, so every test names the same ones.
    sdk::UserDefaults::standard()->registerDefaults({{kKestoClusterDomainKey, sdk::Value("proxy.test")},
                                                     {kKestoGlobalClusterKey, sdk::Value("world")},
                                                     {kKestoRegionalClusterKey, sdk::Value("asia")}});
    // Drops servers cached under an earlier test's rules, carrier or language.
    KestoServerInfo::reset();
  }
  void TearDown() override {
    KestoServerInfo::reset();
    sdk::Device::reset();
    sdk::UserDefaults::resetStandard();
    RoutingTest::TearDown();
  }

  static void UseCarrier(const char* mobileCountryCode) {
    sdk::DeviceConfiguration device;
    // Without this assignment the configuration has no carrier at all, which differs from a
    // carrier whose code is the empty string.
    if (mobileCountryCode) device.carrier = sdk::Carrier{"xx", mobileCountryCode, "01"};
    sdk::Device::configure(device);
  }
  static void UseLanguages(const std::vector<std::string>& languages) {
    sdk::Value::Array list;
    for (const std::string& l : languages) list.push_back(sdk::Value(l));
    sdk::UserDefaults::standard()->setObject(sdk::Value(list), sdk::kAppleLanguagesKey);
  }
  static void InstallProxyServers(const std::vector<Server>& servers) {
    std::string blob = KestoBlob(servers, {});
    ASSERT_EQ(TrafficRouting_installKestoRules(Bytes(blob), int32_t(blob.size()), false), NVX_OK);
  }
};

TEST_F(KestoServerChoiceTest, ClustersAreChosenByTheCarrierAndWithoutOneByTheLanguage) {
  struct Row {
    const char* carrier;  // mobile country code; null: no carrier
    std::vector<std::string> languages;
    const char* host0;
    const char* host7;
  } rows[] = {
      {"460", {"en"}, "asia.proxy.test", "asia-7.proxy.test"},
      {"461", {}, "asia.proxy.test", "asia-7.proxy.test"},
      {"234", {"zh-Hans", "en"}, "world.proxy.test", "world-7.proxy.test"},  // the carrier decides
      {nullptr, {"zh-Hans", "en"}, "asia.proxy.test", "asia-7.proxy.test"},
      {nullptr, {"zh-Hant-TW"}, "asia.proxy.test", "asia-7.proxy.test"},
      {nullptr, {"zh"}, "world.proxy.test", "world-7.proxy.test"},
      {nullptr, {"en", "zh-Hans"}, "world.proxy.test", "world-7.proxy.test"},
      {"", {"zh-Hans"}, "asia.proxy.test", "asia-7.proxy.test"},  // a carrier without a code
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.carrier ? row.carrier : "no carrier") + " " +
                 (row.languages.empty() ? "" : row.languages[0]));
    UseCarrier(row.carrier);
    UseLanguages(row.languages);
    EXPECT_EQ(KestoServerInfo::defaultHostForSlot(0), row.host0);
    EXPECT_EQ(KestoServerInfo::defaultHostForSlot(7), row.host7);
    // defaultHostForSlot works afresh on each call, but infoForSlot would return the server cached
    // for slot 7 by the row before.
    KestoServerInfo::reset();
    std::shared_ptr<const KestoServerInfo> info = KestoServerInfo::infoForSlot(7);
    EXPECT_EQ(info->host(), row.host7) << "no rules entry: the cluster's host";
    EXPECT_EQ(info->port(), 443);
    EXPECT_TRUE(info->useSSL());
  }
  // A cluster made directly takes its names from the arguments, not from the user defaults.
  KestoClusterInfo cluster("name", "domain.example");
  EXPECT_EQ(cluster.defaultHost(), "name.domain.example");
  EXPECT_EQ(cluster.hostForSlot(252), "name-252.domain.example");
}

TEST_F(KestoServerChoiceTest, TheRulesNameServersPerSlot) {
  // Slots without an entry of their own are answered from entry 255, with the slot put into the
  // host: slot 3 becomes proxy-3.example on 8443. Slot 4 has an entry without a host, so it takes
  // its name the same way but keeps its own port, 444.
  InstallProxyServers({{255, "proxy.example", 0, 8443, ""}, {9, "nine.example", 0, 0, ""}, {4, "", 0, 444, ""}});
  struct Row {
    uint16_t slot;
    const char* host;
    uint16_t port;
  } rows[] = {
      {9, "nine.example", 0},  // its socket port is 0, and so is the server's
      {4, "proxy-4.example", 444},  {3, "proxy-3.example", 8443},
      {0, "proxy.example", 8443},   {253, "proxy.example", 8443},  // Tessup and direct are slot 0's
      {254, "proxy.example", 8443},
  };
  for (const Row& row : rows) {
    std::shared_ptr<const KestoServerInfo> info = KestoServerInfo::infoForSlot(row.slot);
    EXPECT_EQ(info->host(), row.host) << row.slot;
    EXPECT_EQ(info->port(), row.port) << row.slot;
    EXPECT_TRUE(info->useSSL());
  }
  // Compares pointers, not values: 253 is folded to 0 before the cache is searched.
  EXPECT_EQ(KestoServerInfo::infoForSlot(253), KestoServerInfo::infoForSlot(0)) << "one cached object";
}

TEST_F(KestoServerChoiceTest, ServerInformationIsComparedByValue) {
  KestoServerInfo a(true, 443, "h.example"), b(true, 443, "h.example"), c(true, 444, "h.example"),
      d(false, 443, "h.example"), e(true, 443, "i.example");
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_EQ(a.hash(), b.hash());
  // Each of the three differs from a in a single field: the port, SSL or the host.
  for (const KestoServerInfo* other : {&c, &d, &e}) EXPECT_FALSE(a.isEqual(*other));
  // The port is added last and unscaled, so 444 against 443 moves the hash by one, even if the sum
  // wraps.
  EXPECT_EQ(c.hash() - a.hash(), 1u);
  EXPECT_EQ(a.hash(), uint32_t(16337u + 31u * uint32_t(std::hash<std::string>{}("h.example")) + 443u));
}

TEST_F(KestoServerChoiceTest, SelectorsAreKeysOfSlotAndPrivacy) {
  auto zero = KestoConnectionSelector::selectorWithSlot(0, false);
  for (uint16_t magic : {253, 254}) {
    auto selector = KestoConnectionSelector::selectorWithSlot(magic, false);
    EXPECT_EQ(selector->slot(), 0);
    EXPECT_TRUE(selector->isEqual(*zero));
    EXPECT_EQ(selector->hash(), zero->hash());
    // The same object, since both selectors look up slot 0 in the cache.
    EXPECT_EQ(selector->serverInfo(), zero->serverInfo());
  }
  EXPECT_FALSE(zero->isEqual(*KestoConnectionSelector::selectorWithSlot(0, true)));
  EXPECT_FALSE(zero->isEqual(*KestoConnectionSelector::selectorWithSlot(1, false)));
  EXPECT_TRUE(KestoConnectionSelector::controlSelector()->isControl());
  EXPECT_TRUE(KestoConnectionSelector::selectorWithSlot(1, false)->isControl());
  EXPECT_FALSE(KestoConnectionSelector::selectorWithSlot(1, true)->isControl());
  EXPECT_FALSE(zero->isControl());

  auto seven = KestoConnectionSelector::selectorWithSlot(7, true);
  // No rules are installed here, so the host comes from the global cluster and the port is the
  // default.
  EXPECT_EQ(seven->host(), "world-7.proxy.test");
  EXPECT_EQ(seven->port(), 443);
  EXPECT_TRUE(seven->useSSL());
  EXPECT_TRUE(seven->isPrivate());
}

TEST_F(KestoServerChoiceTest, UpdatingAfterNewRulesTellsWhetherTheServerChanged) {
  // This selector is never asked for its server, so it holds none through the whole test, and the
  // update at the end is false as well.
  auto unfetched = KestoConnectionSelector::selectorWithSlot(5, false);
  EXPECT_FALSE(unfetched->updateServerInfo()) << "nothing held: nothing to update";

  InstallProxyServers({{255, "proxy.example", 0, 8443, ""}, {6, "six.example", 0, 443, ""}});
  auto five = KestoConnectionSelector::selectorWithSlot(5, false);
  auto six = KestoConnectionSelector::selectorWithSlot(6, false);
  EXPECT_EQ(five->host(), "proxy-5.example");
  EXPECT_EQ(six->host(), "six.example");

  // New rules move slot 5 only; the selectors learn of it only when updated.
  InstallProxyServers(
      {{255, "proxy.example", 0, 8443, ""}, {6, "six.example", 0, 443, ""}, {5, "five.example", 0, 8443, ""}});
  EXPECT_EQ(five->host(), "proxy-5.example");
  // Emptying the cache does not reach a server that a selector already holds; the host stays the
  // same until the update below.
  KestoServerInfo::reset();
  EXPECT_EQ(five->host(), "proxy-5.example");
  EXPECT_TRUE(five->updateServerInfo());
  EXPECT_EQ(five->host(), "five.example");
  // The reset made a new object for slot 6, yet its values equal the old ones, so no reopening is
  // called for.
  EXPECT_FALSE(six->updateServerInfo()) << "the same host, port and SSL";
  // The update before already took the new server, and this one finds the same cached object.
  EXPECT_FALSE(five->updateServerInfo());

  // A port alone is a change too.
  InstallProxyServers({{6, "six.example", 0, 4443, ""}});
  KestoServerInfo::reset();
  // Host and SSL stay the same; 443 becoming 4443 is enough.
  EXPECT_TRUE(six->updateServerInfo());
  EXPECT_EQ(six->port(), 4443);
  EXPECT_FALSE(unfetched->updateServerInfo());
}

// The rules change and the cache is reset on one thread while others read and update a
// selector: each read sees one whole server, never a torn one.
TEST_F(KestoServerChoiceTest, SelectorsAndTheCacheServeEveryThread) {
  InstallProxyServers({{255, "a.example", 0, 8443, ""}});
  auto selector = KestoConnectionSelector::selectorWithSlot(5, false);
  constexpr int kReaders = 3;
  std::atomic<bool> pushing{false};
  std::atomic<bool> done{false};
  // Reads made while the rules were changing: on a loaded machine a reader may start late,
  // so the changes go on until each reader has made some of its reads among them.
  std::atomic<int> readsAmongChanges[kReaders] = {};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      while (!done) {
        // Sampled before the read, so a read is counted only if the changes had begun when it
        // started.
        const bool amongChanges = pushing.load();
        std::shared_ptr<const KestoServerInfo> info = selector->serverInfo();
        // Host and port have to come from the same push: a-5.example with 9443 would match neither
        // a nor b.
        bool a = info->host() == "a-5.example" && info->port() == 8443;
        bool b = info->host() == "b-5.example" && info->port() == 9443;
        EXPECT_TRUE(a || b) << info->host() << ":" << info->port();
        // Replaces the held server while the other readers fetch it, which puts the selector's
        // lock to work as well as the cache's.
        selector->updateServerInfo();
        KestoServerInfo::infoForSlot(7);
        if (amongChanges) readsAmongChanges[r].fetch_add(1);
      }
    });
  std::thread pusher([&] {
    auto everyReaderRead = [&] {
      for (const auto& reads : readsAmongChanges)
        if (reads.load() < 100) return false;
      return true;
    };
    pushing = true;
    // Runs at least 3000 rounds, and longer until each reader has counted 100 reads. Even rounds
    // install a.example with 8443, odd ones b.example with 9443.
    for (int i = 0; i < 3000 || !everyReaderRead(); ++i) {
      std::string blob =
          KestoBlob({{255, i % 2 ? "b.example" : "a.example", 0, uint16_t(i % 2 ? 9443 : 8443), ""}}, {});
      EXPECT_EQ(TrafficRouting_installKestoRules(Bytes(blob), int32_t(blob.size()), false), NVX_OK);
      KestoServerInfo::reset();
    }
    done = true;
  });
  // Joined first because it is the pusher that sets done, without which the readers would not
  // leave their loops.
  pusher.join();
  for (std::thread& t : readers) t.join();
}

}  // namespace
