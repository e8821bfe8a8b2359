// QuorNetworkTest: probes which transport reaches the page server from the network the
// device is on, and writes the verdict into VeskServer "DefaultServerType" (which resets
// the shared connection's transports). A run opens a socket probe and an HTTP probe (and
// an HTTP probe through the carrier's gateway where the carrier needs one), each a server
// connection with one request; a probe that connects, or meets a network login page,
// reached the server. A run lasts at most 20 s; runs that reach nothing are repeated at
// once through the passes 0 to 4 (the routed setup server, the configured cluster, the
// thumbnails server), then the test rests.
//
// Main thread only.
#pragma once

#include <cstdint>

struct NvxTimer;
struct QuorServerConnection;
struct _QuorConnection;

enum QuorProbe : uint8_t {
  QUOR_PROBE_SOCKET = 0,
  QUOR_PROBE_HTTP = 1,
  QUOR_PROBE_GATEWAY = 2,
  QUOR_PROBE_COUNT = 3,
};

enum QuorProbeResult : uint8_t {
  QUOR_PROBE_FAILED = 0,
  QUOR_PROBE_REACHED = 1,
  QUOR_PROBE_PENDING = 255,
};

constexpr uint32_t QUOR_NETWORK_TEST_MS = 20000;
constexpr int32_t QUOR_PROBE_IDLE_SECONDS = 20;
constexpr uint32_t QUOR_NETWORK_TEST_LAST_PASS = 4;
// The carrier gateway the third probe goes through (a deployment value).
constexpr const char QUOR_GATEWAY_PROXY[] = "10.0.0.172:80";

struct QuorNetworkTest {
  uint8_t results[QUOR_PROBE_COUNT];
  QuorServerConnection* probes[QUOR_PROBE_COUNT];
  uint8_t hints;  // bit 0: a socket connection failed since the last test
  uint8_t running;
  NvxTimer* timer;
  uint8_t probeCount;
  uint8_t configuredProbe;  // the probe of the configured type
  uint8_t encrypted;
  uint32_t pass;
  uint8_t gateway;
  _QuorConnection* owner;  // not retained: the connection owns the test
};

// 0; 2; 1 without the runtime's timers.
int QuorNetworkTest_create(QuorNetworkTest** out, _QuorConnection* owner);
void QuorNetworkTest_destroy(QuorNetworkTest* test);
// Starts a run. 0, or the status of a probe that could not be made (the previous verdict
// stays).
int QuorNetworkTest_run(QuorNetworkTest* test, bool encrypted, bool gateway);
// Three characters and a terminator: the socket result ('?', '0', '1'), '/', the HTTP
// result ('1' when either HTTP probe reached the server, '0' when both failed).
void QuorNetworkTest_summary(const QuorNetworkTest* test, char out[4]);
void QuorNetworkTest_clearSummary(QuorNetworkTest* test);
// A normal connection of the transport type failed (event 0, or 16 with status 259).
// True when the shared connection should want a new test.
bool QuorNetworkTest_noteFailure(QuorNetworkTest* test, uint32_t transportType);
