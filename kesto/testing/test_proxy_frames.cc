/*
 * Parses and builds proxy frames and codes the header blocks inside them. TestProxyReadFrame cuts
 * one frame off the front of the received bytes, and TestProxyHeaderCodec::decode expands a header
 * block taken from a payload; the other way, encode makes a block that TestProxyControlFrame can
 * carry after the frame's own fields. The codec's two zlib streams run on from block to block, so
 * blocks must be coded in the order they travel, with none left out.
 */
#include "kesto/testing/test_proxy_frames.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// A client's header block never comes near this; a larger one is taken as malformed
// rather than expanded without end.
constexpr size_t kMaxExpandedBlock = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Both loops test for empty first, since front and back need a character; an all-blank text ends
// as an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// A failed take gives an empty view, so the loop does not run and the result is 0. The uint8_t
// cast keeps bytes from 0x80 up from being sign-extended over the higher ones.
uint32_t TestProxyReader::number(size_t width) {
  std::string_view field = take(width);
  uint32_t value = 0;
  for (char c : field) value = value << 8 | uint8_t(c);
  return value;
}

// Failure is sticky: after one field that does not fit, later ones fail too, even if they would
// fit.
std::string_view TestProxyReader::take(size_t n) {
  if (failed_ || n > left()) {
    failed_ = true;
    return std::string_view();
  }
  std::string_view field = bytes_.substr(at_, n);
  at_ += n;
  return field;
}

// Writes the highest byte first and drops bits above the width: 0x12345 in two bytes becomes 23
// 45. Lengths must therefore be checked before they get here.
TestProxyWriter& TestProxyWriter::number(uint32_t v, size_t width) {
  for (size_t i = width; i-- > 0;) bytes_.push_back(char(uint8_t(v >> (8 * i))));
  return *this;
}

size_t TestProxyReadFrame(std::string_view bytes, TestProxyFrame* frame) {
  if (bytes.size() < kSpdyFrameHeaderSize) return 0;
  TestProxyReader r(bytes);
  uint32_t first = r.u16();
  uint32_t second = r.u16();
  uint8_t flags = uint8_t(r.u8());
  uint32_t length = r.number(3);
  // The frame is still untouched here. A whole frame with an empty payload returns the header
  // size, so 0 is not ambiguous.
  if (r.left() < length) return 0;
  *frame = TestProxyFrame();
  frame->control = first & kSpdyControlBit;
  if (frame->control) {
    frame->version = uint16_t(first & ~kSpdyControlBit);
    frame->type = uint16_t(second);
  } else {
    frame->streamId = first << 16 | second;
  }
  frame->flags = flags;
  frame->payload = r.take(length);
  return kSpdyFrameHeaderSize + length;
}

std::optional<std::string> TestProxyControlFrame(uint16_t type, uint8_t flags, std::string_view payload,
                                                 uint16_t version) {
  if (payload.size() > kSpdyMaxPayloadLength) return std::nullopt;
  return TestProxyWriter()
      .u16(kSpdyControlBit | version)
      .u16(type)
      .u8(flags)
      .u24(uint32_t(payload.size()))
      .bytes(payload)
      .take();
}

std::optional<std::string> TestProxyDataFrame(uint32_t streamId, uint8_t flags, std::string_view payload) {
  // An id with the top bit set would be read back as a control frame.
  if (payload.size() > kSpdyMaxPayloadLength || streamId & 0x80000000u) return std::nullopt;
  return TestProxyWriter().u32(streamId).u8(flags).u24(uint32_t(payload.size())).bytes(payload).take();
}

// The ready flags record which streams zlib has set up, so that the destructor ends just those.
// The empty initializers null the allocator fields, which zlib reads during init.
struct TestProxyHeaderCodec::Streams {
  z_stream out{};
  z_stream in{};
  bool outReady = false;
  bool inReady = false;
  bool inSpoilt = false;

  ~Streams() {
    if (outReady) deflateEnd(&out);
    if (inReady) inflateEnd(&in);
  }
};

TestProxyHeaderCodec::TestProxyHeaderCodec() : streams_(std::make_unique<Streams>()) {
  Streams& s = *streams_;
  const auto* dictionary = reinterpret_cast<const Bytef*>(kSpdyDictionary);
  s.outReady = deflateInit(&s.out, Z_DEFAULT_COMPRESSION) == Z_OK;
  // The compressor needs its dictionary before the first deflate; the inflater gets its own in
  // decode, when zlib asks for it.
  if (s.outReady && deflateSetDictionary(&s.out, dictionary, sizeof kSpdyDictionary) != Z_OK) {
    deflateEnd(&s.out);
    s.outReady = false;
  }
  s.inReady = inflateInit(&s.in) == Z_OK;
}

TestProxyHeaderCodec::~TestProxyHeaderCodec() = default;

bool TestProxyHeaderCodec::ok() const { return streams_->outReady && streams_->inReady; }

std::optional<std::string> TestProxyHeaderCodec::encode(const TestProxyHeaderList& headers) {
  if (!streams_->outReady) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> joined;
  // Joins repeated names: set-cookie with a=1 and again with b=2 becomes one value, a=1, NUL, b=2.
  // The linear search keeps the order of first appearance.
  for (const auto& pair : headers) {
    auto same = std::find_if(joined.begin(), joined.end(), [&](const auto& p) { return p.first == pair.first; });
    if (same == joined.end())
      joined.push_back(pair);
    else
      same->second += '\0' + pair.second;
  }
  if (joined.size() > 0xFFFF) return std::nullopt;
  TestProxyWriter block;
  block.u16(uint32_t(joined.size()));
  for (const auto& [name, value] : joined) {
    // Checked before deflate runs, so a refused list leaves the compressor's state as it was.
    if (name.size() > 0xFFFF || value.size() > 0xFFFF) return std::nullopt;
    block.str16(name).str16(value);
  }
  std::string plain = block.take();

  z_stream& z = streams_->out;
  std::string compressed;
  z.next_in = reinterpret_cast<Bytef*>(plain.data());
  z.avail_in = uInt(plain.size());
  // A sync flush ends the block on a byte boundary, so the other side can expand it whole
  // without waiting for the next one.
  do {
    char area[4096];
    z.next_out = reinterpret_cast<Bytef*>(area);
    z.avail_out = sizeof area;
    // A full area means more output may be waiting inside zlib, so deflate runs again until an
    // area is left partly empty.
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK) return std::nullopt;
    compressed.append(area, sizeof area - z.avail_out);
  } while (z.avail_out == 0);
  return compressed;
}

std::optional<TestProxyHeaderList> TestProxyHeaderCodec::decode(std::string_view block) {
  Streams& s = *streams_;
  if (!s.inReady || s.inSpoilt) return std::nullopt;
  z_stream& z = s.in;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
  z.avail_in = uInt(block.size());
  std::string plain;
  for (;;) {
    char area[4096];
    z.next_out = reinterpret_cast<Bytef*>(area);
    z.avail_out = sizeof area;
    int result = inflate(&z, Z_SYNC_FLUSH);
    // Comes up when the zlib header names a preset dictionary. Once that is set, inflate goes on
    // with the input still left in z.
    if (result == Z_NEED_DICT) {
      result = inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kSpdyDictionary), sizeof kSpdyDictionary);
      if (result == Z_OK) continue;
    }
    plain.append(area, sizeof area - z.avail_out);
    // Z_BUF_ERROR: no progress was possible, which with input left means a cut block.
    bool over = result == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out != 0;
    // The end of the zlib stream counts as a failure too, since later blocks could not continue
    // it.
    if ((result != Z_OK && !over) || plain.size() > kMaxExpandedBlock) {
      s.inSpoilt = true;
      return std::nullopt;
    }
    // If a block expands to exactly 4096 bytes, the area is full and the loop goes round once
    // more; inflate then reports Z_BUF_ERROR with nothing left to read, which is accepted as the
    // end.
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }

  TestProxyReader r(plain);
  uint32_t count = r.u16();
  TestProxyHeaderList headers;
  // Testing failed() stops a large count over too few bytes from adding an empty pair for each
  // missing one.
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    std::string name = r.str16();
    std::string value = r.str16();
    size_t start = 0;
    for (;;) {
      size_t nul = value.find('\0', start);
      headers.emplace_back(name, value.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
  }
  if (!r.done()) return std::nullopt;
  return headers;
}

// The map both sorts and replaces: "b=2; a = 1;;b=3" gives "a=1;b=3". A value keeps any later "=",
// so "x=y=z" has the value "y=z".
std::string TestProxyNormalizeCookies(std::string_view text) {
  std::map<std::string, std::string> pairs;
  for (;;) {
    size_t end = text.find(';');
    std::string_view piece = text.substr(0, end);
    if (!Trim(piece).empty()) {
      size_t equals = piece.find('=');
      std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
      pairs[std::string(Trim(piece.substr(0, equals)))] = std::string(Trim(value));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  std::string normalized;
  for (const auto& [name, value] : pairs) {
    if (!normalized.empty()) normalized += ';';
    normalized += name + "=" + value;
  }
  return normalized;
}
