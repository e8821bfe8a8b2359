/*
 * Carries one URL request at a time over a page connection and hands the answer to a single
 * listener as raw bytes. Start keeps a copy of the URL and calls Send, which writes the kept
 * fields as connection parameters and asks for a channel; ChannelEvent then turns that channel's
 * events into listener codes. Redirects and server changes lead back into Send, so URL, body and
 * headers stay with the request until replaced. r->channel decides which events still count and is
 * cleared before a final code is told. A listener may destroy the request from its callback, so
 * freeing waits for the outermost Hold.
 */
#include "vesk/connection/quor_request.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/params/quor_parameter_format.h"

namespace {

constexpr uint32_t kReceiveCapacity = 1024;
constexpr int32_t kReadPiece = 1024;

// Runs only at depth 0, either straight from QuorRequest_destroy or from the last Hold, and gives
// back the connection reference taken in QuorRequest_create.
void Free(QuorRequest* r) {
  NvxBuffer_destroy(r->received);
  NvxMemory_free(r->body);
  NvxMemory_free(r->headers);
  NvxMemory_free(r->url);
  NvxMemory_free(r->firstUrl);
  QuorConnection_release(r->connection);
  NvxMemory_free(r);
}

// If the listener destroys the request while depth is 1, destroy only sets doomed; this destructor
// then takes depth to 0 and frees it. Code after a Tell can therefore still read r->doomed.
struct Hold {
  explicit Hold(QuorRequest* r) : r(r) { ++r->depth; }
  ~Hold() {
    if (--r->depth == 0 && r->doomed) Free(r);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  QuorRequest* r;
};

void Tell(QuorRequest* r, int32_t code, int32_t argument = 0, const void* pointer = nullptr) {
  if (r->listener && !r->doomed) r->listener(r->data, code, argument, pointer, r);
}

// Copies `length` bytes (negative: up to the terminator) into *out with a terminator.
int Keep(const void* bytes, int32_t length, uint8_t** out, uint32_t* outLength) {
  if (!bytes) return NVX_INVALID_ARGUMENT;
  size_t n = length < 0 ? strlen(static_cast<const char*>(bytes)) : size_t(length);
  if (n == 0) return NVX_FAILED;
  auto* copy = static_cast<uint8_t*>(NvxMemory_alloc(n + 1));
  if (!copy) return NVX_NO_MEMORY;
  memcpy(copy, bytes, n);
  copy[n] = 0;
  // The old value goes only after the copy succeeded, so running out of memory keeps the previous
  // text, and the source may lie inside the old value.
  NvxMemory_free(*out);
  *out = copy;
  *outLength = uint32_t(n);
  return NVX_OK;
}

int SetText(QuorRequest* r, uint32_t id, bool persistent, const char* text, uint32_t length) {
  QuorParameter p = QuorParameter_bytes(id, QUOR_TYPE_TEXT, text, length);
  return QuorConnection_setParameter(r->connection, persistent, &p);
}

int SetByte(QuorRequest* r, uint32_t id, bool persistent, uint32_t value) {
  QuorParameter p = QuorParameter_integer(id, QUOR_TYPE_BYTE, value);
  return QuorConnection_setParameter(r->connection, persistent, &p);
}

void ChannelEvent(QuorConnection*, int32_t event, uint8_t channel, intptr_t argument, void* userData);

// Stops at the first parameter that cannot be set, and then no channel is asked for. Start returns
// that status to its caller, while Redirected and ServerChanged report it through the listener.
int Send(QuorRequest* r) {
  r->responded = 0;
  int status = SetByte(r, QUOR_PARAM_REQUEST_TYPE, true, r->body ? 3 : 1);
  if (status == NVX_OK) status = SetByte(r, QUOR_PARAM_PUSH, true, r->push);
  if (status == NVX_OK) status = SetText(r, QUOR_PARAM_URL, true, r->url, uint32_t(strlen(r->url)));
  if (status == NVX_OK && r->body)
    status = SetText(r, QUOR_PARAM_POST_BODY, false, reinterpret_cast<const char*>(r->body), r->bodyLength);
  if (status == NVX_OK) status = SetByte(r, QUOR_PARAM_LOAD_REASON, true, r->loadReason);
  if (status == NVX_OK && r->firstUrl)
    status = SetText(r, QUOR_PARAM_FIRST_URL, true, r->firstUrl, uint32_t(strlen(r->firstUrl)));
  if (status == NVX_OK) status = SetByte(r, QUOR_PARAM_OPTION_65, false, r->option ? 1 : 0);
  if (status == NVX_OK && r->headers) status = SetText(r, QUOR_PARAM_HEADERS, false, r->headers, r->headersLength);
  if (status != NVX_OK) return status;
  return QuorConnection_startRequest(r->connection, &r->channel, ChannelEvent, r);
}

// The channel is let go before the listener hears of it: a listener that starts the request again
// gets a new channel number, which clearing afterwards would wipe out.
void Fail(QuorRequest* r, int32_t status) {
  r->channel = QUOR_NO_CHANNEL;
  Tell(r, QUOR_REQUEST_FAILED, status);
}

// Gathers up to the budget and delivers it in one call. Ten full pieces of 1024 bytes use up the
// 10240, and the rest waits for another data event, so a large answer cannot hold the main thread.
void ReadBytes(QuorRequest* r) {
  uint8_t piece[kReadPiece];
  uint32_t budget = QUOR_REQUEST_READ_BUDGET;
  int status = NVX_OK;
  while (budget > 0) {
    int32_t got = 0;
    status = QuorConnection_readChannel(r->connection, r->channel, piece, sizeof(piece), &got);
    if (status != NVX_OK || got == 0) break;
    if (NvxBuffer_append(r->received, piece, uint32_t(got)) != NVX_OK) {
      status = NVX_NO_MEMORY;
      break;
    }
    budget = uint32_t(got) >= budget ? 0 : budget - uint32_t(got);
  }
  if (budget == 0) QuorConnection_requestRead(r->connection, r->channel);
  // The connection fails the channel too: the request lets go of it so that it is told once.
  if (status != NVX_OK && status != NVX_WOULD_BLOCK) {
    // Bytes gathered in this round are dropped, so the listener hears the failure alone.
    NvxBuffer_reset(r->received);
    Fail(r, status);
    return;
  }
  uint32_t n = NvxBuffer_length(r->received);
  if (n == 0) return;
  Tell(r, QUOR_REQUEST_BYTES, int32_t(n), NvxBuffer_data(r->received));
  if (!r->doomed) NvxBuffer_reset(r->received);
}

// Reads single bytes so that each zero gives one notification: 0, 7, 0 gives two, and the 7 is
// swallowed. The loop tests channel and doomed on each turn because the listener may cancel or
// destroy the request in between.
void ReadNotifications(QuorRequest* r) {
  uint32_t budget = QUOR_REQUEST_READ_BUDGET;
  while (budget-- > 0 && r->channel != QUOR_NO_CHANNEL && !r->doomed) {
    uint8_t byte = 0;
    int32_t got = 0;
    int status = QuorConnection_readChannel(r->connection, r->channel, &byte, 1, &got);
    if (status == NVX_WOULD_BLOCK) return;
    if (status != NVX_OK) {
      Fail(r, status);
      return;
    }
    if (got == 0) return;
    if (byte == 0) Tell(r, QUOR_REQUEST_NOTIFY);
  }
  if (r->channel != QUOR_NO_CHANNEL && !r->doomed) QuorConnection_requestRead(r->connection, r->channel);
}

void Redirected(QuorRequest* r) {
  const char* location = QuorConnection_channelLocation(r->connection, r->channel);
  // Copied first, since the location is looked up through the channel that is given up next.
  char* copy = location ? NvxString_duplicate(location) : nullptr;
  r->channel = QUOR_NO_CHANNEL;
  // Detached before Send registers the same function and request again for the new channel.
  QuorConnection_detachCallback(r->connection, ChannelEvent, r);
  if (!copy || r->redirects >= QUOR_REQUEST_REDIRECT_LIMIT) {
    NvxMemory_free(copy);
    Tell(r, QUOR_REQUEST_FAILED, NVX_FAILED);
    return;
  }
  ++r->redirects;
  // The first URL moves over without a copy. Going from A to B to C leaves firstUrl at A, frees B
  // and ends with url at C.
  if (!r->firstUrl) {
    r->firstUrl = r->url;
  } else {
    NvxMemory_free(r->url);
  }
  r->url = copy;
  int status = Send(r);
  if (status != NVX_OK) Fail(r, status);
}

// The connection changed its server under the request, which the new server knows nothing
// of: it is sent again. An answer already under way cannot be taken back from the caller,
// so that request fails rather than finish with part of an answer; a push registration
// only registers again.
void ServerChanged(QuorRequest* r) {
  r->channel = QUOR_NO_CHANNEL;
  if (r->responded && !r->streaming) {
    Tell(r, QUOR_REQUEST_FAILED, NVX_FAILED);
    return;
  }
  int status = Send(r);
  if (status != NVX_OK) Fail(r, status);
}

void ChannelEvent(QuorConnection*, int32_t event, uint8_t channel, intptr_t argument, void* userData) {
  auto* r = static_cast<QuorRequest*>(userData);
  // Drops events of a channel the request has let go of, such as the old channel's end after
  // ServerChanged has already sent the request again.
  if (channel != r->channel || r->doomed) return;
  Hold hold(r);
  switch (event) {
    case QUOR_EVENT_LOOKUP_FAILED: Fail(r, NVX_SOCKET_ERROR); break;
    case QUOR_EVENT_CONNECT_FAILED: Fail(r, NVX_FAILED); break;
    case QUOR_EVENT_FAILED: Fail(r, int32_t(argument)); break;
    case QUOR_EVENT_NO_MEMORY: Fail(r, NVX_NO_MEMORY); break;
    case QUOR_EVENT_READY: Tell(r, QUOR_REQUEST_READY); break;
    case QUOR_EVENT_RESPONSE:
      r->responded = 1;
      Tell(r, QUOR_REQUEST_RESPONSE);
      break;
    case QUOR_EVENT_DONE:
      // A transaction the transport cut before the server ended it brought part of an answer.
      if (argument != NVX_OK) {
        Fail(r, int32_t(argument));
        break;
      }
      r->channel = QUOR_NO_CHANNEL;
      Tell(r, QUOR_REQUEST_FINISHED);
      break;
    case QUOR_EVENT_DATA:
      if (r->streaming)
        ReadNotifications(r);
      else
        ReadBytes(r);
      break;
    case QUOR_EVENT_REDIRECTED: Redirected(r); break;
    case QUOR_EVENT_SERVER_CHANGED: ServerChanged(r); break;
    default: break;
  }
}

int Start(QuorRequest* r, const char* url, int32_t length, QuorRequestListener listener, void* data, bool push) {
  if (!r || !url) return NVX_INVALID_ARGUMENT;
  size_t n = length < 0 ? strlen(url) : size_t(length);
  // Copied before the cancel and the frees, so a failed allocation leaves a running request alone
  // and the caller may pass the request's own URL. The listener is set after QuorRequest_cancel
  // because that clears it.
  char* copy = NvxString_duplicateN(url, n);
  if (!copy) return NVX_NO_MEMORY;
  QuorRequest_cancel(r);
  NvxMemory_free(r->url);
  NvxMemory_free(r->firstUrl);
  r->firstUrl = nullptr;
  r->url = copy;
  r->redirects = 0;
  r->push = push ? 1 : 0;
  r->listener = listener;
  r->data = data;
  return Send(r);
}

}  // namespace

int QuorRequest_create(QuorRequest** out, _QuorConnection* connection) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!connection) return NVX_INVALID_ARGUMENT;
  auto* r = static_cast<QuorRequest*>(NvxMemory_calloc(1, sizeof(QuorRequest)));
  if (!r) return NVX_NO_MEMORY;
  if (NvxBuffer_create(&r->received, kReceiveCapacity) != NVX_OK) {
    NvxMemory_free(r);
    return NVX_NO_MEMORY;
  }
  NvxBuffer_setGrowth(r->received, kReceiveCapacity);
  r->channel = QUOR_NO_CHANNEL;
  r->connection = connection;
  // Taken last, so the failure paths above have no reference to give back.
  ++connection->refCount;
  *out = r;
  return NVX_OK;
}

void QuorRequest_destroy(QuorRequest* r) {
  // A second destroy during the same callback finds doomed set and does nothing.
  if (!r || r->doomed) return;
  QuorRequest_cancel(r);
  if (r->depth > 0) {
    r->doomed = 1;
    return;
  }
  Free(r);
}

int QuorRequest_setHeaders(QuorRequest* r, const char* text, int32_t length) {
  if (!r) return NVX_INVALID_ARGUMENT;
  return Keep(text, length, reinterpret_cast<uint8_t**>(&r->headers), &r->headersLength);
}

int QuorRequest_setPostData(QuorRequest* r, const uint8_t* bytes, int32_t length) {
  if (!r) return NVX_INVALID_ARGUMENT;
  return Keep(bytes, length, &r->body, &r->bodyLength);
}

void QuorRequest_setLoadReason(QuorRequest* r, uint8_t value) {
  if (r) r->loadReason = value;
}

void QuorRequest_setOption65(QuorRequest* r, bool flag) {
  if (r) r->option = flag ? 1 : 0;
}

int QuorRequest_start(QuorRequest* r, const char* url, int32_t length, QuorRequestListener listener, void* data) {
  return Start(r, url, length, listener, data, false);
}

int QuorRequest_startPush(QuorRequest* r, const char* url, int32_t length, QuorRequestListener listener, void* data) {
  return Start(r, url, length, listener, data, true);
}

// Cannot be undone here: the receive buffer is gone, and ReadBytes would need it if streaming were
// switched off.
void QuorRequest_setStreaming(QuorRequest* r) {
  if (!r) return;
  r->streaming = 1;
  NvxBuffer_destroy(r->received);
  r->received = nullptr;
}

// The listener gets no final code. URL, headers and body are kept, so the request can be started
// again.
void QuorRequest_cancel(QuorRequest* r) {
  if (!r) return;
  r->listener = nullptr;
  if (r->channel == QUOR_NO_CHANNEL) return;
  r->channel = QUOR_NO_CHANNEL;
  // The channel forgets the request: nothing reaches it once it is gone.
  QuorConnection_detachCallback(r->connection, ChannelEvent, r);
}
