/*
 * Turns frame headers, whole frames and header blocks into bytes and back, on top of BinaryBuffer.
 * A writer reserves the header, takes the payload fields in wire order and has its length patched
 * in by finish. Header blocks are built plain and deflated on the way out, and inflated and split
 * into pairs on the way in; the GZ passed in carries state from block to block, so blocks must go
 * through it in connection order.
 */
#include "kesto/protocol/spdy_frame.h"

#include "kesto/protocol/gz.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_format.h"

SpdyFrameHeader SpdyReadFrameHeader(BinaryBuffer* in) {
  SpdyFrameHeader h;
  uint32_t word0 = in->readInt(2);
  uint32_t word1 = in->readInt(2);
  h.flags = uint8_t(in->readInt(1));
  h.length = in->readInt(3);
  // The top bit of the first word picks the layout: 80 02 starts a control frame of version 2,
  // while 00 01 00 05 is a data frame for stream 65541. Fields of the other kind keep their zero
  // defaults.
  h.control = (word0 & kSpdyControlBit) != 0;
  if (h.control) {
    h.version = uint16_t(word0 & 0x7FFF);
    h.type = uint16_t(word1);
  } else {
    h.streamId = int32_t(((word0 & 0x7FFF) << 16) | word1);
  }
  return h;
}

int32_t SpdyReadU32Field(BinaryBuffer* payload) {
  // A short payload is left where it stands; nothing is consumed.
  if (payload->unread() < 4) return -1;
  return int32_t(payload->readInt(4));
}

SpdyFrameWriter::SpdyFrameWriter(BinaryBuffer* out, uint16_t word0, uint16_t word1, uint8_t flags)
    : out_(out), mark_(out->unread()), ok_(true) {
  u16(word0).u16(word1).u8(flags).u8(0).u16(0);
}

SpdyFrameWriter SpdyFrameWriter::control(BinaryBuffer* out, uint16_t type, uint8_t flags) {
  return SpdyFrameWriter(out, uint16_t(kSpdyControlBit | kSpdyVersion), type, flags);
}

SpdyFrameWriter SpdyFrameWriter::data(BinaryBuffer* out, int32_t streamId, uint8_t flags) {
  // The mask keeps bit 15 clear, without which the frame would read as a control frame.
  return SpdyFrameWriter(out, uint16_t((uint32_t(streamId) >> 16) & 0x7FFF), uint16_t(streamId), flags);
}

bool SpdyFrameWriter::finish() {
  // Appends may have compacted the buffer, so the frame is found from the unread count
  // it started at, never from a saved pointer.
  uint32_t start = out_->offset + mark_;
  // This may wrap when the header itself was not fully written; the second test below catches that
  // case. Nothing may be consumed from the output between construction and here, or start would
  // point past the frame's beginning.
  uint64_t length = uint64_t(out_->len) - start - kSpdyFrameHeaderSize;
  if (!ok_ || out_->len < start + kSpdyFrameHeaderSize || length > kSpdyMaxPayloadLength) {
    if (out_->len > start) out_->len = start;
    return false;
  }
  // The length sits after two u16 words and the flags byte; 300 bytes become 00 01 2c.
  uint8_t* field = out_->buffer + start + 5;
  field[0] = uint8_t(length >> 16);
  field[1] = uint8_t(length >> 8);
  field[2] = uint8_t(length);
  return true;
}

bool SpdyWriteHeaderBlock(BinaryBuffer* out, const Headers& headers) {
  constexpr int kMaxNames = 0xFFFF;
  int count = headers.count() < kMaxNames ? headers.count() : kMaxNames;
  bool ok = out->writeInt(uint32_t(count), kSpdyLengthWidth);
  int written = 0;
  headers.forEach([&](const Headers::Entry& e) {
    // forEach runs through the whole table, so entries beyond the announced count are passed over
    // here.
    if (written++ >= count) return;
    ok = ok && out->writeString(e.name, kSpdyLengthWidth) && out->writeString(e.value, kSpdyLengthWidth);
  });
  return ok;
}

int SpdyReadHeaderBlock(BinaryBuffer* payload, GZ* gz, Headers* headers) {
  // The view is taken before the payload is skipped, so it still covers the block.
  BinaryBuffer block = BinaryBuffer::initView(*payload);
  payload->skip(payload->unread());
  if (gz && gz->decompress(&block) != 0) return -1;
  uint32_t count = block.readInt(kSpdyLengthWidth);
  // Pairs the count announces past the block's end are not there: reading them as empty
  // would turn a count alone into tens of thousands of empty headers.
  for (uint32_t i = 0; i < count && block.unread() >= 2 * kSpdyLengthWidth; ++i) {
    std::string name = block.readString(kSpdyLengthWidth);
    std::string value = block.readString(kSpdyLengthWidth);
    headers->append(name, value, '\0');
  }
  return 0;
}

int SpdyCompressHeaderBlock(const Headers& headers, GZ* gz, BinaryBuffer* block) {
  // A block that could not be built never reaches gz, so the compression stream does not advance
  // for it.
  if (!SpdyWriteHeaderBlock(block, headers)) return -1;
  return gz->compress(block);
}
