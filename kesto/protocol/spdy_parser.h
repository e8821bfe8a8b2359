// The frame layer of the proxy engine: SpdyParser turns the bytes of one proxy connection
// into frames for its SpdySession and queues the frames the client sends (layouts in
// spdy_format.h and kesto_vendor_format.h).
//
// The parser has no thread and never blocks: bytes come in through a read callback and go
// out through a write callback, both with the system-call convention. It throws nothing.
// A parser that met a fatal condition (a control frame of another version, GOAWAY, a header
// block that does not continue the header stream, a frame that could not be queued for want
// of memory) keeps the status 255 for good: read and write then return -1 at once, and the
// connection is to be replaced. Its only diagnostics go to standard error.
//
// One thread at a time (the Kesto thread).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/kesto_vendor_format.h"

class Headers;

// Receives every frame that the parser decodes. The headers handed over live only during
// the call; a receiver copies what it keeps.
class SpdySession {
 public:
  virtual void onRstStream(int32_t id) = 0;
  // Vendor subtype 7; a field the payload was too short for is -1.
  virtual void onCounters(int32_t compressed, int32_t uncompressed) = 0;
  // Vendor subtype 8.
  virtual void onClientId(const std::string& text) = 0;
  // Vendor subtype 18; data is null when the payload was shorter than its length field.
  virtual void onDataFile(int32_t fileId, int32_t version, const BinaryBuffer* data) = 0;
  // A PING with an odd id (the answer to a client ping), or too short to hold one (-1).
  virtual void onPing(int32_t id) = 0;
  // SYN_STREAM: a server push.
  virtual void onSynStream(int32_t id, bool fin, Headers& headers) = 0;
  // SYN_REPLY and HEADERS.
  virtual void onSynReply(int32_t id, bool fin, Headers& headers) = 0;
  virtual void onData(int32_t id, bool fin, const uint8_t* bytes, uint32_t length) = 0;
  // Vendor subtype 6.
  virtual void onChallenge(const std::string& bytes) = 0;
  virtual ~SpdySession() = default;
};

typedef ssize_t (*SpdyReadCallback)(void* user, void* destination, size_t capacity);
typedef ssize_t (*SpdyWriteCallback)(void* user, const void* source, size_t length);

// The fields of a handshake (vendor subtype 4) in wire order.
struct KestoHandshake {
  std::string clientId;
  std::string userId;
  std::string clientStrings[kKestoClientStringCount];
  std::string mcc;
  std::string mnc;
  std::string dataKey;
  // The pair count and the pairs go out only when the caller gives a pair list.
  bool hasPairs = false;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// Every writer appends one whole frame to the output (nothing is sent until write). A frame
// that cannot be queued (no memory, a payload beyond 24 bits) is not queued at all and the
// parser fails. The writers do not look at the status.
class SpdyParser {
 public:
  // 0 working, 255 failed.
  virtual int status() = 0;
  virtual void writeSynStream(int32_t id, int32_t associatedId, int priority, const Headers& headers,
                              uint8_t flags) = 0;
  virtual void writeRstStream(int32_t id, uint32_t code) = 0;
  virtual void writeData(int32_t id, uint8_t flags, const void* bytes, uint32_t length) = 0;
  // Subtype 0 (reset: list1 only) or 1 (list1 added, list2 removed).
  virtual void writeCacheSync(bool reset, const uint32_t* list1, uint32_t count1, const uint32_t* list2,
                              uint32_t count2) = 0;
  virtual void writeHandshake(const KestoHandshake& handshake) = 0;
  virtual void writeChallengeAnswer(const void* bytes, uint32_t length) = 0;
  virtual void writeExpiredPushes(const int32_t* ids, uint32_t count) = 0;
  virtual void writeRejectedPushes(const int32_t* ids, uint32_t count) = 0;
  virtual void writeImageQuality(int level) = 0;
  virtual void writeCookieMode(int mode) = 0;
  virtual void writeSubtype13(uint8_t first, std::string_view text, uint32_t value, uint32_t optional) = 0;
  // A list of more than 65535 items puts out its first 65535.
  virtual void writeDataFileVersions(const KestoDataFileVersion* items, uint32_t count) = 0;
  virtual void writeSubtypeOnly(uint8_t subtype) = 0;
  virtual void writeFeatures(uint16_t first, uint16_t second, uint32_t bits) = 0;
  virtual void writePing(uint32_t id) = 0;
  virtual void writeSubtype2(std::string_view first, std::string_view second) = 0;
  // A list of more than 255 strings puts out its first 255.
  virtual void writeSubtype11(std::string_view first, const std::string* list, uint32_t count) = 0;
  virtual void writeClearCookies() = 0;
  // Reads once from the callback and parses every whole frame buffered: the count read,
  // 0 when nothing could be read now, -1 when the parser is (now) failed or the stream
  // ended or failed. Frames that arrived with the end are parsed before -1 is returned.
  virtual ssize_t read(SpdyReadCallback readCallback, void* user) = 0;
  // Writes queued output once (repeating on EINTR): the count written, 0 when nothing could
  // be written now or nothing is queued, -1 on failure or when the parser is failed.
  virtual ssize_t write(SpdyWriteCallback writeCallback, void* user) = 0;
  // Unread input bytes when which is 1, else unwritten output bytes.
  virtual uint32_t pending(int which) = 0;
  virtual ~SpdyParser() = default;

  // A parser of the protocol version for the session (not owned, must outlive it); only
  // version 2 gives one. Null without memory. A parser whose header compressors could not
  // be made starts failed.
  static std::unique_ptr<SpdyParser> create(int version, SpdySession* session);
};

// Decodes the payload of a vendor frame from the proxy (subtype byte first) and hands it
// to the session; unknown subtypes and an empty payload are ignored.
void KestoDispatchVendorFrame(BinaryBuffer* payload, SpdySession* session);
