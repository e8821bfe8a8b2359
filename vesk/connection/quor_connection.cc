#include "vesk/connection/quor_connection.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_client.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/codec/nvx_jpeg_decoder.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/log.h"
#include "vesk/connection/quor_network_probe.h"
#include "vesk/connection/quor_request.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/wire/vesk_transport.h"

namespace ini = nvx_settings_format;

namespace {

using Conn = _QuorConnection;

constexpr uint32_t kHostRoutedUrl = 150;
constexpr uint32_t kHostRoutedReferrer = 151;
constexpr uint32_t kHostRoutingDebug = 152;
// Dynamic-content parameters an address may keep back.
constexpr uint32_t kDynamicIds[] = {QUOR_PARAM_DYNAMIC_HEADERS,   QUOR_PARAM_DYNAMIC_CHECKSUMS,
                                    QUOR_PARAM_DYNAMIC_HEADERS_2, QUOR_PARAM_DYNAMIC_PUSH_HEADER,
                                    QUOR_PARAM_DYNAMIC_CLEARED,   QUOR_PARAM_DYNAMIC_USAGE};

NvxSettings* Settings() { return NvxSettings_get(); }

uint32_t MessageId(QuorConnectionMessage m) { return uint32_t(NVX_MESSAGE_SESSION_FIRST) + uint32_t(m); }

bool SettingBool(const char* section, const char* key, bool fallback) {
  bool value = fallback;
  if (!Settings() || NvxSettings_getBool(Settings(), section, key, &value) != NVX_OK) return fallback;
  return value;
}

QuorServerConnection* ServerAt(const Conn* c, uint16_t i) {
  return *static_cast<QuorServerConnection**>(NvxVector_at(c->servers, i));
}

void RemoveServer(Conn* c, uint16_t i) {
  QuorServerConnection* s = ServerAt(c, i);
  NvxVector_removeRange(c->servers, i, i + 1);
  QuorServerConnection_destroy(s, true);
}

QuorServerConnection* ServerOfChannel(const Conn* c, uint8_t channel) {
  if (!c) return nullptr;
  for (uint16_t i = 0; i < NvxVector_count(c->servers); ++i)
    if (QuorServerConnection_findChannel(ServerAt(c, i), channel)) return ServerAt(c, i);
  return nullptr;
}

bool IsQuickLoad(uint32_t reason) { return reason == 'g' || reason == 'n' || reason == 't'; }

const QuorParameter* Lookup(const Conn* c, uint32_t id) {
  const QuorParameter* p = QuorParameterTable_find(&c->oneShot, id);
  return p ? p : QuorParameterTable_find(&c->persistent, id);
}

uint32_t WantedType(const Conn* c, const TrafficRoutingAddress* address, bool known) {
  if (known && !address->socketUrl) return QUOR_TRANSPORT_HTTP;
  return c->defaultType;
}

void HostSend(uint32_t id, int32_t length, const void* text) {
  if (NvxEventQueue* queue = NvxEventQueue_get()) NvxEventQueue_send(queue, id, length, const_cast<void*>(text));
}

void SendRoutingDebug(Conn* c, const TrafficRoutingAddress* address, uint16_t slot, uint32_t type) {
  if (!SettingBool(ini::kGeneralSection, ini::kTrafficRoutingDebugKey, true)) return;
  char text[160];
  const char* url = type == QUOR_TRANSPORT_HTTP ? address->httpUrl : address->socketUrl;
  const char* host = url ? strstr(url, "://") : nullptr;
  host = host ? host + 3 : (url ? url : "");
  size_t hostLength = strcspn(host, ".:/");
  if (hostLength > 64) hostLength = 64;
  char key[9] = "null";
  if (address->key && address->keyLength >= 4)
    snprintf(key, sizeof(key), "%02x%02x%02x%02x", address->key[0], address->key[1], address->key[2], address->key[3]);
  char summary[4] = "-/-";
  if (c->networkTest) QuorNetworkTest_summary(c->networkTest, summary);
  int n = snprintf(text, sizeof(text), "%.*s:%s:%u:%c:%s", int(hostLength), host, key, unsigned(slot),
                   type == QUOR_TRANSPORT_HTTP ? 'h' : 's', summary);
  if (n < 0) {
    HostSend(kHostRoutingDebug, 0, "OOM");
    return;
  }
  HostSend(kHostRoutingDebug, 0, text);
}

// "host:port" of the server the connection talks to, from the URL of its transport's kind
// ("socket://host:port", "http://host:port/path"); empty when it has none.
void ServerName(const QuorServerConnection* server, char* out, size_t capacity) {
  out[0] = '\0';
  const char* url = server->transportType == QUOR_TRANSPORT_HTTP ? server->address.httpUrl : server->address.socketUrl;
  if (!url) return;
  const char* start = strstr(url, "://");
  start = start ? start + 3 : url;
  size_t length = strcspn(start, "/?#");
  if (length >= capacity) length = capacity - 1;
  memcpy(out, start, length);
  out[length] = '\0';
}

// Keeps the failure and writes it to the log, so that a failed load names its server. A
// failure delivered to every channel of a connection, or met again by the next attempt, is
// written once until a transport connects.
void RecordFailure(Conn* c, const QuorServerConnection* server, int32_t status, const char* words) {
  if (status == NVX_OK) status = NVX_FAILED;
  char name[QUOR_FAILURE_TEXT], reason[QUOR_FAILURE_TEXT];
  ServerName(server, name, sizeof name);
  snprintf(reason, sizeof reason, "%s", words);
  if (status == c->failedStatus && strcmp(name, c->failedServer) == 0 && strcmp(reason, c->failedReason) == 0) return;
  c->failedStatus = status;
  memcpy(c->failedServer, name, sizeof name);
  memcpy(c->failedReason, reason, sizeof reason);
  sdk::Log::write("page server %s: %s (%d)", name[0] ? name : "(no address)", reason, int(status));
}

void RecordFailure(Conn* c, const QuorServerConnection* server, int32_t event, intptr_t argument) {
  int32_t status = event == QUOR_EVENT_LOOKUP_FAILED    ? int32_t(NVX_SOCKET_ERROR)
                   : event == QUOR_EVENT_CONNECT_FAILED ? int32_t(NVX_FAILED)
                                                        : int32_t(argument);
  RecordFailure(c, server, status, QuorConnection_describeFailure(event, int32_t(argument)));
}

// Runs before the caller's callback.
void Wrapper(QuorServerConnection* server, int32_t event, uint8_t channel, intptr_t argument, void* user1, void* user2,
             void* user3) {
  auto* c = static_cast<Conn*>(user1);
  auto callback = reinterpret_cast<QuorRequestCallback>(user2);
  switch (event) {
    case QUOR_EVENT_LOOKUP_FAILED:
    case QUOR_EVENT_CONNECT_FAILED:
    case QUOR_EVENT_FAILED:
      // The server is read before the forced close can let the connection go.
      RecordFailure(c, server, event, argument);
      QuorServerConnection_closeChannel(server, channel, true);
      if (event == QUOR_EVENT_LOOKUP_FAILED || (event == QUOR_EVENT_FAILED && argument == NVX_SOCKET_ERROR))
        QuorConnection_noteFailure(c, server->transportType, event, uint32_t(argument));
      break;
    case QUOR_EVENT_CONNECTED: c->failedStatus = NVX_OK; break;
    case QUOR_EVENT_WRITTEN:
      if (c->cookieResetSent) {
        if (Settings()) NvxSettings_deleteKey(Settings(), ini::kVeskServerSection, ini::kCookieResetKey);
        c->cookieReset = 0;
        c->cookieResetSent = 0;
      }
      break;
    case QUOR_EVENT_DONE:
      QuorServerConnection_updateRate(server);
      if (c->connectionPerRequest) QuorServerConnection_closeChannel(server, channel, true);
      break;
    case QUOR_EVENT_ABORTED:
    case QUOR_EVENT_NO_MEMORY: QuorServerConnection_closeChannel(server, channel, true); break;
    default: break;
  }
  if (callback) callback(c, event, channel, argument, user3);
}

int CopyParameters(Conn* c, QuorServerConnection* server, uint8_t addressFlags) {
  bool quick = false;
  if (const QuorParameter* reason = Lookup(c, QUOR_PARAM_LOAD_REASON))
    quick = reason->type == QUOR_TYPE_BYTE && IsQuickLoad(reason->value.integer);
  auto keptBack = [&](uint32_t id) {
    if (!(addressFlags & TRAFFIC_ADDRESS_NO_DYNAMIC)) return false;
    for (uint32_t d : kDynamicIds)
      if (d == id) return true;
    return false;
  };
  const QuorParameterTable* tables[2] = {&c->persistent, &c->oneShot};
  for (int t = 0; t < 2; ++t) {
    for (uint16_t i = 0; i < QuorParameterTable_count(tables[t]); ++i) {
      const QuorParameter* p = QuorParameterTable_at(tables[t], i);
      if (keptBack(p->id)) continue;
      int status = QuorServerConnection_setParameter(server, t == 0, p);
      if (status == NVX_NO_MEMORY) return status;
    }
  }
  if (quick) {
    uint32_t bits = 0;
    if (const QuorParameter* caps = QuorParameterTable_find(&c->persistent, QUOR_PARAM_CAPABILITIES))
      bits = caps->value.integer;
    QuorParameter p = QuorParameter_integer(QUOR_PARAM_CAPABILITIES, QUOR_TYPE_INT, bits | QUOR_CAPABILITY_QUICK_LOAD);
    if (QuorServerConnection_setParameter(server, false, &p) == NVX_NO_MEMORY) return NVX_NO_MEMORY;
  }
  QuorParameterTable_clear(&c->oneShot);
  if (c->cookieReset) {
    QuorParameter p = QuorParameter_integer(QUOR_PARAM_COOKIE_RESET, QUOR_TYPE_BYTE, 1);
    if (QuorServerConnection_setParameter(server, false, &p) == NVX_NO_MEMORY) return NVX_NO_MEMORY;
    c->cookieResetSent = 1;
  }
  return NVX_OK;
}

void SetFlag(QuorServerConnection* server, uint16_t flag, bool on) {
  if (on)
    server->flags |= flag;
  else
    server->flags &= uint16_t(~flag);
}

int32_t SocketLinger() {
  int32_t seconds = -1;
  if (!Settings() || NvxSettings_getInt(Settings(), ini::kVeskServerSection, ini::kSocketLingerKey, &seconds) != NVX_OK)
    return -1;
  return seconds;
}

int NewServer(Conn* c, uint32_t type, const TrafficRoutingAddress* address, QuorServerConnection** out) {
  bool encrypted = SettingBool(ini::kVeskServerSection, ini::kUseEncryptionKey, true);
  QuorServerConnection* server = nullptr;
  int status = QuorServerConnection_create(&server, type, encrypted,
                                           type == QUOR_TRANSPORT_HTTP ? QUOR_HTTP_CHANNELS : QUOR_PAGE_CHANNELS);
  if (status != NVX_OK) return status;
  server->slot = address->slot;
  status = QuorServerConnection_setAddress(server, address);
  if (status == NVX_OK && NvxVector_append(c->servers, &server) != NVX_OK) status = NVX_NO_MEMORY;
  if (status != NVX_OK) {
    QuorServerConnection_destroy(server, false);
    return status;
  }
  QuorServerConnection_setIdleTime(server, SocketLinger());
  *out = server;
  return NVX_OK;
}

bool NetworkUsable(int32_t flags) {
  return (flags & (NVX_NETWORK_DIRECT | NVX_NETWORK_CELLULAR)) && !(flags & NVX_NETWORK_INTERVENTION_REQUIRED);
}

void MaybeStartTest(Conn* c) {
  if (c->networkTestWanted && NetworkUsable(c->networkFlags)) {
    c->networkTestWanted = 0;
    QuorConnection_startNetworkTest(c);
  }
}

// --- Waiting for the network ---

void PostChecks(Conn* c, uint32_t delayMs) {
  if (c->checksPosted) {
    if (delayMs > 0) return;
    // The network is back: the checks run now rather than when they were due.
    NvxEventQueue_cancel(NvxEventQueue_get(), MessageId(QUOR_CONNECTION_RUN_CHECKS), 0, 0xFFFFFFFF, c, true, false);
    c->checksPosted = 0;
  }
  if (NvxEventQueue_postDelayed(NvxEventQueue_get(), MessageId(QUOR_CONNECTION_RUN_CHECKS), 0, c, delayMs) == NVX_OK)
    c->checksPosted = 1;
}

void RunChecks(Conn* c) {
  c->checksPosted = 0;
  uint16_t n = NvxVector_count(c->waiting);
  if (n == 0) return;
  auto* copy = static_cast<QuorWaitingRequest*>(NvxMemory_alloc(sizeof(QuorWaitingRequest) * n));
  if (!copy) return;
  for (uint16_t i = 0; i < n; ++i) copy[i] = *static_cast<QuorWaitingRequest*>(NvxVector_at(c->waiting, i));
  NvxVector_clear(c->waiting);
  for (uint16_t i = 0; i < n; ++i) {
    int result = copy[i].check ? copy[i].check(copy[i].userData) : 1;
    if (result && copy[i].result) copy[i].result(copy[i].userData, result);
  }
  NvxMemory_free(copy);
}

void Expire(Conn* c) {
  uint32_t now = NvxTime_getTickCount();
  for (int32_t i = 0; i < int32_t(NvxVector_count(c->waiting));) {
    QuorWaitingRequest w = *static_cast<QuorWaitingRequest*>(NvxVector_at(c->waiting, i));
    if (!w.check || now - w.tick >= QUOR_WAIT_EXPIRY_MS) {
      NvxVector_removeRange(c->waiting, i, i + 1);
      if (w.result) w.result(w.userData, 1);
      i = 0;
      continue;
    }
    ++i;
  }
}

// --- Listeners ---

void ReachabilityChanged(void* userData, int32_t flags) {
  auto* c = static_cast<Conn*>(userData);
  int32_t old = c->networkFlags;
  if (flags & (NVX_NETWORK_DIRECT | NVX_NETWORK_CELLULAR)) {
    c->waitingForNetwork = 0;
    if (NvxVector_count(c->waiting)) PostChecks(c, 0);
    if (old & (NVX_NETWORK_DIRECT | NVX_NETWORK_CELLULAR)) {
      QuorConnection_scheduleReset(c, QUOR_RESET_EVERYTHING, true);
      c->networkTestWanted = 1;
    }
  }
  c->networkFlags = flags;
  if (c->networkTest) QuorNetworkTest_clearSummary(c->networkTest);
  MaybeStartTest(c);
}

void SetCookieParameter(Conn* c, const char* value) {
  if (value) {
    QuorParameter p = QuorParameter_bytes(QUOR_PARAM_CLIENT_COOKIE, QUOR_TYPE_BYTES, value, uint32_t(strlen(value)));
    QuorParameterTable_set(&c->persistent, &p);
  } else {
    QuorParameterTable_remove(&c->persistent, QUOR_PARAM_CLIENT_COOKIE);
  }
}

bool Is(const NvxSettingsChange* change, const char* section, const char* key) {
  return strcmp(change->section, section) == 0 && strcmp(change->key, key) == 0;
}

void SettingsChanged(void* userData, int32_t, void* data) {
  auto* c = static_cast<Conn*>(userData);
  auto* change = static_cast<const NvxSettingsChange*>(data);
  if (!change || !change->section || !change->key) return;
  if (Is(change, ini::kGeneralSection, ini::kDirectDownloadKey)) {
    bool on =
        change->newValue && change->newValue[0] != '0' && change->newValue[0] != 'F' && change->newValue[0] != 'N';
    QuorConnection_setCapabilityBits(c, 0, QUOR_CAPABILITY_DIRECT_DOWNLOAD, on);
  } else if (Is(change, ini::kVeskServerSection, ini::kDefaultServerTypeKey)) {
    uint32_t type = QuorConnection_readDefaultServerType();
    if (type != c->defaultType) {
      c->defaultType = type;
      QuorConnection_scheduleReset(c, QUOR_RESET_SERVER_TYPE, false);
    }
  } else if (Is(change, ini::kVeskServerSection, ini::kSocketKey)) {
    QuorConnection_scheduleReset(c, QUOR_RESET_SOCKET_ADDRESS, false);
  } else if (Is(change, ini::kVeskServerSection, ini::kHttpKey) ||
             Is(change, ini::kGeneralSection, ini::kUseProxyKey) ||
             Is(change, ini::kProxySection, ini::kProxyServerKey)) {
    QuorConnection_scheduleReset(c, QUOR_RESET_HTTP_ADDRESS, false);
  } else if (Is(change, ini::kVeskServerSection, ini::kUseEncryptionKey)) {
    QuorConnection_scheduleReset(c, QUOR_RESET_EVERYTHING, false);
  } else if (Is(change, ini::kCookiesSection, ini::kClientKey)) {
    SetCookieParameter(c, change->newValue);
  }
}

// --- Reset ---

void Reset(Conn* c, bool deferred) {
  uint32_t reasons = c->resetReasons;
  bool encrypted = SettingBool(ini::kVeskServerSection, ini::kUseEncryptionKey, true);
  for (uint16_t i = 0; i < NvxVector_count(c->servers); ++i) {
    QuorServerConnection* server = ServerAt(c, i);
    TrafficRoutingAddress address{};
    bool known = QuorRouting_serverAddressForSlot(server->slot, &address) == NVX_OK;
    uint32_t wanted = known ? WantedType(c, &address, true) : server->transportType;
    bool differs = known && !TrafficRoutingAddress_equal(&address, &server->address);
    bool typeChanges = wanted != server->transportType;
    bool change = reasons == QUOR_RESET_EVERYTHING || differs || (typeChanges && (reasons & QUOR_RESET_SERVER_TYPE)) ||
                  (server->transportType == QUOR_TRANSPORT_SOCKET && (reasons & QUOR_RESET_SOCKET_ADDRESS)) ||
                  (server->transportType == QUOR_TRANSPORT_HTTP && (reasons & QUOR_RESET_HTTP_ADDRESS));
    if (change && (wanted == QUOR_TRANSPORT_SOCKET || wanted == QUOR_TRANSPORT_HTTP)) {
      if (deferred) {
        server->flags |= QUOR_FLAG_TYPE_CHANGE;
        server->pendingType = wanted;
      } else if (QuorServerConnection_setTransport(server, wanted, encrypted) == NVX_OK) {
        QuorServerConnection_setAddress(server, known ? &address : nullptr);
        QuorServerConnection_serverChanged(server);
      }
    }
    TrafficRoutingAddress_clear(&address);
  }
  c->resetReasons = 0;
}

void ReceiveSessionMessage(void* object, uint32_t code, int32_t argument) {
  QuorConnection_handleMessage(static_cast<Conn*>(object), code, argument);
}

void FreeConnection(Conn* c) {
  NvxEventQueue_cancelRange(NvxEventQueue_get(), NVX_MESSAGE_SESSION_FIRST, NVX_MESSAGE_SESSION_LAST, 0, 0xFFFFFFFF, c,
                            true, false);
  if (c->listening) {
    if (Settings()) NvxSettings_removeListener(Settings(), SettingsChanged, c);
    if (NvxReachability* r = NvxReachability_getGlobal()) NvxReachability_removeListener(r, ReachabilityChanged, c);
  }
  QuorNetworkTest_destroy(c->networkTest);
  while (c->servers && NvxVector_count(c->servers)) RemoveServer(c, uint16_t(NvxVector_count(c->servers) - 1));
  NvxVector_destroy(c->servers);
  NvxVector_destroy(c->waiting);
  QuorParameterTable_deinit(&c->persistent);
  QuorParameterTable_deinit(&c->oneShot);
  NvxMemory_free(c);
}

}  // namespace

uint32_t QuorConnection_readDefaultServerType(void) {
  const char* text = nullptr;
  if (!Settings() ||
      NvxSettings_getString(Settings(), ini::kVeskServerSection, ini::kDefaultServerTypeKey, &text) != NVX_OK)
    return QUOR_TRANSPORT_NONE;
  if (strcmp(text, ini::kServerTypeHttp) == 0) return QUOR_TRANSPORT_HTTP;
  if (strcmp(text, ini::kServerTypeSocket) != 0)
    NvxSettings_setString(Settings(), ini::kVeskServerSection, ini::kDefaultServerTypeKey, ini::kServerTypeSocket, -1);
  return QUOR_TRANSPORT_SOCKET;
}

int QuorConnection_create(QuorConnection** out, uint32_t defaultType) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* c = static_cast<Conn*>(NvxMemory_calloc(1, sizeof(Conn)));
  if (!c) return NVX_NO_MEMORY;
  c->refCount = 1;
  c->defaultType = defaultType;
  QuorParameterTable_init(&c->persistent);
  QuorParameterTable_init(&c->oneShot);
  int status = NvxVector_create(&c->servers, sizeof(QuorServerConnection*), nullptr, 2);
  if (status == NVX_OK)
    status = NvxVector_createInBuffer(&c->waiting, sizeof(QuorWaitingRequest), nullptr, c->waitingInline,
                                      sizeof(c->waitingInline), 5);
  if (status != NVX_OK) {
    FreeConnection(c);
    return NVX_NO_MEMORY;
  }
  NvxRuntime_setMessageReceiver(NVX_RECEIVER_SESSION, ReceiveSessionMessage);
  QuorServerConnection_installReceivers();
  if (NvxReachability* r = NvxReachability_getGlobal()) {
    c->networkFlags = r->networkFlags;
    NvxReachability_addListener(r, ReachabilityChanged, c);
  }
  c->connectionPerRequest = SettingBool(ini::kVeskServerSection, ini::kConnectionPerRequestKey, false);
  c->cookieReset = SettingBool(ini::kVeskServerSection, ini::kCookieResetKey, false);
  uint32_t caps = QUOR_CAPABILITIES_BASE;
  if (SettingBool(ini::kUserPrefsSection, ini::kBitmapFontsKey, false)) caps |= QUOR_CAPABILITY_BITMAP_FONTS;
  if (defaultType == QUOR_TRANSPORT_HTTP) caps &= ~QUOR_CAPABILITY_SOCKET;
  NvxJpegDecoder* probe = nullptr;
  if (NvxJpegDecoder_create(&probe) == NVX_OK) {
    caps |= QUOR_CAPABILITY_JPEG;
    NvxJpegDecoder_destroy(probe);
  }
  QuorParameter p24 = QuorParameter_integer(QUOR_PARAM_CAPABILITIES, QUOR_TYPE_INT, caps);
  uint32_t caps2 = QUOR_CAPABILITIES_2_BASE | (NvxClient_hasOptionB() ? QUOR_CAPABILITY_2_OPTION_B : 0);
  QuorParameter p43 = QuorParameter_integer(QUOR_PARAM_CAPABILITIES_2, QUOR_TYPE_INT, caps2);
  QuorParameter p109 = QuorParameter_integer(QUOR_PARAM_CAPABILITIES_3, QUOR_TYPE_INT, QUOR_CAPABILITIES_3_BASE);
  if (QuorParameterTable_set(&c->persistent, &p24) != NVX_OK ||
      QuorParameterTable_set(&c->persistent, &p43) != NVX_OK ||
      QuorParameterTable_set(&c->persistent, &p109) != NVX_OK) {
    FreeConnection(c);
    return NVX_NO_MEMORY;
  }
  const char* cookie = nullptr;
  if (Settings() && NvxSettings_getString(Settings(), ini::kCookiesSection, ini::kClientKey, &cookie) == NVX_OK)
    SetCookieParameter(c, cookie);
  if (Settings()) NvxSettings_addListener(Settings(), SettingsChanged, c);
  c->listening = 1;
  *out = c;
  return NVX_OK;
}

QuorConnection* QuorConnection_getShared(void) {
  NvxGlobals* g = NvxGlobals_get();
  if (g->session) return static_cast<Conn*>(g->session);
  if (!NvxEventQueue_get() || !Settings()) return nullptr;
  Conn* c = nullptr;
  if (QuorConnection_create(&c, QuorConnection_readDefaultServerType()) != NVX_OK) return nullptr;
  g->session = c;
  return c;
}

QuorConnection* QuorConnection_retainShared(void) {
  Conn* c = QuorConnection_getShared();
  if (c) ++c->refCount;
  return c;
}

void QuorConnection_release(QuorConnection* c) {
  if (!c || --c->refCount > 0) return;
  NvxGlobals* g = NvxGlobals_get();
  if (g->session == c) g->session = nullptr;
  FreeConnection(c);
}

int QuorConnection_setParameter(QuorConnection* c, bool persistent, const QuorParameter* parameter) {
  if (!c || !parameter) return NVX_INVALID_ARGUMENT;
  int status = QuorParameterTable_set(persistent ? &c->persistent : &c->oneShot, parameter);
  if (status == NVX_OK && parameter->id == QUOR_PARAM_COOKIE_RESET) {
    c->cookieReset = 1;
    if (Settings()) NvxSettings_setBool(Settings(), ini::kVeskServerSection, ini::kCookieResetKey, true);
  }
  return status;
}

int QuorConnection_setCapabilityBits(QuorConnection* c, int which, uint32_t bits, bool on) {
  if (!c) return NVX_INVALID_ARGUMENT;
  return QuorParameterTable_setCapabilityBits(&c->persistent, which, bits, on);
}

int QuorConnection_startRequest(QuorConnection* c, uint8_t* outChannel, QuorRequestCallback callback, void* userData) {
  if (!c || !outChannel) return NVX_INVALID_ARGUMENT;
  *outChannel = QUOR_NO_CHANNEL;
  const QuorParameter* url = Lookup(c, QUOR_PARAM_URL);
  const QuorParameter* referrer = Lookup(c, QUOR_PARAM_REFERRER);
  const QuorParameter* type = Lookup(c, QUOR_PARAM_REQUEST_TYPE);
  const char* routedUrl = url ? reinterpret_cast<const char*>(url->value.bytes) : "";
  int32_t routedLength = url ? int32_t(url->length) : 0;
  const char* routedReferrer = referrer ? reinterpret_cast<const char*>(referrer->value.bytes) : nullptr;
  int32_t referrerLength = referrer ? int32_t(referrer->length) : 0;
  if (type && type->type == QUOR_TYPE_BYTE && type->value.integer == 2 && referrer && referrer->length) {
    routedUrl = routedReferrer;
    routedLength = referrerLength;
    routedReferrer = nullptr;
    referrerLength = 0;
  }
  uint16_t slot = QuorRouting_slotForURL(routedUrl ? routedUrl : "", routedLength, routedReferrer, referrerLength);
  HostSend(kHostRoutedUrl, url ? int32_t(url->length) : 0, url ? url->value.bytes : nullptr);
  HostSend(kHostRoutedReferrer, referrer ? int32_t(referrer->length) : 0, referrer ? referrer->value.bytes : nullptr);
  if (type && type->type == QUOR_TYPE_BYTE && type->value.integer == 2 && referrer)
    QuorParameterTable_remove(&c->oneShot, QUOR_PARAM_REFERRER);

  TrafficRoutingAddress address{};
  int status = QuorRouting_serverAddressForSlot(slot, &address);
  if (status != NVX_OK) return status;
  if (c->checkServerAddress) {
    QuorRouting_fallBackToDefaultCluster(&address);
    c->checkServerAddress = 0;
  }
  uint32_t wanted = WantedType(c, &address, true);
  QuorServerConnection* server = nullptr;
  for (int32_t i = int32_t(NvxVector_count(c->servers)) - 1; i >= 0; --i) {
    QuorServerConnection* s = ServerAt(c, uint16_t(i));
    if (s->slot != slot) continue;
    if (s->transportType != wanted) {
      RemoveServer(c, uint16_t(i));
      continue;
    }
    if (server || s->transportType == QUOR_TRANSPORT_HTTP || !QuorServerConnection_hasFreeChannel(s) ||
        (s->flags & QUOR_FLAG_RECONNECT) || QuorServerConnection_bytesToSend(s) > QUOR_REUSE_SEND_LIMIT ||
        (c->connectionPerRequest && QuorServerConnection_channelCount(s) > 0))
      continue;
    if (QuorServerConnection_transportState(s) == 0) QuorServerConnection_setConnectionParameters(s);
    server = s;
  }
  if (!server) status = NewServer(c, wanted, &address, &server);
  uint8_t addressFlags = address.flags;
  if (status == NVX_OK) SendRoutingDebug(c, &address, slot, wanted);
  TrafficRoutingAddress_clear(&address);
  if (status != NVX_OK) return status;

  uint8_t channel = c->nextChannel;
  c->nextChannel = uint8_t((c->nextChannel + 1) % QUOR_CHANNEL_ID_LIMIT);
  server->owner = c->owner;
  server->fontFlags = c->fontRequest;
  status = CopyParameters(c, server, addressFlags);
  if (status != NVX_OK) return status;
  SetFlag(server, QUOR_FLAG_PATH_SUFFIX, (addressFlags & TRAFFIC_ADDRESS_PATH_SUFFIX) && c->pageRequests);
  uint32_t rate = QuorServerConnection_rate(server);
  if (rate) c->throughput = c->throughput ? (7 * rate + 3 * c->throughput) / 10 : rate;
  if (c->throughput) {
    QuorParameter p = QuorParameter_integer(QUOR_PARAM_THROUGHPUT, QUOR_TYPE_INT, c->throughput);
    QuorServerConnection_setParameter(server, true, &p);
  }
  MaybeStartTest(c);
  QuorChannelRecord record{Wrapper, {c, reinterpret_cast<void*>(callback), userData}};
  status = QuorServerConnection_openChannel(server, channel, &record);
  if (status != NVX_OK) return status;
  *outChannel = channel;
  return NVX_OK;
}

int QuorConnection_readChannel(QuorConnection* c, uint8_t channel, void* buffer, int32_t capacity, int32_t* count) {
  if (count) *count = 0;
  QuorServerConnection* server = ServerOfChannel(c, channel);
  if (!server) return NVX_NO_MEMORY;
  return QuorServerConnection_readChannel(server, channel, buffer, capacity, count);
}

void QuorConnection_closeChannel(QuorConnection* c, uint8_t channel, bool force) {
  if (QuorServerConnection* server = ServerOfChannel(c, channel))
    QuorServerConnection_closeChannel(server, channel, force);
}

int QuorConnection_requestRead(QuorConnection* c, uint8_t channel) {
  QuorServerConnection* server = ServerOfChannel(c, channel);
  if (!server) return NVX_FAILED;
  QuorServerConnection_requestRead(server);
  return NVX_OK;
}

const char* QuorConnection_channelLocation(QuorConnection* c, uint8_t channel) {
  return QuorServerConnection_location(ServerOfChannel(c, channel));
}

int QuorConnection_channelCounters(QuorConnection* c, uint8_t channel, uint32_t out[3]) {
  QuorChannel* ch = QuorServerConnection_findChannel(ServerOfChannel(c, channel), channel);
  if (!ch || !out) return NVX_NO_MEMORY;
  memcpy(out, ch->counters, sizeof(ch->counters));
  return NVX_OK;
}

void QuorConnection_resetChannelRate(QuorConnection* c, uint8_t channel) {
  QuorServerConnection_resetRate(ServerOfChannel(c, channel));
}

void QuorConnection_detachCallback(QuorConnection* c, QuorRequestCallback callback, void* userData) {
  if (!c) return;
  for (int32_t i = int32_t(NvxVector_count(c->servers)) - 1; i >= 0; --i) {
    QuorServerConnection* s = ServerAt(c, uint16_t(i));
    for (uint16_t k = 0; k < NvxVector_count(s->channels); ++k) {
      auto* ch = static_cast<QuorChannel*>(NvxVector_at(s->channels, k));
      if (ch->record.callback && ch->record.user[1] == reinterpret_cast<void*>(callback) &&
          ch->record.user[2] == userData) {
        ch->record.callback = nullptr;
        QuorServerConnection_closeChannel(s, ch->id, false);
        return;
      }
    }
  }
}

int QuorConnection_waitForNetwork(QuorConnection* c, QuorWaitCheck check, QuorWaitResult result, void* userData) {
  if (!c) return NVX_INVALID_ARGUMENT;
  QuorConnection_cancelWait(c, userData);
  bool noNetwork = (c->networkFlags & NVX_NETWORK_NONE) != 0;
  QuorWaitingRequest w{noNetwork ? nullptr : check, result, userData, NvxTime_getTickCount()};
  if (NvxVector_append(c->waiting, &w) != NVX_OK) return NVX_NO_MEMORY;
  c->waitingForNetwork = 1;
  if (c->networkFlags & NVX_NETWORK_CONNECTION_REQUIRED) {
    if (NvxReachability* r = NvxReachability_getGlobal()) NvxReachability_probe(r);
  } else if (!noNetwork) {
    PostChecks(c, QUOR_WAIT_CHECK_DELAY_MS);
  }
  NvxEventQueue_cancel(NvxEventQueue_get(), MessageId(QUOR_CONNECTION_EXPIRE), 0, 0xFFFFFFFF, c, true, false);
  return NvxEventQueue_postDelayed(NvxEventQueue_get(), MessageId(QUOR_CONNECTION_EXPIRE), 0, c,
                                   noNetwork ? 0 : QUOR_WAIT_EXPIRY_MS);
}

void QuorConnection_cancelWait(QuorConnection* c, void* userData) {
  if (!c) return;
  for (int32_t i = int32_t(NvxVector_count(c->waiting)) - 1; i >= 0; --i)
    if (static_cast<QuorWaitingRequest*>(NvxVector_at(c->waiting, i))->userData == userData)
      NvxVector_removeRange(c->waiting, i, i + 1);
}

void QuorConnection_setOwner(QuorConnection* c, void* owner) {
  if (c) c->owner = owner;
}

void QuorConnection_setFontRequest(QuorConnection* c, uint8_t flags) {
  if (c) c->fontRequest = flags;
}

void QuorConnection_setPageRequests(QuorConnection* c, bool on) {
  if (c) c->pageRequests = on;
}

void QuorConnection_scheduleReset(QuorConnection* c, uint32_t reasons, bool deferred) {
  if (!c) return;
  c->resetReasons |= reasons;
  if (c->resetPosted) return;
  // The posted reset holds no reference: a connection that its holders let go of takes
  // its posted messages with it (FreeConnection), and one that holds itself would outlive
  // the runtime's end, whose queue goes without running what is left in it.
  if (NvxEventQueue_postFirst(NvxEventQueue_get(), MessageId(QUOR_CONNECTION_RESET), deferred ? 1 : 0, c) == NVX_OK)
    c->resetPosted = 1;
}

int32_t QuorConnection_getNetworkFlags(const QuorConnection* c) { return c ? c->networkFlags : 0; }

void QuorConnection_setCheckServerAddress(QuorConnection* c) {
  if (c) c->checkServerAddress = 1;
}

uint32_t QuorConnection_getServerType(const QuorConnection* c) { return c ? c->defaultType : QUOR_TRANSPORT_NONE; }

uint32_t QuorConnection_getConnectionTypeForURL(QuorConnection* c, const char* url, int32_t length,
                                                const char* referrer, int32_t referrerLength) {
  if (!c) return QUOR_TRANSPORT_NONE;
  uint16_t slot = QuorRouting_slotForURL(url ? url : "", length, referrer, referrerLength);
  TrafficRoutingAddress address{};
  bool known = QuorRouting_serverAddressForSlot(slot, &address) == NVX_OK;
  uint32_t type = WantedType(c, &address, known);
  TrafficRoutingAddress_clear(&address);
  return type;
}

int QuorConnection_startNetworkTest(QuorConnection* c) {
  if (!c) return NVX_INVALID_ARGUMENT;
  if (!c->networkTest) {
    int status = QuorNetworkTest_create(&c->networkTest, c);
    if (status != NVX_OK) return status;
  }
  int mcc = NvxDevice_getMobileCountryCode();
  return QuorNetworkTest_run(c->networkTest, SettingBool(ini::kVeskServerSection, ini::kUseEncryptionKey, true),
                             mcc == 460 || mcc == 461);
}

int QuorConnection_requestNetworkTest(QuorConnection* c, bool byUser) {
  if (!c) return NVX_INVALID_ARGUMENT;
  c->networkTestWanted = 1;
  if (byUser && Settings())
    NvxSettings_setBool(Settings(), ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, false);
  MaybeStartTest(c);
  return NVX_OK;
}

void QuorConnection_noteFailure(QuorConnection* c, uint32_t transportType, int32_t, uint32_t) {
  if (c && c->networkTest && QuorNetworkTest_noteFailure(c->networkTest, transportType)) c->networkTestWanted = 1;
}

const char* QuorConnection_describeFailure(int32_t event, int32_t status) {
  if (event == QUOR_EVENT_LOOKUP_FAILED) return "host-name lookup failed";
  if (event == QUOR_EVENT_CONNECT_FAILED) return "connect failed";
  switch (status) {
    case VESK_STATUS_LOGIN_PAGE: return "the network answered with a login page";
    case NVX_CLOSED: return "the server closed the connection";
    case NVX_FAILED: return "connection failed";
    default: return NvxStatus_describe(status);
  }
}

void QuorConnection_noteChannelFailure(QuorConnection* c, uint8_t channel, int32_t status, const char* reason) {
  QuorServerConnection* server = ServerOfChannel(c, channel);
  if (!server) return;
  RecordFailure(c, server, status, reason ? reason : NvxStatus_describe(status));
}

int32_t QuorConnection_lastFailure(const QuorConnection* c, char* server, size_t serverCapacity, char* reason,
                                   size_t reasonCapacity) {
  int32_t status = c ? c->failedStatus : NVX_OK;
  if (server && serverCapacity) snprintf(server, serverCapacity, "%s", status != NVX_OK ? c->failedServer : "");
  if (reason && reasonCapacity) snprintf(reason, reasonCapacity, "%s", status != NVX_OK ? c->failedReason : "");
  return status;
}

void QuorConnection_handleMessage(QuorConnection* c, uint32_t message, int32_t argument) {
  if (!c) return;
  switch (message) {
    case QUOR_CONNECTION_RESET:
      c->resetPosted = 0;
      // The channels told of the reset may let the connection go.
      ++c->refCount;
      Reset(c, argument != 0);
      QuorConnection_release(c);
      break;
    case QUOR_CONNECTION_RUN_CHECKS: RunChecks(c); break;
    case QUOR_CONNECTION_EXPIRE: Expire(c); break;
    default: break;
  }
}

uint16_t QuorConnection_serverCount(const QuorConnection* c) { return c ? NvxVector_count(c->servers) : 0; }

QuorServerConnection* QuorConnection_serverAt(const QuorConnection* c, uint16_t i) {
  return c && i < NvxVector_count(c->servers) ? ServerAt(c, i) : nullptr;
}

namespace {

_QuorConnection* HostRetainShared() { return QuorConnection_retainShared(); }
void HostRelease(_QuorConnection* c) { QuorConnection_release(c); }
int HostSetCapabilityBits(_QuorConnection* c, int which, uint32_t bits) {
  return QuorConnection_setCapabilityBits(c, which, bits, true);
}
int HostRequestNetworkTest(_QuorConnection* c, int byUser) { return QuorConnection_requestNetworkTest(c, byUser != 0); }
void HostReleaseSession(void* session) { QuorConnection_release(static_cast<Conn*>(session)); }
int HostCreate(_QuorConnection** out, int serverType) { return QuorConnection_create(out, uint32_t(serverType)); }
int HostReadDefaultServerType() { return int(QuorConnection_readDefaultServerType()); }
void HostScheduleReset(_QuorConnection* c, int reasons, int deferred) {
  QuorConnection_scheduleReset(c, uint32_t(reasons), deferred != 0);
}

int HostServerType(_QuorConnection* c) { return int(QuorConnection_getServerType(c)); }
int HostStartRequest(QuorRequest* r, const char* url, int32_t length, int push, QuorRequestEventFunction event,
                     void* data) {
  return push ? QuorRequest_startPush(r, url, length, event, data) : QuorRequest_start(r, url, length, event, data);
}
void HostSetOption65(QuorRequest* r, int flag) { QuorRequest_setOption65(r, flag != 0); }

}  // namespace

void QuorConnection_installHostServices(void) {
  static const QuorConnectionServices kServices = {HostRetainShared,
                                                   HostRelease,
                                                   HostSetCapabilityBits,
                                                   HostRequestNetworkTest,
                                                   HostReleaseSession,
                                                   HostCreate,
                                                   HostReadDefaultServerType,
                                                   HostScheduleReset,
                                                   HostServerType,
                                                   QuorRequest_create,
                                                   QuorRequest_destroy,
                                                   QuorRequest_setHeaders,
                                                   QuorRequest_setPostData,
                                                   QuorRequest_setLoadReason,
                                                   HostSetOption65,
                                                   HostStartRequest,
                                                   QuorRequest_setStreaming,
                                                   QuorRequest_cancel};
  QuorConnectionServices_install(&kServices);
}
