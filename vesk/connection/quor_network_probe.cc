/*
 * Finds out which kinds of server connection work on the current network by opening up to three
 * probes to one address: a socket, HTTP, and HTTP through the gateway proxy. Each probe's channel
 * callback records its first outcome, and a timer ends the test, early once the outcomes decide
 * it. The end of the test destroys the probes, stores the server type that worked as the default,
 * and when no probe got through may run again with another address. The pass number chooses that
 * address and carries over from one run to the next, as does the hint that sockets have failed.
 */
#include "vesk/connection/quor_network_probe.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/wire/vesk_encrypted_transport.h"
#include "vesk/wire/vesk_http_transport.h"
#include "vesk/wire/vesk_transport.h"

namespace ini = nvx_settings_format;
namespace routing_format = traffic_routing_format;

namespace {

// Serves twice: routing picks the address slot by it, and the probes send it as their URL.
constexpr const char kSetupUrl[] = "server:setup";
constexpr uint8_t kProbeChannel = 0;
constexpr uint8_t kHintSocketFailed = 0x1;

NvxSettings* Settings() { return NvxSettings_get(); }

// Clears each slot as it goes, so a later call cannot destroy the same probe twice.
void DestroyProbes(QuorNetworkTest* t) {
  for (QuorServerConnection*& probe : t->probes) {
    QuorServerConnection_destroy(probe, false);
    probe = nullptr;
  }
}

bool Reached(const QuorNetworkTest* t, int i) { return t->results[i] == QUOR_PROBE_REACHED; }

// Ends the test when nothing is pending, when the socket got through, or when the configured type
// failed and another got through. If HTTP is configured and reached while the socket is pending,
// it waits, because a socket that works would change the verdict. The end goes through the timer
// since it destroys the probes, and this may be running inside a probe's callback.
void EndEarlyWhenDecided(QuorNetworkTest* t) {
  bool all = true, any = false;
  for (int i = 0; i < t->probeCount; ++i) {
    all = all && t->results[i] != QUOR_PROBE_PENDING;
    any = any || Reached(t, i);
  }
  bool configuredFailed = t->results[t->configuredProbe] == QUOR_PROBE_FAILED;
  if (all || Reached(t, QUOR_PROBE_SOCKET) || (any && configuredFailed)) NvxTimer_start(t->timer, 1);
}

// Receives the test and the probe's index as StartProbe packed them. A login page counts as
// reached, since a server had to answer to send it; events not named here decide nothing.
void ProbeCallback(QuorServerConnection*, int32_t event, uint8_t, intptr_t argument, void* user1, void* user2, void*) {
  auto* t = static_cast<QuorNetworkTest*>(user1);
  int index = int(reinterpret_cast<intptr_t>(user2));
  uint8_t outcome;
  if (event == QUOR_EVENT_CONNECTED)
    outcome = QUOR_PROBE_REACHED;
  else if (event == QUOR_EVENT_LOOKUP_FAILED || event == QUOR_EVENT_CONNECT_FAILED)
    outcome = QUOR_PROBE_FAILED;
  else if (event == QUOR_EVENT_FAILED)
    outcome = argument == VESK_STATUS_LOGIN_PAGE ? QUOR_PROBE_REACHED : QUOR_PROBE_FAILED;
  else
    return;
  // The first outcome stands, and events that arrive after the test has ended are dropped.
  if (!t->running || t->results[index] != QUOR_PROBE_PENDING) return;
  t->results[index] = outcome;
  EndEarlyWhenDecided(t);
}

int SetProbeParameters(QuorServerConnection* probe) {
  const QuorParameter parameters[] = {
      QuorParameter_bytes(QUOR_PARAM_CLIENT_COOKIE, QUOR_TYPE_BYTES, nullptr, 0),
      QuorParameter_integer(QUOR_PARAM_VIEW_WIDTH, QUOR_TYPE_INT, 128),
      QuorParameter_integer(QUOR_PARAM_VIEW_HEIGHT, QUOR_TYPE_INT, 128),
      QuorParameter_integer(QUOR_PARAM_RENDER_MODE, QUOR_TYPE_BYTE, 'd'),
      QuorParameter_integer(QUOR_PARAM_LOAD_REASON, QUOR_TYPE_BYTE, 'n'),
      QuorParameter_integer(QUOR_PARAM_CAPABILITIES, QUOR_TYPE_INT, QUOR_CAPABILITY_QUICK_LOAD),
      QuorParameter_bytes(QUOR_PARAM_URL, QUOR_TYPE_TEXT, kSetupUrl, sizeof(kSetupUrl) - 1),
  };
  for (const QuorParameter& p : parameters) {
    int status = QuorServerConnection_setParameter(probe, false, &p);
    // Only running out of memory stops the probe; any other status for a parameter is passed over.
    if (status == NVX_NO_MEMORY) return status;
  }
  return NVX_OK;
}

int StartProbe(QuorNetworkTest* t, int index, uint32_t type, const TrafficRoutingAddress* address, bool gateway) {
  QuorServerConnection* probe = nullptr;
  int status = QuorServerConnection_create(&probe, type, t->encrypted, 1);
  if (status != NVX_OK) return status;
  // Stored before the steps that can fail, so that the DestroyProbes call in QuorNetworkTest_run
  // finds it on failure.
  t->probes[index] = probe;
  QuorServerConnection_setIdleTime(probe, QUOR_PROBE_IDLE_SECONDS);
  status = QuorServerConnection_setAddress(probe, address);
  if (status == NVX_OK && gateway) {
    // The proxy belongs to the HTTP transport, which sits inside the encrypted one when encryption
    // is on. The cast holds because the gateway is asked for only with the HTTP type.
    VeskTransport* inner = probe->transport;
    if (probe->encrypted) inner = VeskEncryptedTransport_inner(reinterpret_cast<VeskEncryptedTransport*>(inner));
    status = VeskHttpTransport_setProxy(reinterpret_cast<VeskHttpTransport*>(inner), true, QUOR_GATEWAY_PROXY);
  }
  if (status == NVX_OK) status = SetProbeParameters(probe);
  if (status != NVX_OK) return status;
  QuorChannelRecord record{ProbeCallback, {t, reinterpret_cast<void*>(intptr_t(index)), nullptr}};
  return QuorServerConnection_openChannel(probe, kProbeChannel, &record);
}

// The return value says whether the setting could be read; the setting itself comes back through
// the pointer.
bool Verified(bool* value) {
  return Settings() &&
         NvxSettings_getBool(Settings(), ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, value) == NVX_OK;
}

// A reached socket makes the verdict socket, even when HTTP is configured and works too; otherwise
// a reached HTTP or gateway probe makes it HTTP. When nothing was reached the stored type stays as
// it is.
void WriteVerdict(const QuorNetworkTest* t) {
  bool socket = Reached(t, QUOR_PROBE_SOCKET);
  bool http = Reached(t, QUOR_PROBE_HTTP) || (t->probeCount > QUOR_PROBE_GATEWAY && Reached(t, QUOR_PROBE_GATEWAY));
  const char* verdict = nullptr;
  if (Reached(t, t->configuredProbe))
    verdict = t->configuredProbe == QUOR_PROBE_SOCKET || socket ? ini::kServerTypeSocket : ini::kServerTypeHttp;
  else if (socket)
    verdict = ini::kServerTypeSocket;
  else if (http)
    verdict = ini::kServerTypeHttp;
  if (verdict && Settings())
    NvxSettings_setString(Settings(), ini::kVeskServerSection, ini::kDefaultServerTypeKey, verdict, -1);
}

void TestEnded(NvxTimer*, void* userData) {
  auto* t = static_cast<QuorNetworkTest*>(userData);
  // Cleared before the probes go, so that an event raised while they are destroyed is ignored.
  t->running = 0;
  DestroyProbes(t);
  bool allFailed = true, anyReached = false;
  for (int i = 0; i < t->probeCount; ++i) {
    allFailed = allFailed && t->results[i] == QUOR_PROBE_FAILED;
    anyReached = anyReached || Reached(t, i);
  }
  if (!allFailed) {
    if (t->pass <= 1 && Settings())
      NvxSettings_setBool(Settings(), ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, true);
    // Pass 2 uses the address of the default cluster slot instead of the one routed for the setup
    // URL, which is why this result resets the routing rules. Both checks need the old pass
    // number, so it is zeroed only after them.
    if (t->pass == 2) {
      TrafficRouting_resetVeskRulesSettings();
      QuorConnection_scheduleReset(t->owner, QUOR_RESET_EVERYTHING, false);
    }
    t->pass = 0;
  }
  WriteVerdict(t);
  // A noted socket failure covers one test; the next run probes the socket again.
  t->hints = 0;
  if (anyReached) return;
  uint32_t was = t->pass;
  ++t->pass;
  if (was == 1) {
    // Pass 2 needs a setting that reads as not verified and a direct or cellular network.
    // Otherwise the number goes from 1 to 2 to 3 here, straight to the thumbnails slot.
    bool verified = true;
    int32_t flags = QuorConnection_getNetworkFlags(t->owner);
    if (!(Verified(&verified) && !verified && (flags & (NVX_NETWORK_DIRECT | NVX_NETWORK_CELLULAR)))) ++t->pass;
  }
  if (t->pass > QUOR_NETWORK_TEST_LAST_PASS) {
    t->pass = 0;
    return;
  }
  QuorNetworkTest_run(t, t->encrypted, t->gateway);
}

}  // namespace

int QuorNetworkTest_create(QuorNetworkTest** out, _QuorConnection* owner) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* t = static_cast<QuorNetworkTest*>(NvxMemory_calloc(1, sizeof(QuorNetworkTest)));
  if (!t) return NVX_NO_MEMORY;
  int status = NvxTimer_create(&t->timer);
  if (status != NVX_OK) {
    NvxMemory_free(t);
    return status;
  }
  NvxTimer_setCallback(t->timer, TestEnded, t);
  memset(t->results, QUOR_PROBE_PENDING, sizeof(t->results));
  t->owner = owner;
  bool verified = false;
  // Without a readable setting the first run starts at pass 3, and so at the thumbnails slot.
  if (!Verified(&verified)) t->pass = 3;
  *out = t;
  return NVX_OK;
}

void QuorNetworkTest_destroy(QuorNetworkTest* test) {
  if (!test) return;
  // The probes' callbacks hold a pointer to the test, so they must go before its memory does.
  DestroyProbes(test);
  NvxTimer_destroy(test->timer);
  NvxMemory_free(test);
}

int QuorNetworkTest_run(QuorNetworkTest* test, bool encrypted, bool gateway) {
  if (!test) return NVX_INVALID_ARGUMENT;
  // A test may still be running; its timer and probes go first so that they cannot end the new
  // test or report into its results.
  NvxTimer_stop(test->timer);
  DestroyProbes(test);
  memset(test->results, QUOR_PROBE_PENDING, sizeof(test->results));
  test->encrypted = encrypted;
  test->gateway = gateway;
  test->probeCount = gateway ? 3 : 2;
  uint16_t slot;
  if (test->pass >= 3)
    slot = routing_format::kThumbnailsSlot;
  else if (test->pass == 2)
    slot = routing_format::kDefaultClusterSlot;
  else
    slot = QuorRouting_slotForURL(kSetupUrl, -1, nullptr, -1);
  TrafficRoutingAddress address{};
  int status = QuorRouting_serverAddressForSlot(slot, &address);
  if (status != NVX_OK) return status;
  const char* configured = nullptr;
  bool socketConfigured = NvxSettings_get() &&
                          NvxSettings_getString(NvxSettings_get(), ini::kVeskServerSection, ini::kDefaultServerTypeKey,
                                                &configured) == NVX_OK &&
                          strcmp(configured, ini::kServerTypeSocket) == 0;
  // Anything but a stored socket type, including no settings at all, counts as HTTP.
  test->configuredProbe = socketConfigured ? QUOR_PROBE_SOCKET : QUOR_PROBE_HTTP;
  bool socketsEnabled = true;
  if (Settings()) NvxSettings_getBool(Settings(), ini::kVeskServerSection, ini::kEnableSocketsKey, &socketsEnabled);
  if (address.socketUrl && socketsEnabled && !(test->hints & kHintSocketFailed))
    status = StartProbe(test, QUOR_PROBE_SOCKET, QUOR_TRANSPORT_SOCKET, &address, false);
  else
    test->results[QUOR_PROBE_SOCKET] = QUOR_PROBE_FAILED;
  if (status == NVX_OK) status = StartProbe(test, QUOR_PROBE_HTTP, QUOR_TRANSPORT_HTTP, &address, false);
  if (status == NVX_OK && gateway) status = StartProbe(test, QUOR_PROBE_GATEWAY, QUOR_TRANSPORT_HTTP, &address, true);
  // All probes have been given the address by now, and it is cleared whether or not they started.
  TrafficRoutingAddress_clear(&address);
  if (status != NVX_OK) {
    DestroyProbes(test);
    return status;
  }
  // The upper limit: probes that have not reported by then are still pending when the test ends.
  NvxTimer_start(test->timer, QUOR_NETWORK_TEST_MS);
  test->running = 1;
  return NVX_OK;
}

// Writes the socket mark, a slash and the HTTP mark with a closing zero: "0/1" means the socket
// failed and HTTP got through. The HTTP mark is 0 only when both HTTP and the gateway failed.
void QuorNetworkTest_summary(const QuorNetworkTest* test, char out[4]) {
  auto mark = [](uint8_t r) { return r == QUOR_PROBE_PENDING ? '?' : r == QUOR_PROBE_REACHED ? '1' : '0'; };
  out[0] = mark(test->results[QUOR_PROBE_SOCKET]);
  out[1] = '/';
  uint8_t http = test->results[QUOR_PROBE_HTTP];
  // Without a gateway probe this counts as failed, which leaves the mark to HTTP alone.
  uint8_t gateway =
      test->probeCount > QUOR_PROBE_GATEWAY ? test->results[QUOR_PROBE_GATEWAY] : uint8_t(QUOR_PROBE_FAILED);
  if (http == QUOR_PROBE_REACHED || gateway == QUOR_PROBE_REACHED)
    out[2] = '1';
  else if (http == QUOR_PROBE_FAILED && gateway == QUOR_PROBE_FAILED)
    out[2] = '0';
  else
    out[2] = '?';
  out[3] = 0;
}

void QuorNetworkTest_clearSummary(QuorNetworkTest* test) {
  // During a test the results are its working state, so they are left alone.
  if (test && !test->running) memset(test->results, QUOR_PROBE_PENDING, sizeof(test->results));
}

// Takes in a failure seen on a connection outside the test. True comes back only when no test is
// running and the failed type was the socket.
bool QuorNetworkTest_noteFailure(QuorNetworkTest* test, uint32_t transportType) {
  if (!test) return false;
  if (test->running) {
    if (transportType == QUOR_TRANSPORT_SOCKET) {
      // An outcome the probe has already recorded is kept.
      if (test->results[QUOR_PROBE_SOCKET] == QUOR_PROBE_PENDING) test->results[QUOR_PROBE_SOCKET] = QUOR_PROBE_FAILED;
      QuorServerConnection_destroy(test->probes[QUOR_PROBE_SOCKET], false);
      test->probes[QUOR_PROBE_SOCKET] = nullptr;
      EndEarlyWhenDecided(test);
    } else {
      // For any other type the running test starts over with the same options and the same pass.
      QuorNetworkTest_run(test, test->encrypted, test->gateway);
    }
    return false;
  }
  if (transportType == QUOR_TRANSPORT_SOCKET) {
    // Makes the next run skip the socket probe and count it as failed.
    test->hints |= kHintSocketFailed;
    return true;
  }
  return false;
}
