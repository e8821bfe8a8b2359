/*
 * Runs a TCP connection as a non-blocking stream and inspects the start of each connection's
 * answer before passing bytes on. A connect goes through an address literal or a host-name lookup,
 * then a socket open; timers bound the wait and pace retries, and the outcome reaches the owner as
 * an event. The base functions call connect and close through the table, so the socket transport's
 * wrappers around them also run for lookups, retries and timeouts. Reads pass through a small
 * state machine whose position and buffered bytes persist between calls. An address must be set
 * before connecting, and connecting again restarts the answer check.
 */
#include "vesk/wire/vesk_socket_transport.h"

#include <arpa/inet.h>

#include <cstring>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_time.h"
#include "runtime/core/nvx_url.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/net/nvx_host_resolver.h"
#include "vesk/wire/vesk_http_format.h"
#include "vesk/wire/vesk_http_head.h"
#include "vesk/wire/vesk_stream_slots.h"

namespace {

// These casts hold only while the stream is the first member of the table, the table the first
// member of the base, and the base the first member of the socket transport. All of them then
// share one address.
VeskSocketBase* Base(VeskTransport* t) { return reinterpret_cast<VeskSocketBase*>(t); }
VeskSocketBase* Base(NvxStream* s) { return reinterpret_cast<VeskSocketBase*>(s); }

// The listener may close or reconnect the transport during this call, so callers finish their own
// state changes first and touch the transport no more afterwards.
void Raise(VeskSocketBase* b, int32_t event, int32_t code) {
  if (b->table.listener) b->table.listener(&b->table, event, code, 0, b->table.listenerData);
}

// Sent and received bytes go into the same counter. Relaxed order is enough because no other data
// is published through it.
void CountTraffic(int32_t n) { __atomic_fetch_add(&NvxGlobals_get()->dataTraffic[0], int64_t(n), __ATOMIC_RELAXED); }

// ---- Throughput ----

void StartBurst(VeskSocketBase* b) {
  // A burst already started by the readable event keeps its start time when the read that follows
  // calls this again.
  if (b->burstRunning) return;
  b->burstRunning = 1;
  b->burstStart = b->lastRead = NvxTime_getTickCount();
  b->burstBytes = 0;
}

void UpdateRate(VeskTransport* t) {
  VeskSocketBase* b = Base(t);
  // A burst that brought no bytes is dropped with its waiting time. Clearing the burst below makes
  // a second call harmless, as happens when the peer's end is followed by a close.
  if (b->burstRunning && b->burstBytes > 0) {
    b->rateBytes += b->burstBytes;
    b->rateMs += b->lastRead - b->burstStart;
  }
  b->burstRunning = 0;
  b->burstBytes = 0;
}

// The 64-bit product cannot overflow, and the added 1 avoids dividing by zero when all bytes came
// within one tick. For example, 50000 bytes in 499 ms give 50000 * 1000 / 500 = 100000 bytes per
// second.
void ComputeRate(VeskSocketBase* b) { b->rate = uint32_t(uint64_t(b->rateBytes) * 1000 / (uint64_t(b->rateMs) + 1)); }

void ResetRate(VeskTransport* t) {
  VeskSocketBase* b = Base(t);
  // The running burst must be folded in before the rate is computed, and the sums cleared only
  // after it. The rate itself stays readable while the next answer is being collected.
  UpdateRate(t);
  ComputeRate(b);
  b->rateBytes = 0;
  b->rateMs = 0;
}

uint32_t GetRate(VeskTransport* t) {
  VeskSocketBase* b = Base(t);
  // A zero rate means not computed yet. The sums hold finished bursts only, so bytes of a burst
  // still running do not count until UpdateRate has run.
  if (b->rate == 0) ComputeRate(b);
  return b->rate;
}

void ZeroThroughput(VeskSocketBase* b) {
  b->rateMs = b->burstStart = b->lastRead = b->rateBytes = b->burstBytes = b->rate = 0;
  b->burstRunning = 0;
}

// ---- Connecting ----

void DropLookup(VeskSocketBase* b) {
  NvxHostResolver_destroy(b->resolver);
  b->resolver = nullptr;
  // LookupCallback ignores a result that arrives while this flag is clear.
  b->lookupPending = 0;
}

// An open finished with status s (0 connected).
void OpenCompleted(VeskSocketBase* b, int s) {
  // The same timer covers the lookup and the socket open, so it is stopped whatever the outcome.
  NvxTimer_stop(b->connectTimer);
  if (s == NVX_OK) {
    b->state = VESK_STATE_CONNECTED;
    b->retryCount = 0;
    Raise(b, VESK_EVENT_CONNECTED, 0);
  } else if (s == VESK_STATUS_RETRY_OPEN) {
    b->table.close(&b->table);
    // Closing stops the retry timer, so the start has to come after it. The retry count survives
    // the close, which is what lets RetryTimeout count across attempts.
    NvxTimer_start(b->retryTimer, VESK_RETRY_DELAY_MS);
  } else {
    // The transport is idle again before the listener hears of the failure, so the listener can
    // call connect from inside the event.
    b->table.close(&b->table);
    b->retryCount = 0;
    Raise(b, VESK_EVENT_CONNECTED, s);
  }
}

void SocketCallback(NvxSocketObj*, int32_t event, int32_t, int32_t, void* userData) {
  auto* b = static_cast<VeskSocketBase*>(userData);
  switch (event) {
    case NVX_SOCKET_EVENT_CONNECTED: OpenCompleted(b, NVX_OK); break;
    case NVX_SOCKET_EVENT_CAN_WRITE: Raise(b, VESK_EVENT_WRITABLE, 0); break;
    case NVX_SOCKET_EVENT_READABLE:
      // The burst is timed from the moment data is announced, not from the owner's first read.
      StartBurst(b);
      Raise(b, VESK_EVENT_READABLE, 0);
      break;
    case NVX_SOCKET_EVENT_END:
      // The socket stays open here, so the owner can still read what arrived before the peer
      // closed.
      UpdateRate(&b->table);
      Raise(b, VESK_EVENT_CLOSED, 0);
      break;
    case NVX_SOCKET_EVENT_ERROR:
      // Before the open completed, an error is how the socket layer says the open failed.
      if (b->state == VESK_STATE_CONNECTING) {
        OpenCompleted(b, NVX_SOCKET_ERROR);
      } else {
        UpdateRate(&b->table);
        Raise(b, VESK_EVENT_ERROR, NVX_FAILED);
      }
      break;
    default: break;
  }
}

void LookupCallback(NvxHostResolver*, NvxSocketAddress address, int failed, void* userData) {
  auto* b = static_cast<VeskSocketBase*>(userData);
  if (!b->lookupPending) return;
  b->lookupPending = 0;
  if (failed || address.type == NVX_SOCKET_ADDRESS_NONE) {
    b->table.close(&b->table);
    Raise(b, VESK_EVENT_LOOKUP_FAILED, NVX_FAILED);
    return;
  }
  b->address = address;
  // The port comes from VeskTransport_setAddress and is converted to the network order that the
  // address field keeps.
  b->address.port = htons(b->port);
  // StartLookup left the state at connecting, and connect returns at once in that state. Without
  // this step the socket would not be opened after the lookup.
  b->state = VESK_STATE_IDLE;
  int status = b->table.connect(&b->table);
  if (status != NVX_OK) Raise(b, VESK_EVENT_CONNECTED, status);
}

void ConnectTimeout(NvxTimer*, void* userData) {
  auto* b = static_cast<VeskSocketBase*>(userData);
  // Closing clears the flag, so it is read first to choose the right event.
  bool lookup = b->lookupPending;
  b->table.close(&b->table);
  Raise(b, lookup ? VESK_EVENT_LOOKUP_FAILED : VESK_EVENT_CONNECTED, NVX_FAILED);
}

void RetryTimeout(NvxTimer*, void* userData) {
  auto* b = static_cast<VeskSocketBase*>(userData);
  // The count goes from 0 to 3 over three retries; the next expiry finds 3 and reports the failure
  // instead of connecting again.
  if (b->retryCount >= VESK_RETRY_LIMIT) {
    b->retryCount = 0;
    OpenCompleted(b, NVX_FAILED);
    return;
  }
  b->retryCount++;
  int status = b->table.connect(&b->table);
  // A failure to start goes through the same path as a failed open, so a status asking for another
  // try gets another pause.
  if (status != NVX_OK) OpenCompleted(b, status);
}

int StartLookup(VeskSocketBase* b) {
  if (b->lookupPending) return NVX_OK;
  b->state = VESK_STATE_CONNECTING;
  // A resolver left from an earlier lookup is used again; closing the transport is what destroys
  // it.
  int status = b->resolver ? NVX_OK : NvxHostResolver_create(&b->resolver, LookupCallback, b);
  if (status == NVX_OK) status = NvxHostResolver_resolve(b->resolver, b->host);
  if (status != NVX_OK) {
    b->state = VESK_STATE_IDLE;
    return status;
  }
  // Set only once the request is accepted. The result has to arrive after this point, since
  // LookupCallback drops it while the flag is clear.
  b->lookupPending = 1;
  NvxTimer_start(b->connectTimer, VESK_CONNECT_TIMEOUT_MS);
  return NVX_OK;
}

// ---- Slots of the base ----

int ReadSlot(NvxStream* s, void* buffer, int32_t n, int32_t* count) {
  return VeskSocketBase_read(&Base(s)->table, buffer, n, count);
}
int WriteSlot(NvxStream* s, const void* bytes, int32_t n, int32_t* count) {
  return VeskSocketBase_write(&Base(s)->table, bytes, n, count);
}

void SetListener(VeskTransport* t, VeskListener listener, void* userData) {
  t->listener = listener;
  t->listenerData = userData;
}

int KindSocket(VeskTransport*) { return VESK_TRANSPORT_SOCKET; }
int GetState(VeskTransport* t) { return Base(t)->state; }
void SetState(VeskTransport* t, int state) { Base(t)->state = uint8_t(state); }
// Writes go straight to the socket, so nothing is queued here.
int FlushNothing(VeskTransport*) { return NVX_OK; }

void DestroyBase(NvxStream* s, int freeRecord) {
  // With a zero freeRecord only the contents are released, which suits a base that lives inside a
  // larger record.
  VeskTransport_deinitSocketBase(Base(s));
  if (freeRecord) NvxMemory_free(s);
}

// ---- Socket transport ----

VeskSocketTransport* Socket(VeskTransport* t) { return reinterpret_cast<VeskSocketTransport*>(t); }

// The check buffer's size between answers: the checked bytes and a little more.
constexpr uint32_t kCheckedCapacity = 16;
// Its size once an answer turned out to be HTTP, and the room kept free for each read of
// such an answer.
constexpr uint32_t kHttpAnswerCapacity = 1024;
constexpr uint32_t kHttpAnswerReadRoom = 256;

uint32_t Unread(const NvxBuffer* b) { return NvxBuffer_length(b) - NvxBuffer_mark(b); }

void ForgetLocation(VeskSocketTransport* s) {
  NvxMemory_free(s->location);
  s->location = nullptr;
}

// Whether the checked bytes so far agree with the start of "HTTP".
bool CouldBeHttp(const NvxBuffer* b) {
  // Only the bytes present are compared, at most four. An empty buffer or "HT" still agrees, while
  // "HX" does not.
  uint32_t n = NvxBuffer_length(b) < 4 ? NvxBuffer_length(b) : 4;
  return memcmp(NvxBuffer_data(b), VESK_ANSWER_HTTP_MARK, n) == 0;
}

void ShrinkChecked(VeskSocketTransport* s) {
  NvxBuffer_reset(s->checked);
  NvxBuffer_resize(s->checked, kCheckedCapacity);
}

// Reads more of an HTTP answer into the check buffer, keeping `room` bytes free, within
// the head limit. 1 when the answer outgrew the limit.
int ReadMore(VeskSocketTransport* s, uint32_t room) {
  NvxBuffer* b = s->checked;
  if (NvxBuffer_freeSpace(b) < room) {
    // Capacity grows in steps of 1024. With 800 of 1024 bytes held only 224 are free, less than
    // the 256 asked for, so the buffer goes to 2048 unless that exceeds the limit.
    uint32_t wanted = NvxBuffer_capacity(b) + kHttpAnswerCapacity;
    if (wanted > VESK_HTTP_HEAD_MAX + VESK_SOCKET_LOGIN_URL_MAX) return NVX_FAILED;
    if (NvxBuffer_resize(b, wanted) != NVX_OK) return NVX_NO_MEMORY;
  }
  int32_t got = 0;
  int status = VeskSocketBase_read(&s->base.table, NvxBuffer_data(b) + NvxBuffer_length(b),
                                   int32_t(NvxBuffer_freeSpace(b)), &got);
  if (status == NVX_OK) NvxBuffer_advanceLength(b, uint32_t(got));
  return status;
}

// Drops the head of the answer once it is complete. True when it is.
bool DropHead(VeskSocketTransport* s) {
  // Once the head is gone the buffer starts with the body, which must not be searched for another
  // head end.
  if (s->headersDone) return true;
  int32_t end = VeskHttp_headEnd(NvxBuffer_data(s->checked), NvxBuffer_length(s->checked), 0, true);
  if (end < 0) return false;
  NvxBuffer_consume(s->checked, uint32_t(end));
  s->headersDone = 1;
  return true;
}

// A login page: its body may begin with the URL of the page. Reads fail with 338 once
// the page is recognised.
int ReadLoginPage(VeskSocketTransport* s) {
  for (;;) {
    // Set when no more bytes can be had: the peer closed, the read failed or the answer outgrew
    // the limit. The page is then judged by what has arrived, and the failure itself is not
    // returned.
    bool failed = false;
    int status = ReadMore(s, kHttpAnswerReadRoom);
    if (status == NVX_WOULD_BLOCK && !DropHead(s)) return status;
    if (status != NVX_OK && status != NVX_WOULD_BLOCK) failed = true;
    if (!DropHead(s)) {
      if (!failed) continue;
    } else {
      const uint8_t* body = NvxBuffer_data(s->checked);
      uint32_t length = NvxBuffer_length(s->checked);
      if (length < VESK_LOGIN_BODY_MIN && !failed) {
        if (status == NVX_WOULD_BLOCK) return status;
        continue;
      }
      if (length >= VESK_LOGIN_BODY_MIN && VeskHttp_startsWithHttp(body, length)) {
        bool terminated = false;
        uint32_t n = VeskHttp_loginUrlLength(body, length, VESK_SOCKET_LOGIN_URL_MAX, &terminated);
        // An unterminated URL below the maximum length may continue in the next bytes, so it is
        // not kept yet; otherwise a cut address would be offered. After a failure the part
        // received is taken as it is.
        if (!terminated && !failed && n < VESK_SOCKET_LOGIN_URL_MAX) {
          if (status == NVX_WOULD_BLOCK) return status;
          continue;
        }
        VeskHttp_keepOfferableUrl(&s->location, body, n);
      }
    }
    // Reached with or without a URL, for instance when the body begins with something else. Later
    // reads then give the login status until the next connect.
    s->check = VESK_CHECK_LOGIN_FOUND;
    ShrinkChecked(s);
    return VESK_STATUS_LOGIN_PAGE;
  }
}

// A redirect: keeps the location, closes the socket and raises event 18.
int ReadRedirect(VeskSocketTransport* s) {
  int32_t end;
  for (;;) {
    const uint8_t* head = NvxBuffer_data(s->checked);
    // The search comes before the first read because the buffer already holds the 12 checked
    // bytes, the start of the head.
    end = VeskHttp_headEnd(head, NvxBuffer_length(s->checked), 0, true);
    if (end >= 0) break;
    int status = ReadMore(s, kHttpAnswerReadRoom);
    if (status == NVX_WOULD_BLOCK) return status;
    if (status != NVX_OK) {
      // When no more can be read, the location is looked for in the part of the head that did
      // arrive.
      end = int32_t(NvxBuffer_length(s->checked));
      break;
    }
  }
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  bool kept = VeskHttp_headerValue(NvxBuffer_data(s->checked), uint32_t(end), "location", &value, &valueLength) ==
                  VESK_HEADER_FOUND &&
              VeskHttp_keepOfferableUrl(&s->location, value, valueLength);
  s->check = VESK_CHECK_REDIRECTED;
  // The header value was found in this buffer, so it is emptied only after the location has been
  // handled.
  ShrinkChecked(s);
  VeskSocketBase_close(&s->base.table);
  Raise(&s->base, VESK_EVENT_REDIRECT, kept ? 0 : NVX_FAILED);
  // The event carries the outcome; to the reader it looks as if nothing has arrived yet. The
  // listener may already have reconnected, so nothing is changed after the event.
  return NVX_WOULD_BLOCK;
}

int SocketRead(NvxStream* stream, void* buffer, int32_t n, int32_t* count) {
  auto* s = reinterpret_cast<VeskSocketTransport*>(stream);
  *count = 0;
  for (;;) {
    // Each case either returns or moves the check to another state; break leaves only the switch,
    // and the loop then runs the new state at once.
    switch (s->check) {
      case VESK_CHECK_PENDING: {
        NvxBuffer* b = s->checked;
        // Bytes that cannot begin "HTTP" decide at once: a short answer of the page
        // server (an abort is 8 bytes) must not wait for bytes that may never come.
        while (NvxBuffer_length(b) < VESK_ANSWER_CHECK_SIZE && CouldBeHttp(b)) {
          int32_t got = 0;
          int status = VeskSocketBase_read(&s->base.table, NvxBuffer_data(b) + NvxBuffer_length(b),
                                           int32_t(VESK_ANSWER_CHECK_SIZE - NvxBuffer_length(b)), &got);
          // On would block the bytes gathered so far stay in the buffer, and the next read goes on
          // from there.
          if (status != NVX_OK) return status;
          NvxBuffer_advanceLength(b, uint32_t(got));
        }
        if (!CouldBeHttp(b)) {
          s->check = VESK_CHECK_PASS;
          break;
        }
        // Here the buffer holds all 12 bytes, just enough for a start such as "HTTP/1.1 403",
        // whose status fills offsets 9 to 11.
        int32_t code = VeskHttp_status(NvxBuffer_data(b), NvxBuffer_length(b));
        if (code == VESK_HTTP_LOGIN) {
          s->check = VESK_CHECK_LOGIN;
        } else if (VeskHttp_isRedirect(code)) {
          s->check = VESK_CHECK_REDIRECT;
        } else {
          s->check = VESK_CHECK_FAILED;
          return NVX_FAILED;
        }
        s->headersDone = 0;
        if (NvxBuffer_resize(b, kHttpAnswerCapacity) != NVX_OK) return NVX_NO_MEMORY;
        break;
      }
      case VESK_CHECK_PASS: {
        NvxBuffer* b = s->checked;
        // With 8 checked bytes, a read of 4 takes half of them and leaves the mark at 4. A read of
        // 20 takes all 8 and asks the socket for 12 more.
        uint32_t k = Unread(b);
        if (k > 0) {
          if (k > uint32_t(n)) k = uint32_t(n);
          memcpy(buffer, NvxBuffer_markPointer(b), k);
          NvxBuffer_advanceMark(b, k);
          if (Unread(b) == 0) ShrinkChecked(s);
          *count = int32_t(k);
          if (int32_t(k) == n) return NVX_OK;
          int32_t more = 0;
          int status = VeskSocketBase_read(&s->base.table, static_cast<uint8_t*>(buffer) + k, n - int32_t(k), &more);
          if (status == NVX_OK) *count += more;
          // The k bytes are already delivered, so the read succeeds even if the socket had nothing
          // to add.
          return NVX_OK;
        }
        return VeskSocketBase_read(&s->base.table, buffer, n, count);
      }
      case VESK_CHECK_LOGIN: return ReadLoginPage(s);
      case VESK_CHECK_LOGIN_FOUND: return VESK_STATUS_LOGIN_PAGE;
      case VESK_CHECK_REDIRECT: return ReadRedirect(s);
      case VESK_CHECK_REDIRECTED: return NVX_WOULD_BLOCK;
      default: return NVX_FAILED;
    }
  }
}

// Between the base and the owner: while a login page is read, the peer's close must not
// end the reading before the page's end, so it is reported as readable.
void SocketFilter(void* object, int32_t event, int32_t code, intptr_t argument, void*) {
  auto* s = static_cast<VeskSocketTransport*>(object);
  if (event == VESK_EVENT_CLOSED && s->check == VESK_CHECK_LOGIN) event = VESK_EVENT_READABLE;
  if (s->upper) s->upper(s, event, code, argument, s->upperData);
}

void SocketSetListener(VeskTransport* t, VeskListener listener, void* userData) {
  // The owner goes into the upper field because the table's listener must remain SocketFilter,
  // which forwards the events.
  Socket(t)->upper = listener;
  Socket(t)->upperData = userData;
}

int SocketConnect(VeskTransport* t) {
  VeskSocketTransport* s = Socket(t);
  // During a pending connect the call changes nothing, so the check is left alone too. A kept
  // location is not cleared here and outlives a reconnect.
  if (s->base.state != VESK_STATE_CONNECTING) {
    s->check = VESK_CHECK_PENDING;
    s->headersDone = 0;
    ShrinkChecked(s);
  }
  return VeskSocketBase_connect(t);
}

void SocketClose(VeskTransport* t) {
  ShrinkChecked(Socket(t));
  VeskSocketBase_close(t);
}

void SocketDestroy(NvxStream* stream, int freeRecord) {
  auto* s = reinterpret_cast<VeskSocketTransport*>(stream);
  // The socket, lookup and timers go first, since their callbacks use this record.
  VeskTransport_deinitSocketBase(&s->base);
  NvxBuffer_destroy(s->checked);
  ForgetLocation(s);
  if (freeRecord) NvxMemory_free(s);
}

}  // namespace

int VeskTransport_initSocketBase(VeskSocketBase* t) {
  if (!t) return NVX_INVALID_ARGUMENT;
  // Whatever the record held is overwritten without being released, so this is for new records or
  // ones already deinitialised.
  memset(t, 0, sizeof(*t));
  t->table.stream = VeskStream_slots(DestroyBase, ReadSlot, WriteSlot);
  t->table.setListener = SetListener;
  t->table.connect = VeskSocketBase_connect;
  t->table.close = VeskSocketBase_close;
  t->table.transportKind = KindSocket;
  t->table.getState = GetState;
  t->table.setState = SetState;
  t->table.flush = FlushNothing;
  t->table.getRate = GetRate;
  t->table.resetRate = ResetRate;
  t->table.updateRate = UpdateRate;
  int status = NvxTimer_create(&t->retryTimer);
  if (status == NVX_OK) status = NvxTimer_create(&t->connectTimer);
  if (status != NVX_OK) {
    VeskTransport_deinitSocketBase(t);
    return status;
  }
  NvxTimer_setCallback(t->retryTimer, RetryTimeout, t);
  NvxTimer_setCallback(t->connectTimer, ConnectTimeout, t);
  return NVX_OK;
}

void VeskTransport_deinitSocketBase(VeskSocketBase* t) {
  if (!t) return;
  NvxSocket_destroy(t->socket);
  t->socket = nullptr;
  DropLookup(t);
  NvxTimer_destroy(t->retryTimer);
  NvxTimer_destroy(t->connectTimer);
  t->retryTimer = t->connectTimer = nullptr;
  NvxMemory_free(t->host);
  t->host = nullptr;
  t->state = VESK_STATE_IDLE;
}

int VeskTransport_setAddress(VeskSocketBase* t, const char* url, uint16_t port) {
  if (!t || !url) return NVX_INVALID_ARGUMENT;
  NvxUrlParts parts;
  if (NvxUrl_parse(&parts, url, -1) != NVX_OK || !parts.host || parts.hostLength == 0) return NVX_FAILED;
  uint16_t p = port ? port : parts.port;
  if (p == 0) return NVX_FAILED;
  // The copy is made before the old host is freed, so running out of memory leaves the previous
  // address usable.
  char* host = NvxString_duplicateN(parts.host, parts.hostLength);
  if (!host) return NVX_NO_MEMORY;
  NvxMemory_free(t->host);
  t->host = host;
  t->port = p;
  // Without this, connect would go on using the address resolved for the previous host.
  t->address = NvxSocketAddress{};
  return NVX_OK;
}

int VeskTransport_compareAddress(const VeskSocketBase* t, const char* url, uint16_t port) {
  if (!t || !t->host) return -1;
  NvxUrlParts parts;
  if (!url || NvxUrl_parse(&parts, url, -1) != NVX_OK || !parts.host) return 1;
  uint16_t p = port ? port : parts.port;
  // Host bytes are compared exactly, and the lengths first, so memcmp stays inside both strings.
  bool same = strlen(t->host) == parts.hostLength && memcmp(t->host, parts.host, parts.hostLength) == 0 && p == t->port;
  return same ? 0 : 1;
}

int VeskSocketBase_connect(VeskTransport* t) {
  VeskSocketBase* b = Base(t);
  if (b->state == VESK_STATE_CONNECTING) return NVX_OK;
  // A known address is used again on later connects, so the lookup is repeated only after a new
  // address is set. A host that is already a numeric address skips the lookup.
  if (b->address.type == NVX_SOCKET_ADDRESS_NONE) {
    if (!b->host || b->port == 0) return NVX_FAILED;
    NvxSocketAddress literal;
    if (NvxSocketAddress_parse(&literal, b->host, b->port) != NVX_OK || literal.port == 0) return StartLookup(b);
    b->address = literal;
  }
  if (b->state != VESK_STATE_IDLE) t->close(t);
  ZeroThroughput(b);
  // Runs for literal and resolved addresses alike, before any socket exists.
  if (b->addressCheck && !b->addressCheck(&b->address)) return NVX_FAILED;
  int status = NvxSocket_create(&b->socket, SocketCallback, b);
  if (status != NVX_OK) {
    b->state = VESK_STATE_IDLE;
    return status;
  }
  status = NvxSocket_connect(b->socket, &b->address, b->address.port);
  if (status != NVX_OK) {
    NvxSocket_destroy(b->socket);
    b->socket = nullptr;
    b->state = VESK_STATE_IDLE;
    return status;
  }
  // From here SocketCallback takes a socket error as a failed open; once connected, the same error
  // becomes an error event.
  b->state = VESK_STATE_CONNECTING;
  NvxTimer_start(b->connectTimer, VESK_CONNECT_TIMEOUT_MS);
  return NVX_OK;
}

void VeskSocketBase_close(VeskTransport* t) {
  VeskSocketBase* b = Base(t);
  // Folds in the last burst, so the rate can still be asked for after closing. Host, address and
  // retry count are also kept, and no event is raised.
  UpdateRate(t);
  NvxTimer_stop(b->retryTimer);
  NvxTimer_stop(b->connectTimer);
  b->state = VESK_STATE_IDLE;
  NvxSocket_destroy(b->socket);
  b->socket = nullptr;
  DropLookup(b);
}

int VeskSocketBase_read(VeskTransport* t, void* buffer, int32_t n, int32_t* count) {
  VeskSocketBase* b = Base(t);
  *count = 0;
  if (!b->socket) return NVX_INVALID_ARGUMENT;
  StartBurst(b);
  int status = NvxSocket_recv(b->socket, static_cast<uint8_t*>(buffer), n, count);
  // Zero bytes received for a non-empty request mean the peer has ended the stream. A request for
  // zero bytes is excepted.
  if (status == NVX_OK && *count == 0 && n > 0) status = NVX_CLOSED;
  // Returns before the burst is folded in, because more of the same answer may follow.
  if (status == NVX_WOULD_BLOCK) return status;
  if (status != NVX_OK) {
    UpdateRate(t);
    // This calls the base's close, not the table's slot. SocketClose would empty the check buffer,
    // whose bytes ReadLoginPage and ReadRedirect still examine after the peer has closed.
    if (status == NVX_CLOSED) VeskSocketBase_close(t);
    return status;
  }
  CountTraffic(*count);
  b->burstBytes += uint32_t(*count);
  b->lastRead = NvxTime_getTickCount();
  return NVX_OK;
}

int VeskSocketBase_write(VeskTransport* t, const void* bytes, int32_t n, int32_t* count) {
  VeskSocketBase* b = Base(t);
  *count = 0;
  if (!b->socket) return NVX_INVALID_ARGUMENT;
  // A write marks the end of the previous answer, so its rate is fixed here and counting starts
  // afresh.
  ResetRate(t);
  int status = NvxSocket_send(b->socket, static_cast<const uint8_t*>(bytes), n, count);
  if (status == NVX_CLOSED) {
    VeskSocketBase_close(t);
    return status;
  }
  if (status == NVX_OK) CountTraffic(*count);
  return status;
}

int VeskSocketTransport_create(VeskSocketTransport** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* s = static_cast<VeskSocketTransport*>(NvxMemory_calloc(1, sizeof(VeskSocketTransport)));
  if (!s) return NVX_NO_MEMORY;
  int status = VeskTransport_initSocketBase(&s->base);
  if (status != NVX_OK) {
    NvxMemory_free(s);
    return status;
  }
  if (NvxBuffer_create(&s->checked, kCheckedCapacity) != NVX_OK) {
    VeskTransport_deinitSocketBase(&s->base);
    NvxMemory_free(s);
    return NVX_NO_MEMORY;
  }
  // The slots replaced here wrap the base's functions; the others, such as write and the rate
  // slots, stay as the base installed them. The zeroed record already stands at the pending check.
  VeskTransport& t = s->base.table;
  t.stream.destroy = SocketDestroy;
  t.stream.read = SocketRead;
  t.setListener = SocketSetListener;
  t.listener = SocketFilter;
  t.connect = SocketConnect;
  t.close = SocketClose;
  *out = s;
  return NVX_OK;
}

// The string belongs to the transport and is freed with it, so a caller that needs it longer must
// copy it.
const char* VeskSocketTransport_location(const VeskSocketTransport* t) { return t ? t->location : nullptr; }
