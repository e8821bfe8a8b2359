// NvxBuffer: growable byte buffer with a read mark, the carrier of page-server frames
// and page documents. With the stream helpers it is a byte queue between a socket stream
// and a parser: fill appends at the length, the consumer reads from the mark, drain takes
// from the mark. NvxBitWriter writes big-endian bit fields into one. One thread at a time.
#pragma once

#include <cstdint>

struct NvxStream;

enum NvxBufferFlags : uint32_t {
  NVX_BUFFER_FIXED = 1,        // the storage is never reallocated
  NVX_BUFFER_APPEND_ONLY = 2,  // bytes can only be added at the end
};

struct NvxBuffer {
  uint8_t* data;
  uint32_t capacity;
  uint32_t length;  // bytes written
  uint32_t mark;    // read position, at most the length
  uint32_t growth;  // extra bytes added whenever the storage grows
  uint32_t flags;
};

int NvxBuffer_create(NvxBuffer** out, uint32_t capacity);
// A buffer holding the whole contents of a file or "res:" resource (nvx_resource.h): its
// capacity and length are the contents' length. The resource's status when it cannot be
// read whole (NVX_NOT_FOUND, NVX_FAILED, ...); *out is then null.
int NvxBuffer_createFromResource(NvxBuffer** out, const char* path);
void NvxBuffer_destroy(NvxBuffer* buffer);

// Makes sure the storage holds at least n bytes (plus the growth step when it grows).
// It never shrinks the storage or drops buffered bytes. A fixed-size buffer answers 1
// when n exceeds its capacity.
int NvxBuffer_reserve(NvxBuffer* buffer, uint32_t n);
// Reallocates to exactly that capacity (a smaller one cuts the length and the mark).
// A fixed-size buffer answers 1 when it would have to grow and otherwise keeps its storage.
int NvxBuffer_resize(NvxBuffer* buffer, uint32_t capacity);
int NvxBuffer_append(NvxBuffer* buffer, const void* bytes, uint32_t n);
int NvxBuffer_writeAt(NvxBuffer* buffer, uint32_t offset, const void* bytes, uint32_t n);
// Moves n bytes starting at `from` so that they start at `to`. When they were the tail
// of the data (or from is 0) the length becomes to + n. The mark becomes 0.
int NvxBuffer_move(NvxBuffer* buffer, uint32_t from, uint32_t to, uint32_t n);
// Drops the first n bytes (1 when n exceeds the length); the mark becomes 0.
int NvxBuffer_consume(NvxBuffer* buffer, uint32_t n);

// These two answer 1 when they moved the mark, 0 when it would pass the length.
int NvxBuffer_setMark(NvxBuffer* buffer, uint32_t mark);
int NvxBuffer_advanceMark(NvxBuffer* buffer, uint32_t n);
// These two answer 1 when the length would exceed the capacity, else 0.
int NvxBuffer_setLength(NvxBuffer* buffer, uint32_t n);
int NvxBuffer_advanceLength(NvxBuffer* buffer, uint32_t n);
bool NvxBuffer_isValidOffset(const NvxBuffer* buffer, uint32_t offset);

uint8_t* NvxBuffer_data(const NvxBuffer* buffer);
uint8_t* NvxBuffer_pointerAt(const NvxBuffer* buffer, uint32_t offset);
uint8_t* NvxBuffer_markPointer(const NvxBuffer* buffer);
uint32_t NvxBuffer_capacity(const NvxBuffer* buffer);
uint32_t NvxBuffer_length(const NvxBuffer* buffer);
uint32_t NvxBuffer_mark(const NvxBuffer* buffer);
uint32_t NvxBuffer_freeSpace(const NvxBuffer* buffer);
void NvxBuffer_setGrowth(NvxBuffer* buffer, uint32_t step);
void NvxBuffer_setFlags(NvxBuffer* buffer, uint32_t flags);  // ORed in
void NvxBuffer_reset(NvxBuffer* buffer);

// Only into an empty buffer: reads into the free space, at most max bytes, until the
// buffer is full, a read gives 0 bytes or a read fails. A would-block after some bytes
// counts as success.
int NvxBuffer_fillFromStream(NvxBuffer* buffer, NvxStream* stream, uint32_t max, uint32_t* outCount);
// Writes the bytes between the mark and the length (at most max), advancing the mark
// by what each write took. Would-block is returned only when nothing was written.
int NvxBuffer_drainToStream(NvxBuffer* buffer, NvxStream* stream, uint32_t max, uint32_t* outCount);

// Most significant bit first; 32 bits are buffered before they reach the buffer.
struct NvxBitWriter {
  NvxBuffer* buffer;  // owned
  uint32_t accumulator;
  uint8_t pending;  // bits in the accumulator, 0-32
};

int NvxBitWriter_create(NvxBitWriter** out, uint32_t capacity);
void NvxBitWriter_setGrowth(NvxBitWriter* writer, uint32_t step);
// The low n bits of value (1 for n above 32).
int NvxBitWriter_writeBits(NvxBitWriter* writer, uint32_t value, uint32_t n);
int NvxBitWriter_writeBytes(NvxBitWriter* writer, const void* bytes, uint32_t n);
// Pads the pending bits with zeros to a byte boundary and writes them.
int NvxBitWriter_flush(NvxBitWriter* writer);
uint8_t* NvxBitWriter_data(const NvxBitWriter* writer);
uint32_t NvxBitWriter_length(const NvxBitWriter* writer);
void NvxBitWriter_reset(NvxBitWriter* writer);
void NvxBitWriter_destroy(NvxBitWriter* writer);
