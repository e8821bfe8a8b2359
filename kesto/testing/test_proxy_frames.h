// The test proxy's own frame layer: it reads and writes the frames of a proxy connection
// and compresses and expands their header blocks with zlib streams of its own. It is
// written apart from the engine's (kesto/protocol/), sharing only the format's constants
// (spdy_format.h), so that a fault in the engine's framing or header compression shows as
// a failure against the test proxy instead of agreeing with itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesto/protocol/spdy_format.h"

typedef std::vector<std::pair<std::string, std::string>> TestProxyHeaderList;

// Big-endian fields read off a byte range. A field the bytes left cannot hold reads as 0
// (or empty), consumes nothing and marks the reader failed.
class TestProxyReader {
 public:
  explicit TestProxyReader(std::string_view bytes) : bytes_(bytes) {}

  uint32_t u8() { return number(1); }
  uint32_t u16() { return number(2); }
  uint32_t u32() { return number(4); }
  uint32_t number(size_t width);
  // The next n bytes.
  std::string_view take(size_t n);
  // A u16 byte count, then that many bytes.
  std::string str16() { return std::string(take(u16())); }
  std::string_view rest() { return take(left()); }

  size_t left() const { return bytes_.size() - at_; }
  bool failed() const { return failed_; }
  // Marks the reader failed, as a count the bytes left cannot hold does.
  void fail() { failed_ = true; }
  // Every field was there and nothing is left over.
  bool done() const { return !failed_ && left() == 0; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

// Big-endian fields appended to a string.
class TestProxyWriter {
 public:
  TestProxyWriter& u8(uint32_t v) { return number(v, 1); }
  TestProxyWriter& u16(uint32_t v) { return number(v, 2); }
  TestProxyWriter& u24(uint32_t v) { return number(v, 3); }
  TestProxyWriter& u32(uint32_t v) { return number(v, 4); }
  TestProxyWriter& number(uint32_t v, size_t width);
  TestProxyWriter& bytes(std::string_view b) {
    bytes_.append(b);
    return *this;
  }
  // A u16 byte count, then the bytes.
  TestProxyWriter& str16(std::string_view s) { return u16(uint32_t(s.size())).bytes(s); }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

struct TestProxyFrame {
  bool control = false;
  uint16_t version = 0;   // control frames
  uint16_t type = 0;      // control frames
  uint32_t streamId = 0;  // data frames
  uint8_t flags = 0;
  std::string_view payload;  // points into the bytes read
};

// Reads the frame at the front of bytes: the bytes it takes (header and payload), or 0
// while it has not arrived whole.
size_t TestProxyReadFrame(std::string_view bytes, TestProxyFrame* frame);

// A whole frame; none when the payload is too long for the 24-bit length.
std::optional<std::string> TestProxyControlFrame(uint16_t type, uint8_t flags, std::string_view payload,
                                                 uint16_t version = kSpdyVersion);
std::optional<std::string> TestProxyDataFrame(uint32_t streamId, uint8_t flags, std::string_view payload);

// The header blocks of one connection: each direction is one zlib stream that lives as
// long as the connection, so every block continues the context of the ones before it.
class TestProxyHeaderCodec {
 public:
  TestProxyHeaderCodec();
  ~TestProxyHeaderCodec();
  TestProxyHeaderCodec(const TestProxyHeaderCodec&) = delete;
  TestProxyHeaderCodec& operator=(const TestProxyHeaderCodec&) = delete;

  // False when zlib could not be set up.
  bool ok() const;
  // The compressed block of the pairs: each name once, in the order it first comes, with
  // its values joined by NUL. None when a name or value is too long for its u16 length.
  std::optional<std::string> encode(const TestProxyHeaderList& headers);
  // The pairs of a compressed block, a value joined by NUL given back as one pair per
  // piece. None when zlib refuses the block, it expands past a bound, or its counts and
  // lengths do not match its bytes exactly; the stream is then spoilt for later blocks.
  std::optional<TestProxyHeaderList> decode(std::string_view block);

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};

// The cookie text in the form the proxy checksums for a push's "x-ov" stamp: pieces split
// at ";", each at its first "=", names and values trimmed of white space, a piece without
// "=" a name with an empty value, blank pieces left out, sorted by name in byte order (a
// later equal name replacing the earlier value), joined as name=value with ";" between.
std::string TestProxyNormalizeCookies(std::string_view text);
