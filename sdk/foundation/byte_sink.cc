#include "sdk/foundation/byte_sink.h"

#include <errno.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sdk/foundation/base64.h"
#include "sdk/foundation/url_escape.h"

namespace {

void* AllocateOrAbort(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) abort();
  return p;
}

template <typename Sink>
Sink* NewSink(void (*write)(ByteSink*, const void*, size_t), void (*free)(ByteSink*)) {
  Sink* sink = static_cast<Sink*>(AllocateOrAbort(sizeof(Sink)));
  memset(static_cast<void*>(sink), 0, sizeof(Sink));
  sink->base.write = write;
  sink->base.free = free;
  return sink;
}

void FreeRecord(ByteSink* sink) { ::free(sink); }

// Codecs gather their output in a block on the stack and pass it on in pieces of this
// size, so that a long write costs a few calls of the next sink, not one per group, while
// nothing is held between writes beyond a partial group.
constexpr size_t kOutputBlock = 3072;

// ---- Base64 encoder

struct Base64Encoder {
  ByteSink base;
  ByteSink* next;
  uint8_t pending[2];
  size_t pendingCount;
};

void Base64Encoder_write(ByteSink* sink, const void* bytes, size_t length) {
  Base64Encoder* e = reinterpret_cast<Base64Encoder*>(sink);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  char out[kOutputBlock / 3 * 4];
  if (e->pendingCount > 0) {
    if (e->pendingCount + length < 3) {
      // One pending byte and one new byte stay pending as two.
      memcpy(e->pending + e->pendingCount, in, length);
      e->pendingCount += length;
      return;
    }
    uint8_t group[3];
    memcpy(group, e->pending, e->pendingCount);
    size_t taken = 3 - e->pendingCount;
    memcpy(group + e->pendingCount, in, taken);
    in += taken;
    length -= taken;
    e->pendingCount = 0;
    sdk::Base64Encode(group, 3, out);
    ByteSink_write(e->next, out, 4);
  }
  while (length >= 3) {
    size_t whole = length - length % 3;
    size_t piece = whole < kOutputBlock ? whole : kOutputBlock;
    sdk::Base64Encode(in, piece, out);
    ByteSink_write(e->next, out, piece / 3 * 4);
    in += piece;
    length -= piece;
  }
  memcpy(e->pending, in, length);
  e->pendingCount = length;
}

void Base64Encoder_free(ByteSink* sink) {
  Base64Encoder* e = reinterpret_cast<Base64Encoder*>(sink);
  if (e->pendingCount > 0) {
    char out[4];
    sdk::Base64Encode(e->pending, e->pendingCount, out);
    ByteSink_write(e->next, out, 4);
  }
  FreeRecord(sink);
}

// ---- Base64 decoder

struct Base64Decoder {
  ByteSink base;
  ByteSink* next;
  sdk::Base64SkipOthersState state;  // the finished flag and the pending characters
};

void Base64Decoder_write(ByteSink* sink, const void* bytes, size_t length) {
  Base64Decoder* d = reinterpret_cast<Base64Decoder*>(sink);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  uint8_t out[kOutputBlock];
  // The most characters whose bytes fit the block with a group begun earlier.
  constexpr size_t kPiece = (kOutputBlock - 3) / 3 * 4;
  static_assert(sdk::Base64SkipOthersMaxDecoded(kPiece) <= kOutputBlock);
  while (length > 0 && !d->state.finished) {
    size_t piece = length < kPiece ? length : kPiece;
    size_t decoded = sdk::Base64DecodeSkipOthers(&d->state, in, piece, out);
    if (decoded) ByteSink_write(d->next, out, decoded);
    in += piece;
    length -= piece;
  }
}

// ---- Percent decoder

struct PercentDecoder {
  ByteSink base;
  ByteSink* next;
  char pending[2];  // "%" or "%" and one hexadecimal digit, waiting for the next write
  size_t pendingCount;
};

void PercentDecoder_write(ByteSink* sink, const void* bytes, size_t length) {
  PercentDecoder* p = reinterpret_cast<PercentDecoder*>(sink);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  size_t i = 0;
  // Complete an escape the last write ended in.
  while (p->pendingCount > 0 && i < length) {
    if (sdk::HexDigitValue(in[i]) < 0) {
      ByteSink_write(p->next, p->pending, p->pendingCount);
      p->pendingCount = 0;
    } else if (p->pendingCount == 1) {
      p->pending[1] = char(in[i++]);
      p->pendingCount = 2;
    } else {
      uint8_t byte = uint8_t(sdk::HexDigitValue(uint8_t(p->pending[1])) << 4 | sdk::HexDigitValue(in[i++]));
      ByteSink_write(p->next, &byte, 1);
      p->pendingCount = 0;
    }
  }
  std::string_view text(static_cast<const char*>(bytes), length);
  size_t runStart = i;
  while (i < length) {
    const uint8_t* percent = static_cast<const uint8_t*>(memchr(in + i, '%', length - i));
    if (!percent) break;
    i = size_t(percent - in);
    int byte = sdk::PercentEscapedByteAt(text, i);
    if (byte < 0) {
      bool cutShort = length - i < 3 && (i + 1 == length || sdk::HexDigitValue(in[i + 1]) >= 0);
      if (!cutShort) {
        ++i;  // a "%" that begins no escape passes
        continue;
      }
      // The write ends inside the escape: the rest comes with the next one.
      if (i > runStart) ByteSink_write(p->next, in + runStart, i - runStart);
      p->pendingCount = length - i;
      memcpy(p->pending, in + i, p->pendingCount);
      return;
    }
    if (i > runStart) ByteSink_write(p->next, in + runStart, i - runStart);
    uint8_t decoded = uint8_t(byte);
    ByteSink_write(p->next, &decoded, 1);
    i += 3;
    runStart = i;
  }
  if (length > runStart) ByteSink_write(p->next, in + runStart, length - runStart);
}

void PercentDecoder_free(ByteSink* sink) {
  PercentDecoder* p = reinterpret_cast<PercentDecoder*>(sink);
  if (p->pendingCount) ByteSink_write(p->next, p->pending, p->pendingCount);
  FreeRecord(sink);
}

// ---- CRC-32

struct Crc32Sink {
  ByteSink base;
  ByteSink* next;
  uint32_t crc;
};

void Crc32Sink_write(ByteSink* sink, const void* bytes, size_t length) {
  Crc32Sink* c = reinterpret_cast<Crc32Sink*>(sink);
  c->crc = uint32_t(crc32_z(c->crc, static_cast<const Bytef*>(bytes), length));
  ByteSink_write(c->next, bytes, length);
}

// ---- Buffer

struct BufferSink {
  ByteSink base;
  uint8_t* data;
  size_t length;
  size_t capacity;
};

// A write that does not fit: grows the data, then appends. Kept out of the write, which a
// template render calls for every run and entity, so that a write that fits is a few
// instructions and a copy.
__attribute__((noinline)) void BufferSink_growAndWrite(BufferSink* b, const void* bytes, size_t length) {
  if (length > SIZE_MAX - b->length) abort();
  size_t needed = b->length + length;
  size_t doubled = b->capacity > SIZE_MAX / 2 ? SIZE_MAX : b->capacity * 2;
  size_t capacity = doubled > needed ? doubled : needed;
  uint8_t* data = static_cast<uint8_t*>(realloc(b->data, capacity));
  if (!data) abort();
  b->data = data;
  b->capacity = capacity;
  memcpy(b->data + b->length, bytes, length);
  b->length = needed;
}

// Copies length bytes, from kPiece to twice kPiece, as a first and a last piece of kPiece
// bytes that overlap.
template <size_t kPiece>
inline void CopyOverlapping(uint8_t* to, const uint8_t* from, size_t length) {
  uint8_t head[kPiece], tail[kPiece];
  memcpy(head, from, kPiece);
  memcpy(tail, from + length - kPiece, kPiece);
  memcpy(to, head, kPiece);
  memcpy(to + length - kPiece, tail, kPiece);
}

void BufferSink_write(ByteSink* sink, const void* bytes, size_t length) {
  BufferSink* b = reinterpret_cast<BufferSink*>(sink);
  if (!length) return;
  if (__builtin_expect(length > b->capacity - b->length, 0)) return BufferSink_growAndWrite(b, bytes, length);
  uint8_t* at = b->data + b->length;
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  b->length += length;
  // Most writes are a short run or an entity: two overlapping loads and stores of a fixed
  // size copy them without a call.
  if (length > 32) {
    memcpy(at, from, length);
  } else if (length >= 16) {
    CopyOverlapping<16>(at, from, length);
  } else if (length >= 8) {
    CopyOverlapping<8>(at, from, length);
  } else if (length >= 4) {
    CopyOverlapping<4>(at, from, length);
  } else {
    at[0] = from[0];
    at[length / 2] = from[length / 2];
    at[length - 1] = from[length - 1];
  }
}

// ---- File

struct FileSink {
  ByteSink base;
  int fd;
};

void FileSink_write(ByteSink* sink, const void* bytes, size_t length) {
  FileSink* f = reinterpret_cast<FileSink*>(sink);
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t written = ::write(f->fd, p, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;  // no progress: give up rather than spin
    p += written;
    length -= size_t(written);
  }
}

// ---- Null

struct NullSink {
  ByteSink base;
};

void NullSink_write(ByteSink*, const void*, size_t) {}

}  // namespace

ByteSink* ByteSink_newBase64Encoder(ByteSink* next) {
  Base64Encoder* e = NewSink<Base64Encoder>(Base64Encoder_write, Base64Encoder_free);
  e->next = next;
  return &e->base;
}

ByteSink* ByteSink_newBase64Decoder(ByteSink* next) {
  // A partial group left at the end is dropped: freeing needs no flush.
  Base64Decoder* d = NewSink<Base64Decoder>(Base64Decoder_write, FreeRecord);
  d->next = next;
  return &d->base;
}

ByteSink* ByteSink_newPercentDecoder(ByteSink* next) {
  PercentDecoder* p = NewSink<PercentDecoder>(PercentDecoder_write, PercentDecoder_free);
  p->next = next;
  return &p->base;
}

ByteSink* ByteSink_newCrc32(ByteSink* next) {
  Crc32Sink* c = NewSink<Crc32Sink>(Crc32Sink_write, FreeRecord);
  c->next = next;
  c->crc = uint32_t(crc32_z(0, Z_NULL, 0));
  return &c->base;
}

uint32_t ByteSink_getCrc32(ByteSink* sink) { return reinterpret_cast<Crc32Sink*>(sink)->crc; }

void ByteSink_resetCrc32(ByteSink* sink) { reinterpret_cast<Crc32Sink*>(sink)->crc = uint32_t(crc32_z(0, Z_NULL, 0)); }

ByteSink* ByteSink_newBuffer(void* data, size_t length, size_t capacity) {
  BufferSink* b = NewSink<BufferSink>(BufferSink_write, FreeRecord);
  if (data) {
    b->data = static_cast<uint8_t*>(data);
    b->length = length;
    b->capacity = capacity > length ? capacity : length;
  } else {
    b->data = static_cast<uint8_t*>(AllocateOrAbort(1));
    b->capacity = 1;
  }
  return &b->base;
}

void* ByteSink_getBuffer(ByteSink* sink, size_t* length, size_t* capacity) {
  BufferSink* b = reinterpret_cast<BufferSink*>(sink);
  if (length) *length = b->length;
  if (capacity) *capacity = b->capacity;
  return b->data;
}

void ByteSink_resetBuffer(ByteSink* sink) { reinterpret_cast<BufferSink*>(sink)->length = 0; }

ByteSink* ByteSink_newFile(int fd) {
  FileSink* f = NewSink<FileSink>(FileSink_write, FreeRecord);
  f->fd = fd;
  return &f->base;
}

ByteSink* ByteSink_newNull() { return &NewSink<NullSink>(NullSink_write, FreeRecord)->base; }
