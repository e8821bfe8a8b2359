/*
 * Converts addresses between text and binary form, and presents a pair of sdk streams as a
 * non-blocking socket with one event callback. Connecting formats the address as text and opens
 * both streams; their events then become callback events, while send and receive return
 * NVX_WOULD_BLOCK when they cannot proceed. One timer watches for inactivity: it is pushed forward
 * when a transfer would block and parked when a stream event arrives. The owner may destroy the
 * socket from its callback, so the event and timeout handlers hold a reference around it.
 */
#include "runtime/net/nvx_socket.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/net/nvx_socket_obj.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/url_escape.h"

// ---- Addresses ----

namespace {

// A port after ':': one to five decimal digits up to 65535, ending the text (or a '/'
// that begins a path). A port that does not fit 16 bits is refused rather than cut.
bool ParsePort(const char* p, uint16_t* out) {
  uint32_t value = 0;
  int digits = 0;
  for (; NvxChar_isDigit(*p); p++) {
    // Stopping at the sixth digit keeps the value at 99999 or less, far from overflowing; 65536 is
    // then refused by the range test.
    if (++digits > 5) return false;
    value = value * 10 + uint32_t(*p - '0');
  }
  if (digits == 0 || value > 65535 || (*p != 0 && *p != '/')) return false;
  *out = uint16_t(value);
  return true;
}

bool ParseIPv4(const char* text, NvxSocketAddress* out) {
  const char* p = text;
  uint32_t address = 0;
  int count = 0;
  char delimiter = 0;
  while (count < 4) {
    uint32_t value;
    if (NvxSocketAddress_parseOctet(&p, 0, &value, &delimiter) != NVX_OK) return false;
    address = (address << 8) | value;
    count++;
    if (delimiter != '.') break;
  }
  // "1.2.3" stops with a count of 3, and "1.2.3.4." ends on a dot; both are refused. Text after a
  // '/' is ignored.
  if (count != 4 || !(delimiter == 0 || delimiter == '/' || delimiter == ':')) return false;
  uint16_t port = 0;
  // The octet parser has already stepped past the ':', so p stands on the first digit of the port.
  if (delimiter == ':' && !ParsePort(p, &port)) return false;
  out->type = NVX_SOCKET_ADDRESS_IPV4;
  out->address.ipv4 = htonl(address);
  out->port = htons(port);
  return true;
}

// Collects the bytes that are written out, without a hole, and notes in gap where "::" stood; the
// zeros are put in at the end.
bool ParseIPv6(const char* text, NvxSocketAddress* out) {
  const char* p = text;
  bool bracket = *p == '[';
  if (bracket) p++;
  uint8_t bytes[16] = {};
  int n = 0;
  int gap = -1;         // byte index where "::" stands
  bool closed = false;  // the ']' was read by the embedded IPv4 address
  auto atEnd = [](char c) { return c == 0 || c == ']'; };
  // True at the start and after a single ':'. The text may not end then, so "1:" is refused while
  // "1::" is accepted.
  bool expectGroup = true;
  if (p[0] == ':' && p[1] == ':') {
    gap = 0;
    p += 2;
    expectGroup = false;
  }
  for (;;) {
    if (atEnd(*p)) {
      if (expectGroup) return false;
      break;
    }
    const char* start = p;
    uint32_t value = 0;
    int digits = 0;
    // Reads up to five digits on purpose, so that a group that is too long is noticed by the check
    // below.
    for (; sdk::HexDigitValue(*p) >= 0 && digits <= 4; p++, digits++)
      value = (value << 4) | uint32_t(sdk::HexDigitValue(*p));
    if (*p == '.') {
      // An embedded IPv4 address: the last four bytes.
      if (n > 12) return false;
      // The digits were read as hexadecimal, but they are the first decimal octet, so reading
      // starts again from there.
      p = start;
      char delimiter = 0;
      for (int i = 0; i < 4; i++) {
        uint32_t octet;
        if (NvxSocketAddress_parseOctet(&p, 1, &octet, &delimiter) != NVX_OK) return false;
        if (i < 3 && delimiter != '.') return false;
        bytes[n++] = uint8_t(octet);
      }
      if (delimiter != 0 && delimiter != ']') return false;
      // The octet parser steps past its delimiter, so p is already behind the ']' and must not
      // look for it again.
      closed = delimiter == ']';
      break;
    }
    // Above 14 there is no room for another two bytes: at most eight groups fit.
    if (digits == 0 || digits > 4 || n > 14) return false;
    bytes[n++] = uint8_t(value >> 8);
    bytes[n++] = uint8_t(value);
    if (*p == ':') {
      if (p[1] == ':') {
        if (gap >= 0) return false;  // a second "::"
        gap = n;
        p += 2;
        expectGroup = false;
      } else {
        p++;
        expectGroup = true;
      }
    } else if (atEnd(*p)) {
      break;
    } else {
      return false;
    }
  }
  if (closed) {
    if (!bracket) return false;
  } else if (bracket) {
    if (*p != ']') return false;
    p++;
  } else if (*p != 0) {
    return false;
  }
  uint16_t port = 0;
  if (bracket) {
    // A port needs the brackets: in a bare "::1:80" the 80 is read as another group.
    if (*p == ':') {
      if (!ParsePort(p + 1, &port)) return false;
    } else if (*p != 0) {
      return false;
    }
  }
  // Without "::" all eight groups must be present.
  if (gap < 0 && n != 16) return false;
  uint8_t result[16] = {};
  if (gap < 0) {
    std::memcpy(result, bytes, 16);
  } else {
    std::memcpy(result, bytes, size_t(gap));
    // For "2001:db8::1" n is 6 and gap is 4: four bytes go to the front, the remaining two to
    // offset 14, and the ten between them stay zero.
    int after = n - gap;
    std::memcpy(result + 16 - after, bytes + gap, size_t(after));
  }
  out->type = NVX_SOCKET_ADDRESS_IPV6;
  std::memcpy(out->address.ipv6.bytes, result, 16);
  out->address.ipv6.scope = 0;
  out->port = htons(port);
  return true;
}

}  // namespace

int NvxSocketAddress_parseOctet(const char** text, int ipv6Mode, uint32_t* value, char* delimiter) {
  if (!text || !*text || !value || !delimiter) return NVX_INVALID_ARGUMENT;
  const char* p = *text;
  uint32_t v = 0;
  int digits = 0;
  // Digits are always decimal, so "010" is 10. After four digits the loop stops, and a fifth then
  // fails as a delimiter.
  for (; digits < 4 && NvxChar_isDigit(*p); p++, digits++) v = v * 10 + uint32_t(*p - '0');
  char c = *p;
  bool isDelimiter = c == '.' || c == '/' || c == ':' || c == 0 || (ipv6Mode && c == ']');
  // Nothing is stored before this check, so a failed call leaves the caller's position where it
  // was. On success the position moves past the delimiter, but never past the terminating zero.
  if (digits == 0 || v > 255 || !isDelimiter) return NVX_FAILED;
  *value = v;
  *delimiter = c;
  *text = c ? p + 1 : p;
  return NVX_OK;
}

int NvxSocketAddress_parse(NvxSocketAddress* out, const char* text, uint16_t port) {
  if (!out || !text) return NVX_INVALID_ARGUMENT;
  // Set first, so that after a failed parse the output does not pass for an earlier address.
  out->type = NVX_SOCKET_ADDRESS_NONE;
  NvxSocketAddress parsed;
  std::memset(&parsed, 0, sizeof(parsed));
  if (!ParseIPv4(text, &parsed) && !ParseIPv6(text, &parsed)) return NVX_FAILED;
  if (port != 0) parsed.port = htons(port);
  *out = parsed;
  return NVX_OK;
}

int NvxSocketAddress_format(const NvxSocketAddress* address, char* buffer, size_t size) {
  if (!address || !buffer) return NVX_INVALID_ARGUMENT;
  int n;
  if (address->type == NVX_SOCKET_ADDRESS_IPV4) {
    uint32_t a = ntohl(address->address.ipv4);
    n = snprintf(buffer, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  } else if (address->type == NVX_SOCKET_ADDRESS_IPV6) {
    const uint8_t* b = address->address.ipv6.bytes;
    unsigned g[8];
    for (int i = 0; i < 8; i++) g[i] = unsigned(b[2 * i]) << 8 | b[2 * i + 1];
    // Zero groups are written out: ::1 becomes 0:0:0:0:0:0:0:1. The port is not part of the text.
    n = snprintf(buffer, size, "%x:%x:%x:%x:%x:%x:%x:%x", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
  } else {
    return NVX_UNSUPPORTED;
  }
  // snprintf returns the length it needed, so a value of size or more means that the text was cut.
  return n < 0 || size_t(n) >= size ? NVX_FAILED : NVX_OK;
}

// ---- NvxSocketObj ----

NvxSocketObj::NvxSocketObj(NvxSocketCallback callback, void* userData) : callback_(callback), userData_(userData) {}

NvxSocketObj::~NvxSocketObj() { closeSock(); }

void NvxSocketObj::release() {
  if (--refCount_ > 0) return;
  delete this;
}

void NvxSocketObj::setData(NvxSocketCallback callback, void* userData) {
  callback_ = callback;
  userData_ = userData;
}

int NvxSocketObj::connectSock(const char* host, uint16_t port) {
  if (!host) return -1;
  dropStreams();  // a socket connected before starts over
  if (!sdk::GetStreamsToHost(host, port, &ins_, &outs_)) {
    // This also clears the callback: after a failed connection the socket reports nothing until
    // setData is called.
    closeSock();
    return -2;
  }
  sdk::RunLoop& loop = sdk::RunLoop::current();
  for (sdk::Stream* s : {static_cast<sdk::Stream*>(ins_.get()), static_cast<sdk::Stream*>(outs_.get())}) {
    s->setDelegate(this);
    s->scheduleInRunLoop(loop, sdk::kDefaultRunLoopMode);
    s->open();
  }
  // The timer holds no reference: closeSock invalidates it before the socket goes.
  timer_ = sdk::Timer::scheduled(NVX_SOCKET_TIMEOUT_SECONDS, false, [this](sdk::Timer&) { socketTimeout(); });
  // Counts the streams that have opened; the socket is usable from 2 on.
  onConn_ = 0;
  return 0;
}

void NvxSocketObj::closeSock() {
  dropStreams();
  // With no callback notify() does nothing, so a closed socket stays silent even if something
  // still holds a reference.
  callback_ = nullptr;
}

void NvxSocketObj::dropStreams() {
  for (sdk::Stream* s : {static_cast<sdk::Stream*>(ins_.get()), static_cast<sdk::Stream*>(outs_.get())}) {
    if (!s) continue;
    s->setDelegate(nullptr);
    s->close();
    // Loop and mode must match those used in connectSock, so closing belongs on the thread that
    // connected.
    s->removeFromRunLoop(sdk::RunLoop::current(), sdk::kDefaultRunLoopMode);
  }
  ins_.reset();
  outs_.reset();
  if (timer_ && timer_->isValid()) timer_->invalidate();
  timer_.reset();
}

void NvxSocketObj::startInactivityTimer() {
  if (timer_) timer_->setFireDate(sdk::Clock::now() + NVX_SOCKET_TIMEOUT_SECONDS);
}

void NvxSocketObj::stopInactivityTimer() {
  // Parked rather than invalidated, so that startInactivityTimer can set it going again.
  if (timer_) timer_->setFireDate(sdk::kDistantFuture);
}

void NvxSocketObj::notify(int32_t event) {
  if (callback_) callback_(this, event, 0, 0, userData_);
}

void NvxSocketObj::socketTimeout() {
  // The owner may destroy the socket in its callback; this reference keeps it valid for closeSock.
  retain();
  notify(NVX_SOCKET_EVENT_ERROR);
  closeSock();
  release();
}

void NvxSocketObj::sendCanWriteEvent() { notify(NVX_SOCKET_EVENT_CAN_WRITE); }

void NvxSocketObj::streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) {
  retain();
  switch (event) {
    case sdk::kStreamEventOpenCompleted:
      // The first stream to open only raises the count to 1; the second finds 1 and reports the
      // connection. The count becomes 2 after the callback, so a send from within it still returns
      // NVX_WOULD_BLOCK.
      if (onConn_ == 1) {
        stopInactivityTimer();
        if (onConn_ == 1) notify(NVX_SOCKET_EVENT_CONNECTED);
      }
      onConn_++;
      break;
    case sdk::kStreamEventHasBytesAvailable:
      stopInactivityTimer();
      notify(NVX_SOCKET_EVENT_READABLE);
      break;
    case sdk::kStreamEventHasSpaceAvailable:
      stopInactivityTimer();
      notify(NVX_SOCKET_EVENT_CAN_WRITE);
      break;
    case sdk::kStreamEventErrorOccurred:
    case sdk::kStreamEventEndEncountered: {
      stopInactivityTimer();
      // The stream is done: drop it (kept alive until this call returns).
      std::shared_ptr<sdk::Stream> done = stream.shared_from_this();
      // The member is cleared before the owner is told, so a transfer attempted from the callback
      // finds no stream and returns NVX_CLOSED.
      if (done == ins_) ins_.reset();
      if (done == outs_) outs_.reset();
      done->setDelegate(nullptr);
      done->close();
      done->removeFromRunLoop(sdk::RunLoop::current(), sdk::kDefaultRunLoopMode);
      notify(event == sdk::kStreamEventEndEncountered ? NVX_SOCKET_EVENT_END : NVX_SOCKET_EVENT_ERROR);
      break;
    }
    default: stopInactivityTimer(); break;
  }
  release();
}

// ---- Procedural interface ----

namespace {

bool IsOpen(sdk::StreamStatus s) {
  return s == sdk::StreamStatus::kOpen || s == sdk::StreamStatus::kReading || s == sdk::StreamStatus::kWriting;
}

// The status of a failed or impossible transfer on a stream. A stream the socket has
// dropped after its end or failure counts as closed.
int FailureStatus(const sdk::Stream* stream) {
  if (!stream) return NVX_CLOSED;
  sdk::StreamStatus s = stream->streamStatus();
  return s == sdk::StreamStatus::kAtEnd || s == sdk::StreamStatus::kClosed ? NVX_CLOSED : NVX_SOCKET_ERROR;
}

}  // namespace

int NvxSocket_create(NvxSocketObj** out, NvxSocketCallback callback, void* userData) {
  if (!out || !callback) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  *out = new (std::nothrow) NvxSocketObj(callback, userData);
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

void NvxSocket_destroy(NvxSocketObj* socket) {
  if (!socket) return;
  // Closed explicitly because a write event posted by NvxSocket_recv may still hold a reference;
  // when it runs, it finds no callback.
  socket->closeSock();
  socket->release();
}

int NvxSocket_connect(NvxSocketObj* socket, const NvxSocketAddress* address, uint16_t port) {
  if (!socket || !address) return NVX_INVALID_ARGUMENT;
  if (address->type != NVX_SOCKET_ADDRESS_IPV4 && address->type != NVX_SOCKET_ADDRESS_IPV6) return NVX_UNSUPPORTED;
  char host[64];
  if (NvxSocketAddress_format(address, host, sizeof(host)) != NVX_OK) return NVX_NO_MEMORY;
  // The port argument is in network byte order and is turned round here; the port inside the
  // address is not used.
  return socket->connectSock(host, ntohs(port)) == 0 ? NVX_OK : NVX_SOCKET_ERROR;
}

int NvxSocket_send(NvxSocketObj* socket, const uint8_t* bytes, int32_t length, int32_t* count) {
  if (!socket || !count || (!bytes && length > 0) || length < 0) return NVX_INVALID_ARGUMENT;
  *count = 0;
  if (socket->onConn() <= 1) return NVX_WOULD_BLOCK;
  sdk::OutputStream* outs = socket->outs();
  sdk::InputStream* ins = socket->ins();
  int64_t written = 0;
  // Waiting input holds back sending. The flag lets NvxSocket_recv post a write event once the
  // input is drained.
  if ((ins && ins->hasBytesAvailable()) || !outs || !outs->hasSpaceAvailable()) {
    socket->setNotFinishedSending(true);
  } else {
    written = outs->write(bytes, size_t(length));
  }
  if (written > 0) {
    *count = int32_t(written);
    return NVX_OK;
  }
  // Nothing was written: a missing, failed or closed stream gives a final status, while an open
  // one only means trying again later.
  if (written < 0 || !outs || !IsOpen(outs->streamStatus())) return FailureStatus(outs);
  socket->startInactivityTimer();
  return NVX_WOULD_BLOCK;
}

int NvxSocket_recv(NvxSocketObj* socket, uint8_t* buffer, int32_t length, int32_t* count) {
  if (!socket || !count || (!buffer && length > 0) || length < 0) return NVX_INVALID_ARGUMENT;
  *count = 0;
  if (socket->onConn() <= 1) return NVX_WOULD_BLOCK;
  sdk::InputStream* ins = socket->ins();
  int64_t got = 0;
  if (ins && ins->hasBytesAvailable()) {
    got = ins->read(buffer, size_t(length));
    if (got > 0) {
      *count = int32_t(got);
      return NVX_OK;
    }
  }
  if (got < 0 || !ins || !IsOpen(ins->streamStatus())) return FailureStatus(ins);
  if (socket->notFinishedSending()) {
    // The owner hears that it may send again once this call has returned.
    socket->retain();
    sdk::RunLoop::main().perform(
        [socket] {
          socket->sendCanWriteEvent();
          socket->release();
        },
        {sdk::kDefaultRunLoopMode});
    // Cleared so that one held-back send leads to one posted event, however often the owner polls.
    socket->setNotFinishedSending(false);
  }
  socket->startInactivityTimer();
  return NVX_WOULD_BLOCK;
}
