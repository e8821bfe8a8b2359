/*
 * Turns writes into the body of one HTTP request and the bytes after the response head into reads,
 * on top of the socket base. Writes collect in the body buffer; Flush composes the head, and Push
 * drains head and then body, resuming on writable events. Read gathers the response until
 * CheckHead accepts its head, hands out the body bytes that came along, then reads straight from
 * the socket. Filter stands between the socket's events and the owner's listener. A fresh Connect
 * clears the previous request, so an announced length and body bytes must come after it.
 */
#include "vesk/wire/vesk_http_transport.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_url.h"
#include "runtime/device/nvx_device.h"
#include "runtime/io/nvx_buffer.h"
#include "sdk/foundation/url_escape.h"
#include "vesk/wire/vesk_http_format.h"
#include "vesk/wire/vesk_http_head.h"

namespace {

constexpr uint32_t kBufferSize = 1024;

// These casts hold only while the stream stands first in the table, the table first in the socket
// base and the base first in VeskHttpTransport.
VeskHttpTransport* Http(VeskTransport* t) { return reinterpret_cast<VeskHttpTransport*>(t); }
VeskHttpTransport* Http(NvxStream* s) { return reinterpret_cast<VeskHttpTransport*>(s); }
VeskHttpTransport* Http(void* object) { return static_cast<VeskHttpTransport*>(object); }

// The mark must not pass the length, or the unsigned difference wraps.
uint32_t Unread(const NvxBuffer* b) { return NvxBuffer_length(b) - NvxBuffer_mark(b); }

void RaiseUpper(VeskHttpTransport* t, int32_t event, int32_t code) {
  if (t->upper) t->upper(&t->base.table, event, code, 0, t->upperData);
}

void ForgetLocation(VeskHttpTransport* t) {
  NvxMemory_free(t->location);
  t->location = nullptr;
}

// A URL that can stand in a request line: no spaces, controls or line breaks, which a
// server-given URL could otherwise use to add header lines of its own.
bool IsRequestLineSafe(const char* url) {
  if (!*url) return false;
  for (const char* p = url; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < '!' || c == 0x7F) return false;
  }
  return true;
}

// ---- Request ----

int Append(NvxBuffer* b, const char* text, size_t n) { return NvxBuffer_append(b, text, uint32_t(n)); }
int Append(NvxBuffer* b, const char* text) { return Append(b, text, strlen(text)); }

int AppendHeader(NvxBuffer* b, const char* name, const char* value, size_t valueLength) {
  int status = Append(b, name);
  if (status == NVX_OK) status = Append(b, ": ");
  if (status == NVX_OK) status = Append(b, value, valueLength);
  if (status == NVX_OK) status = Append(b, "\r\n");
  return status;
}
int AppendHeader(NvxBuffer* b, const char* name, const char* value) {
  return AppendHeader(b, name, value, strlen(value));
}

// Builds the head afresh; after a failed append the later ones are skipped and the result is
// NVX_NO_MEMORY. Without an announced length the whole POST body must already be buffered, because
// its size is written into the head here.
int ComposeHead(VeskHttpTransport* t) {
  NvxBuffer* b = t->head;
  NvxBuffer_reset(b);
  const char* url = t->url ? t->url : "";
  int status = Append(b, t->mode == VESK_HTTP_MODE_POST ? VESK_HTTP_POST : VESK_HTTP_GET);
  const char* scheme = strstr(url, "://");
  if (status == NVX_OK && t->throughProxy && !scheme) status = Append(b, "http://");
  if (status == NVX_OK) status = Append(b, url);
  if (status == NVX_OK && t->pathSuffix) {
    size_t n = strlen(url);
    if (n == 0 || url[n - 1] != '/') status = Append(b, "/");
    if (status == NVX_OK) status = Append(b, t->pathSuffix);
  }
  // The suffix is used up even when an append failed, so it cannot slip into a later request.
  NvxMemory_free(t->pathSuffix);
  t->pathSuffix = nullptr;
  if (status == NVX_OK) status = Append(b, VESK_HTTP_VERSION_LINE_END);
  if (status == NVX_OK) status = AppendHeader(b, "Content-Type", VESK_HTTP_CONTENT_TYPE);
  const char* agent = NvxDevice_getUserAgent();
  if (status == NVX_OK) status = AppendHeader(b, "User-Agent", agent ? agent : "");
  const char* host = scheme ? scheme + 3 : url;
  // The host runs to the first '/', so a port stays in it: "host:8080/a" gives "host:8080".
  const char* hostEnd = strchr(host, '/');
  if (status == NVX_OK) status = AppendHeader(b, "Host", host, hostEnd ? size_t(hostEnd - host) : strlen(host));
  if (status == NVX_OK) status = AppendHeader(b, "Accept", VESK_HTTP_ACCEPT);
  if (status == NVX_OK) status = AppendHeader(b, "Accept-Encoding", VESK_HTTP_ACCEPT_ENCODING);
  if (status == NVX_OK) status = AppendHeader(b, "Connection", VESK_HTTP_CONNECTION);
  if (status == NVX_OK && t->mode == VESK_HTTP_MODE_POST) {
    char length[16];
    // With 5000 announced and 300 bytes buffered the head says 5000; without an announcement it
    // says 300.
    uint32_t n = (t->flags & VESK_HTTP_LENGTH_ANNOUNCED) ? t->contentLength : Unread(t->body);
    snprintf(length, sizeof(length), "%u", n);
    status = AppendHeader(b, "Content-Length", length);
  }
  if (status == NVX_OK) status = Append(b, "\r\n");
  return status == NVX_OK ? NVX_OK : NVX_NO_MEMORY;
}

// Writes from the buffer's mark; every write raises event 33. The bytes sent in *sent.
int Drain(VeskHttpTransport* t, NvxBuffer* b, uint32_t* sent) {
  *sent = 0;
  while (Unread(b) > 0) {
    int32_t n = 0;
    int status = VeskSocketBase_write(&t->base.table, NvxBuffer_markPointer(b), int32_t(Unread(b)), &n);
    if (status != NVX_OK) return status;
    // The mark moves before the event is raised, so a write made by the listener continues after
    // these bytes instead of sending them twice.
    NvxBuffer_advanceMark(b, uint32_t(n));
    *sent += uint32_t(n);
    RaiseUpper(t, VESK_EVENT_SENT, 0);
  }
  NvxBuffer_reset(b);
  return NVX_OK;
}

// Sends what is queued, the body only once the head has gone completely. Does nothing until Flush
// has composed a head.
int Push(VeskHttpTransport* t) {
  if (!(t->flags & VESK_HTTP_HEAD_SENT)) return NVX_OK;
  uint32_t sent = 0;
  int status = Drain(t, t->head, &sent);
  if (status == NVX_OK) {
    status = Drain(t, t->body, &sent);
    // Counted even when the socket blocked, since part of the body may have gone. Drain restarts
    // the count, so head bytes are not in it. With 1000 announced, 600 sent leave 400; another 500
    // leave 0, not a wrapped number.
    if (t->flags & VESK_HTTP_LENGTH_ANNOUNCED) t->contentLength = sent < t->contentLength ? t->contentLength - sent : 0;
  }
  // With an announced length the flag stays until that many bytes have gone, and Write pushes at
  // once meanwhile. Without one it drops here, and what is left waits for a writable event or
  // another Flush.
  if (!(t->flags & VESK_HTTP_LENGTH_ANNOUNCED) || t->contentLength == 0) t->flags &= uint8_t(~VESK_HTTP_SENDING);
  if (Unread(t->body) == 0 && (t->flags & VESK_HTTP_BODY_WAITING)) {
    // Cleared before the event, so that a write made by the listener can set it again.
    t->flags &= uint8_t(~VESK_HTTP_BODY_WAITING);
    RaiseUpper(t, VESK_EVENT_WRITABLE, 0);
  }
  return status;
}

int Flush(VeskTransport* transport) {
  VeskHttpTransport* t = Http(transport);
  // The flag means that the head has been queued, not that it has left; a second Flush only pushes
  // the rest.
  if (!(t->flags & VESK_HTTP_HEAD_SENT)) {
    t->flags |= VESK_HTTP_SENDING | VESK_HTTP_HEAD_SENT;
    int status = ComposeHead(t);
    if (status != NVX_OK) return status;
  }
  int status = Push(t);
  // A blocked socket is no failure here: the bytes stay queued and go out on the next writable
  // event.
  return status == NVX_WOULD_BLOCK ? NVX_OK : status;
}

int Write(NvxStream* stream, const void* bytes, int32_t n, int32_t* count) {
  VeskHttpTransport* t = Http(stream);
  *count = 0;
  if (t->mode != VESK_HTTP_MODE_POST) return NVX_UNSUPPORTED;
  if (n < 0 || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  // With the length known, the head need not wait for the whole body, so the first write sends it.
  if ((t->flags & VESK_HTTP_LENGTH_ANNOUNCED) && !(t->flags & VESK_HTTP_HEAD_SENT)) {
    int status = Flush(&t->base.table);
    if (status != NVX_OK) return status;
  }
  // The limit is tested before the append: with 32767 bytes unsent a write of any size is still
  // taken whole, with 32768 it is refused and *count stays 0.
  if (Unread(t->body) > VESK_HTTP_BODY_LIMIT) {
    t->flags |= VESK_HTTP_BODY_WAITING;
    return NVX_WOULD_BLOCK;
  }
  if (NvxBuffer_append(t->body, bytes, uint32_t(n)) != NVX_OK) return NVX_NO_MEMORY;
  *count = n;
  // The write that crosses the limit sets the flag already, so the writable event follows even if
  // the writer stops before being refused.
  if (Unread(t->body) > VESK_HTTP_BODY_LIMIT) t->flags |= VESK_HTTP_BODY_WAITING;
  if (t->flags & VESK_HTTP_SENDING) {
    int status = Push(t);
    // Would-block still counts as success, because the bytes are in the buffer.
    if (status != NVX_OK && status != NVX_WOULD_BLOCK) return status;
  }
  return NVX_OK;
}

// ---- Response ----

// Looks at the response so far. 0 once the head is complete and accepted (headLength
// set); 256 while more is needed; 1 for a refused or malformed answer; 338 for a login
// page.
int CheckHead(VeskHttpTransport* t) {
  const uint8_t* data = NvxBuffer_data(t->response);
  uint32_t length = NvxBuffer_length(t->response);
  if (length < 4) return NVX_WOULD_BLOCK;
  constexpr size_t kPrefix = sizeof(VESK_HTTP_RESPONSE_1_0) - 1;
  // Below 16 bytes the prefix is not compared yet, but no head can pass unchecked: the shortest
  // complete one, a version, three digits and two line ends, is 9 + 3 + 4 = 16 bytes long.
  if (length > 15 && memcmp(data, VESK_HTTP_RESPONSE_1_0, kPrefix) != 0 &&
      memcmp(data, VESK_HTTP_RESPONSE_1_1, kPrefix) != 0)
    return NVX_FAILED;
  // The three status digits stand at offsets 9 to 11, so 12 bytes are needed before they can be
  // judged.
  if (length < VESK_HTTP_HEAD_SEARCH_FROM) return NVX_WOULD_BLOCK;
  int32_t code = VeskHttp_status(data, length);
  if (!VeskHttp_isAccepted(code)) return NVX_FAILED;
  int32_t end = VeskHttp_headEnd(data, length, VESK_HTTP_HEAD_SEARCH_FROM, false);
  if (end < 0) return NVX_WOULD_BLOCK;
  // Stored before the login body is complete: Read and Filter go by a 403 here to report the login
  // page even when the connection ends early.
  t->status = uint32_t(code);

  if (code == VESK_HTTP_LOGIN) {
    ForgetLocation(t);
    const uint8_t* body = data + end;
    uint32_t bodyLength = length - uint32_t(end);
    // headLength stays 0 on the login path, so later reads come back to this check and the page is
    // not delivered as a body.
    if (bodyLength < VESK_LOGIN_BODY_MIN) return NVX_WOULD_BLOCK;
    if (!VeskHttp_startsWithHttp(body, bodyLength)) return VESK_STATUS_LOGIN_PAGE;
    bool terminated = false;
    uint32_t n = VeskHttp_loginUrlLength(body, bodyLength, VESK_HTTP_LOGIN_URL_MAX, &terminated);
    VeskHttp_keepOfferableUrl(&t->location, body, n);
    // Until its end is seen, the piece of the URL so far is kept and replaced by a longer one as
    // bytes arrive. At 255 bytes it counts as complete.
    return terminated || n >= VESK_HTTP_LOGIN_URL_MAX ? int(VESK_STATUS_LOGIN_PAGE) : int(NVX_WOULD_BLOCK);
  }

  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (VeskHttp_isRedirect(code)) {
    bool kept = VeskHttp_headerValue(data, uint32_t(end), "location", &value, &valueLength) == VESK_HEADER_FOUND &&
                VeskHttp_keepOfferableUrl(&t->location, value, valueLength);
    t->headLength = uint32_t(end);
    RaiseUpper(t, VESK_EVENT_REDIRECT, kept ? 0 : NVX_FAILED);
    return NVX_OK;
  }
  // In POST mode contentLength counts request bytes still to send, so the response must not
  // overwrite it.
  if (t->mode == VESK_HTTP_MODE_GET) {
    int found = VeskHttp_headerValue(data, uint32_t(end), "content-length", &value, &valueLength);
    if (found == VESK_HEADER_NO_COLON) return NVX_FAILED;
    uint64_t announced = 0;
    for (uint32_t i = 0; found == VESK_HEADER_FOUND && i < valueLength && NvxChar_isDigit(value[i]); i++) {
      announced = announced * 10 + uint32_t(value[i] - '0');
      // Tested after each digit, so the value is below 2^32 before the next multiplication and 64
      // bits suffice: 4294967295 passes, 4294967296 fails. A missing or non-numeric value gives 0.
      if (announced > UINT32_MAX) return NVX_FAILED;
    }
    t->contentLength = uint32_t(announced);
  }
  t->headLength = uint32_t(end);
  return NVX_OK;
}

// Hands out buffered bytes from the mark and leaves the rest for the next read. n must not be
// negative, as it is compared unsigned.
int HandOut(VeskHttpTransport* t, void* buffer, int32_t n, int32_t* count) {
  uint32_t k = Unread(t->response);
  if (k > uint32_t(n)) k = uint32_t(n);
  if (k) memcpy(buffer, NvxBuffer_markPointer(t->response), k);
  NvxBuffer_advanceMark(t->response, k);
  *count = int32_t(k);
  return NVX_OK;
}

int Read(NvxStream* stream, void* buffer, int32_t n, int32_t* count) {
  VeskHttpTransport* t = Http(stream);
  *count = 0;
  // Once the head is parsed, body bytes that arrived with it go out before the socket is read
  // again, which keeps the body in order.
  if (t->headLength) {
    if (Unread(t->response) > 0) return HandOut(t, buffer, n, count);
    return VeskSocketBase_read(&t->base.table, buffer, n, count);
  }
  for (;;) {
    NvxBuffer* b = t->response;
    if (NvxBuffer_freeSpace(b) == 0) {
      // The buffer grows in steps of 1024; one that is full at 16384 without an accepted head ends
      // the read.
      if (NvxBuffer_capacity(b) >= VESK_HTTP_HEAD_MAX) return NVX_FAILED;
      if (NvxBuffer_resize(b, NvxBuffer_capacity(b) + kBufferSize) != NVX_OK) return NVX_NO_MEMORY;
    }
    int32_t got = 0;
    int status = VeskSocketBase_read(&t->base.table, NvxBuffer_data(b) + NvxBuffer_length(b),
                                     int32_t(NvxBuffer_freeSpace(b)), &got);
    if (status == NVX_WOULD_BLOCK) return status;
    if (status != NVX_OK) return t->status == VESK_HTTP_LOGIN ? VESK_STATUS_LOGIN_PAGE : status;
    NvxBuffer_advanceLength(b, uint32_t(got));
    status = CheckHead(t);
    // This would-block comes from CheckHead and means too few bytes, so the socket is asked again;
    // once the socket itself has nothing, the test above ends the loop.
    if (status == NVX_WOULD_BLOCK) continue;
    if (status != NVX_OK) return status;
    // Puts the mark behind the head, so that what is unread from now on is body.
    NvxBuffer_setMark(b, t->headLength);
    if (Unread(b) > 0) return HandOut(t, buffer, n, count);
    // A read that gives nothing is never a success: that would mean the end.
    return VeskSocketBase_read(&t->base.table, buffer, n, count);
  }
}

// ---- Slots ----

void Filter(void* object, int32_t event, int32_t code, intptr_t, void*) {
  VeskHttpTransport* t = Http(object);
  if (event == VESK_EVENT_CLOSED) {
    // With response bytes unread, or a login page to report, the close is shown as readable, so
    // that the owner reads first and learns of the end from the read.
    if (Unread(t->response) > 0 || t->status == VESK_HTTP_LOGIN) event = VESK_EVENT_READABLE;
  } else if (event == VESK_EVENT_WRITABLE) {
    // The socket's writable event is used up here; the push decides whether the owner hears of it.
    VeskHttpTransport_push(t);
    return;
  }
  RaiseUpper(t, event, code);
}

void SetListener(VeskTransport* transport, VeskListener listener, void* userData) {
  // The table's own listener stays Filter; the owner's is kept beside it and called from there.
  Http(transport)->upper = listener;
  Http(transport)->upperData = userData;
}

// Also returns the response buffer to 1024 bytes after a long head. URL, proxy setting and path
// suffix stay for the next request.
void ResetRequest(VeskHttpTransport* t) {
  NvxBuffer_reset(t->response);
  NvxBuffer_resize(t->response, kBufferSize);
  NvxBuffer_reset(t->body);
  NvxBuffer_reset(t->head);
  t->headLength = 0;
  t->flags = 0;
  t->contentLength = 0;
}

int Connect(VeskTransport* transport) {
  VeskHttpTransport* t = Http(transport);
  // A call repeated while the connection is being made must not wipe what was queued since the
  // first one.
  if (t->base.state != VESK_STATE_CONNECTING) {
    ResetRequest(t);
    t->status = 0;
    ForgetLocation(t);
  }
  return VeskSocketBase_connect(transport);
}

// The status and the kept location outlive the close: the owner reads them afterwards.
void Close(VeskTransport* transport) {
  ResetRequest(Http(transport));
  VeskSocketBase_close(transport);
}

int Kind(VeskTransport*) { return VESK_TRANSPORT_HTTP; }

void Destroy(NvxStream* stream, int freeRecord) {
  VeskHttpTransport* t = Http(stream);
  // Also the way out of a create that failed partway, when some buffers are still null. freeRecord
  // 0 leaves the record itself to the caller.
  VeskTransport_deinitSocketBase(&t->base);
  NvxBuffer_destroy(t->response);
  NvxBuffer_destroy(t->body);
  NvxBuffer_destroy(t->head);
  NvxMemory_free(t->url);
  NvxMemory_free(t->pathSuffix);
  NvxMemory_free(t->location);
  if (freeRecord) NvxMemory_free(t);
}

bool StartsWith(const char* text, uint32_t length, const char* prefix, bool anyCase) {
  size_t n = strlen(prefix);
  if (!text || length < n) return false;
  for (size_t i = 0; i < n; i++) {
    int c = static_cast<unsigned char>(text[i]);
    // Only the text is lowered, so a prefix compared in any case must be given in lower case.
    if ((anyCase ? NvxChar_toLower(c) : c) != prefix[i]) return false;
  }
  return true;
}

// Bytes from 0x80 up and '%' pass, so non-ASCII text and escapes survive.
bool IsFilteredOut(unsigned char c) { return c < '!' || c == 0x7F || (c && strchr("\"#;<>[]^`{|}~\\", c) != nullptr); }

}  // namespace

int VeskHttpTransport_create(VeskHttpTransport** out, uint32_t mode) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (mode != VESK_HTTP_MODE_GET && mode != VESK_HTTP_MODE_POST) return NVX_INVALID_ARGUMENT;
  auto* t = static_cast<VeskHttpTransport*>(NvxMemory_calloc(1, sizeof(VeskHttpTransport)));
  if (!t) return NVX_NO_MEMORY;
  // The base is set up before its slots are replaced below; the replacements call the base's
  // connect, read and close themselves.
  int status = VeskTransport_initSocketBase(&t->base);
  if (status != NVX_OK) {
    NvxMemory_free(t);
    return status;
  }
  if (NvxBuffer_create(&t->response, kBufferSize) != NVX_OK || NvxBuffer_create(&t->body, kBufferSize) != NVX_OK ||
      NvxBuffer_create(&t->head, kBufferSize) != NVX_OK) {
    Destroy(&t->base.table.stream, 1);
    return NVX_NO_MEMORY;
  }
  // Body and head grow by appending; the response buffer gets no step because Read enlarges it by
  // hand.
  NvxBuffer_setGrowth(t->body, kBufferSize);
  NvxBuffer_setGrowth(t->head, kBufferSize);
  t->mode = mode;
  VeskTransport& table = t->base.table;
  table.stream.destroy = Destroy;
  table.stream.read = Read;
  table.stream.write = Write;
  table.setListener = SetListener;
  table.listener = Filter;
  table.connect = Connect;
  table.close = Close;
  table.transportKind = Kind;
  table.flush = Flush;
  *out = t;
  return NVX_OK;
}

int VeskHttpTransport_setURL(VeskHttpTransport* t, const char* url) {
  if (!t || !url) return NVX_INVALID_ARGUMENT;
  if (!IsRequestLineSafe(url)) return NVX_FAILED;
  NvxUrlParts parts;
  if (NvxUrl_parse(&parts, url, -1) != NVX_OK || !parts.host || parts.hostLength == 0) return NVX_FAILED;
  // Copied before anything changes: a failure leaves the old URL in place, and url may even be the
  // kept text itself.
  char* copy = NvxString_duplicate(url);
  if (!copy) return NVX_NO_MEMORY;
  // Behind a proxy the address stays the proxy's; the URL then shows up only in the request head.
  if (!t->throughProxy) {
    int status = VeskTransport_setAddress(&t->base, url, parts.port ? 0 : 80);
    if (status != NVX_OK) {
      NvxMemory_free(copy);
      return status;
    }
  }
  NvxMemory_free(t->url);
  t->url = copy;
  return NVX_OK;
}

int VeskHttpTransport_compareURL(const VeskHttpTransport* t, const char* url) {
  if (!t || !t->url) return -1;
  return url && strcmp(t->url, url) == 0 ? 0 : 1;
}

int VeskHttpTransport_setProxy(VeskHttpTransport* t, bool on, const char* hostAndPort) {
  if (!t) return NVX_INVALID_ARGUMENT;
  if (!on) {
    t->throughProxy = 0;
    if (!t->url) return NVX_OK;
    NvxUrlParts parts;
    if (NvxUrl_parse(&parts, t->url, -1) != NVX_OK) return NVX_FAILED;
    return VeskTransport_setAddress(&t->base, t->url, parts.port ? 0 : 80);
  }
  if (!hostAndPort) return NVX_INVALID_ARGUMENT;
  NvxUrlParts parts;
  if (NvxUrl_parse(&parts, hostAndPort, -1) != NVX_OK || parts.port == 0) return NVX_FAILED;
  int status = VeskTransport_setAddress(&t->base, hostAndPort, 0);
  // Set only once the address is taken, so a refused proxy leaves the request form as it was.
  if (status == NVX_OK) t->throughProxy = 1;
  return status;
}

void VeskHttpTransport_setPathSuffix(VeskHttpTransport* t, char* suffix) {
  if (!t) {
    // Ownership passes even without a transport, so the caller must not free the suffix in either
    // case.
    NvxMemory_free(suffix);
    return;
  }
  NvxMemory_free(t->pathSuffix);
  t->pathSuffix = suffix;
}

int VeskHttpTransport_setContentLength(VeskHttpTransport* t, uint32_t n) {
  // The announcement holds until Connect or Close resets the request; a second one before that is
  // refused.
  if (!t || t->mode != VESK_HTTP_MODE_POST || (t->flags & VESK_HTTP_LENGTH_ANNOUNCED)) return NVX_FAILED;
  t->flags |= VESK_HTTP_LENGTH_ANNOUNCED;
  t->contentLength = n;
  return NVX_OK;
}

const char* VeskHttpTransport_location(const VeskHttpTransport* t) { return t ? t->location : nullptr; }
uint32_t VeskHttpTransport_status(const VeskHttpTransport* t) { return t ? t->status : 0; }

// t must not be null. A blocked socket is returned as NVX_WOULD_BLOCK but raises no error event.
int VeskHttpTransport_push(VeskHttpTransport* t) {
  int status = Push(t);
  bool failed = status != NVX_OK && status != NVX_WOULD_BLOCK;
  // With an announced length the writer is told after each push, blocked or not, so it can supply
  // more. Push may have raised the same event already, so the listener must bear it twice.
  if ((t->flags & VESK_HTTP_LENGTH_ANNOUNCED) || failed) RaiseUpper(t, VESK_EVENT_WRITABLE, 0);
  if (failed) RaiseUpper(t, VESK_EVENT_ERROR, status);
  return status;
}

int VeskHttpTransport_makePathSuffix(const char* url, uint32_t urlLength, const char* referrer, uint32_t referrerLength,
                                     bool encrypted, char** outSuffix) {
  if (!outSuffix) return NVX_INVALID_ARGUMENT;
  *outSuffix = nullptr;
  if (encrypted) return NVX_OK;
  const char* text = url;
  uint32_t length = url ? urlLength : 0;
  // Such a URL names no page on a server, so the referrer stands in. "b:" must match exactly,
  // "javascript:" in any case.
  if (StartsWith(text, length, "b:", false) || StartsWith(text, length, "javascript:", true)) {
    text = referrer;
    length = referrer ? referrerLength : 0;
  }
  if (length == 0) return NVX_OK;

  char buffer[VESK_HTTP_PATH_SUFFIX_MAX];
  const char* colon = static_cast<const char*>(memchr(text, ':', length));
  bool needsScheme = !colon || (colon + 1 < text + length && NvxChar_isDigit(static_cast<unsigned char>(colon[1])));
  uint32_t n = 0;
  uint32_t whole = length + (needsScheme ? 7 : 0);
  if (needsScheme) {
    memcpy(buffer, "http://", 7);
    n = 7;
  }
  // The scheme counts towards the 512 bytes. A text of 510 bytes without one makes 517, so 505
  // bytes of it are taken and cut is set.
  uint32_t take = length < VESK_HTTP_PATH_SUFFIX_MAX - n ? length : VESK_HTTP_PATH_SUFFIX_MAX - n;
  memcpy(buffer + n, text, take);
  n += take;
  bool cut = whole > VESK_HTTP_PATH_SUFFIX_MAX;

  // An https page is named by its origin alone.
  for (uint32_t i = 0; i + 8 <= n; i++) {
    // The search covers the whole text, so an https URL inside another one's query is also cut at
    // the first '/' after its host. That end lies before the size limit, so cut is dropped.
    if (!StartsWith(buffer + i, n - i, "https://", true)) continue;
    const char* slash = static_cast<const char*>(memchr(buffer + i + 8, '/', n - i - 8));
    if (slash) {
      n = uint32_t(slash - buffer);
      cut = false;
    }
    break;
  }

  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; i++) {
    // Filtering in place works because kept never runs ahead of i.
    if (!IsFilteredOut(static_cast<unsigned char>(buffer[i]))) buffer[kept++] = buffer[i];
  }
  n = kept;
  // A cut never leaves half an escape behind.
  if (cut) n = uint32_t(sdk::PercentEscapedCutLength(std::string_view(buffer, n), n));
  if (n == 0) return NVX_OK;
  *outSuffix = NvxString_duplicateN(buffer, n);
  return *outSuffix ? NVX_OK : NVX_NO_MEMORY;
}
