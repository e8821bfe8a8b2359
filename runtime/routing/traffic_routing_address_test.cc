/*
 * Checks how slots become server copies and page-server addresses. Each test parses a hand-made
 * blob into rules, asks for slots and compares the results with literal URLs, ports and keys. The
 * fixture sets up a configured server as cluster 0, so descriptor-based results show "srv.example"
 * while results from a named host show that host. Helpers turn the returned structs into plain
 * values and free the originals, which lets most expectations run without any cleanup.
 */
#include "runtime/routing/traffic_routing_address.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_bytes.h"
#include "runtime/routing/testing/traffic_routing_test_fixture.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/uikit/device.h"

namespace ini = nvx_settings_format;

namespace {

namespace fmt = traffic_routing_format;
using traffic_routing_testing::Rules;
using traffic_routing_testing::Server;
using traffic_routing_testing::VeskBlob;

// The key of the configured server, made here: no key is built in.
const std::vector<uint8_t> kMasterKey = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x82};

std::string Base64(const std::vector<uint8_t>& bytes) {
  // Four characters for every three bytes begun, so the six-byte key needs eight. The string is
  // then cut to the length the encoder reports.
  std::string out(((bytes.size() + 2) / 3) * 4, '\0');
  out.resize(NvxBase64_encode(bytes.data(), bytes.size(), out.data(), out.size()));
  return out;
}

struct Address {
  int status;
  uint16_t slot;
  uint8_t flags;
  // Optional keeps a null URL apart from an empty one.
  std::optional<std::string> socketUrl, httpUrl;
  std::vector<uint8_t> key;
};

// Copies everything out, so the source may be cleared right afterwards. A null key comes with
// length 0 and gives an empty vector.
Address Describe(int status, const TrafficRoutingAddress& a) {
  return {status,
          a.slot,
          a.flags,
          a.socketUrl ? std::optional<std::string>(a.socketUrl) : std::nullopt,
          a.httpUrl ? std::optional<std::string>(a.httpUrl) : std::nullopt,
          std::vector<uint8_t>(a.key, a.key + a.keyLength)};
}

class TrafficRoutingAddressTest : public traffic_routing_testing::RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    // The device configuration outlives a single test, and the thumbnails test changes it.
    // Resetting it before and after keeps the tests independent of their order.
    sdk::Device::reset();
    // The configured server is the default cluster.
    Set(ini::kVeskServerSection, ini::kClusterKey, "0");
    Set(ini::kVeskServerSection, ini::kSocketKey, "socket://srv.example:1080");
    Set(ini::kVeskServerSection, ini::kHttpKey, "http://srv.example:80");
    Set(ini::kEncryptionSection, ini::kMasterKeyKey, Base64(kMasterKey));
  }
  void TearDown() override {
    sdk::Device::reset();
    RoutingTest::TearDown();
  }

  static Address AddressOf(const TrafficRoutingRules* rules, TrafficSlot slot) {
    TrafficRoutingAddress a{};
    int status = TrafficRouting_serverAddressForSlot(rules, slot, &a);
    Address d = Describe(status, a);
    // Runs after failures too, where the address is expected to be cleared already.
    TrafficRoutingAddress_clear(&a);
    return d;
  }

  struct Copy {
    int status;
    std::optional<std::string> host;
    uint16_t httpPort, socketPort;
    std::vector<uint8_t> key;
  };
  // Goes through the proxy client's entry point, which also covers the general lookup it forwards
  // to.
  static Copy ProxyServer(const TrafficRoutingRules* rules, TrafficSlot slot) {
    TrafficRoutingServer s{};
    int status = TrafficRoutingRules_kestoServerForSlot(rules, slot, &s);
    Copy c{status, s.host ? std::optional<std::string>(s.host) : std::nullopt, s.httpPort, s.socketPort,
           std::vector<uint8_t>(s.key, s.key + s.keyLength)};
    TrafficRoutingServer_free(&s);
    return c;
  }
};

TEST_F(TrafficRoutingAddressTest, AnInheritedHostGetsTheSlotSuffix) {
  // Entry 5 has no host and both ports 0, so it shows which fields are inherited and which are
  // replaced.
  Rules rules = Parse(VeskBlob({{255, "name.rest", 80, 1080, "", 0x02}, {5, "", 0, 0, "", 0x04}}, {}));
  ASSERT_TRUE(rules);

  Copy five = ProxyServer(rules.get(), 5);
  EXPECT_EQ(five.status, NVX_OK);
  EXPECT_EQ(five.host, "name-5.rest");
  // Entry 5's own zero wins over the 1080 of the defaults entry.
  EXPECT_EQ(five.socketPort, 0);
  EXPECT_EQ(five.httpPort, 0);
  // Slot 252 has no entry, so the defaults entry alone answers and the suffix still applies.
  EXPECT_EQ(ProxyServer(rules.get(), 252).host, "name-252.rest");
  EXPECT_EQ(ProxyServer(rules.get(), 0).host, "name.rest");
  EXPECT_EQ(ProxyServer(rules.get(), 255).host, "name.rest") << "the defaults entry names its own host";

  Address a = AddressOf(rules.get(), 5);
  EXPECT_EQ(a.status, NVX_OK);
  EXPECT_EQ(a.slot, 5);
  EXPECT_EQ(a.flags, 0x04);
  // HTTP port 0 leaves the port out, and socket port 0 drops the socket URL altogether.
  EXPECT_EQ(a.httpUrl, "http://name-5.rest");
  EXPECT_EQ(a.socketUrl, std::nullopt);
  EXPECT_EQ(a.key, kMasterKey) << "no entry has a key: the descriptor's";

  Address zero = AddressOf(rules.get(), 0);
  EXPECT_EQ(zero.httpUrl, "http://name.rest:80");
  EXPECT_EQ(zero.socketUrl, "socket://name.rest:1080");
  EXPECT_EQ(zero.flags, 0x02);
  // With no entry of its own, slot 7 keeps the defaults entry's port 80.
  EXPECT_EQ(AddressOf(rules.get(), 7).httpUrl, "http://name-7.rest:80");
}

TEST_F(TrafficRoutingAddressTest, NumericHostsKeepTheirAddressInPageServerAddressesOnly) {
  Rules rules = Parse(VeskBlob({{255, "10.0.0.1/base", 80, 1080, ""}, {6, "[::1]", 81, 0, ""}}, {}));
  ASSERT_TRUE(rules);
  Address three = AddressOf(rules.get(), 3);
  // The port is placed between the host and the path that came with the host text.
  EXPECT_EQ(three.httpUrl, "http://10.0.0.1:80/base");
  EXPECT_EQ(three.socketUrl, "socket://10.0.0.1:1080/base");
  // Entry 6 names its host itself, so it would get no suffix in any case; this checks that the
  // brackets survive.
  EXPECT_EQ(AddressOf(rules.get(), 6).httpUrl, "http://[::1]:81");
  // The proxy's copy does no numeric check, so the suffix goes in before the first dot.
  EXPECT_EQ(ProxyServer(rules.get(), 3).host, "10-3.0.0.1/base");
}

TEST_F(TrafficRoutingAddressTest, WithoutServerEntriesTheDefaultClusterServes) {
  Rules rules = Parse(VeskBlob({}, {}));
  ASSERT_TRUE(rules);
  Address seven = AddressOf(rules.get(), 7);
  EXPECT_EQ(seven.status, NVX_OK);
  // Without an entry the descriptor's ports stay and only the host name changes.
  EXPECT_EQ(seven.httpUrl, "http://srv-7.example:80");
  EXPECT_EQ(seven.socketUrl, "socket://srv-7.example:1080");
  EXPECT_EQ(seven.key, kMasterKey);
  Address zero = AddressOf(rules.get(), 0);
  EXPECT_EQ(zero.httpUrl, "http://srv.example:80");
  EXPECT_EQ(zero.socketUrl, "socket://srv.example:1080");

  Address cluster = AddressOf(rules.get(), fmt::kDefaultClusterSlot);
  EXPECT_EQ(cluster.slot, 256);
  // The default cluster is addressed under slot 1's host name, although the slot recorded is 256.
  EXPECT_EQ(cluster.httpUrl, "http://srv-1.example:80");
  EXPECT_EQ(cluster.socketUrl, std::nullopt);
  EXPECT_EQ(cluster.key, kMasterKey);

  // A numeric server never gets a suffix; the built-in global cluster has no key.
  Set(ini::kVeskServerSection, ini::kHttpKey, "http://127.0.0.1:8000/");
  // The trailing slash shows that the URL is copied rather than rebuilt when no entry supplies a
  // port.
  EXPECT_EQ(AddressOf(rules.get(), 7).httpUrl, "http://127.0.0.1:8000/");
  Set(ini::kVeskServerSection, ini::kClusterKey, "1");
  Address global = AddressOf(rules.get(), 7);
  EXPECT_EQ(global.httpUrl, "http://global-7.vesk.invalid:80");
  EXPECT_TRUE(global.key.empty());

  // The same empty rules that gave an address above give no copy, since copies do not use
  // descriptors.
  EXPECT_EQ(ProxyServer(rules.get(), 7).status, NVX_NO_SUCH_ITEM);
  EXPECT_EQ(AddressOf(nullptr, 0).status, NVX_NO_SUCH_ITEM);
  EXPECT_EQ(ProxyServer(nullptr, 0).status, NVX_NO_SUCH_ITEM);
}

TEST_F(TrafficRoutingAddressTest, AnEntryWithoutAHostPutsItsPortsIntoTheClusterURLs) {
  // Leaves out the HTTP port, so the ports seen below can only come from the entries.
  Set(ini::kVeskServerSection, ini::kHttpKey, "http://srv.example");
  Rules rules = Parse(VeskBlob({{4, "", 8080, 0, "abcd"}, {3, "", 80, 1443, ""}}, {}));
  ASSERT_TRUE(rules);
  Address four = AddressOf(rules.get(), 4);
  EXPECT_EQ(four.httpUrl, "http://srv-4.example:8080");
  EXPECT_EQ(four.socketUrl, std::nullopt) << "its socket port is 0";
  // Blob keys are written as hexadecimal, so "abcd" is two bytes. It takes precedence over the
  // descriptor's key.
  EXPECT_EQ(four.key, (std::vector<uint8_t>{0xAB, 0xCD}));
  Address three = AddressOf(rules.get(), 3);
  EXPECT_EQ(three.httpUrl, "http://srv-3.example:80");
  // The configured socket port 1080 is replaced by the entry's 1443.
  EXPECT_EQ(three.socketUrl, "socket://srv-3.example:1443");
  EXPECT_EQ(AddressOf(rules.get(), 2).httpUrl, "http://srv-2.example") << "no entry: the descriptor's port";
}

TEST_F(TrafficRoutingAddressTest, TheThumbnailsServer) {
  Rules rules = Parse(VeskBlob({{255, "name.rest", 80, 1080, ""}}, {}));
  Address thumbnails = AddressOf(rules.get(), fmt::kThumbnailsSlot);
  EXPECT_EQ(thumbnails.slot, 257);
  // The host in entry 255 has no effect here, because this server comes from its own descriptor.
  EXPECT_EQ(thumbnails.httpUrl, "http://thumbnails.vesk.invalid:80");
  EXPECT_EQ(thumbnails.socketUrl, "socket://thumbnails.vesk.invalid:1080");

  sdk::DeviceConfiguration china;
  china.carrier = sdk::Carrier{"cn", "460", "00"};
  sdk::Device::configure(china);
  EXPECT_EQ(AddressOf(rules.get(), fmt::kThumbnailsSlot).httpUrl, "http://cn.vesk.invalid:80");

  // The device is still set to the China carrier, so this also shows that the setting is looked at
  // before the region.
  Set(ini::kVeskServerSection, ini::kUseThumbnailsServerKey, "FALSE");
  Address off = AddressOf(rules.get(), fmt::kThumbnailsSlot);
  EXPECT_EQ(off.slot, 257);
  // This is slot 0's address, with no suffix, reported under slot 257.
  EXPECT_EQ(off.httpUrl, "http://name.rest:80");
}

TEST_F(TrafficRoutingAddressTest, ServerEntriesOutOfOrderAreNotAllFound) {
  // The slots ascend here, against the order the search expects. The middle entry, 5, is hit
  // first. For slot 1 the search moves right to 9 and ends; for slot 9 it moves left to 1 and
  // ends.
  Rules rules = Parse(
      VeskBlob({{1, "one.example", 80, 0, ""}, {5, "five.example", 80, 0, ""}, {9, "nine.example", 80, 0, ""}}, {}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(ProxyServer(rules.get(), 5).host, "five.example");
  EXPECT_EQ(ProxyServer(rules.get(), 1).status, NVX_NO_SUCH_ITEM);
  EXPECT_EQ(ProxyServer(rules.get(), 9).status, NVX_NO_SUCH_ITEM);
}

TEST_F(TrafficRoutingAddressTest, KeysComeFromTheSlotTheDefaultsOrTheDescriptor) {
  // "xy" is not hexadecimal, which costs entry 7 only its key. Entry 2 has to follow it, because a
  // bad key in the last entry would fail the whole parse.
  Rules rules = Parse(VeskBlob(
      {{255, "", 80, 1080, "0001"}, {8, "", 80, 1080, "ff"}, {7, "", 80, 1080, "xy"}, {2, "", 80, 1080, ""}}, {}));
  ASSERT_TRUE(rules);
  EXPECT_EQ(AddressOf(rules.get(), 8).key, (std::vector<uint8_t>{0xFF}));
  EXPECT_EQ(AddressOf(rules.get(), 7).key, (std::vector<uint8_t>{0x00, 0x01})) << "its own key failed: 255's";
  // An empty key in the slot's entry inherits the one from entry 255.
  EXPECT_EQ(ProxyServer(rules.get(), 2).key, (std::vector<uint8_t>{0x00, 0x01}));

  Rules keyless = Parse(VeskBlob({{2, "", 80, 1080, ""}}, {}));
  EXPECT_EQ(AddressOf(keyless.get(), 2).key, kMasterKey);
}

TEST_F(TrafficRoutingAddressTest, AFailingDescriptorFailsTheAddress) {
  Rules rules = Parse(VeskBlob({}, {}));
  // Without its master key the configured server has no usable descriptor, and that status reaches
  // the caller unchanged.
  ASSERT_EQ(NvxSettings_deleteKey(settings_, ini::kEncryptionSection, ini::kMasterKeyKey), NVX_OK);
  Address a = AddressOf(rules.get(), 3);
  EXPECT_EQ(a.status, NVX_NO_SUCH_ITEM);
  EXPECT_EQ(a.httpUrl, std::nullopt);
  Set(ini::kVeskServerSection, ini::kClusterKey, "77");
  // 77 fits the one-byte range, so the failure comes from the descriptor lookup and not from the
  // range check.
  EXPECT_EQ(AddressOf(rules.get(), 3).status, NVX_FAILED);
}

TEST_F(TrafficRoutingAddressTest, TheFallBackToTheDefaultCluster) {
  Rules none = Parse(VeskBlob({}, {}));
  // These addresses differ from the default cluster's "srv-1.example" only in the suffix, and slot
  // 0 has none at all.
  for (TrafficSlot slot : {0, 3, 7, 252}) {
    TrafficRoutingAddress a{};
    ASSERT_EQ(TrafficRouting_serverAddressForSlot(none.get(), slot, &a), NVX_OK);
    std::string before = a.httpUrl;
    EXPECT_EQ(TrafficRouting_checkServerAddress(none.get(), &a), 1) << slot;
    EXPECT_EQ(before, a.httpUrl);
    // A result of 1 leaves the address as it was, including its slot.
    EXPECT_EQ(a.slot, slot);
    TrafficRoutingAddress_clear(&a);
  }

  Rules named = Parse(VeskBlob({{4, "elsewhere.example", 80, 1080, ""}}, {}));
  TrafficRoutingAddress a{};
  ASSERT_EQ(TrafficRouting_serverAddressForSlot(named.get(), 4, &a), NVX_OK);
  // The host differs, so the address is replaced in place by the default cluster's.
  EXPECT_EQ(TrafficRouting_checkServerAddress(named.get(), &a), 0);
  Address d = Describe(NVX_OK, a);
  EXPECT_EQ(d.slot, 256);
  EXPECT_EQ(d.httpUrl, "http://srv-1.example:80");
  // The entry had socket port 1080, but the default cluster's address never carries a socket URL.
  EXPECT_EQ(d.socketUrl, std::nullopt);
  EXPECT_EQ(d.key, kMasterKey);
  TrafficRoutingAddress_clear(&a);

  // Another key or another port is another server.
  Rules keyed = Parse(VeskBlob({{4, "", 80, 1080, "abcd"}, {3, "", 81, 1080, ""}}, {}));
  for (TrafficSlot slot : {4, 3}) {
    ASSERT_EQ(TrafficRouting_serverAddressForSlot(keyed.get(), slot, &a), NVX_OK);
    EXPECT_EQ(TrafficRouting_checkServerAddress(keyed.get(), &a), 0) << slot;
    // The variable is reused in the next round and is overwritten there without freeing, so it
    // must be cleared first.
    TrafficRoutingAddress_clear(&a);
  }
}

TEST_F(TrafficRoutingAddressTest, CopiesOwnWhatTheyHoldSoTheRulesMayGoFirst) {
  Rules rules = Parse(VeskBlob({{255, "name.rest", 80, 1080, "0102"}, {9, "nine.example", 80, 1080, ""}}, {}));
  TrafficRoutingServer server{};
  TrafficRoutingAddress address{};
  ASSERT_EQ(TrafficRoutingRules_serverForSlot(rules.get(), 9, &server), NVX_OK);
  ASSERT_EQ(TrafficRouting_serverAddressForSlot(rules.get(), 9, &address), NVX_OK);
  // Drops the test's reference before anything is read, so a result that still pointed into the
  // pools would now be dangling.
  rules.reset();
  EXPECT_STREQ(server.host, "nine.example");
  EXPECT_EQ(std::vector<uint8_t>(server.key, server.key + server.keyLength), (std::vector<uint8_t>{1, 2}));
  EXPECT_STREQ(address.httpUrl, "http://nine.example:80");
  EXPECT_EQ(std::vector<uint8_t>(address.key, address.key + address.keyLength), (std::vector<uint8_t>{1, 2}));
  TrafficRoutingAddress copy{};
  ASSERT_EQ(TrafficRoutingAddress_copy(&address, &copy), NVX_OK);
  EXPECT_TRUE(TrafficRoutingAddress_equal(&copy, &address));
  // Only the slot changes, which is enough to make two addresses unequal.
  copy.slot = 3;
  EXPECT_FALSE(TrafficRoutingAddress_equal(&copy, &address));
  TrafficRoutingAddress_clear(&copy);
  TrafficRoutingAddress_clear(&address);
  TrafficRoutingServer_free(&server);
  // Freeing also zeroes the struct, so no stale pointer is left behind.
  EXPECT_EQ(server.host, nullptr);
}

}  // namespace
