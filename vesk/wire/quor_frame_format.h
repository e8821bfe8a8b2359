// Page-server frames: the one description of their bytes, shared by the frame writer and
// reader, the server connection, the test page server and the tests. Numbers are
// big-endian.
//
// Frame:
//   length (2)   payload length + 2: it counts the type and channel bytes
//   type (1)     message type (QuorClientMessage one way, QuorServerMessage the other)
//   channel (1)  the transaction the message belongs to
//   payload (length - 2)
//
// A message of N payload bytes travels as ceil(N / chunk) frames of its type and channel,
// each header counting only its own piece; a message without payload is one frame of
// length 2. Before the first frame of a new transport connection the client sends a
// two-byte preamble (on HTTP at the start of every request body).
//
// Compressed data (server type 11): the payloads of all type 11 frames of a connection
// are pieces of one raw deflate stream (no zlib or gzip wrapper), each ending at a sync
// flush point; a type 17 frame starts a new stream. A type 11 payload is at most
// QUOR_COMPRESSED_PAYLOAD_MAX bytes.
#pragma once

#include <cstdint>

constexpr uint32_t QUOR_FRAME_HEADER_SIZE = 4;
// The length field counts the type and channel bytes.
constexpr uint32_t QUOR_FRAME_LENGTH_BIAS = 2;
// Largest payload per frame: a frame with its header (and on the encrypted transport its
// 6-byte record head) stays within 4096 bytes.
constexpr uint32_t QUOR_FRAME_CHUNK_PLAIN = 4092;
constexpr uint32_t QUOR_FRAME_CHUNK_ENCRYPTED = 4086;
constexpr uint32_t QUOR_COMPRESSED_PAYLOAD_MAX = 1024;

constexpr uint8_t QUOR_PREAMBLE_PLAIN[2] = {0x02, 0x00};
constexpr uint8_t QUOR_PREAMBLE_ENCRYPTED[2] = {0x01, 0x01};

// Messages the client sends.
enum QuorClientMessage : uint8_t {
  QUOR_CLIENT_START = 5,        // payload one byte 0x00: a request starts on the channel
  QUOR_CLIENT_CANCEL = 6,       // no payload: cancel the channel's transaction
  QUOR_CLIENT_ACK = 7,          // no payload: acknowledges a server message 6
  QUOR_CLIENT_OPEN = 16,        // no payload: opening message before a request
  QUOR_CLIENT_PARAMETERS = 22,  // u32 length of the parameter records, then the records
  QUOR_CLIENT_IDENTIFY = 128,   // two NUL-terminated texts, always on channel 3
};
constexpr uint8_t QUOR_IDENTIFY_CHANNEL = 3;
constexpr uint8_t QUOR_START_PAYLOAD = 0x00;

// Messages the server sends.
enum QuorServerMessage : uint8_t {
  QUOR_SERVER_ERROR = 0,
  QUOR_SERVER_ABORT = 4,
  QUOR_SERVER_END_ACK = 6,  // end of the response; the client acknowledges with 7
  QUOR_SERVER_END = 7,
  QUOR_SERVER_RESPONSE = 9,  // a response starts
  QUOR_SERVER_DATA = 10,
  QUOR_SERVER_DATA_DEFLATED = 11,
  QUOR_SERVER_DATA_OTHER = 15,
  QUOR_SERVER_INFLATE_RESET = 17,
  QUOR_SERVER_FETCH = 20,  // payload: a URL the client fetches and forgets
};

// What a server message header means to the connection that receives it.
enum QuorReaction : uint8_t {
  QUOR_REACTION_FAIL,      // the connection fails with status 1
  QUOR_REACTION_ABORT,     // the server aborted the channel's transaction
  QUOR_REACTION_END_ACK,   // the response ended; acknowledge it, then as END
  QUOR_REACTION_END,       // the transaction is done
  QUOR_REACTION_RESPONSE,  // a response starts
  QUOR_REACTION_DATA,      // document bytes to read
  QUOR_REACTION_FETCH,     // a URL to fetch
  QUOR_REACTION_NONE,      // accepted; nothing happens (17 resets the reader's inflater)
};

constexpr QuorReaction QuorServerMessage_reaction(uint8_t type) {
  switch (type) {
    case QUOR_SERVER_ABORT: return QUOR_REACTION_ABORT;
    case QUOR_SERVER_END_ACK: return QUOR_REACTION_END_ACK;
    case QUOR_SERVER_END: return QUOR_REACTION_END;
    case QUOR_SERVER_RESPONSE: return QUOR_REACTION_RESPONSE;
    case QUOR_SERVER_DATA:
    case QUOR_SERVER_DATA_DEFLATED:
    case QUOR_SERVER_DATA_OTHER: return QUOR_REACTION_DATA;
    case QUOR_SERVER_FETCH: return QUOR_REACTION_FETCH;
    case 2:
    case 8:
    case 22:
    case QUOR_SERVER_INFLATE_RESET: return QUOR_REACTION_NONE;
    default:  // QUOR_SERVER_ERROR and every unknown type
      return QUOR_REACTION_FAIL;
  }
}

// Writes a frame header for a piece of `payloadLength` bytes (at most the chunk size).
inline void QuorFrame_writeHeader(uint8_t out[QUOR_FRAME_HEADER_SIZE], uint32_t payloadLength, uint8_t type,
                                  uint8_t channel) {
  uint32_t length = payloadLength + QUOR_FRAME_LENGTH_BIAS;
  out[0] = uint8_t(length >> 8);
  out[1] = uint8_t(length);
  out[2] = type;
  out[3] = channel;
}

// The length field of a header; below QUOR_FRAME_LENGTH_BIAS it is malformed.
inline uint32_t QuorFrame_lengthField(const uint8_t header[QUOR_FRAME_HEADER_SIZE]) {
  return (uint32_t(header[0]) << 8) | header[1];
}
