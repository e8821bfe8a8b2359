/*
 * Turns the transport's bytes into message payloads as a small state machine. Its whole position
 * (header bytes, payload bytes taken, inflater state) lives in the record, so a read that would
 * block resumes at the same byte. Read drives it: ReadHeader fills the four bytes and tells the
 * listener, then ReadPlain or ReadCompressed moves payload into the caller's buffer. When a read
 * ends on a frame's last payload bytes, that frame stays in place until the next Read, so its
 * type, channel and completeness can still be asked for.
 */
#include "vesk/wire/quor_frame_reader.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/io/nvx_inflater.h"
#include "vesk/wire/vesk_stream_slots.h"
#include "vesk/wire/vesk_transport.h"

namespace {

QuorFrameReader* Self(NvxStream* stream) { return reinterpret_cast<QuorFrameReader*>(stream); }

bool HeaderComplete(const QuorFrameReader* r) { return r->headerBytes == QUOR_FRAME_HEADER_SIZE; }

// Gives 0 while the header is incomplete or its field is below the bias, so the subtraction cannot
// wrap. A field of 5 means 3 payload bytes.
uint32_t PayloadLength(const QuorFrameReader* r) {
  uint32_t field = QuorFrame_lengthField(r->header);
  return HeaderComplete(r) && field >= QUOR_FRAME_LENGTH_BIAS ? field - QUOR_FRAME_LENGTH_BIAS : 0;
}

uint8_t Type(const QuorFrameReader* r) { return r->header[2]; }

// A type 11 payload can be fully received while the inflater still holds output for the next read,
// so drained decides there.
bool FrameComplete(const QuorFrameReader* r) {
  if (!HeaderComplete(r)) return false;
  uint32_t length = PayloadLength(r);
  if (r->payloadReceived < length) return false;
  return Type(r) != QUOR_SERVER_DATA_DEFLATED || length == 0 || r->drained;
}

// The header bytes themselves stay: type and channel answer for the old frame until new bytes
// overwrite them, and headerBytes alone tells whether they are current.
void ClearFrame(QuorFrameReader* r) {
  r->headerBytes = 0;
  r->payloadReceived = 0;
  r->drained = 0;
  r->inputGiven = 0;
  NvxBuffer_reset(r->compressed);
}

// Reads the missing header bytes. 0 when the header is complete or the data ended
// (atEnd), else the transport's status or 1 for a header the reader cannot follow.
int ReadHeader(QuorFrameReader* r) {
  while (r->headerBytes < QUOR_FRAME_HEADER_SIZE) {
    int32_t got = 0;
    int status = VeskTransport_read(r->transport, r->header + r->headerBytes,
                                    int32_t(QUOR_FRAME_HEADER_SIZE - r->headerBytes), &got);
    if (status != NVX_OK) return status;
    if (got <= 0) {
      r->atEnd = 1;
      return NVX_OK;
    }
    r->headerBytes = uint8_t(r->headerBytes + got);
  }
  uint32_t field = QuorFrame_lengthField(r->header);
  // ReadCompressed stores at payloadReceived without a capacity check of its own; this limit keeps
  // the payload inside its buffer. For type 11 a field of 1026 (1024 + 2) passes, 1027 fails.
  if (field < QUOR_FRAME_LENGTH_BIAS ||
      (Type(r) == QUOR_SERVER_DATA_DEFLATED && field - QUOR_FRAME_LENGTH_BIAS > QUOR_COMPRESSED_PAYLOAD_MAX)) {
    r->broken = 1;
    return NVX_FAILED;
  }
  if (Type(r) == QUOR_SERVER_INFLATE_RESET) {
    int status = NvxInflater_reset(r->inflater);
    if (status != NVX_OK) return status;
  }
  if (r->listener) r->listener(r, QUOR_READER_HEADER_EVENT, Type(r), r->header[3], r->listenerData);
  return NVX_OK;
}

int ReadPlain(QuorFrameReader* r, uint8_t* buffer, int32_t n, int32_t* got) {
  *got = 0;
  uint32_t left = PayloadLength(r) - r->payloadReceived;
  int32_t k = left < uint32_t(n) ? int32_t(left) : n;
  // A request for zero bytes must stop here, because a transport read that gives nothing is taken
  // below as the end of the data.
  if (k == 0) return NVX_OK;
  int status = VeskTransport_read(r->transport, buffer, k, got);
  if (status != NVX_OK) return status;
  if (*got <= 0) {
    *got = 0;
    r->atEnd = 1;
    return NVX_OK;
  }
  r->payloadReceived = uint16_t(r->payloadReceived + *got);
  return NVX_OK;
}

// Running out of memory gets one retry after the memory notification; a second failure goes to the
// caller.
int Inflate(QuorFrameReader* r, uint8_t* buffer, int32_t n, int32_t* produced) {
  int status = NvxInflater_inflate(r->inflater, buffer, n, produced);
  if (status == NVX_NO_MEMORY) {
    NvxMemoryEvents_notify(0);
    status = NvxInflater_inflate(r->inflater, buffer, n, produced);
  }
  return status;
}

// Collects the whole compressed payload, then inflates into the caller's buffer.
int ReadCompressed(QuorFrameReader* r, uint8_t* buffer, int32_t n, int32_t* got) {
  *got = 0;
  uint32_t length = PayloadLength(r);
  while (r->payloadReceived < length) {
    int32_t k = 0;
    int status = VeskTransport_read(r->transport, NvxBuffer_data(r->compressed) + r->payloadReceived,
                                    int32_t(length - r->payloadReceived), &k);
    if (status != NVX_OK) return status;
    if (k <= 0) {
      r->atEnd = 1;
      return NVX_OK;
    }
    r->payloadReceived = uint16_t(r->payloadReceived + k);
    NvxBuffer_setLength(r->compressed, r->payloadReceived);
  }
  // The input is handed over once per frame, so a later read of the same frame continues where the
  // inflater stopped instead of starting the payload over.
  if (!r->inputGiven) {
    NvxInflater_setInput(r->inflater, NvxBuffer_data(r->compressed), int32_t(length));
    r->inputGiven = 1;
  }
  // A payload of 1000 inflated bytes read 300 at a time gives 300, 300, 300 and 100; the last
  // leaves room and marks the frame drained. With 900 bytes the third read is filled exactly, and
  // it takes a further, empty one to set drained.
  while (*got < n && !r->drained) {
    int32_t room = n - *got;
    int32_t produced = 0;
    int status = Inflate(r, buffer + *got, room, &produced);
    if (status == NVX_MORE_INPUT) {
      r->drained = 1;
      break;
    }
    if (status != NVX_OK) return status;
    *got += produced;
    // A sync-flushed piece leaves room only when the inflater had nothing more to give.
    if (produced < room || NvxInflater_isFinished(r->inflater)) r->drained = 1;
  }
  if (r->drained) NvxBuffer_reset(r->compressed);
  return NVX_OK;
}

bool IsDocumentData(uint8_t type) {
  return type == QUOR_SERVER_DATA || type == QUOR_SERVER_DATA_DEFLATED || type == QUOR_SERVER_DATA_OTHER;
}

int Read(NvxStream* stream, void* buffer, int32_t n, int32_t* outCount) {
  QuorFrameReader* r = Self(stream);
  if (outCount) *outCount = 0;
  if (!outCount || n < 0) return NVX_INVALID_ARGUMENT;
  if (r->broken) return NVX_FAILED;
  if (FrameComplete(r)) ClearFrame(r);
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  for (;;) {
    if (r->transport->getState(r->transport) == 0) {
      r->atEnd = 1;
      break;
    }
    if (!HeaderComplete(r)) {
      int status = ReadHeader(r);
      // Bytes already delivered take precedence over the failure: the caller gets them with
      // NVX_OK.
      if (status != NVX_OK) {
        *outCount = total;
        return total > 0 ? NVX_OK : status;
      }
      if (r->atEnd) break;
    }
    uint8_t type = Type(r);
    // While looking for a header, types 10 and 11 stop here even without payload, before the next
    // branch would clear the header the caller is to see.
    if (r->peek && (type == QUOR_SERVER_DATA || type == QUOR_SERVER_DATA_DEFLATED)) break;
    if (PayloadLength(r) == 0) {  // a frame without payload: its header was all of it
      ClearFrame(r);
      break;
    }
    if (!out) break;
    int32_t got = 0;
    int status = type == QUOR_SERVER_DATA_DEFLATED ? ReadCompressed(r, out + total, n - total, &got)
                                                   : ReadPlain(r, out + total, n - total, &got);
    total += got;
    // A would-block goes on: with bytes delivered it ends as NVX_OK below, without any as
    // NVX_WOULD_BLOCK.
    if (status != NVX_OK && status != NVX_WOULD_BLOCK) {
      *outCount = total;
      return total > 0 ? NVX_OK : status;
    }
    if (total == n || r->atEnd) break;
    if (got > 0) {
      // An incomplete frame here means the transport gave less than was asked for, so the rest is
      // left to the next call.
      if (IsDocumentData(type) || !FrameComplete(r)) break;
      ClearFrame(r);
      continue;
    }
    if (total > 0) break;
    // Nothing at all: a frame that gave nothing makes way for the next header.
    if (FrameComplete(r)) {
      // The next header is read ahead, so the listener may already hear it although this call
      // returns NVX_WOULD_BLOCK; its payload comes with the next read.
      ClearFrame(r);
      int headerStatus = ReadHeader(r);
      if (headerStatus != NVX_OK && headerStatus != NVX_WOULD_BLOCK) return headerStatus;
    }
    return r->atEnd ? NVX_OK : NVX_WOULD_BLOCK;
  }
  *outCount = total;
  return NVX_OK;
}

void Destroy(NvxStream* stream, int freeRecord) {
  QuorFrameReader* r = Self(stream);
  NvxBuffer_destroy(r->compressed);
  NvxInflater_destroy(r->inflater);
  r->compressed = nullptr;
  r->inflater = nullptr;
  if (freeRecord) NvxMemory_free(r);
}

void SetListener(QuorFrameReader* r, VeskListener listener, void* userData) {
  r->listener = listener;
  r->listenerData = userData;
}

}  // namespace

int QuorFrameReader_create(QuorFrameReader** out, VeskTransport* transport) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!transport) return NVX_INVALID_ARGUMENT;
  auto* r = static_cast<QuorFrameReader*>(NvxMemory_calloc(1, sizeof(QuorFrameReader)));
  if (!r) return NVX_NO_MEMORY;
  r->stream = VeskStream_slots(Destroy, Read, nullptr);
  r->setListener = SetListener;
  r->transport = transport;
  int status = NvxBuffer_create(&r->compressed, QUOR_COMPRESSED_PAYLOAD_MAX);
  if (status == NVX_OK) status = NvxInflater_create(&r->inflater, false);
  // Whichever part failed, the caller sees NVX_NO_MEMORY. Destroy runs on a half-built record,
  // whose missing parts calloc left null.
  if (status != NVX_OK) {
    Destroy(&r->stream, 1);
    return NVX_NO_MEMORY;
  }
  NvxBuffer_setFlags(r->compressed, NVX_BUFFER_FIXED);
  *out = r;
  return NVX_OK;
}

void QuorFrameReader_destroy(QuorFrameReader* reader) {
  if (reader) Destroy(&reader->stream, 1);
}

// Nothing else clears broken and atEnd, so a reader that failed or ended needs this before it can
// be used again. The listener stays installed.
void QuorFrameReader_reset(QuorFrameReader* reader) {
  if (!reader) return;
  ClearFrame(reader);
  reader->atEnd = 0;
  reader->broken = 0;
  reader->peek = 0;
}

uint8_t QuorFrameReader_channel(const QuorFrameReader* reader) { return reader->header[3]; }
uint8_t QuorFrameReader_type(const QuorFrameReader* reader) { return Type(reader); }
uint32_t QuorFrameReader_payloadLength(const QuorFrameReader* reader) { return PayloadLength(reader); }
bool QuorFrameReader_headerComplete(const QuorFrameReader* reader) { return HeaderComplete(reader); }
bool QuorFrameReader_frameComplete(const QuorFrameReader* reader) { return FrameComplete(reader); }
bool QuorFrameReader_atEnd(const QuorFrameReader* reader) { return reader->atEnd != 0; }

int QuorFrameReader_readNextHeader(QuorFrameReader* reader) {
  if (!reader) return NVX_INVALID_ARGUMENT;
  reader->peek = 1;
  int status = NVX_OK;
  // A Read without a buffer returns NVX_OK after each empty frame it consumes, so the loop runs
  // until a header stays. A frame whose payload is partly read still has its header and is
  // reported again.
  for (;;) {
    int32_t count = 0;
    status = Read(&reader->stream, nullptr, 0, &count);
    if (status != NVX_OK || reader->atEnd || HeaderComplete(reader)) break;
  }
  // Left set, peek would make ordinary reads stop at types 10 and 11 without delivering their
  // payload.
  reader->peek = 0;
  return status;
}
