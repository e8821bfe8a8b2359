// The vendor messages of the frame layer: the writers of the client's messages and the
// decoder of the proxy's.
#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/protocol/spdy_parser_impl.h"

namespace {

// The count goes out as a u16, so a larger one would wrap and no longer agree with the items
// behind it.
constexpr uint32_t kMaxDataFileVersions = 0xFFFF;
// The limit of the u8 count in front of these strings.
constexpr uint32_t kMaxSubtype11Strings = 0xFF;

// With a count of 0 only the count is written and `values` is not touched.
SpdyFrameWriter& U32List(SpdyFrameWriter& frame, const uint32_t* values, uint32_t count) {
  frame.u32(count);
  for (uint32_t i = 0; i < count; ++i) frame.u32(values[i]);
  return frame;
}

}  // namespace

// Returns a frame that is still open, with the subtype as its first payload byte. The caller adds
// the fields in wire order and passes the result of finish() to queued(). All frames are built on
// `output_`, so each writer finishes its own before another is begun.
SpdyFrameWriter SpdyParserImpl::vendor(KestoVendorFrame subtype) {
  SpdyFrameWriter frame = SpdyFrameWriter::control(&output_, kSpdyVendor, 0);
  frame.u8(uint8_t(subtype));
  return frame;
}

void SpdyParserImpl::writeCacheSync(bool reset, const uint32_t* list1, uint32_t count1, const uint32_t* list2,
                                    uint32_t count2) {
  SpdyFrameWriter frame = vendor(reset ? KestoVendorFrame::kCacheSyncFull : KestoVendorFrame::kCacheSyncDelta);
  U32List(frame, list1, count1);
  // A full sync has no second list, not even a zero count, so `list2` and `count2` are ignored
  // when `reset` is set.
  if (!reset) U32List(frame, list2, count2);
  queued(frame.finish());
}

// The fields carry no tags, so their order alone identifies them and must match the proxy's.
void SpdyParserImpl::writeHandshake(const KestoHandshake& h) {
  SpdyFrameWriter frame = vendor(KestoVendorFrame::kHandshake);
  frame.str16(h.clientId).str16(h.userId);
  for (const std::string& s : h.clientStrings) frame.str16(s);
  frame.str16(h.mcc).str16(h.mnc).str16(h.dataKey);
  // An empty pair list still writes a count of 0, whereas without `hasPairs` the message ends
  // after the data key.
  if (h.hasPairs) {
    // The pairs that a u16 count can announce.
    size_t count = h.pairs.size() < 0xFFFF ? h.pairs.size() : 0xFFFF;
    frame.u16(uint16_t(count));
    for (size_t i = 0; i < count; ++i) frame.str16(h.pairs[i].first).str16(h.pairs[i].second);
  }
  queued(frame.finish());
}

// The explicit length keeps NUL bytes in the binary answer.
void SpdyParserImpl::writeChallengeAnswer(const void* bytes, uint32_t length) {
  queued(vendor(KestoVendorFrame::kChallengeAnswer)
             .str16(std::string_view(static_cast<const char*>(bytes), length))
             .finish());
}

// Ids are signed in the engine and go out as the same 32 bits. The count is a u32 too, so it needs
// no cap.
void SpdyParserImpl::writeIdList(KestoVendorFrame subtype, const int32_t* ids, uint32_t count) {
  SpdyFrameWriter frame = vendor(subtype);
  frame.u32(count);
  for (uint32_t i = 0; i < count; ++i) frame.u32(uint32_t(ids[i]));
  queued(frame.finish());
}

void SpdyParserImpl::writeExpiredPushes(const int32_t* ids, uint32_t count) {
  writeIdList(KestoVendorFrame::kExpiredPushes, ids, count);
}

// kesto_stream_send_headers calls this with a single id when a claimed push was made for other
// cookies.
void SpdyParserImpl::writeRejectedPushes(const int32_t* ids, uint32_t count) {
  writeIdList(KestoVendorFrame::kRejectedPushes, ids, count);
}

// Only the low 8 bits go out, so a level has to lie within 0 to 255.
void SpdyParserImpl::writeImageQuality(int level) {
  queued(vendor(KestoVendorFrame::kImageQuality).u8(uint8_t(level)).finish());
}

void SpdyParserImpl::writeCookieMode(int mode) {
  queued(vendor(KestoVendorFrame::kCookieMode).u8(uint8_t(mode)).finish());
}

void SpdyParserImpl::writeSubtype13(uint8_t first, std::string_view text, uint32_t value, uint32_t optional) {
  SpdyFrameWriter frame = vendor(KestoVendorFrame::kSubtype13);
  frame.u8(first).str16(text).u32(value);
  // A zero is left out, so the receiver cannot tell it from an absent value.
  if (optional != 0) frame.u32(optional);
  queued(frame.finish());
}

// Items past the cap are left out. Even a full list takes 1 + 2 + 65535 * 5 = 327678 payload
// bytes, which fits the 24-bit length of a SPDY control frame.
void SpdyParserImpl::writeDataFileVersions(const KestoDataFileVersion* items, uint32_t count) {
  if (count > kMaxDataFileVersions) count = kMaxDataFileVersions;
  SpdyFrameWriter frame = vendor(KestoVendorFrame::kDataFileVersions);
  frame.u16(uint16_t(count));
  for (uint32_t i = 0; i < count; ++i) frame.u8(uint8_t(items[i].fileId)).u32(uint32_t(items[i].version));
  queued(frame.finish());
}

// Takes a raw number, so it can also send subtypes that KestoVendorFrame does not name.
void SpdyParserImpl::writeSubtypeOnly(uint8_t subtype) {
  queued(SpdyFrameWriter::control(&output_, kSpdyVendor, 0).u8(subtype).finish());
}

void SpdyParserImpl::writeFeatures(uint16_t first, uint16_t second, uint32_t bits) {
  queued(vendor(KestoVendorFrame::kFeatures).u16(first).u16(second).u32(bits).finish());
}

void SpdyParserImpl::writeSubtype2(std::string_view first, std::string_view second) {
  queued(vendor(KestoVendorFrame::kSubtype2).str16(first).str16(second).finish());
}

// Strings past the first 255 are left out, in step with the u8 count.
void SpdyParserImpl::writeSubtype11(std::string_view first, const std::string* list, uint32_t count) {
  if (count > kMaxSubtype11Strings) count = kMaxSubtype11Strings;
  SpdyFrameWriter frame = vendor(KestoVendorFrame::kSubtype11);
  frame.str16(first).u8(uint8_t(count));
  for (uint32_t i = 0; i < count; ++i) frame.str16(list[i]);
  queued(frame.finish());
}

void SpdyParserImpl::writeClearCookies() { queued(vendor(KestoVendorFrame::kClearCookies).finish()); }

// Reads the subtype byte first, which leaves the payload at the first field, and passes the
// decoded fields to the session.
void KestoDispatchVendorFrame(BinaryBuffer* payload, SpdySession* session) {
  if (payload->unread() == 0) return;
  switch (KestoVendorFrame(payload->readInt(1))) {
    case KestoVendorFrame::kChallenge: session->onChallenge(payload->readString(2)); return;
    case KestoVendorFrame::kCounters: {
      // The two reads are separate statements because C++ does not fix the order in which call
      // arguments are evaluated, and each read advances the payload.
      int32_t compressed = SpdyReadU32Field(payload);
      int32_t uncompressed = SpdyReadU32Field(payload);
      session->onCounters(compressed, uncompressed);
      return;
    }
    case KestoVendorFrame::kClientId: session->onClientId(payload->readString(2)); return;
    case KestoVendorFrame::kDataFile: {
      int32_t fileId = payload->unread() >= 1 ? int32_t(payload->readInt(1)) : -1;
      int32_t version = SpdyReadU32Field(payload);
      int32_t length = SpdyReadU32Field(payload);
      std::optional<BinaryBuffer> data;
      // A length of -1 means that the field was missing, and the session then gets null instead of
      // data. 0xFFFFFFFF on the wire reads the same way.
      if (length != -1) data = payload->readSubBuffer(uint32_t(length));
      // The buffer is a local of this case, so the session must not keep the pointer after the
      // call.
      session->onDataFile(fileId, version, data ? &*data : nullptr);
      return;
    }
    default: return;
  }
}
