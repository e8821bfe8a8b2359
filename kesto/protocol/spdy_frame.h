// Reading and writing the pieces of frames (layout in spdy_format.h) that both ends of a
// proxy connection share: the frame header, whole frames appended to an output buffer,
// header blocks and the fields of payloads. The engine's parser and writers use them, and so
// does the test proxy for the other end.
#pragma once

#include <cstdint>
#include <string_view>

#include "kesto/protocol/binary_buffer.h"

class GZ;
class Headers;

struct SpdyFrameHeader {
  bool control = false;
  uint16_t version = 0;  // control frames
  uint16_t type = 0;     // control frames
  int32_t streamId = 0;  // data frames
  uint8_t flags = 0;
  uint32_t length = 0;
};

// Reads the 8-byte frame header at the read position; the caller has checked that 8 bytes
// are unread.
SpdyFrameHeader SpdyReadFrameHeader(BinaryBuffer* in);

// A u32 field taken whole as a signed id; -1 when fewer than 4 bytes are left.
int32_t SpdyReadU32Field(BinaryBuffer* payload);

// Appends one whole frame to an output buffer: the header is written first with a zero
// length, the payload fields after it, and finish() sets the length. When any write fails
// or the payload outgrows 24 bits, the output is cut back to what it held before, so a
// frame is queued whole or not at all.
class SpdyFrameWriter {
 public:
  // A control frame of version 2.
  static SpdyFrameWriter control(BinaryBuffer* out, uint16_t type, uint8_t flags);
  static SpdyFrameWriter data(BinaryBuffer* out, int32_t streamId, uint8_t flags);

  SpdyFrameWriter& u8(uint8_t v) { return ok(out_->writeU8(v)); }
  SpdyFrameWriter& u16(uint16_t v) { return ok(out_->writeU16(v)); }
  SpdyFrameWriter& u32(uint32_t v) { return ok(out_->writeU32(v)); }
  SpdyFrameWriter& bytes(const void* p, uint32_t n) { return ok(out_->writeBytes(p, n)); }
  SpdyFrameWriter& str16(std::string_view s) { return ok(out_->writeString(s, 2)); }
  SpdyFrameWriter& unread(const BinaryBuffer& b) { return ok(out_->appendUnread(b)); }
  // Marks the frame failed (a part of it could not be made).
  SpdyFrameWriter& ok(bool good) {
    ok_ = ok_ && good;
    return *this;
  }
  // Completes the frame: true when it was queued whole.
  bool finish();

 private:
  SpdyFrameWriter(BinaryBuffer* out, uint16_t word0, uint16_t word1, uint8_t flags);

  BinaryBuffer* out_;
  uint32_t mark_;  // unread bytes before this frame: the frame starts there
  bool ok_;
};

// The uncompressed header block of a table: u16 count, then each name with its whole value
// (joined values stay joined), in iteration order. A table of more than 65535 names puts out
// its first 65535.
bool SpdyWriteHeaderBlock(BinaryBuffer* out, const Headers& headers);
// Inflates the rest of a payload through gz and reads the pairs into headers (which should
// be empty), joining the values of a repeated name with NUL. Fields that are cut short read
// as empty. -1 when gz failed on the block, else 0.
int SpdyReadHeaderBlock(BinaryBuffer* payload, GZ* gz, Headers* headers);
// Builds the header block of a table and deflates it through gz into block: -1 when either
// step failed.
int SpdyCompressHeaderBlock(const Headers& headers, GZ* gz, BinaryBuffer* block);
