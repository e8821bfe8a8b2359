/*
 * Drives one connection in both directions without doing any I/O of its own. read fills the input
 * once and parse cuts whole frames from it: data goes straight to the session, control frames
 * through dispatchControl. The writers append frames to the output, which write drains in the
 * order queued. Both sides share status_, which goes from 0 to 255 and never back.
 */
#include "kesto/protocol/spdy_parser.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/protocol/spdy_parser_impl.h"

std::unique_ptr<SpdyParser> SpdyParser::create(int version, SpdySession* session) {
  if (version != kSpdyVersion) return nullptr;
  return std::unique_ptr<SpdyParser>(new (std::nothrow) SpdyParserImpl(session));
}

SpdyParserImpl::SpdyParserImpl(SpdySession* session)
    : session_(session),
      compressor_(GZ::create(kGZCompress, kSpdyDictionary, sizeof(kSpdyDictionary))),
      decompressor_(GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary))) {
  if (!compressor_ || !decompressor_) status_ = 255;
}

void SpdyParserImpl::queued(bool ok) {
  if (!ok) status_ = 255;
}

void SpdyParserImpl::writeSynStream(int32_t id, int32_t associatedId, int priority, const Headers& headers,
                                    uint8_t flags) {
  BinaryBuffer block;
  // Compression comes before the frame is opened, and a failure is passed on through ok. Failing
  // the parser is necessary then: the compressor may have moved on past a block the proxy will
  // never see, and later blocks build on it.
  bool ok = SpdyCompressHeaderBlock(headers, compressor_.get(), &block) == 0;
  queued(SpdyFrameWriter::control(&output_, kSpdySynStream, flags)
             .ok(ok)
             .u32(uint32_t(id))
             .u32(uint32_t(associatedId))
             .u16(uint16_t(priority << 14))
             .unread(block)
             .finish());
}

void SpdyParserImpl::writeRstStream(int32_t id, uint32_t code) {
  queued(SpdyFrameWriter::control(&output_, kSpdyRstStream, 0).u32(uint32_t(id)).u32(code).finish());
}

void SpdyParserImpl::writeData(int32_t id, uint8_t flags, const void* bytes, uint32_t length) {
  queued(SpdyFrameWriter::data(&output_, id, flags).bytes(bytes, length).finish());
}

void SpdyParserImpl::writePing(uint32_t id) {
  queued(SpdyFrameWriter::control(&output_, kSpdyPing, 0).u32(id).finish());
}

ssize_t SpdyParserImpl::read(SpdyReadCallback readCallback, void* user) {
  if (status_ == 255) return -1;
  ssize_t got = input_.fill(readCallback, user);
  parse();
  return status_ == 255 ? -1 : got;
}

void SpdyParserImpl::parse() {
  // While a frame is incomplete its header is not parsed again on each small read.
  if (input_.unread() < needed_) return;
  while (input_.unread() >= kSpdyFrameHeaderSize) {
    uint32_t start = input_.offset;
    SpdyFrameHeader header = SpdyReadFrameHeader(&input_);
    // Checked before the length, so a wrong version fails at once instead of waiting for its
    // payload.
    if (header.control && header.version != kSpdyVersion) {
      std::fprintf(stderr, "Illegal packet\n");
      status_ = 255;
      return;
    }
    if (input_.unread() < header.length) {
      // Not all here yet: nothing is looked at again until the whole frame is.
      input_.offset = start;
      // With 50 bytes of a 100-byte payload here, the position goes back to the header and needed_
      // becomes 108.
      needed_ = header.length + kSpdyFrameHeaderSize;
      return;
    }
    // The handler gets a buffer of its own, so fields it leaves unread do not shift the start of
    // the next frame.
    std::optional<BinaryBuffer> payload = input_.readSubBuffer(header.length);
    if (header.control)
      dispatchControl(header, &*payload);
    else
      session_->onData(header.streamId, header.flags & kSpdyFlagFin, payload->data(), header.length);
    // Nothing after a fatal frame is handed on: the connection is finished.
    if (status_ == 255) return;
  }
  // Fewer than 8 bytes are left, so the next length is unknown and the loop condition alone
  // decides.
  needed_ = 0;
}

void SpdyParserImpl::dispatchControl(const SpdyFrameHeader& header, BinaryBuffer* payload) {
  bool fin = header.flags & kSpdyFlagFin;
  switch (header.type) {
    case kSpdySynStream:
    case kSpdySynReply:
    case kSpdyHeaders: {
      int32_t id = SpdyReadU32Field(payload);
      // SYN_STREAM: associated id and priority; the others: the reserved field.
      payload->skip(header.type == kSpdySynStream ? 6 : 2);
      Headers headers;
      // The block is inflated before the session sees the frame, even for a stream it no longer
      // wants, because the next block depends on this one.
      if (SpdyReadHeaderBlock(payload, decompressor_.get(), &headers) != 0) {
        // The header stream is lost for every later block too.
        status_ = 255;
        return;
      }
      if (header.type == kSpdySynStream)
        session_->onSynStream(id, fin, headers);
      else
        session_->onSynReply(id, fin, headers);
      return;
    }
    case kSpdyRstStream: session_->onRstStream(SpdyReadU32Field(payload)); return;
    case kSpdyNoop: return;
    case kSpdyPing: {
      int32_t id = SpdyReadU32Field(payload);
      // A proxy ping such as id 2 is queued back unchanged and leaves with a later write. A short
      // payload gives -1, whose remainder is -1, so it goes to the session.
      if (id % 2 == 0)
        writePing(uint32_t(id));
      else
        session_->onPing(id);
      return;
    }
    case kSpdyGoAway: status_ = 255; return;
    case kSpdyVendor: KestoDispatchVendorFrame(payload, session_); return;
    // An unknown type is not fatal; its payload is already cut from the input and parsing
    // continues.
    default: std::fprintf(stderr, "Got unexpected %x packet\n", header.type); return;
  }
}

ssize_t SpdyParserImpl::write(SpdyWriteCallback writeCallback, void* user) {
  if (status_ == 255) return -1;
  if (output_.unread() == 0) return 0;
  ssize_t wrote;
  do {
    wrote = writeCallback(user, output_.data(), output_.unread());
  } while (wrote == -1 && errno == EINTR);
  // errno is consulted only for exactly -1; another negative result counts as a failure.
  if (wrote < 0) return wrote == -1 && errno == EAGAIN ? 0 : -1;
  if (uint64_t(wrote) > output_.unread()) wrote = output_.unread();  // a callback that overstates
  // After a partial write, say 12 of 20 bytes, the next call resumes with the remaining 8, in the
  // middle of a frame if need be.
  output_.offset += uint32_t(wrote);
  return wrote;
}

uint32_t SpdyParserImpl::pending(int which) { return which == 1 ? input_.unread() : output_.unread(); }
