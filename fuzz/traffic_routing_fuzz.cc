// Parses arbitrary bytes as a traffic-routing rules blob, routes a URL and a referrer taken
// from the input with the rules, and builds the proxy server copy and the page-server
// address (with the fall-back check) of every slot the rules or the URL name. Checks
// what must always hold: a failed parse leaves no rules, slots stay in their range, and
// every address that was built has an HTTP URL.
//
// Input: u8 format (taken modulo 3), u8 URL length n, n bytes of URL (the referrer is the
// URL's second half), then the blob.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/routing/traffic_routing_address.h"
#include "runtime/store/nvx_settings.h"

namespace {

bool Setup() {
  // The case-folding table, and a settings store whose files are missing: its defaults
  // name the built-in clusters.
  NvxGlobals_registerModule(&NvxCaseFold_globalsModule);
  if (NvxGlobals_init() != NVX_OK) return false;
  NvxSettings* settings = nullptr;
  if (NvxSettings_create(&settings, "fuzz-bundle.ini", "fuzz-user.ini") != NVX_OK) return false;
  NvxGlobals_get()->settings = settings;
  return true;
}

void BuildServers(const TrafficRoutingRules* rules, TrafficSlot slot) {
  TrafficRoutingServer server{};
  int status = TrafficRoutingRules_kestoServerForSlot(rules, slot, &server);
  if (status != NVX_OK && (server.host || server.key)) abort();
  TrafficRoutingServer_free(&server);

  TrafficRoutingAddress address{};
  status = TrafficRouting_serverAddressForSlot(rules, slot, &address);
  if (status != NVX_OK) {
    if (address.httpUrl || address.socketUrl || address.key) abort();
    return;
  }
  if (!address.httpUrl) abort();
  status = TrafficRouting_checkServerAddress(rules, &address);
  if ((status == 0 || status == 1) && !address.httpUrl) abort();
  TrafficRoutingAddress_clear(&address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 2) return 0;
  int format = data[0] % 3;
  size_t urlLength = data[1] < size - 2 ? data[1] : size - 2;
  std::string url(reinterpret_cast<const char*>(data + 2), urlLength);
  std::string referrer = url.substr(urlLength / 2);
  const uint8_t* blob = data + 2 + urlLength;
  int32_t blobLength = int32_t(size - 2 - urlLength);

  TrafficRoutingRules* rules = reinterpret_cast<TrafficRoutingRules*>(1);
  int status = TrafficRoutingRules_parse(&rules, blob, blobLength, format);
  if (status != NVX_OK) {
    if (rules) abort();
    return 0;
  }
  std::vector<TrafficSlot> slots = {0, 1, 255, 256, 257};
  TrafficSlot slot = 0;
  if (TrafficRoutingRules_slotForURL(rules, &slot, url.data(), int32_t(url.size()), referrer.c_str(), -1) == NVX_OK) {
    if (slot > 257 || slot == 255) abort();
    slots.push_back(slot);
  }
  for (uint16_t i = 0; i < rules->serverCount; ++i) slots.push_back(rules->servers[i].slot);
  for (TrafficSlot s : slots) BuildServers(rules, s);
  TrafficRoutingRules_release(rules);
  return 0;
}
