/*
 * Parses the head of an HTTP/1.x request from a growing buffer and answers questions about the
 * result. ParseBridgeRequestHead first looks for the end of the request line and of the head,
 * within their bounds, and only then splits the text into lines and checks each one. The caller
 * calls it again with more bytes while it answers kIncomplete; nothing is remembered between
 * calls. keepsAlive() and BridgeRequestBodyLength() then read the parsed fields to settle
 * connection reuse and body size.
 */
#include "sdk/uikit/webkit/bridge_request_head.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/http_header_fields.h"

namespace sdk {
namespace {

// The characters HTTP allows in a token; space, colon and parentheses are not among them. The
// parameter is unsigned because std::isalnum is undefined for negative values.
bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!IsTokenChar(c)) return false;
  return true;
}

BridgeHeadStatus Bad(std::string* why, const char* what) {
  if (why) *why = what;
  return BridgeHeadStatus::kBad;
}

}  // namespace

std::optional<std::string> BridgeRequestHead::field(std::string_view name) const {
  for (const auto& [n, v] : fields)
    if (EqualsIgnoringAsciiCase(n, name)) return v;
  return std::nullopt;
}

// "close" wins over "keep-alive" in any order, since it returns at once. For "upgrade, close" the
// first option is ignored, then " close" is trimmed and matches, so the answer is false even for
// HTTP/1.1.
bool BridgeRequestHead::keepsAlive() const {
  bool alive = version == "HTTP/1.1";
  for (const auto& [n, v] : fields) {
    if (!EqualsIgnoringAsciiCase(n, "Connection") && !EqualsIgnoringAsciiCase(n, "Proxy-Connection")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view option = TrimHTTPWhitespace(rest.substr(0, comma));
      if (EqualsIgnoringAsciiCase(option, "close")) return false;
      if (EqualsIgnoringAsciiCase(option, "keep-alive")) alive = true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return alive;
}

BridgeHeadStatus ParseBridgeRequestHead(std::string_view bytes, BridgeRequestHead* head, size_t* consumed,
                                        std::string* why) {
  // The end of the request line, then the end of the head: an empty line (CRLF, or a bare
  // LF as lenient senders write). The line has a bound of its own, the whole head another.
  size_t lineEnd = bytes.substr(0, BridgeRequestHead::kMaxRequestLineBytes).find('\n');
  // Only the first kMaxRequestLineBytes were searched: with that many bytes present the line is
  // over its bound, with fewer its end may still arrive.
  if (lineEnd == std::string_view::npos) {
    if (bytes.size() >= BridgeRequestHead::kMaxRequestLineBytes) {
      if (why) *why = "request line too long";
      return BridgeHeadStatus::kTooLong;
    }
    return BridgeHeadStatus::kIncomplete;
  }
  size_t end = std::string_view::npos;
  size_t length = 0;
  size_t limit = std::min(bytes.size(), BridgeRequestHead::kMaxHeadBytes);
  // Starts at the request line's own LF, so a head without fields ends right there. When find()
  // runs out it gives npos, which is past any limit and stops the loop. For "CONNECT a.test:443
  // HTTP/1.1\n\n" i is 27, end 28 and length 29.
  for (size_t i = lineEnd; i < limit; i = bytes.find('\n', i + 1)) {
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      end = i + 1;
      length = i + 2;
      break;
    }
    if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
      end = i + 1;
      length = i + 3;
      break;
    }
  }
  if (end == std::string_view::npos && bytes.size() < BridgeRequestHead::kMaxHeadBytes)
    return BridgeHeadStatus::kIncomplete;
  // The second test catches an empty line that begins inside the bound but finishes beyond it.
  if (end == std::string_view::npos || length > BridgeRequestHead::kMaxHeadBytes) {
    if (why) *why = "request head too long";
    return BridgeHeadStatus::kTooLong;
  }

  // Filled aside and moved out at the end, so a refused head leaves the caller's `head` and
  // `consumed` untouched.
  BridgeRequestHead parsed;
  std::string_view text = bytes.substr(0, end);
  bool first = true;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Runs after one trailing CR is removed, so a CR anywhere else is refused, as is NUL. Bytes
    // from 0x80 up pass.
    for (unsigned char c : line)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return Bad(why, "control character in the request head");
    if (first) {
      first = false;
      size_t sp1 = line.find(' ');
      size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return Bad(why, "malformed request line");
      parsed.method = std::string(line.substr(0, sp1));
      parsed.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      parsed.version = std::string(line.substr(sp2 + 1));
      if (!IsToken(parsed.method)) return Bad(why, "malformed method");
      if (parsed.target.empty() || parsed.target.find('\t') != std::string::npos) return Bad(why, "malformed target");
      if (parsed.version != "HTTP/1.1" && parsed.version != "HTTP/1.0") return Bad(why, "unsupported HTTP version");
      continue;
    }
    if (line.empty()) return Bad(why, "empty line inside the head");
    if (line.front() == ' ' || line.front() == '\t') return Bad(why, "folded header field");
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Bad(why, "header field without a colon");
    std::string_view name = line.substr(0, colon);
    // A token holds no space and is not empty, so this also refuses "Host : a" and a line that
    // starts with a colon.
    if (!IsToken(name)) return Bad(why, "malformed header field name");
    if (parsed.fields.size() >= BridgeRequestHead::kMaxFields) return Bad(why, "too many header fields");
    parsed.fields.emplace_back(std::string(name), std::string(TrimHTTPWhitespace(line.substr(colon + 1))));
  }
  if (first) return Bad(why, "no request line");
  *head = std::move(parsed);
  *consumed = length;
  return BridgeHeadStatus::kComplete;
}

std::optional<size_t> BridgeRequestBodyLength(const BridgeRequestHead& head, size_t limit) {
  std::optional<size_t> length;
  for (const auto& [n, v] : head.fields) {
    if (EqualsIgnoringAsciiCase(n, "Transfer-Encoding")) return std::nullopt;
    if (!EqualsIgnoringAsciiCase(n, "Content-Length")) continue;
    // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
    if (v.empty() || v.size() > 18) return std::nullopt;
    uint64_t value = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + uint64_t(c - '0');
    }
    // Repeated lengths are accepted when equal: 5 and 5 give 5, 1 and 2 give nullopt. The limit
    // itself is still allowed, and checking it first keeps the cast to size_t exact.
    if (value > limit || (length && *length != value)) return std::nullopt;
    length = size_t(value);
  }
  return length.value_or(0);
}

}  // namespace sdk
