// SpdyParserImpl: the one implementation of SpdyParser. Private to the engine; its frame
// writers and readers live in spdy_parser.cc, its vendor messages in kesto_vendor.cc.
#pragma once

#include <memory>

#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/gz.h"
#include "kesto/protocol/spdy_parser.h"

// Holds the state of one connection's parser: a buffer and a header compression stream for each
// direction, the session that receives decoded frames, and the failure status. Writers build
// frames in output_ and report through queued; read feeds input_, from which parse hands frames
// on. The two frame types are only declared here, which is enough for references and return types,
// so spdy_frame.h is needed just by the sources that use them.
struct SpdyFrameHeader;
class SpdyFrameWriter;

class SpdyParserImpl final : public SpdyParser {
 public:
  explicit SpdyParserImpl(SpdySession* session);

  int status() override { return status_; }
  void writeSynStream(int32_t id, int32_t associatedId, int priority, const Headers& headers, uint8_t flags) override;
  void writeRstStream(int32_t id, uint32_t code) override;
  void writeData(int32_t id, uint8_t flags, const void* bytes, uint32_t length) override;
  void writeCacheSync(bool reset, const uint32_t* list1, uint32_t count1, const uint32_t* list2,
                      uint32_t count2) override;
  void writeHandshake(const KestoHandshake& handshake) override;
  void writeChallengeAnswer(const void* bytes, uint32_t length) override;
  void writeExpiredPushes(const int32_t* ids, uint32_t count) override;
  void writeRejectedPushes(const int32_t* ids, uint32_t count) override;
  void writeImageQuality(int level) override;
  void writeCookieMode(int mode) override;
  void writeSubtype13(uint8_t first, std::string_view text, uint32_t value, uint32_t optional) override;
  void writeDataFileVersions(const KestoDataFileVersion* items, uint32_t count) override;
  void writeSubtypeOnly(uint8_t subtype) override;
  void writeFeatures(uint16_t first, uint16_t second, uint32_t bits) override;
  void writePing(uint32_t id) override;
  void writeSubtype2(std::string_view first, std::string_view second) override;
  void writeSubtype11(std::string_view first, const std::string* list, uint32_t count) override;
  void writeClearCookies() override;
  ssize_t read(SpdyReadCallback readCallback, void* user) override;
  ssize_t write(SpdyWriteCallback writeCallback, void* user) override;
  uint32_t pending(int which) override;

 private:
  // Runs until the input holds no further whole frame or the parser fails, so one read may lead to
  // many session calls.
  void parse();
  // The payload is consumed as it is decoded; a header block that cannot be inflated or a GOAWAY
  // sets status_ to 255.
  void dispatchControl(const SpdyFrameHeader& header, BinaryBuffer* payload);
  // A vendor frame under construction: the subtype byte is written.
  SpdyFrameWriter vendor(KestoVendorFrame subtype);
  // Expired and rejected pushes have the same layout after the subtype, a u32 count and the ids:
  // one expired id 2 is 03 00 00 00 01 00 00 00 02.
  void writeIdList(KestoVendorFrame subtype, const int32_t* ids, uint32_t count);
  // Fails the parser when a frame could not be queued.
  void queued(bool ok);

  BinaryBuffer input_;
  BinaryBuffer output_;
  // Not owned; it is called from inside read and must outlive the parser.
  SpdySession* const session_;
  // Unread input bytes, header included, that the first incomplete frame takes; 0 when no such
  // length is known.
  uint32_t needed_ = 0;
  int status_ = 0;
  // Must see the header blocks in the order they are queued, as the proxy inflates them as one
  // stream.
  std::unique_ptr<GZ> compressor_;
  std::unique_ptr<GZ> decompressor_;
};
