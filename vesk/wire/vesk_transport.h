// VeskTransport: how a page-server connection talks to the page server. A transport is an
// NvxStream (runtime/platform/nvx_stream.h) extended with slots to connect, close, report
// events and measure throughput; the socket transport (vesk_socket_transport.h), the HTTP
// transport (vesk_http_transport.h) and the encrypted transport, which wraps one of the
// other two, fill the same table, so the frame layer never knows which one it talks to.
//
// Reads and writes never block: 256 (would block) means "try again after the next
// readable or writable event". Events reach the one listener installed with setListener as
// listener(transport, event, code, argument, user data); a listener may close the
// transport from inside the call, but must not destroy it there.
//
// Main thread only: socket events arrive on the main run loop, timers and host-name
// lookups on the runtime's event loop.
#pragma once

#include <cstdint>

#include "runtime/io/nvx_stream.h"
#include "vesk/wire/vesk_listener.h"

// Statuses of this module beyond the runtime's common ones.
enum VeskTransportStatus : int {
  // An open that the platform asks to try again (retried three times, 2000 ms apart).
  VESK_STATUS_RETRY_OPEN = 258,
  // The network answered with an HTTP login page instead of the page server.
  VESK_STATUS_LOGIN_PAGE = 338,
};

enum VeskTransportEvent : int32_t {
  VESK_EVENT_READABLE = 0,
  VESK_EVENT_WRITABLE = 1,
  VESK_EVENT_CLOSED = 16,     // the peer closed the stream
  VESK_EVENT_CONNECTED = 17,  // code: 0 connected, else the failure status
  // The answer is an HTTP redirect; the transport keeps the location. Code 1 when no
  // location could be kept.
  VESK_EVENT_REDIRECT = 18,
  VESK_EVENT_ERROR = 19,  // code: the status (1 for a socket error or a silent peer)
  // The host-name lookup failed, or the connect timer ran out while one was pending.
  VESK_EVENT_LOOKUP_FAILED = 32,
  VESK_EVENT_SENT = 33,  // queued request bytes were written (HTTP transport)
};

enum VeskTransportKind : int {
  VESK_TRANSPORT_SOCKET = 0,
  VESK_TRANSPORT_HTTP = 1,
  VESK_TRANSPORT_ENCRYPTED = 3,
};

// The state byte of the socket base. The encrypted transport keeps its handshake states
// (16 and up) in the same byte of its inner transport; they all count as connected.
enum VeskTransportState : int {
  VESK_STATE_IDLE = 0,
  VESK_STATE_CONNECTING = 1,  // lookup or socket open pending
  VESK_STATE_CONNECTED = 2,
};

struct VeskTransport;
typedef void (*VeskTransportSetListener)(VeskTransport* t, VeskListener listener, void* userData);

// Slots in table order. The stream slots: destroy(t, free flag) closes the transport and
// frees what it holds; read and write as NvxStream's (read 0 bytes with status 0 only
// when the caller asked for none); skip and readLine answer 3; the others as
// NvxStream_* documents for unsupported operations.
struct VeskTransport {
  NvxStream stream;                      // slots 0-7
  VeskTransportSetListener setListener;  // 8
  VeskListener listener;                 // 9
  void* listenerData;                    // 10
  // 11: starts connecting; event 17 tells the result. 0 when started (or already
  // connecting), else the failure.
  int (*connect)(VeskTransport* t);
  void (*close)(VeskTransport* t);            // 12: no events come afterwards until connect
  int (*transportKind)(VeskTransport* t);     // 13: VeskTransportKind
  int (*getState)(VeskTransport* t);          // 14
  void (*setState)(VeskTransport* t, int s);  // 15
  int (*flush)(VeskTransport* t);             // 16: start sending what is queued
  uint32_t (*getRate)(VeskTransport* t);      // 17: bytes per second of the last answer
  void (*resetRate)(VeskTransport* t);        // 18
  void (*updateRate)(VeskTransport* t);       // 19
};

inline int VeskTransport_read(VeskTransport* t, void* buffer, int32_t n, int32_t* count) {
  return t->stream.read(&t->stream, buffer, n, count);
}
inline int VeskTransport_write(VeskTransport* t, const void* bytes, int32_t n, int32_t* count) {
  return t->stream.write(&t->stream, bytes, n, count);
}
// Closes and frees the transport; null is allowed.
inline void VeskTransport_destroy(VeskTransport* t) {
  if (t) t->stream.destroy(&t->stream, 1);
}
