// NvxStream: the runtime's one stream interface. A stream is a record whose first eight
// fields are its operations, in this order; an implementation's own fields follow
// (embed NvxStream as the first member).
#pragma once

#include <cstdint>

struct NvxStream;

struct NvxStream {
  // Releases what the stream holds and frees the record when freeRecord is true; with
  // freeRecord false the record stays, emptied.
  void (*destroy)(NvxStream* stream, int freeRecord);
  // Moves n bytes forward; 3 when the stream cannot skip.
  int (*skip)(NvxStream* stream, int32_t n);
  // Copies up to n bytes; the count delivered is 0 at the end of file, memory and buffer
  // streams.
  int (*read)(NvxStream* stream, void* buffer, int32_t n, int32_t* outCount);
  // Reads one line: up to size - 1 bytes, the LF consumed but not stored, a CR before it
  // dropped, NUL-terminated; 7 with length 0 when nothing is left.
  int (*readLine)(NvxStream* stream, char* buffer, int32_t size, int32_t* outLength);
  int (*readLine2)(NvxStream* stream, char* buffer, int32_t size, int32_t* outLength);
  // The bytes that can still be read, or the total length; -1 when unknown.
  int32_t (*available)(NvxStream* stream);
  // Which implementation this is (NvxStreamKind).
  int32_t (*kind)(NvxStream* stream);
  // Writes n bytes; the count taken.
  int (*write)(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount);
};

enum NvxStreamKind : int32_t {
  NVX_STREAM_FILE = 1,       // also the data-store write stream
  NVX_STREAM_MEMORY = 2,     // also the keychain read stream
  NVX_STREAM_INFLATING = 3,
  NVX_STREAM_BUFFER = 4,     // caller bytes, readable in place
  NVX_STREAM_KEYCHAIN_WRITE = 128,
};
