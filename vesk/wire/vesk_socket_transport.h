// The socket base shared by the socket and the HTTP transports (host and port, host-name
// lookup, connect timer, open retries, traffic counters, throughput), and the socket
// transport: a TCP stream to the page server (kind 0) that checks the first bytes of every
// answer, so that a network answering with an HTTP login page or redirect instead of the
// page server is recognised.
//
// Answer check of the socket transport: when the first 12 bytes of a connection begin
// with "HTTP", the status at offset 9 decides: 403 is a login page (its body may start
// with the login URL; reads then fail with 338), 301, 302, 303 and 307 a redirect (event
// 18, the location kept, later reads would block), anything else fails the read with 1.
// Other answers pass through unchanged, the checked bytes first; an answer is known to be
// no HTTP as soon as its first bytes differ from "HTTP", so a short one is not held back.
// A kept URL is always an http or https URL: it is something to offer the user, never to
// follow.
//
// The socket layer reports a failed open as an error before the connection stands; the
// transport turns it into event 17 with 259.
//
// Main thread only (see vesk_transport.h).
#pragma once

#include <cstdint>

#include "runtime/net/nvx_socket.h"
#include "vesk/wire/vesk_transport.h"

struct NvxBuffer;
struct NvxHostResolver;
struct NvxTimer;
class NvxSocketObj;

// How long a connect (lookup included) may take, and the pause before an open is retried.
constexpr uint32_t VESK_CONNECT_TIMEOUT_MS = 60000;
constexpr uint32_t VESK_RETRY_DELAY_MS = 2000;
constexpr uint8_t VESK_RETRY_LIMIT = 3;

// Decides whether the transport may connect to a resolved address (1) or not (0).
typedef int (*VeskAddressCheck)(const NvxSocketAddress* address);

struct VeskSocketBase {
  VeskTransport table;
  NvxSocketObj* socket;
  NvxSocketAddress address;  // resolved; type 0 while unknown. Port in network order.
  NvxHostResolver* resolver;
  char* host;
  uint16_t port;
  uint8_t state;  // VeskTransportState (or a wrapper's state, see vesk_transport.h)
  NvxTimer* retryTimer;
  uint8_t retryCount;
  NvxTimer* connectTimer;
  // Throughput of the answers: bursts of reads, from the first read to the last that
  // brought bytes, accumulated until the next write.
  uint32_t rateMs;
  uint32_t burstStart;
  uint32_t lastRead;
  uint32_t rateBytes;
  uint32_t burstBytes;
  uint32_t rate;  // bytes per second
  uint8_t burstRunning;
  uint8_t lookupPending;
  VeskAddressCheck addressCheck;  // null: every address
};

// The socket transport's answer check (see above).
enum VeskAnswerCheck : uint32_t {
  VESK_CHECK_PENDING = 0,
  VESK_CHECK_PASS = 1,
  VESK_CHECK_FAILED = 2,
  VESK_CHECK_LOGIN = 3,
  VESK_CHECK_LOGIN_FOUND = 4,
  VESK_CHECK_REDIRECT = 5,
  VESK_CHECK_REDIRECTED = 6,
};

struct VeskSocketTransport {
  VeskSocketBase base;
  uint32_t check;      // VeskAnswerCheck
  NvxBuffer* checked;  // bytes of the answer taken for the check
  uint8_t headersDone;
  char* location;      // login or redirect URL
  VeskListener upper;  // the owner's listener (the base's is the transport's own filter)
  void* upperData;
};

// Zeroes the base, installs the base slots (kind 0) and creates the two timers. 0 or the
// timer's failure (1 without the runtime's timer list, 2 out of memory); 4 for null.
int VeskTransport_initSocketBase(VeskSocketBase* t);
// Releases what the base holds (socket, lookup, host, timers); the record stays.
void VeskTransport_deinitSocketBase(VeskSocketBase* t);

// Host and port from a URL (NvxUrl_parse): the port argument when not 0, else the URL's.
// Forgets the resolved address. 1 when the URL has no host or neither gives a port; 2 out
// of memory; 4 for null.
int VeskTransport_setAddress(VeskSocketBase* t, const char* url, uint16_t port);
// 0 when host and port equal the URL's (port as above); -1 without a host; else 1.
int VeskTransport_compareAddress(const VeskSocketBase* t, const char* url, uint16_t port);

// The base's slot functions, for transports that wrap them.
int VeskSocketBase_connect(VeskTransport* t);
void VeskSocketBase_close(VeskTransport* t);
int VeskSocketBase_read(VeskTransport* t, void* buffer, int32_t n, int32_t* count);
int VeskSocketBase_write(VeskTransport* t, const void* bytes, int32_t n, int32_t* count);

// A socket transport, state 0, without an address. 0; 2 out of memory; 4 without out; the
// base's failure.
int VeskSocketTransport_create(VeskSocketTransport** out);
// The login or redirect URL the answer check kept; null when none.
const char* VeskSocketTransport_location(const VeskSocketTransport* t);
