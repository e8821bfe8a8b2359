// The head of an HTTP/1.x request as the page engine sends it to the proxy bridge: the
// request line ("GET http://host/path HTTP/1.1", "CONNECT host:443 HTTP/1.1") and the
// header fields, up to the empty line.
//
// The parser takes the bytes received so far and answers whether they hold a whole head,
// need more, or can never be a valid head. It is strict where a lax reading would let one
// request be read two ways (a field folded over lines, white space before a colon, a
// Content-Length given twice with different values) and bounded (kMaxRequestLineBytes,
// kMaxHeadBytes, kMaxFields), since the bytes come from a process that shows pages of any
// origin. The request line has a bound of its own, far above any address that loads, so
// that the bridge can read a page's too long address and fail its load by name rather than
// leave the page with an answer it cannot show.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk {

struct BridgeRequestHead {
  // Longest request line the bridge reads, end of line included.
  static constexpr size_t kMaxRequestLineBytes = 2 * 1024 * 1024;
  // Longest head, the request line and the empty line included: room for an address, the
  // main document field and a referrer each as long as the request line may be. And the
  // most fields taken.
  static constexpr size_t kMaxHeadBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxFields = 128;

  std::string method;
  std::string target;                                       // absolute URL, or host:port for CONNECT
  std::string version;                                      // "HTTP/1.0" or "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> fields;  // in order, names as written

  // The value of the first field of that name (any case); nullopt when absent.
  std::optional<std::string> field(std::string_view name) const;
  // Whether the connection stays open after the answer (the version's default, changed by
  // a Connection field).
  bool keepsAlive() const;
};

// kTooLong: the request line or the fields went past their bound without an end, so the
// request cannot be read (nor answered as the request it is).
enum class BridgeHeadStatus { kIncomplete, kComplete, kBad, kTooLong };

// Parses a head at the start of `bytes`. kComplete: `head` holds it and `consumed` its
// length, the empty line included. kBad and kTooLong: `why` says what is wrong.
// kIncomplete: more bytes are needed.
BridgeHeadStatus ParseBridgeRequestHead(std::string_view bytes, BridgeRequestHead* head, size_t* consumed,
                                        std::string* why);

// The body length the head announces: 0 without one; nullopt when it cannot be known
// (a chunked or otherwise encoded request body, a bad or conflicting Content-Length),
// which the bridge refuses.
std::optional<size_t> BridgeRequestBodyLength(const BridgeRequestHead& head, size_t limit);

}  // namespace sdk
