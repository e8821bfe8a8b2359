// Tests only: the four links a page-server connection can run over (socket or HTTP, plain
// or encrypted) and the settings and test page server keys that choose one, shared by
// every test that runs its cases over each link.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/testing/page_server_crypto.h"
#include "vesk/testing/test_page_server.h"

namespace quor_test {

namespace ini = nvx_settings_format;

enum class Link { kSocketPlain, kHttpPlain, kSocketEncrypted, kHttpEncrypted };

inline bool IsHttp(Link l) { return l == Link::kHttpPlain || l == Link::kHttpEncrypted; }
inline bool IsEncrypted(Link l) { return l == Link::kSocketEncrypted || l == Link::kHttpEncrypted; }

// The test suffix of a case run over each link.
inline std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
  static const char* const kNames[] = {"SocketPlain", "HttpPlain", "SocketEncrypted", "HttpEncrypted"};
  return kNames[int(info.param)];
}

// The keys are made once per test program: making RSA keys is slow.
inline const std::string& MasterKey() {
  static const std::string key = test_page_server::MakeRsaKey(1280);
  return key;
}
inline const std::string& ServerKey() {
  static const std::string key = test_page_server::MakeRsaKey(1024);
  return key;
}

inline std::string Base64(const std::string& bytes) {
  std::string out(((bytes.size() + 2) / 3) * 4 + 1, '\0');
  size_t n = NvxBase64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

// Gives the server keys valid for an hour and names its master key in the settings, so
// the client's encrypted link to it can be set up.
inline ::testing::AssertionResult UseServerKeys(NvxSettings* settings, test_page_server::TestPageServer& server) {
  if (MasterKey().empty() || ServerKey().empty()) return ::testing::AssertionFailure() << "openssl could not make keys";
  if (!server.setEncryptionKeys(MasterKey(), ServerKey(), uint64_t(NvxTime_getUnixTime()) * 1000 + 3600000))
    return ::testing::AssertionFailure() << "the server refused its keys";
  std::string master = Base64(server.masterKeyModulus());
  if (NvxSettings_setString(settings, ini::kEncryptionSection, ini::kMasterKeyKey, master.c_str(), -1) != NVX_OK)
    return ::testing::AssertionFailure() << "the settings refused the master key";
  return ::testing::AssertionSuccess();
}

// Makes the server configured in the settings (VeskServer "Socket" and "Http") the default
// cluster (VeskServer "Cluster" 0), which every slot reaches while the page server has
// pushed no server entries. That cluster needs a master key: without one of the test's
// own (UseServerKeys) it gets three zero bytes, which no plain link reads.
inline ::testing::AssertionResult UseConfiguredCluster(NvxSettings* settings) {
  const char* key = nullptr;
  if (NvxSettings_setString(settings, ini::kVeskServerSection, ini::kClusterKey, "0", -1) != NVX_OK ||
      (NvxSettings_getString(settings, ini::kEncryptionSection, ini::kMasterKeyKey, &key) != NVX_OK &&
       NvxSettings_setString(settings, ini::kEncryptionSection, ini::kMasterKeyKey, "AAAA", -1) != NVX_OK))
    return ::testing::AssertionFailure() << "the settings refused the cluster";
  return ::testing::AssertionSuccess();
}

// The settings that make the next connection use the link (and, encrypted, the keys).
inline ::testing::AssertionResult UseLink(NvxSettings* settings, test_page_server::TestPageServer& server, Link link) {
  if (NvxSettings_setString(settings, ini::kVeskServerSection, ini::kDefaultServerTypeKey,
                            IsHttp(link) ? "Http" : "Socket", -1) != NVX_OK ||
      NvxSettings_setString(settings, ini::kVeskServerSection, ini::kUseEncryptionKey,
                            IsEncrypted(link) ? "TRUE" : "FALSE", -1) != NVX_OK)
    return ::testing::AssertionFailure() << "the settings refused the link";
  ::testing::AssertionResult cluster = UseConfiguredCluster(settings);
  if (!cluster) return cluster;
  return IsEncrypted(link) ? UseServerKeys(settings, server) : ::testing::AssertionSuccess();
}

// Routes every slot to the server through page-server rules as the page server pushes
// them: one defaults entry with the server's address (without its socket port, HTTP only)
// and these server options. Needs the global record's rule sets
// (traffic_routing_testing::RulesScope).
inline ::testing::AssertionResult RouteEverySlotTo(test_page_server::TestPageServer& server, uint8_t flags,
                                                   bool socket = true) {
  uint16_t port = uint16_t(server.port());
  std::string rules =
      traffic_routing_testing::VeskBlob({{255, "127.0.0.1/", port, uint16_t(socket ? port : 0), "", flags}}, {});
  if (TrafficRouting_installVeskRules(traffic_routing_testing::Bytes(rules), int32_t(rules.size())) != NVX_OK)
    return ::testing::AssertionFailure() << "the rules were not installed";
  return ::testing::AssertionSuccess();
}

// Routes every slot to the server as one that may redirect the transport, and has it
// answer every request with a redirect to "http://next.example/N" (N counting the
// requests from 1) and close the connection.
inline void RedirectEveryRequest(test_page_server::TestPageServer& server) {
  ASSERT_TRUE(RouteEverySlotTo(server, TRAFFIC_ADDRESS_REDIRECTS));
  auto asked = std::make_shared<std::atomic<int>>(0);
  server.setHandler([asked](test_page_server::Session& session, const test_page_server::Request&) {
    int n = ++*asked;
    session.raw("HTTP/1.1 302 Found\r\nLocation: http://next.example/" + std::to_string(n) + "\r\n\r\n");
    session.disconnect();
  });
}

}  // namespace quor_test
