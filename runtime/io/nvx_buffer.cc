/*
 * Implements a growable byte buffer and, on top of it, a bit writer that packs fields into it.
 * Growth requests pass through NvxBuffer_reserve, which either finds enough room or has Reallocate
 * replace the storage, so a pointer into the data may go stale after any call that can grow. The
 * functions keep mark <= length <= capacity, and the unsigned subtractions here rely on that
 * order. The stream helpers fill an empty buffer at its length and drain it from the mark. The bit
 * writer collects up to 32 bits before appending them, so its output is complete only after a
 * flush.
 */
#include "runtime/io/nvx_buffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_resource.h"
#include "runtime/io/nvx_stream.h"

namespace {

// Sets the storage to exactly the given capacity, then clamps the length and after it the mark,
// since the mark is bounded by the new length. Capacity 0 frees the storage and leaves data null.
// When the allocation fails, no field of the buffer has changed yet.
int Reallocate(NvxBuffer* b, uint32_t capacity) {
  if (capacity == 0) {
    NvxMemory_free(b->data);
    b->data = nullptr;
  } else {
    void* p = NvxMemory_realloc(b->data, capacity);
    if (!p) return NVX_NO_MEMORY;
    b->data = static_cast<uint8_t*>(p);
  }
  b->capacity = capacity;
  b->length = std::min(b->length, capacity);
  b->mark = std::min(b->mark, b->length);
  return NVX_OK;
}

}  // namespace

int NvxBuffer_create(NvxBuffer** out, uint32_t capacity) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Zeroed memory gives a buffer with no flags and a growth step of 0, so it grows to just the
  // size asked for until a step is set.
  auto* b = static_cast<NvxBuffer*>(NvxMemory_calloc(1, sizeof(NvxBuffer)));
  if (!b) return NVX_NO_MEMORY;
  // With capacity 0 no storage is allocated and data stays null until the first growth.
  if (capacity > 0 && Reallocate(b, capacity) != NVX_OK) {
    NvxMemory_free(b);
    return NVX_NO_MEMORY;
  }
  *out = b;
  return NVX_OK;
}

int NvxBuffer_createFromResource(NvxBuffer** out, const char* path) {
  if (!out || !path) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  uint8_t* data = nullptr;
  int32_t length = 0;
  int status = NvxResource_readAll(path, 0, &data, &length);
  if (status != NVX_OK) return status;
  auto* b = static_cast<NvxBuffer*>(NvxMemory_calloc(1, sizeof(NvxBuffer)));
  if (!b) {
    // The contents belong to this function until a buffer takes them over, so they are freed on
    // this path.
    NvxMemory_free(data);
    return NVX_NO_MEMORY;
  }
  b->data = data;
  b->capacity = b->length = uint32_t(length);
  *out = b;
  return NVX_OK;
}

void NvxBuffer_destroy(NvxBuffer* b) {
  if (!b) return;
  NvxMemory_free(b->data);
  NvxMemory_free(b);
}

int NvxBuffer_reserve(NvxBuffer* b, uint32_t n) {
  if (!b) return NVX_INVALID_ARGUMENT;
  // Tested before the fixed flag, so a fixed buffer still accepts a request that fits its present
  // capacity.
  if (n <= b->capacity) return NVX_OK;
  if (b->flags & NVX_BUFFER_FIXED) return NVX_FAILED;
  uint32_t target;
  // With n = 5 and a growth step of 256 the target is 261. A sum beyond 32 bits is refused here,
  // before the storage is touched.
  if (__builtin_add_overflow(n, b->growth, &target)) return NVX_OVERFLOW;
  return Reallocate(b, target);
}

int NvxBuffer_resize(NvxBuffer* b, uint32_t capacity) {
  if (!b) return NVX_INVALID_ARGUMENT;
  if (b->flags & NVX_BUFFER_FIXED) return capacity > b->capacity ? NVX_FAILED : NVX_OK;
  if (capacity == b->capacity) return NVX_OK;
  return Reallocate(b, capacity);
}

// Adds n bytes at the length; an empty append succeeds even with null bytes. The source must not
// lie in this buffer's own storage, because the reserve may move that storage before the copy. The
// length changes last, so a refused append leaves the contents as they were.
int NvxBuffer_append(NvxBuffer* b, const void* bytes, uint32_t n) {
  if (!b || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  if (n == 0) return NVX_OK;
  uint32_t end;
  if (__builtin_add_overflow(b->length, n, &end)) return NVX_OVERFLOW;
  int status = NvxBuffer_reserve(b, end);
  if (status != NVX_OK) return status;
  std::memcpy(b->data + b->length, bytes, n);
  b->length = end;
  return NVX_OK;
}

int NvxBuffer_writeAt(NvxBuffer* b, uint32_t offset, const void* bytes, uint32_t n) {
  if (!b || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  // An append-only buffer takes a write only where its data ends; an empty write passes at any
  // offset.
  if ((b->flags & NVX_BUFFER_APPEND_ONLY) && n != 0 && offset != b->length) return NVX_FAILED;
  if (n == 0) return NVX_OK;
  uint32_t end;
  if (__builtin_add_overflow(offset, n, &end)) return NVX_OVERFLOW;
  int status = NvxBuffer_reserve(b, end);
  if (status != NVX_OK) return status;
  // A write past the end leaves no stale bytes in the gap.
  if (offset > b->length) std::memset(b->data + b->length, 0, offset - b->length);
  std::memcpy(b->data + offset, bytes, n);
  // Overwriting bytes inside the data must not shorten it. With length 6, writing 2 bytes at 1
  // keeps 6, while writing 1 byte at 8 makes it 9.
  b->length = std::max(b->length, end);
  return NVX_OK;
}

int NvxBuffer_move(NvxBuffer* b, uint32_t from, uint32_t to, uint32_t n) {
  if (!b) return NVX_INVALID_ARGUMENT;
  if (b->flags & NVX_BUFFER_APPEND_ONLY) {
    // Append-only data may only be "moved" onto itself, and only as a range ending at the length;
    // that call just clears the mark. The 64-bit sum keeps from + n from wrapping.
    if (from != to || uint64_t(from) + n != b->length) return NVX_FAILED;
    b->mark = 0;
    return NVX_OK;
  }
  // The range is cut to the data that exists. With length 10, from = 20 gives start 10 and n 0,
  // which counts as an empty tail, so the length becomes `to`.
  uint32_t start = std::min(from, b->length);
  n = std::min(n, b->length - start);
  uint32_t end;
  if (__builtin_add_overflow(to, n, &end)) return NVX_OVERFLOW;
  int status = NvxBuffer_reserve(b, std::max(b->length, end));
  if (status != NVX_OK) return status;
  // The regions may overlap, hence memmove. It also has to run before the gap is zeroed and the
  // length updated, since both steps use the old length.
  if (n > 0) std::memmove(b->data + to, b->data + start, n);
  if (start + n == b->length || start == 0) {
    if (to > b->length) std::memset(b->data + b->length, 0, to - b->length);
    b->length = end;
  }
  b->mark = 0;
  return NVX_OK;
}

int NvxBuffer_consume(NvxBuffer* b, uint32_t n) {
  if (!b) return NVX_INVALID_ARGUMENT;
  if (n > b->length) return NVX_FAILED;
  // Consuming everything needs no copy; the length simply drops to 0.
  if (n > 0 && n < b->length) std::memmove(b->data, b->data + n, b->length - n);
  b->length -= n;
  b->mark = 0;
  return NVX_OK;
}

int NvxBuffer_setMark(NvxBuffer* b, uint32_t mark) {
  if (!b || mark > b->length) return 0;
  b->mark = mark;
  return 1;
}

int NvxBuffer_advanceMark(NvxBuffer* b, uint32_t n) {
  // Summed in 64 bits so that a large n cannot wrap around and pass the test.
  if (!b || uint64_t(b->mark) + n > b->length) return 0;
  b->mark += n;
  return 1;
}

// Meant for bytes put straight into the storage: raising the length does not clear the bytes it
// exposes, so the caller must have written them. Lowering it pulls the mark down too.
int NvxBuffer_setLength(NvxBuffer* b, uint32_t n) {
  if (!b || n > b->capacity) return 1;
  b->length = n;
  b->mark = std::min(b->mark, n);
  return 0;
}

int NvxBuffer_advanceLength(NvxBuffer* b, uint32_t n) {
  if (!b || uint64_t(b->length) + n > b->capacity) return 1;
  b->length += n;
  return 0;
}

bool NvxBuffer_isValidOffset(const NvxBuffer* b, uint32_t offset) { return b && offset < b->length; }
uint8_t* NvxBuffer_data(const NvxBuffer* b) { return b ? b->data : nullptr; }
// The offset is added as given, so the caller must keep it within the capacity.
uint8_t* NvxBuffer_pointerAt(const NvxBuffer* b, uint32_t offset) { return b && b->data ? b->data + offset : nullptr; }
uint8_t* NvxBuffer_markPointer(const NvxBuffer* b) { return b && b->data ? b->data + b->mark : nullptr; }
uint32_t NvxBuffer_capacity(const NvxBuffer* b) { return b ? b->capacity : 0; }
uint32_t NvxBuffer_length(const NvxBuffer* b) { return b ? b->length : 0; }
uint32_t NvxBuffer_mark(const NvxBuffer* b) { return b ? b->mark : 0; }
uint32_t NvxBuffer_freeSpace(const NvxBuffer* b) { return b ? b->capacity - b->length : 0; }

void NvxBuffer_setGrowth(NvxBuffer* b, uint32_t step) {
  if (b) b->growth = step;
}

void NvxBuffer_setFlags(NvxBuffer* b, uint32_t flags) {
  if (b) b->flags |= flags;
}

// Empties the buffer but keeps its storage, growth step and flags.
void NvxBuffer_reset(NvxBuffer* b) {
  if (b) b->length = b->mark = 0;
}

int NvxBuffer_fillFromStream(NvxBuffer* b, NvxStream* stream, uint32_t max, uint32_t* outCount) {
  if (outCount) *outCount = 0;
  if (!b || !stream || !stream->read) return NVX_INVALID_ARGUMENT;
  // Leftover data, even if fully drained, makes this a successful call with a count of 0; the
  // buffer must be reset or consumed before the next fill.
  if (b->length > 0) return NVX_OK;
  uint32_t total = 0;
  for (;;) {
    uint32_t room = std::min(b->capacity - b->length, max - total);
    if (room == 0) break;
    int32_t got = 0;
    int status = stream->read(stream, b->data + b->length, int32_t(std::min<uint32_t>(room, INT32_MAX)), &got);
    // The count reported by the stream is forced into the range requested, so the length cannot
    // pass the capacity and max - total cannot wrap.
    got = std::clamp<int32_t>(got, 0, int32_t(std::min<uint32_t>(room, INT32_MAX)));
    // Bytes delivered together with a failing status are still counted and kept, because the
    // status is examined afterwards.
    b->length += uint32_t(got);
    total += uint32_t(got);
    if (outCount) *outCount = total;
    if (status != NVX_OK) return status == NVX_WOULD_BLOCK && total > 0 ? NVX_OK : status;
    if (got == 0) break;
  }
  return NVX_OK;
}

// Only the mark moves; the length and the bytes stay, so after a partial drain the next call
// resumes where this one stopped.
int NvxBuffer_drainToStream(NvxBuffer* b, NvxStream* stream, uint32_t max, uint32_t* outCount) {
  if (outCount) *outCount = 0;
  if (!b || !stream) return NVX_INVALID_ARGUMENT;
  if (!stream->write) return NVX_UNSUPPORTED;
  uint32_t total = 0;
  for (;;) {
    uint32_t remaining = std::min(b->length - b->mark, max - total);
    if (remaining == 0) break;
    int32_t took = 0;
    int status = stream->write(stream, b->data + b->mark, int32_t(std::min<uint32_t>(remaining, INT32_MAX)), &took);
    took = std::clamp<int32_t>(took, 0, int32_t(std::min<uint32_t>(remaining, INT32_MAX)));
    b->mark += uint32_t(took);
    total += uint32_t(took);
    if (outCount) *outCount = total;
    if (status != NVX_OK) return status == NVX_WOULD_BLOCK && total > 0 ? NVX_OK : status;
    if (took == 0) break;
  }
  return NVX_OK;
}

// ---- NvxBitWriter ----

int NvxBitWriter_create(NvxBitWriter** out, uint32_t capacity) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* w = static_cast<NvxBitWriter*>(NvxMemory_calloc(1, sizeof(NvxBitWriter)));
  if (!w) return NVX_NO_MEMORY;
  int status = NvxBuffer_create(&w->buffer, capacity);
  if (status != NVX_OK) {
    NvxMemory_free(w);
    return status;
  }
  *out = w;
  return NVX_OK;
}

void NvxBitWriter_setGrowth(NvxBitWriter* w, uint32_t step) {
  if (w) NvxBuffer_setGrowth(w->buffer, step);
}

// Shifting a 32-bit value by 32 is undefined, so n of 32 or more returns the value whole.
// LowBits(0xFFFFFFFF, 4) is 0xF.
static inline uint32_t LowBits(uint32_t value, uint32_t n) { return n >= 32 ? value : value & ((1u << n) - 1); }

int NvxBitWriter_writeBits(NvxBitWriter* w, uint32_t value, uint32_t n) {
  if (!w) return NVX_INVALID_ARGUMENT;
  if (n > 32) return NVX_FAILED;
  if (n == 0) return NVX_OK;
  value = LowBits(value, n);
  if (w->pending + n <= 32) {
    // n = 32 gets here only when nothing is pending, so the old accumulator can be dropped instead
    // of shifted by 32.
    w->accumulator = (n == 32 ? 0 : w->accumulator << n) | value;
    w->pending = uint8_t(w->pending + n);
    return NVX_OK;
  }
  // The field straddles the word. With 4 bits pending (0x1) and the 32-bit value 0x23456789, take
  // is 28 and rest is 4: the word becomes 0x12345678 and 0x9 stays pending.
  uint32_t take = 32u - w->pending;  // top bits of value that complete the word
  uint32_t rest = n - take;
  // take is 0 when a full 32-bit word was already waiting; the separate case avoids a shift by
  // rest, which could then be 32.
  uint32_t word = (take == 0 ? w->accumulator : (w->accumulator << take) | (value >> rest));
  uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
  int status = NvxBuffer_append(w->buffer, bytes, 4);
  if (status != NVX_OK) return status;
  // Updated only after the append succeeded, so a failed call leaves the pending bits intact.
  w->accumulator = LowBits(value, rest);
  w->pending = uint8_t(rest);
  return NVX_OK;
}

int NvxBitWriter_writeBytes(NvxBitWriter* w, const void* bytes, uint32_t n) {
  if (!w || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  // On a word boundary the bytes are copied in one append; otherwise each goes through the
  // accumulator as an 8-bit field, and a failure midway leaves the earlier bytes written.
  if (w->pending == 0) return NvxBuffer_append(w->buffer, bytes, n);
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < n; i++) {
    int status = NvxBitWriter_writeBits(w, p[i], 8);
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

int NvxBitWriter_flush(NvxBitWriter* w) {
  if (!w) return NVX_INVALID_ARGUMENT;
  if (w->pending == 0) return NVX_OK;
  // Rounds up to whole bytes: 12 pending bits 0xABC become 16, the word is shifted left by 4 to
  // 0xABC0, and the bytes AB and C0 follow.
  uint32_t padded = (w->pending + 7u) & ~7u;
  uint32_t word = w->accumulator << (padded - w->pending);
  uint32_t count = padded / 8;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t byte = uint8_t(word >> (8 * (count - 1 - i)));
    int status = NvxBuffer_append(w->buffer, &byte, 1);
    if (status != NVX_OK) return status;
  }
  w->accumulator = 0;
  w->pending = 0;
  return NVX_OK;
}

// Neither the data nor the length includes bits still pending in the accumulator.
uint8_t* NvxBitWriter_data(const NvxBitWriter* w) { return w ? NvxBuffer_data(w->buffer) : nullptr; }
uint32_t NvxBitWriter_length(const NvxBitWriter* w) { return w ? NvxBuffer_length(w->buffer) : 0; }

void NvxBitWriter_reset(NvxBitWriter* w) {
  if (!w) return;
  w->accumulator = 0;
  w->pending = 0;
  NvxBuffer_reset(w->buffer);
}

void NvxBitWriter_destroy(NvxBitWriter* w) {
  if (!w) return;
  NvxBuffer_destroy(w->buffer);
  NvxMemory_free(w);
}
