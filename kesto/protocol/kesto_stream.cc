// The stream functions of kesto.h.
#include <zlib.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <new>

#include "kesto/protocol/kesto.h"
#include "kesto/protocol/kesto_engine.h"
#include "kesto/protocol/kesto_stream_util.h"
#include "kesto/protocol/spdy_format.h"
#include "sdk/foundation/ascii_case.h"

namespace {

// Request bodies go out in data frames of this size.
constexpr uint32_t kDataFrameSize = 4096;
// Above this many queued bytes an uploading stream stops being writable.
constexpr uint32_t kMaxQueuedBody = 65536;

// The cast is unchecked, so it holds only for handles that point to a KestoStream, as those from
// kesto_stream_create do. Null stays null, and callers test for it before they use the result.
KestoStream* From(_stream* stream) { return static_cast<KestoStream*>(stream); }

// Repeated values of one header are joined with NUL, the separator passed to append in this file.
// The view ends before the first NUL, or covers the whole string if there is none, and it points
// into `joined`, so it must not outlive it.
std::string_view FirstValue(const std::string& joined) {
  std::string_view v(joined);
  return v.substr(0, v.find('\0'));
}

// A claimed push answers the request only when it was made for the same cookies: the proxy
// stamps it with the CRC-32 of the cookies it used.
bool PushMatchesCookies(const KestoStream& s) {
  // A push without a stamp counts as a match for any cookies.
  const std::string* stamp = s.pushedHeaders->get("x-ov");
  if (!stamp) return true;
  const std::string* cookie = s.headers.get("cookie");
  std::string normalized = KestoNormalizeCookies(cookie ? *cookie : std::string());
  // The stamp is compared as a signed 32-bit number: a CRC of 0xFFFFFFFE has to arrive as "-2",
  // since "4294967294" would saturate to 2147483647 and not match.
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(normalized.data()), uInt(normalized.size())));
  return KestoParseDecimal(*stamp) == int32_t(crc);
}

}  // namespace

// Both sides must build the same bytes, or the checksums differ. For example " a = 1 ;b;;a=3"
// stores a=1, then b with an empty value, skips the blank piece and overwrites a, giving "a=3;b=".
std::string KestoNormalizeCookies(std::string_view text) {
  static constexpr const char* kSpace = " \t\n\v\f\r";
  auto trim = [](std::string_view s) {
    size_t begin = s.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) return std::string_view();
    return s.substr(begin, s.find_last_not_of(kSpace) + 1 - begin);
  };
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(';', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only the first "=" splits, so "a=b=c" is the name "a" with the value "b=c". Without one,
    // substr(0, npos) takes the whole piece as the name.
    size_t eq = piece.find('=');
    std::string_view name = trim(piece.substr(0, eq));
    // A blank piece (an empty cookie text, a trailing ";") carries no cookie.
    if (eq != std::string_view::npos || !name.empty())
      pairs[std::string(name)] =
          std::string(eq == std::string_view::npos ? std::string_view() : trim(piece.substr(eq + 1)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least its "=", so `out` is empty only before the first pair, even when
    // that pair's name is empty.
    if (!out.empty()) out += ';';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

int32_t KestoParseDecimal(std::string_view text) {
  // The loop tests for a NUL byte itself because strchr also finds the terminator of its list and
  // would count NUL as white space.
  size_t i = 0;
  while (i < text.size() && text[i] && std::strchr(" \t\n\v\f\r", text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // Clamping to 2147483648 after each digit keeps the next multiplication far inside 64 bits. The
  // clamp is one above INT32_MAX so that "-2147483648" still comes out exactly, while the same
  // digits without a sign end as INT32_MAX.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // saturates
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

// A GET whose URL is in the push table takes over the pushed stream, which keeps its id and start
// time; anything else gets a new stream. Nothing is sent here: the request headers collect in
// `headers` until kesto_stream_send_headers, while a push's response waits in `pushedHeaders`.
_stream* kesto_stream_create(_connection* connection, int priority, const char* method, const char* url) noexcept {
  if (!connection) return nullptr;
  KestoConnectionImpl* c = KestoConnectionImpl::from(connection);
  KestoEngineState& state = KestoEngineState::get();
  KestoStream* s = nullptr;
  if (method && url && std::strcmp(method, "GET") == 0) {
    int32_t pushId;
    if (state.pushTable.take(url, c, &pushId)) {
      // The table yields only an id. The stream may be gone or already claimed by now, and then a
      // new one is made.
      s = c->findStream(pushId);
      if (s && !s->isUnclaimedPush()) s = nullptr;
    }
  }
  if (!s) {
    s = new (std::nothrow) KestoStream;
    if (!s) return nullptr;
    s->connection = c;
    s->id = c->takeNextId();
    s->started = state.cachedNow;
    c->link(s);
  }
  s->priority = priority;
  s->headers.append("method", method ? method : "", '\0');
  std::string_view text(url ? url : "");
  size_t separator = text.find("://");
  if (separator != std::string_view::npos) {
    std::string_view rest = text.substr(separator + 3);
    size_t slash = rest.find('/');
    s->headers.append("scheme", text.substr(0, separator), '\0');
    s->headers.append("host", rest.substr(0, slash), '\0');
    s->headers.append("url", slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash), '\0');
  }
  return s;
}

_connection* kesto_stream_connection(_stream* stream) noexcept {
  return stream ? From(stream)->connection->handle() : nullptr;
}

void kesto_stream_add_header(_stream* stream, const char* name, const char* value) noexcept {
  if (stream) From(stream)->headers.append(sdk::AsciiLowercase(name ? name : ""), value ? value : "", '\0');
}

void kesto_stream_append_header(_stream* stream, const char* name, char separator, const char* value) noexcept {
  if (stream) From(stream)->headers.prepend(sdk::AsciiLowercase(name ? name : ""), value ? value : "", separator);
}

void kesto_stream_send_headers(_stream* stream, bool hasBody) noexcept {
  if (!stream) return;
  KestoStream* s = From(stream);
  KestoConnectionImpl* c = s->connection;
  if (!hasBody) s->localFinished = 1;
  // In SPDY the client's streams have odd ids and the server's pushes even ones, so an even id
  // means that a push was claimed.
  if (!(s->id & 1)) {
    // A push already taken over has nothing left to take.
    if (!s->pushedHeaders) return;
    if (!PushMatchesCookies(*s)) {
      // Both frames must name the push's own id, so they are written before the id changes, and
      // the id changes only while the stream is unlinked. The reset is left out when the push has
      // already ended. Everything the push delivered is then dropped, but `headers` and
      // `localFinished` stay, because the request goes out below under the new id.
      c->parser->writeRejectedPushes(&s->id, 1);
      c->unlink(s);
      if (!s->remoteFinished) c->parser->writeRstStream(s->id, kSpdyRstCancel);
      s->id = c->takeNextId();
      c->link(s);
      s->body = BinaryBuffer();
      s->flags = 0;
      s->remoteFinished = 0;
      s->remoteReset = 0;
      s->pushedHeaders.reset();
    }
  }
  if (s->id & 1) {
    c->parser->writeSynStream(s->id, 0, s->priority, s->headers, hasBody ? 0 : kSpdyFlagFin);
    s->started = KestoEngineState::get().cachedNow;
    // Readers look up response headers in this same block, so the sent request must not remain in
    // it.
    s->headers.clear();
    return;
  }
  // The push answers the request: its response takes the place of the request headers.
  s->flags &= ~KESTO_STREAM_UNCLAIMED_PUSH;
  s->headers.clear();
  // Once `pushedHeaders` is null, a second call for this push returns early above.
  s->headers.swap(*s->pushedHeaders);
  s->pushedHeaders.reset();
  // The reader has never seen these headers, whichever frame brought them.
  s->flags |= KESTO_STREAM_HEADERS_CHANGED;
  // Notification comes last, when the headers and flags are already in place for whoever reacts to
  // it.
  c->notify(s);
}

// Splits the body into data frames and puts the end flag on the last one only: 10000 bytes with
// `last` go out as 4096, 4096 and 1808. A claimed push has an even id and takes no body, so it
// returns -1.
int64_t kesto_stream_send_data(_stream* stream, const void* bytes, uint32_t length, bool last) noexcept {
  if (!stream) return -1;
  KestoStream* s = From(stream);
  if (!(s->id & 1)) return -1;
  SpdyParser* parser = s->connection->parser.get();
  if (last) s->localFinished = 1;
  // An empty call writes a frame only to carry the end flag; without `last` it sends nothing.
  if (length == 0) {
    if (last) parser->writeData(s->id, kSpdyFlagFin, nullptr, 0);
  } else {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t sent = 0; sent < length;) {
      uint32_t n = length - sent < kDataFrameSize ? length - sent : kDataFrameSize;
      bool final = sent + n == length;
      parser->writeData(s->id, last && final ? kSpdyFlagFin : 0, p + sent, n);
      sent += n;
    }
  }
  // The bytes are already queued at this point, so passing the limit refuses nothing: it clears
  // the flag and the full length is still returned.
  if (s->remoteFinished || parser->pending(0) > kMaxQueuedBody) s->flags &= ~KESTO_STREAM_WRITABLE;
  return length;
}

// Unread bytes are handed out before any end is reported. With none left, the result is null and
// the count tells why: 0 for nothing yet, otherwise the ended or reset code.
const uint8_t* kesto_stream_peek_data(_stream* stream, int64_t* count) noexcept {
  int64_t ignored;
  if (!count) count = &ignored;
  if (!stream) {
    *count = 0;
    return nullptr;
  }
  KestoStream* s = From(stream);
  if (s->body.unread()) {
    *count = s->body.unread();
    return s->body.data();
  }
  s->flags &= ~KESTO_STREAM_READABLE;
  *count = 0;
  if (s->remoteFinished) *count = s->remoteReset ? KESTO_BODY_RESET : KESTO_BODY_ENDED;
  return nullptr;
}

void kesto_stream_consume_data(_stream* stream, uint32_t count) noexcept {
  if (!stream) return;
  KestoStream* s = From(stream);
  s->body.skip(count);
  // After the remote end the flag stays set, so that the reader peeks once more and learns of the
  // end; that peek then clears it.
  if (s->body.unread() == 0 && !s->remoteFinished) s->flags &= ~KESTO_STREAM_READABLE;
}

// Only rewinds: kesto_stream_next_header must be called to reach even the first header.
bool kesto_stream_first_header(_stream* stream) noexcept {
  if (!stream) return false;
  KestoStream* s = From(stream);
  s->headerIterator = s->headers.iterator(true);
  return s->headers.count() > 0;
}

bool kesto_stream_next_header(_stream* stream, std::string* name, std::string* value) noexcept {
  if (!stream) return false;
  KestoStream* s = From(stream);
  if (!s->headerIterator) s->headerIterator = s->headers.iterator(true);
  if (!s->headerIterator->next()) return false;
  if (name) *name = s->headerIterator->name();
  if (value) *value = s->headerIterator->value();
  return true;
}

std::optional<std::string> kesto_stream_get_header(_stream* stream, const char* name) noexcept {
  if (!stream || !name) return std::nullopt;
  const std::string* value = From(stream)->headers.get(name);
  if (!value) return std::nullopt;
  return std::string(FirstValue(*value));
}

KestoResponseKind kesto_stream_response_kind(_stream* stream) noexcept {
  std::optional<std::string> status = kesto_stream_get_header(stream, "status");
  if (!status) return KESTO_RESPONSE_ORDINARY;
  // Reads leading digits only, so "503 x" gives 503. The check against 1000 comes before each
  // multiplication and keeps the code at 10009 or less, however long the text.
  int code = 0;
  for (char ch : *status) {
    if (ch < '0' || ch > '9' || code > 1000) break;
    code = code * 10 + (ch - '0');
  }
  if (code == 502) return KESTO_RESPONSE_BAD_GATEWAY;
  if (code != 503) return KESTO_RESPONSE_ORDINARY;
  std::optional<std::string> info = kesto_stream_get_header(stream, "x-zarvo-info");
  // Only the number after the first "=" counts: "a=2" bypasses the host and "a=3" retries. A
  // missing header, one without "=", or another number means loading directly.
  size_t eq = info ? info->find('=') : std::string::npos;
  if (eq != std::string::npos) {
    int32_t number = KestoParseDecimal(std::string_view(*info).substr(eq + 1));
    if (number == 2) return KESTO_RESPONSE_BYPASS_HOST;
    if (number == 3) return KESTO_RESPONSE_RETRY;
  }
  return KESTO_RESPONSE_LOAD_DIRECTLY;
}

void kesto_stream_delete(_stream* stream) noexcept {
  if (!stream) return;
  KestoStream* s = From(stream);
  s->connection->destroyStream(s);
}
