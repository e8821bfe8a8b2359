// QuorFrameWriter: turns the messages of one page-server connection into frames
// (quor_frame_format.h). It is an NvxStream whose read slot produces the bytes to send:
// the owner's transport pump reads from it and writes to the transport. When it has
// nothing left to give, it asks its owner for the next message through its listener:
//
//   event 16, next message: listener(writer, 16, 0, QuorFrameMessage*, user data). The
//     owner fills type, channel, data, length (bytes available now), total (the whole
//     payload) and own (free the data once framed). The writer offers its 100-byte scratch
//     buffer as data with length 100; the owner may fill it or put its own buffer there. A
//     null data pointer means there is nothing to send; total 0 with data gives a frame
//     without payload.
//   event 17, next data source: listener(writer, 17, 0, QuorFrameSource*, user data) while
//     the message is not complete. The owner writes more of the message through the
//     write slot and/or hands back a source stream the writer copies from (and whether the
//     writer owns it). A source that gives 0 bytes is let go and the next one asked for.
//
// The write slot frames bytes straight into the current message (the parameter encoder
// writes through it); it asks for the next message first (event 16) when the previous
// one is complete and no type is set.
//
// One per server connection; main thread only.
#pragma once

#include <cstdint>

#include "runtime/io/nvx_stream.h"
#include "vesk/wire/vesk_listener.h"

struct NvxBuffer;
struct QuorFrameWriter;

enum QuorFrameWriterEvent : int32_t {
  QUOR_WRITER_NEXT_MESSAGE = 16,
  QUOR_WRITER_NEXT_SOURCE = 17,
};

constexpr int32_t QUOR_WRITER_SCRATCH_SIZE = 100;
constexpr int32_t QUOR_WRITER_SOURCE_PIECE = 1024;

// The message being framed.
struct QuorFrameMessage {
  uint8_t type;
  uint8_t channel;
  uint8_t* data;
  uint32_t length;  // bytes of data available now
  uint8_t own;      // free data (runtime allocator) once framed
  uint32_t framed;  // bytes of the message framed so far
  uint32_t total;   // the message's payload length
};

struct QuorFrameSource {
  uint8_t type;
  uint8_t channel;
  QuorFrameWriter* writer;
  NvxStream* source;
  uint8_t ownsSource;  // destroy the source once it gave everything
};

struct QuorFrameWriter {
  NvxStream stream;  // read produces bytes to send; write frames message bytes
  void (*setListener)(QuorFrameWriter* writer, VeskListener listener, void* userData);
  VeskListener listener;
  void* listenerData;
  NvxBuffer* output;  // framed bytes not yet read, from the mark
  QuorFrameSource source;
  QuorFrameMessage message;
  uint32_t chunkSize;
  uint8_t messageOpen;  // a message was handed out and is not completely framed yet
  uint8_t scratch[QUOR_WRITER_SCRATCH_SIZE];
};

// 0, 4 without out, or 2 when memory runs out. The chunk size starts at the plain one.
int QuorFrameWriter_create(QuorFrameWriter** out);
// Frees the writer, an owned source and owned message data; null is allowed.
void QuorFrameWriter_destroy(QuorFrameWriter* writer);
// The largest payload per frame (QUOR_FRAME_CHUNK_PLAIN or _ENCRYPTED); sizes of 0 or
// above 65533 (no 16-bit length field holds them) are ignored.
void QuorFrameWriter_setChunkSize(QuorFrameWriter* writer, uint32_t chunkSize);
// Empties the output, clears both descriptors and lets go of the source (destroying an
// owned one): the transport closed or a send was abandoned.
void QuorFrameWriter_reset(QuorFrameWriter* writer);
// Puts bytes into the output without a frame header (the preamble). 1 on a short write.
int QuorFrameWriter_writeRaw(QuorFrameWriter* writer, const void* bytes, int32_t n);
// True when the output holds no bytes and the current message is completely framed (a
// message still waiting for source bytes keeps the writer busy). Messages the owner has
// yet to hand out are the owner's to count.
bool QuorFrameWriter_isIdle(const QuorFrameWriter* writer);
