// _QuorConnection: how page requests and the program's own server requests reach the
// page server. It keeps the request parameters (persistent ones offered with every
// request, one-shot ones with the next only), picks the server slot of each request by
// traffic routing (quor_routing.h), keeps the server connections (one transport each,
// quor_server_connection.h) and gives each request a channel on one of them. It also
// follows the settings of section "VeskServer" and the network's reachability, resets its
// transports when they change, runs the network test (quor_network_probe.h) and holds
// requests that wait for the network.
//
// How a request uses it (a page request, a server request job):
//   1. QuorConnection_setParameter for each parameter (persistent or one-shot);
//   2. QuorConnection_startRequest with a callback: it gets the channel id;
//   3. the callback hears the channel events of quor_server_connection.h as
//      callback(connection, event, channel, argument, user data): on event 7
//      (QUOR_EVENT_DATA) read with QuorConnection_readChannel until it answers 256 or 0
//      bytes; event 9 ends the transaction; 0, 1, 16 (argument: the status), 5 and 15
//      fail it; 10 is a redirect of the transport (QuorConnection_channelLocation); 11
//      asks for the request to be sent again;
//   4. QuorConnection_closeChannel to cancel, QuorConnection_detachCallback before the
//      caller goes away.
//
// The runtime keeps one shared connection (QuorConnection_getShared); a VM instance may
// make one of its own (QuorConnection_create). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/nvx_vector.h"
#include "vesk/params/quor_parameter.h"

struct QuorNetworkTest;
struct QuorServerConnection;
struct _QuorConnection;
typedef struct _QuorConnection QuorConnection;

typedef void (*QuorRequestCallback)(QuorConnection* connection, int32_t event, uint8_t channel, intptr_t argument,
                                    void* userData);
// Waiting for the network: the check answers non-zero when the request can go on; the
// result callback gets that answer (1 when the wait expired or there was no check).
typedef int (*QuorWaitCheck)(void* userData);
typedef void (*QuorWaitResult)(void* userData, int result);

// The _QuorConnection's messages on the runtime queue (51 and up), as id - 51.
enum QuorConnectionMessage : uint32_t {
  QUOR_CONNECTION_RESET = 0,       // argument: 0 immediate, 1 deferred
  QUOR_CONNECTION_RUN_CHECKS = 1,  // the checks of waiting requests
  QUOR_CONNECTION_EXPIRE = 2,      // requests that waited too long
};

// Why the transports are looked at again.
enum QuorResetReason : uint32_t {
  QUOR_RESET_SERVER_TYPE = 1,
  QUOR_RESET_HTTP_ADDRESS = 2,
  QUOR_RESET_SOCKET_ADDRESS = 4,
  QUOR_RESET_EVERYTHING = 7,
};

constexpr uint32_t QUOR_WAIT_CHECK_DELAY_MS = 7000;
constexpr uint32_t QUOR_WAIT_EXPIRY_MS = 60000;
constexpr uint8_t QUOR_CHANNEL_ID_LIMIT = 65;  // ids run 0 to 64
constexpr uint32_t QUOR_REUSE_SEND_LIMIT = 40960;
constexpr uint8_t QUOR_PAGE_CHANNELS = 2;
constexpr uint8_t QUOR_HTTP_CHANNELS = 1;
// Room for the last failed server's "host:port" and its reason in words.
constexpr size_t QUOR_FAILURE_TEXT = 128;

// Base capability bits of parameter 24 and 43, and parameter 109.
constexpr uint32_t QUOR_CAPABILITIES_BASE = 0x4D968219;
constexpr uint32_t QUOR_CAPABILITY_JPEG = 0x4;
constexpr uint32_t QUOR_CAPABILITY_BITMAP_FONTS = 0x4000;
constexpr uint32_t QUOR_CAPABILITY_DIRECT_DOWNLOAD = 0x8000;
constexpr uint32_t QUOR_CAPABILITIES_2_BASE = 0x364210;
constexpr uint32_t QUOR_CAPABILITY_2_OPTION_B = 0x10000;
constexpr uint32_t QUOR_CAPABILITIES_3_BASE = 2;

struct QuorWaitingRequest {
  QuorWaitCheck check;
  QuorWaitResult result;
  void* userData;
  uint32_t tick;
};

struct _QuorConnection {
  NvxVector* servers;    // of QuorServerConnection*, owned
  uint32_t defaultType;  // QuorTransportType
  uint8_t nextChannel;
  uint16_t refCount;
  uint8_t fontRequest;  // QuorFontFlags given to the server connections with each request
  uint8_t connectionPerRequest;
  uint8_t pageRequests;  // carries page requests (the path suffix on HTTP)
  QuorParameterTable persistent;
  QuorParameterTable oneShot;
  uint8_t cookieReset;
  uint8_t resetPosted;
  uint32_t resetReasons;
  uint32_t throughput;  // smoothed, bytes per second
  uint8_t checkServerAddress;
  int32_t networkFlags;
  QuorNetworkTest* networkTest;
  uint8_t networkTestWanted;
  void* owner;
  NvxVector* waiting;  // of QuorWaitingRequest
  QuorWaitingRequest waitingInline[5];
  uint8_t waitingForNetwork;
  uint8_t checksPosted;
  uint8_t cookieResetSent;
  uint8_t listening;  // registered with the settings and the reachability record
  // The last server connection that failed: its server ("host:port"), the status its
  // requests fail with and the reason in words; status 0 once a transport connected since.
  int32_t failedStatus;
  char failedServer[QUOR_FAILURE_TEXT];
  char failedReason[QUOR_FAILURE_TEXT];
};

// The runtime-wide connection, made with the configured server type on first use; null
// before the runtime has its event queue and settings.
QuorConnection* QuorConnection_getShared(void);
QuorConnection* QuorConnection_retainShared(void);
// Drops a reference; the last one frees the connection (its server connections tell their
// channels 9 and 4 first). Null is allowed.
void QuorConnection_release(QuorConnection* c);
// A new connection with one reference. 0; 2; 4 without out.
int QuorConnection_create(QuorConnection** out, uint32_t defaultType);

// Copies the parameter into the persistent or the one-shot table. Parameter 50 also turns
// the cookie reset on (VeskServer "CookieReset"). 1 for an invalid parameter; 2.
int QuorConnection_setParameter(QuorConnection* c, bool persistent, const QuorParameter* parameter);
// Capability bits of parameter 24 (which 0), 43 (1) or 109 (2), persistent.
int QuorConnection_setCapabilityBits(QuorConnection* c, int which, uint32_t bits, bool on);
// Routes and starts a request with the parameters set so far (the one-shot table is
// emptied). 0 with *outChannel; 2 out of memory; 1 or the routing's failure when no
// server connection can be made.
int QuorConnection_startRequest(QuorConnection* c, uint8_t* outChannel, QuorRequestCallback callback, void* userData);
// Document bytes of the channel (QuorServerConnection_readChannel); 2 for a channel no
// server connection has.
int QuorConnection_readChannel(QuorConnection* c, uint8_t channel, void* buffer, int32_t capacity, int32_t* count);
void QuorConnection_closeChannel(QuorConnection* c, uint8_t channel, bool force);
// Posts a read for the channel's server connection; 1 when none has it.
int QuorConnection_requestRead(QuorConnection* c, uint8_t channel);
// The redirect or login URL kept by the channel's transport (never over the encrypted
// transport); null when none.
const char* QuorConnection_channelLocation(QuorConnection* c, uint8_t channel);
// The channel's three received-byte counters (QuorChannelCounter). 2 for an unknown
// channel.
int QuorConnection_channelCounters(QuorConnection* c, uint8_t channel, uint32_t out[3]);
// Restarts the throughput measurement of the channel's transport.
void QuorConnection_resetChannelRate(QuorConnection* c, uint8_t channel);
// The newest channel with this callback and user data is closed without force and
// loses its callback: no further event reaches the caller.
void QuorConnection_detachCallback(QuorConnection* c, QuorRequestCallback callback, void* userData);

// Holds a request until the network is back. With network flag 2 (a connection must be
// made first) a reachability probe starts; with flag 1 (no network) the wait expires at
// once without a check; otherwise the checks run after 7000 ms, or at once when the
// network comes back. The check's non-zero answer goes to the result callback; a wait of
// 60000 ms or more ends with 1. A new wait with the same user data replaces the old one.
int QuorConnection_waitForNetwork(QuorConnection* c, QuorWaitCheck check, QuorWaitResult result, void* userData);
void QuorConnection_cancelWait(QuorConnection* c, void* userData);

// The owner object given to new server connections (the fonts collection).
void QuorConnection_setOwner(QuorConnection* c, void* owner);
// What the server connections ask of the font data (QuorFontFlags) from the next request
// on.
void QuorConnection_setFontRequest(QuorConnection* c, uint8_t flags);
// Marks the connection as carrying page requests (or not).
void QuorConnection_setPageRequests(QuorConnection* c, bool on);
// Posts the reset (message 51) once, ahead of everything, and adds the reasons.
void QuorConnection_scheduleReset(QuorConnection* c, uint32_t reasons, bool deferred);
int32_t QuorConnection_getNetworkFlags(const QuorConnection* c);
// The next routed request lets traffic routing check its server address once.
void QuorConnection_setCheckServerAddress(QuorConnection* c);

// VeskServer "DefaultServerType": "Http" 1, "Socket" 0, another text 0 (rewritten to
// "Socket"), missing 3.
uint32_t QuorConnection_readDefaultServerType(void);
uint32_t QuorConnection_getServerType(const QuorConnection* c);
// The transport type a request for the URL would use: 1 when its slot's address has no
// socket URL, else the default type.
uint32_t QuorConnection_getConnectionTypeForURL(QuorConnection* c, const char* url, int32_t length,
                                                const char* referrer, int32_t referrerLength);
// Creates the network test when missing and runs it.
int QuorConnection_startNetworkTest(QuorConnection* c);
// A test starts with the next request or network change; asked by the user, Traffic
// Routing "Verified" becomes false too.
int QuorConnection_requestNetworkTest(QuorConnection* c, bool byUser);
// A normal connection failed: the network test hears of it.
void QuorConnection_noteFailure(QuorConnection* c, uint32_t transportType, int32_t event, uint32_t status);

// The last failure of a server connection, for the error a person sees: the status the
// requests failed with (259 host-name lookup failed, 1 connect failed, else the
// connection's status), or 0 when a transport connected after it or none failed. The
// server and reason are filled (NUL-terminated, cut to the capacity) when not null.
int32_t QuorConnection_lastFailure(const QuorConnection* c, char* server, size_t serverCapacity, char* reason,
                                   size_t reasonCapacity);
// A request failed its channel on its own account (the server let its answer go unsent
// too long): the failure is kept and logged as the connection's own failures are, naming
// the channel's server, with the status and the reason in words (null: the status's
// words). Nothing for a channel no server connection has.
void QuorConnection_noteChannelFailure(QuorConnection* c, uint8_t channel, int32_t status, const char* reason);
// The words for a failure of a server connection: channel event 0, 1 or 16 and its status.
const char* QuorConnection_describeFailure(int32_t event, int32_t status);

// The queue's entry for messages 51-67 (installed by the first connection made).
void QuorConnection_handleMessage(QuorConnection* c, uint32_t message, int32_t argument);
// Fills the runtime host's table of the page client's services.
void QuorConnection_installHostServices(void);

// Test access: the server connections.
uint16_t QuorConnection_serverCount(const QuorConnection* c);
QuorServerConnection* QuorConnection_serverAt(const QuorConnection* c, uint16_t i);
