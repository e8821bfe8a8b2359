// QuorRequest: a request the VM program makes of the page server for data of its own (the
// program's server requests and push registrations). It is sent over a _QuorConnection
// like a page request (a URL, an optional body, extra header lines, a load reason and an
// option flag), but the answer comes back to the caller as raw bytes. When the connection
// changes its server under a request, the request is sent again (one whose answer had
// started fails instead, unless it streams). In push mode
// (QuorRequest_startPush with streaming on) the request stays open and every zero byte the
// server sends is a notification.
//
// The caller's callback is callback(caller data, code, integer argument, pointer
// argument, request), codes in QuorRequestCode. Redirects of the transport are followed
// by asking the page server for the new location, at most three times in a row.
//
// How the program's natives use it: QuorRequest_create over the shared connection
// (QuorConnection_getShared), the setters, QuorRequest_start or QuorRequest_startPush,
// QuorRequest_cancel to stop, QuorRequest_destroy when the program lets the object go.
//
// Main thread only.
#pragma once

#include <cstdint>

struct NvxBuffer;
struct _QuorConnection;
struct QuorRequest;

enum QuorRequestCode : int32_t {
  QUOR_REQUEST_READY = 0,     // the channel is ready: the request goes out
  QUOR_REQUEST_RESPONSE = 1,  // the server starts its response
  QUOR_REQUEST_BYTES = 2,     // response bytes: count, bytes (valid during the call)
  QUOR_REQUEST_NOTIFY = 3,    // streaming: a zero byte arrived
  QUOR_REQUEST_FAILED = 4,    // status: 259 lookup, 1 connect or too many redirects, 2, or the connection's
  QUOR_REQUEST_FINISHED = 5,
};

typedef void (*QuorRequestListener)(void* data, int32_t code, int32_t argument, const void* pointer,
                                    QuorRequest* request);

constexpr uint32_t QUOR_REQUEST_READ_BUDGET = 10240;
constexpr uint8_t QUOR_REQUEST_REDIRECT_LIMIT = 3;

struct QuorRequest {
  _QuorConnection* connection;  // one reference held
  uint8_t channel;              // QUOR_NO_CHANNEL when none
  uint8_t redirects;
  NvxBuffer* received;  // null in streaming mode
  uint8_t* body;
  uint32_t bodyLength;
  char* headers;
  uint32_t headersLength;
  uint8_t option;
  uint8_t push;
  uint8_t loadReason;
  char* url;
  char* firstUrl;  // the URL asked for before the first redirect
  uint8_t streaming;
  uint8_t responded;  // the server started answering the transaction under way
  void* data;
  QuorRequestListener listener;
  uint16_t depth;  // callbacks under way
  uint8_t doomed;  // destroyed inside a callback: freed when it returns
};

// Takes a reference on the connection. 0; 4 for a missing argument; 2 out of memory.
int QuorRequest_create(QuorRequest** out, _QuorConnection* connection);
// Cancels, detaches the request from its channel, releases the connection, frees
// everything. Null is allowed.
void QuorRequest_destroy(QuorRequest* r);
// Header lines "name:value" separated by line feeds, no final line feed. A negative
// length means up to the terminator. 0; 4 for no text; 1 for an empty one; 2. A new value
// replaces the old.
int QuorRequest_setHeaders(QuorRequest* r, const char* text, int32_t length);
int QuorRequest_setPostData(QuorRequest* r, const uint8_t* bytes, int32_t length);
void QuorRequest_setLoadReason(QuorRequest* r, uint8_t value);
void QuorRequest_setOption65(QuorRequest* r, bool flag);
// Starts (again) for the URL (length -1: up to the terminator). 0, or the connection's
// failure to start; 2; 4.
int QuorRequest_start(QuorRequest* r, const char* url, int32_t length, QuorRequestListener listener, void* data);
int QuorRequest_startPush(QuorRequest* r, const char* url, int32_t length, QuorRequestListener listener, void* data);
// Streaming: zero bytes become notifications; the receive queue is freed.
void QuorRequest_setStreaming(QuorRequest* r);
// Forgets the callback and closes the channel without force.
void QuorRequest_cancel(QuorRequest* r);
