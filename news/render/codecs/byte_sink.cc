#include "news/render/codecs/byte_sink.h"

#include <errno.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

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

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---- Base64 encoder

struct Base64Encoder {
  ByteSink base;
  ByteSink* next;
  uint8_t pending[2];
  size_t pendingCount;
};

inline void EncodeGroup(const uint8_t* in, char* out) {
  uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
  out[0] = kBase64Alphabet[v >> 18];
  out[1] = kBase64Alphabet[(v >> 12) & 63];
  out[2] = kBase64Alphabet[(v >> 6) & 63];
  out[3] = kBase64Alphabet[v & 63];
}

void Base64Encoder_write(ByteSink* sink, const void* bytes, size_t length) {
  Base64Encoder* e = reinterpret_cast<Base64Encoder*>(sink);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  char out[kOutputBlock / 3 * 4];
  size_t outLength = 0;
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
    EncodeGroup(group, out);
    outLength = 4;
  }
  while (length >= 3) {
    if (outLength == sizeof out) {
      ByteSink_write(e->next, out, outLength);
      outLength = 0;
    }
    EncodeGroup(in, out + outLength);
    outLength += 4;
    in += 3;
    length -= 3;
  }
  if (outLength) ByteSink_write(e->next, out, outLength);
  memcpy(e->pending, in, length);
  e->pendingCount = length;
}

void Base64Encoder_free(ByteSink* sink) {
  Base64Encoder* e = reinterpret_cast<Base64Encoder*>(sink);
  if (e->pendingCount > 0) {
    uint8_t group[3] = {e->pending[0], e->pendingCount > 1 ? e->pending[1] : uint8_t(0), 0};
    char out[4];
    EncodeGroup(group, out);
    out[3] = '=';
    if (e->pendingCount == 1) out[2] = '=';
    ByteSink_write(e->next, out, 4);
  }
  FreeRecord(sink);
}

// ---- Base64 decoder

// Decoding values: 0-63 for the alphabet, kPad for "=", kSkip for everything else. Both
// marks have a bit above the six of a value, so four values OR-ed together tell at once
// whether a group is plain.
constexpr uint8_t kPad = 0x40;
constexpr uint8_t kSkip = 0x80;

struct Base64Table {
  uint8_t value[256];
  constexpr Base64Table() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kSkip;
    for (int i = 0; i < 64; ++i) value[uint8_t(kBase64Alphabet[i])] = uint8_t(i);
    value[uint8_t('=')] = kPad;
  }
};
constexpr Base64Table kBase64Values;

struct Base64Decoder {
  ByteSink base;
  ByteSink* next;
  bool finished;
  uint8_t pending[4];  // decoding values
  size_t pendingCount;
};

// Decodes a group of four values into out; returns how many bytes it gave and whether it
// ends the decoding.
inline size_t DecodeGroup(const uint8_t* v, uint8_t* out, bool* ends) {
  if ((v[0] | v[1] | v[2] | v[3]) & 0xC0) {
    *ends = true;
    if (v[0] == kPad || v[1] == kPad) return 0;
    out[0] = uint8_t(v[0] << 2 | v[1] >> 4);
    if (v[2] == kPad) return 1;
    out[1] = uint8_t(v[1] << 4 | v[2] >> 2);
    return 2;  // the fourth is "="
  }
  *ends = false;
  uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | v[3];
  out[0] = uint8_t(n >> 16);
  out[1] = uint8_t(n >> 8);
  out[2] = uint8_t(n);
  return 3;
}

void Base64Decoder_write(ByteSink* sink, const void* bytes, size_t length) {
  Base64Decoder* d = reinterpret_cast<Base64Decoder*>(sink);
  if (d->finished) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  const uint8_t* end = in + length;
  uint8_t out[kOutputBlock];
  size_t outLength = 0;
  bool ends = false;
  while (in < end && !ends) {
    if (outLength > sizeof out - 3) {
      ByteSink_write(d->next, out, outLength);
      outLength = 0;
    }
    if (d->pendingCount == 0 && end - in >= 4) {
      // The common case: four alphabet characters in a row.
      uint8_t v[4] = {kBase64Values.value[in[0]], kBase64Values.value[in[1]], kBase64Values.value[in[2]],
                      kBase64Values.value[in[3]]};
      if (((v[0] | v[1] | v[2] | v[3]) & 0xC0) == 0) {
        outLength += DecodeGroup(v, out + outLength, &ends);
        in += 4;
        continue;
      }
    }
    uint8_t v = kBase64Values.value[*in++];
    if (v == kSkip) continue;
    d->pending[d->pendingCount++] = v;
    if (d->pendingCount == 4) {
      d->pendingCount = 0;
      outLength += DecodeGroup(d->pending, out + outLength, &ends);
    }
  }
  if (ends) d->finished = true;
  if (outLength) ByteSink_write(d->next, out, outLength);
}

// ---- Percent decoder

struct PercentDecoder {
  ByteSink base;
  ByteSink* next;
  char pending[2];  // "%" or "%" and one hexadecimal digit, waiting for the next write
  size_t pendingCount;
};

inline int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PercentDecoder_write(ByteSink* sink, const void* bytes, size_t length) {
  PercentDecoder* p = reinterpret_cast<PercentDecoder*>(sink);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  size_t i = 0;
  // Complete an escape the last write ended in.
  while (p->pendingCount > 0 && i < length) {
    if (HexValue(in[i]) < 0) {
      ByteSink_write(p->next, p->pending, p->pendingCount);
      p->pendingCount = 0;
    } else if (p->pendingCount == 1) {
      p->pending[1] = char(in[i++]);
      p->pendingCount = 2;
    } else {
      uint8_t byte = uint8_t(HexValue(uint8_t(p->pending[1])) << 4 | HexValue(in[i++]));
      ByteSink_write(p->next, &byte, 1);
      p->pendingCount = 0;
    }
  }
  size_t runStart = i;
  while (i < length) {
    const uint8_t* percent = static_cast<const uint8_t*>(memchr(in + i, '%', length - i));
    if (!percent) break;
    i = size_t(percent - in);
    if (i + 1 < length && HexValue(in[i + 1]) < 0) {
      ++i;
      continue;
    }
    if (i + 2 < length && HexValue(in[i + 2]) < 0) {
      i += 2;
      continue;
    }
    if (i > runStart) ByteSink_write(p->next, in + runStart, i - runStart);
    if (i + 2 >= length) {
      p->pendingCount = length - i;
      memcpy(p->pending, in + i, p->pendingCount);
      return;
    }
    uint8_t byte = uint8_t(HexValue(in[i + 1]) << 4 | HexValue(in[i + 2]));
    ByteSink_write(p->next, &byte, 1);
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
