// The insides of the engine behind kesto.h: the session of one connection
// (KestoConnectionImpl), its streams (KestoStream), the process-wide table of unclaimed
// pushes (KestoPushTable) and the engine-wide state. Private to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/kesto.h"
#include "kesto/protocol/spdy_parser.h"
#include "sdk/base/time.h"

class KestoConnectionImpl;

// One request/response stream, or a push from the proxy.
struct KestoStream : _stream {
  KestoStream* next = nullptr;  // in its connection's bucket
  KestoConnectionImpl* connection = nullptr;
  double started = 0;  // engine ms: creation or arrival; reset when the request is sent
  int32_t id = 0;      // odd: the client's; even: a push
  uint32_t flags = 0;
  // The request headers until they are sent; the response headers after.
  Headers headers;
  HeadersIterator* headerIterator = nullptr;  // of headers
  // Pushes only, until claimed: the response headers of the push.
  std::unique_ptr<Headers> pushedHeaders;
  BinaryBuffer body;  // received body; consumed bytes before its read offset
  int32_t priority = 1;
  uint8_t remoteFinished = 0;  // FIN or RST_STREAM received
  uint8_t remoteReset = 0;     // ended by a reset, before the end of its body
  uint8_t localFinished = 0;   // the client sent its last frame

  bool isUnclaimedPush() const { return flags & KESTO_STREAM_UNCLAIMED_PUSH; }
};

// The unclaimed pushes of all connections by URL. An entry names its stream by connection
// and id, never by address, so a stream that has gone away is simply not found.
class KestoPushTable {
 public:
  static constexpr int kBuckets = 64;

  KestoPushTable() = default;
  ~KestoPushTable() { clear(); }
  KestoPushTable(const KestoPushTable&) = delete;
  KestoPushTable& operator=(const KestoPushTable&) = delete;

  // At the head of the URL's bucket.
  void add(std::string_view url, KestoConnectionImpl* connection, int32_t id);
  // Takes out the first entry of the URL pushed on the connection: false when there is
  // none. A push carries the cookies and identity of the connection it came on, so a
  // request never takes another connection's push.
  bool take(std::string_view url, const KestoConnectionImpl* connection, int32_t* id);
  // Takes out the entry of that stream, wherever it is.
  void remove(const KestoConnectionImpl* connection, int32_t id);
  // Takes out every entry of the connection.
  void removeConnection(const KestoConnectionImpl* connection);
  void clear();

 private:
  struct Entry {
    Entry* next;
    std::string url;
    int32_t hash;
    KestoConnectionImpl* connection;
    int32_t id;
  };
  Entry* buckets_[kBuckets] = {};
};

// What the engine keeps for the whole process.
struct KestoEngineState {
  std::string clientStrings[kKestoClientStringCount];
  // The id the proxy assigned last, on any connection; sent in every later handshake.
  std::string clientId;
  base::Time clockStart;
  // Milliseconds since clockStart, read at the start of every kesto_connection_read.
  double cachedNow = 0;
  uint8_t proof[kKestoProofLength] = {};
  KestoPushTable pushTable;

  // Milliseconds since clockStart, read now.
  double now() const;

  static KestoEngineState& get();
};

class KestoConnectionImpl final : public SpdySession, public _connection {
 public:
  static constexpr int kBuckets = 64;
  // What one connection holds for readers that have not come: pushes no request claimed
  // yet (more are refused), and body bytes received and not read, pushes' included (a
  // stream whose bytes would go past it is reset).
  static constexpr int kMaxUnclaimedPushes = 100;
  static constexpr uint32_t kMaxBufferedBody = 16u << 20;

  KestoConnectionImpl(kesto_read_callback read, kesto_write_callback write, kesto_counters_callback counters,
                      kesto_stream_callback stream);
  ~KestoConnectionImpl() override;

  static KestoConnectionImpl* from(_connection* handle) { return static_cast<KestoConnectionImpl*>(handle); }
  _connection* handle() { return this; }

  // SpdySession
  void onRstStream(int32_t id) override;
  void onCounters(int32_t compressed, int32_t uncompressed) override;
  void onClientId(const std::string& text) override;
  void onDataFile(int32_t fileId, int32_t version, const BinaryBuffer* data) override;
  void onPing(int32_t id) override;
  void onSynStream(int32_t id, bool fin, Headers& headers) override;
  void onSynReply(int32_t id, bool fin, Headers& headers) override;
  void onData(int32_t id, bool fin, const uint8_t* bytes, uint32_t length) override;
  void onChallenge(const std::string& bytes) override;

  KestoStream* findStream(int32_t id) const;
  void link(KestoStream* stream);
  // Takes the stream out of its bucket; nothing when it is not there.
  void unlink(KestoStream* stream);
  // The id of the next client stream.
  int32_t takeNextId();
  // Calls the stream callback until the stream has nothing more to report (at most 100
  // times) or is gone.
  void notify(KestoStream* stream);
  // Unlinks and frees the stream, cancelling it when the proxy has not finished it.
  void destroyStream(KestoStream* stream);
  // The connection can no longer be trusted: every later read and write fails.
  void fail();
  // The stream ends before its body did: its reader is told, an unclaimed push goes.
  void endEarly(KestoStream* stream);
  int unclaimedPushes() const;
  uint32_t bufferedBody() const;

  kesto_read_callback readCallback;
  kesto_write_callback writeCallback;
  kesto_counters_callback countersCallback;
  KestoStream* streams[kBuckets] = {};
  kesto_stream_callback streamCallback;
  std::unique_ptr<SpdyParser> parser;
  int32_t nextStreamId = 1;
  bool ready = false;
  kesto_data_file_callback dataFileCallback = nullptr;
  // Streams the proxy reset that their owners have not deleted yet: out of the buckets, so
  // that no frame reaches them, but still freed with the connection.
  KestoStream* detached = nullptr;
  bool failed = false;

 private:
  static int bucketOf(int32_t id) { return (id >> 1) & (kBuckets - 1); }
};
