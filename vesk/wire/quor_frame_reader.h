// QuorFrameReader: reads the frames a page server sends (quor_frame_format.h) from a
// transport and yields their payload bytes. It is an NvxStream whose read slot delivers
// payload, inflating compressed frames (type 11) on the way; called with no buffer it
// only reads headers.
//
// Each time a header is complete, before any of its payload is delivered, the listener
// hears listener(reader, 16, message type, channel, user data).
//
// A read delivers the payload of the current frame and, for frames other than document
// data (types 10, 11 and 15), goes on into the next frames while the caller asks for
// more; a frame without payload ends a read (its header was all of it). Compressed
// payloads are inflated straight into the caller's buffer; what does not fit stays in the
// inflater for the next read, and the frame counts as complete only once all of it was
// delivered. Statuses: the transport's (256 would block, 257 closed, ...) when nothing was
// delivered; 256 also when a frame ended without giving anything; 1 for a malformed
// header (length field below 2) or a compressed payload above 1024 bytes, which the
// reader cannot hold (every later read fails too, until a reset); an inflater failure
// other than "needs more input".
//
// One per server connection; main thread only.
#pragma once

#include <cstdint>

#include "runtime/io/nvx_stream.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/vesk_listener.h"

struct NvxBuffer;
struct NvxInflater;
struct VeskTransport;
struct QuorFrameReader;

constexpr int32_t QUOR_READER_HEADER_EVENT = 16;

struct QuorFrameReader {
  NvxStream stream;
  void (*setListener)(QuorFrameReader* reader, VeskListener listener, void* userData);
  VeskListener listener;
  void* listenerData;
  VeskTransport* transport;  // not owned
  uint8_t header[QUOR_FRAME_HEADER_SIZE];
  uint8_t headerBytes;       // 0-4 received
  uint16_t payloadReceived;  // bytes of the current payload taken from the transport
  NvxBuffer* compressed;     // the current type 11 payload, QUOR_COMPRESSED_PAYLOAD_MAX bytes
  uint8_t drained;           // the inflater gave everything of the current type 11 frame
  uint8_t inputGiven;        // the current type 11 payload is the inflater's input
  NvxInflater* inflater;     // raw deflate
  uint8_t peek;
  uint8_t atEnd;
  uint8_t broken;  // a malformed header came: every read fails until reset
};

// 0; 4 without out or transport; 2 when memory runs out.
int QuorFrameReader_create(QuorFrameReader** out, VeskTransport* transport);
// Null is allowed; the transport is not the reader's.
void QuorFrameReader_destroy(QuorFrameReader* reader);
// Forgets the current frame and both buffers (the transport closed). The inflater keeps
// its stream: a type 17 frame starts a new one.
void QuorFrameReader_reset(QuorFrameReader* reader);

uint8_t QuorFrameReader_channel(const QuorFrameReader* reader);
uint8_t QuorFrameReader_type(const QuorFrameReader* reader);
uint32_t QuorFrameReader_payloadLength(const QuorFrameReader* reader);
bool QuorFrameReader_headerComplete(const QuorFrameReader* reader);
// The header is complete and the whole payload arrived; for type 11 the inflater has
// also delivered everything of it.
bool QuorFrameReader_frameComplete(const QuorFrameReader* reader);
bool QuorFrameReader_atEnd(const QuorFrameReader* reader);
// Reads until a header is complete, the data ends or a read fails, consuming frames
// without payload on the way; stops at once at a complete header of type 10 or 11.
// 0 when a header is complete or the data ended; otherwise the failure (256: wait).
int QuorFrameReader_readNextHeader(QuorFrameReader* reader);
