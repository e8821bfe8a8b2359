/*
 * Cuts messages into chunks, puts a header in front of each, and hands the result out as a byte
 * stream. A read drives the work: while the output is empty it asks the listener for a message,
 * frames the bytes supplied with it, then pulls the rest from a source stream or lets the listener
 * write it. The messageOpen flag chooses between starting a message and continuing one, and framed
 * measured against total tells when it is complete. Message bytes reach the output through Frame
 * on both paths, so header positions follow from the running count alone.
 */
#include "vesk/wire/quor_frame_writer.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/vesk_stream_slots.h"

namespace {

constexpr uint32_t kOutputCapacity = 1024;
constexpr uint32_t kOutputGrowth = 1024;

QuorFrameWriter* Self(NvxStream* stream) { return reinterpret_cast<QuorFrameWriter*>(stream); }

// Counts from the mark, which Read moves past the bytes it has handed out.
uint32_t Unread(const NvxBuffer* b) { return NvxBuffer_length(b) - NvxBuffer_mark(b); }

// The source is destroyed only when the writer owns it; otherwise the pointer is just forgotten,
// and the caller that supplied it keeps it.
void ReleaseSource(QuorFrameWriter* w) {
  if (w->source.source && w->source.ownsSource) w->source.source->destroy(w->source.source, 1);
  w->source.source = nullptr;
  w->source.ownsSource = 0;
}

void FreeMessageData(QuorFrameWriter* w) {
  // The scratch array is part of the writer record, so it must not reach the allocator even when
  // the owner set own.
  if (w->message.own && w->message.data && w->message.data != w->scratch) NvxMemory_free(w->message.data);
  w->message.data = nullptr;
  w->message.length = 0;
  w->message.own = 0;
}

void ClearMessage(QuorFrameWriter* w) {
  FreeMessageData(w);
  w->message = QuorFrameMessage{};
  w->messageOpen = 0;
}

// Appends n bytes of the current message to the output, a header in front of every
// chunk. A message without payload is one header.
int Frame(QuorFrameWriter* w, const uint8_t* bytes, uint32_t n) {
  QuorFrameMessage& m = w->message;
  // The sum is taken in 64 bits so that it cannot wrap past the check. Bytes beyond the announced
  // total are refused before anything is appended.
  if (uint64_t(m.framed) + n > m.total) return NVX_FAILED;
  uint8_t header[QUOR_FRAME_HEADER_SIZE];
  if (m.total == 0) {
    QuorFrame_writeHeader(header, 0, m.type, m.channel);
    if (NvxBuffer_append(w->output, header, sizeof(header)) != NVX_OK) return NVX_FAILED;
    w->messageOpen = 0;
    return NVX_OK;
  }
  while (n > 0) {
    // A header is due only on a chunk boundary, so calls may split a message anywhere. With chunk
    // size 1000 and total 2500, headers announcing 1000, 1000 and 500 bytes go in at framed 0,
    // 1000 and 2000.
    uint32_t offset = m.framed % w->chunkSize;
    if (offset == 0) {
      uint32_t piece = m.total - m.framed < w->chunkSize ? m.total - m.framed : w->chunkSize;
      QuorFrame_writeHeader(header, piece, m.type, m.channel);
      if (NvxBuffer_append(w->output, header, sizeof(header)) != NVX_OK) return NVX_FAILED;
    }
    uint32_t k = w->chunkSize - offset;
    if (k > n) k = n;
    if (NvxBuffer_append(w->output, bytes, k) != NVX_OK) return NVX_FAILED;
    m.framed += k;
    bytes += k;
    n -= k;
  }
  if (m.framed == m.total) w->messageOpen = 0;
  return NVX_OK;
}

// Asks the owner for the next message and frames the piece it supplies; *opened stays
// false when the owner has nothing to send.
int OpenNextMessage(QuorFrameWriter* w, bool* opened) {
  *opened = false;
  ClearMessage(w);
  w->message.data = w->scratch;
  w->message.length = QUOR_WRITER_SCRATCH_SIZE;
  if (w->listener)
    w->listener(w, QUOR_WRITER_NEXT_MESSAGE, 0, reinterpret_cast<intptr_t>(&w->message), w->listenerData);
  QuorFrameMessage& m = w->message;
  if (!m.data) {
    ClearMessage(w);
    return NVX_OK;
  }
  *opened = true;
  w->messageOpen = 1;
  // The source descriptor carries the message's type and channel, so the listener can tell which
  // message a later source request is for.
  w->source.type = m.type;
  w->source.channel = m.channel;
  // length may exceed total: an owner that puts 20 bytes in the scratch buffer and leaves length
  // at 100 still gets 20 framed.
  uint32_t piece = m.length < m.total ? m.length : m.total;
  int status = Frame(w, m.data, piece);
  // Lets go of the data whether or not framing worked, but keeps framed and total, which
  // ContinueMessage needs for the rest.
  FreeMessageData(w);
  return status;
}

// Puts more bytes of the message into the output: from the current source, or from the
// owner when there is none. *progress is false when nothing more can be had now.
int ContinueMessage(QuorFrameWriter* w, bool* progress) {
  *progress = false;
  if (!w->source.source) {
    // The listener may call the write slot during the event, so growth of the output counts as
    // progress even when no source comes back.
    uint32_t before = NvxBuffer_length(w->output);
    if (w->listener)
      w->listener(w, QUOR_WRITER_NEXT_SOURCE, 0, reinterpret_cast<intptr_t>(&w->source), w->listenerData);
    *progress = NvxBuffer_length(w->output) != before || !w->messageOpen;
    if (!w->source.source) return NVX_OK;
  }
  uint8_t piece[QUOR_WRITER_SOURCE_PIECE];
  int32_t got = 0;
  int status = w->source.source->read(w->source.source, piece, sizeof(piece), &got);
  if (status != NVX_OK) return status;
  *progress = true;
  // Progress stays true here, so the loop in Read comes round again and asks for the next source.
  if (got <= 0) {
    ReleaseSource(w);
    return NVX_OK;
  }
  return Frame(w, piece, uint32_t(got));
}

int Read(NvxStream* stream, void* buffer, int32_t n, int32_t* outCount) {
  QuorFrameWriter* w = Self(stream);
  if (outCount) *outCount = 0;
  if (!outCount || n < 0 || (!buffer && n > 0)) return NVX_INVALID_ARGUMENT;
  // Repeats until there are bytes to give or neither step makes progress. In the second case the
  // caller gets NVX_OK with a count of 0.
  while (Unread(w->output) == 0) {
    NvxBuffer_reset(w->output);
    bool progress = false;
    int status;
    if (!w->messageOpen) {
      status = OpenNextMessage(w, &progress);
    } else {
      status = ContinueMessage(w, &progress);
    }
    if (status != NVX_OK) return status;
    if (!progress) break;
  }
  uint32_t k = Unread(w->output);
  if (k > uint32_t(n)) k = uint32_t(n);
  if (k) memcpy(buffer, NvxBuffer_markPointer(w->output), k);
  NvxBuffer_advanceMark(w->output, k);
  *outCount = int32_t(k);
  return NVX_OK;
}

int Write(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount) {
  QuorFrameWriter* w = Self(stream);
  if (outCount) *outCount = 0;
  if (n < 0 || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  // Opening a message also frames the data supplied with it. If that already completes the
  // message, Frame refuses further bytes because they would exceed total.
  if (!w->messageOpen) {
    bool opened = false;
    int status = OpenNextMessage(w, &opened);
    if (status != NVX_OK) return status;
    if (!opened) return NVX_FAILED;
  }
  int status = Frame(w, static_cast<const uint8_t*>(bytes), uint32_t(n));
  if (status == NVX_OK && outCount) *outCount = n;
  return status;
}

// With freeRecord 0 the contents are released but the record's own memory stays with the caller.
void Destroy(NvxStream* stream, int freeRecord) {
  QuorFrameWriter* w = Self(stream);
  ReleaseSource(w);
  ClearMessage(w);
  NvxBuffer_destroy(w->output);
  w->output = nullptr;
  if (freeRecord) NvxMemory_free(w);
}

void SetListener(QuorFrameWriter* w, VeskListener listener, void* userData) {
  w->listener = listener;
  w->listenerData = userData;
}

}  // namespace

int QuorFrameWriter_create(QuorFrameWriter** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Zeroed memory means no listener, no source and no open message, so the first read starts by
  // asking for one.
  auto* w = static_cast<QuorFrameWriter*>(NvxMemory_calloc(1, sizeof(QuorFrameWriter)));
  if (!w) return NVX_NO_MEMORY;
  if (NvxBuffer_create(&w->output, kOutputCapacity) != NVX_OK) {
    NvxMemory_free(w);
    return NVX_NO_MEMORY;
  }
  NvxBuffer_setGrowth(w->output, kOutputGrowth);
  w->stream = VeskStream_slots(Destroy, Read, Write);
  w->setListener = SetListener;
  w->source.writer = w;
  w->chunkSize = QUOR_FRAME_CHUNK_PLAIN;
  *out = w;
  return NVX_OK;
}

void QuorFrameWriter_destroy(QuorFrameWriter* writer) {
  if (writer) Destroy(&writer->stream, 1);
}

void QuorFrameWriter_setChunkSize(QuorFrameWriter* writer, uint32_t chunkSize) {
  // The length field also counts the bias, hence the upper bound. Change the size between
  // messages: Frame places headers by framed modulo chunkSize, so a change in mid-message would
  // move them.
  if (writer && chunkSize > 0 && chunkSize <= 0xFFFF - QUOR_FRAME_LENGTH_BIAS) writer->chunkSize = chunkSize;
}

// The listener and the chunk size survive, so the writer can be used again at once.
void QuorFrameWriter_reset(QuorFrameWriter* writer) {
  if (!writer) return;
  NvxBuffer_reset(writer->output);
  ReleaseSource(writer);
  ClearMessage(writer);
  writer->source.type = 0;
  writer->source.channel = 0;
}

int QuorFrameWriter_writeRaw(QuorFrameWriter* writer, const void* bytes, int32_t n) {
  // Raw bytes go behind whatever is already in the output, so a preamble has to be written before
  // the first read or write frames a message.
  if (!writer || n < 0 || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  return NvxBuffer_append(writer->output, bytes, uint32_t(n)) == NVX_OK ? NVX_OK : NVX_FAILED;
}

bool QuorFrameWriter_isIdle(const QuorFrameWriter* writer) {
  return !writer || (Unread(writer->output) == 0 && !writer->messageOpen);
}
