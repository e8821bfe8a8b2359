// Test helpers of the proxy engine: hex text, a read callback fed from chunks, a session
// that writes every frame it gets as one line, and an engine connection joined in memory
// to a test proxy session.
#pragma once

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/kesto.h"
#include "kesto/protocol/spdy_parser.h"
#include "kesto/testing/test_proxy_session.h"
#include "sdk/foundation/url_escape.h"

namespace kesto_test {

inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// "80 02 00 06" (spaces optional) to bytes.
inline std::string Unhex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v = sdk::HexDigitValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += char(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

inline std::string Unread(const BinaryBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.unread());
}

// Hands out queued chunks, one per read (cut to the reader's capacity); then EAGAIN, or
// the end of the stream once `ended` is set.
struct ChunkFeed {
  std::deque<std::string> chunks;
  bool ended = false;
  int reads = 0;

  static ssize_t Read(void* user, void* destination, size_t capacity) {
    auto* feed = static_cast<ChunkFeed*>(user);
    ++feed->reads;
    if (feed->chunks.empty()) {
      if (feed->ended) return 0;
      errno = EAGAIN;
      return -1;
    }
    std::string& chunk = feed->chunks.front();
    size_t n = chunk.size() < capacity ? chunk.size() : capacity;
    std::memcpy(destination, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) feed->chunks.pop_front();
    return ssize_t(n);
  }
};

// Every frame as one line of text.
class RecordingSession : public SpdySession {
 public:
  std::vector<std::string> log;

  static std::string Pairs(Headers& headers) {
    std::string out;
    HeadersIterator* it = headers.iterator(true);
    while (it->next()) out += " " + it->name() + "=" + it->value();
    return out;
  }
  void onRstStream(int32_t id) override { log.push_back("rst " + std::to_string(id)); }
  void onCounters(int32_t a, int32_t b) override {
    log.push_back("counters " + std::to_string(a) + " " + std::to_string(b));
  }
  void onClientId(const std::string& text) override { log.push_back("client-id " + text); }
  void onDataFile(int32_t id, int32_t version, const BinaryBuffer* data) override {
    log.push_back("data-file " + std::to_string(id) + " " + std::to_string(version) + " " +
                  (data ? "[" + Unread(*data) + "]" : "none"));
  }
  void onPing(int32_t id) override { log.push_back("ping " + std::to_string(id)); }
  void onSynStream(int32_t id, bool fin, Headers& headers) override {
    log.push_back("syn-stream " + std::to_string(id) + (fin ? " fin" : "") + Pairs(headers));
  }
  void onSynReply(int32_t id, bool fin, Headers& headers) override {
    log.push_back("syn-reply " + std::to_string(id) + (fin ? " fin" : "") + Pairs(headers));
  }
  void onData(int32_t id, bool fin, const uint8_t* bytes, uint32_t length) override {
    log.push_back("data " + std::to_string(id) + (fin ? " fin" : "") + " [" +
                  std::string(reinterpret_cast<const char*>(bytes), length) + "]");
  }
  void onChallenge(const std::string& bytes) override { log.push_back("challenge " + bytes); }
};

// A request as the stream callback sees it: every call's flags, the response headers seen
// when they changed, the body read, and whether the end was seen.
struct StreamReader {
  _stream* stream = nullptr;
  std::vector<uint32_t> calls;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool ended = false;
  int64_t end = 0;  // how it ended: KESTO_BODY_ENDED or KESTO_BODY_RESET
  // Reads nothing while set, so the stream stays readable.
  bool stalled = false;
  // Deletes the stream once it ended.
  bool deleteAtEnd = false;

  static void Callback(_stream* stream, uint32_t flags) {
    auto* reader = static_cast<StreamReader*>(stream->owner);
    if (reader) reader->onEvent(flags);
  }
  void onEvent(uint32_t flags) {
    calls.push_back(flags);
    if (flags & KESTO_STREAM_HEADERS_CHANGED) {
      headers.clear();
      std::string name, value;
      for (bool more = kesto_stream_first_header(stream); more && kesto_stream_next_header(stream, &name, &value);)
        headers.emplace_back(name, value);
    }
    if (!(flags & KESTO_STREAM_READABLE) || stalled) return;
    int64_t count = 0;
    const uint8_t* bytes = kesto_stream_peek_data(stream, &count);
    if (count > 0) {
      body.append(reinterpret_cast<const char*>(bytes), size_t(count));
      kesto_stream_consume_data(stream, uint32_t(count));
    } else if (count < 0) {
      ended = true;
      end = count;
      if (deleteAtEnd) {
        kesto_stream_delete(stream);
        stream = nullptr;
      }
    }
  }
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::string();
  }
};

// An engine connection whose bytes go straight to and from a test proxy session.
class EngineHarness {
 public:
  explicit EngineHarness(TestProxyConfig config = TestProxyConfig(), const kesto_pair* pairs = kDefaultPairs)
      : config_(std::move(config)), proxy_(&config_) {
    static const char* const kClientStrings[] = {"zarvo", "i", "m", "Zarvo/8.0.1.79435/hifi/zarvo/en", "Phone"};
    kesto_set_client_info(kClientStrings);
    kesto_set_challenge_proof(reinterpret_cast<const uint8_t*>(config_.proof.data()));
    connection_ = kesto_connection_create(kUserId, sizeof kUserId, "244", "05", nullptr, pairs, Read, Write, Counters,
                                          StreamReader::Callback);
    if (connection_) connection_->owner = this;
  }
  ~EngineHarness() { kesto_connection_delete(connection_); }

  _connection* connection() { return connection_; }
  TestProxySession& proxy() { return proxy_; }
  const TestProxyLog& proxyLog() { return proxy_.log(); }
  std::vector<std::pair<int32_t, int32_t>> counters;

  // Moves bytes both ways until neither side has anything to say: false when a read or
  // write of the engine failed.
  bool pump() {
    for (int round = 0; round < 1000; ++round) {
      ssize_t queued = kesto_connection_write(connection_);
      if (queued < 0) return false;
      ssize_t got;
      bool moved = false;
      while ((got = kesto_connection_read(connection_)) > 0) moved = true;
      if (got < 0) return false;
      if (!moved && queued == 0 && proxy_.output().unread() == 0) return true;
    }
    return true;
  }
  // A connection that has been through the handshake.
  bool connect() { return connection_ && pump() && kesto_connection_is_ready(connection_); }

  // A GET whose callbacks go to the reader, sent (with the cookie header when one is
  // given) and answered: false when the connection failed on the way.
  bool get(StreamReader* reader, const std::string& url, const char* cookie = nullptr) {
    _stream* s = open(reader, "GET", url.c_str());
    if (cookie) kesto_stream_add_header(s, "cookie", cookie);
    kesto_stream_send_headers(s, false);
    return pump();
  }

  // A stream whose callbacks go to the reader.
  _stream* open(StreamReader* reader, const char* method, const char* url, int priority = 1) {
    _stream* s = kesto_stream_create(connection_, priority, method, url);
    if (s) {
      s->owner = reader;
      reader->stream = s;
    }
    return s;
  }

  static constexpr uint8_t kUserId[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  static constexpr kesto_pair kDefaultPairs[] = {
      {"phone_ua", "Mozilla/5.0"}, {"form_factor", "m"}, {"language", "en"}, {"campaign", ""}, {nullptr, nullptr}};

 private:
  static EngineHarness* From(_connection* c) { return static_cast<EngineHarness*>(c->owner); }
  static ssize_t Read(_connection* c, void* destination, size_t capacity) {
    TestProxyOutput& out = From(c)->proxy_.output();
    if (out.unread() == 0) {
      errno = EAGAIN;
      return -1;
    }
    size_t n = out.unread() < capacity ? out.unread() : capacity;
    std::memcpy(destination, out.data(), n);
    out.skip(n);
    return ssize_t(n);
  }
  static ssize_t Write(_connection* c, const void* source, size_t length) {
    From(c)->proxy_.receive(source, length);
    return ssize_t(length);
  }
  static void Counters(_connection* c, int32_t compressed, int32_t uncompressed) {
    From(c)->counters.emplace_back(compressed, uncompressed);
  }

  TestProxyConfig config_;
  TestProxySession proxy_;
  _connection* connection_ = nullptr;
};

}  // namespace kesto_test
