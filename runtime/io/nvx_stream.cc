// The stream operations over any stream, and the file, memory and caller-buffer streams.
#include "runtime/io/nvx_stream.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream_impl.h"

// ---- Shared pieces of the implementations ----

int NvxStreamImpl_unsupportedSkip(NvxStream*, int32_t) { return NVX_UNSUPPORTED; }

// The count is zeroed even on refusal, so a caller that looks only at the count sees no bytes.
int NvxStreamImpl_unsupportedRead(NvxStream*, void*, int32_t, int32_t* outCount) {
  if (outCount) *outCount = 0;
  return NVX_UNSUPPORTED;
}

int NvxStreamImpl_unsupportedReadLine(NvxStream*, char*, int32_t, int32_t* outLength) {
  if (outLength) *outLength = 0;
  return NVX_UNSUPPORTED;
}

// A negative result means the length is unknown; NvxResource_readAll turns it into NVX_FAILED.
int32_t NvxStreamImpl_unknownAvailable(NvxStream*) { return -1; }

int NvxStreamImpl_unsupportedWrite(NvxStream*, const void*, int32_t, int32_t* outCount) {
  if (outCount) *outCount = 0;
  return NVX_UNSUPPORTED;
}

// Fills a whole function table for a stream that can only be written, so callers may call each
// slot without a null check. The initializer is positional: its order must match the members of
// NvxStream.
void NvxStreamImpl_initWriteOnly(NvxStream* stream, void (*destroy)(NvxStream* stream, int freeRecord),
                                 int32_t (*kind)(NvxStream* stream),
                                 int (*write)(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount)) {
  *stream = NvxStream{destroy,
                      NvxStreamImpl_unsupportedSkip,
                      NvxStreamImpl_unsupportedRead,
                      NvxStreamImpl_unsupportedReadLine,
                      NvxStreamImpl_unsupportedReadLine,
                      NvxStreamImpl_unknownAvailable,
                      kind,
                      write};
}

// Copies one line, without its line ending, and moves *position past what was consumed. For
// "ab\r\ncd" and size 10 the LF is at index 3, so 4 bytes are consumed and the buffer gets "ab"
// with length 2. With size 3 the first piece is "ab" and the next call returns an empty line for
// the "\r\n".
int NvxStreamImpl_readLineFromBytes(const uint8_t* data, int32_t length, int32_t* position, char* buffer, int32_t size,
                                    int32_t* outLength) {
  if (outLength) *outLength = 0;
  if (size <= 0 || !buffer) return NVX_OK;
  buffer[0] = 0;
  if (*position >= length) return NVX_END_OF_STREAM;
  // The same window as a file line read: the LF must lie within size - 1 bytes to end
  // this piece; otherwise the piece is size - 1 bytes and the rest comes next time.
  int32_t window = length - *position;
  // One byte is kept for the terminator. With size 1 the window is empty and the position stays
  // put, so a loop needs a size of at least 2 to advance.
  if (window > size - 1) window = size - 1;
  const uint8_t* start = data + *position;
  const void* lf = memchr(start, '\n', size_t(window));
  int32_t n = window, consumed = window;
  if (lf) {
    n = int32_t(static_cast<const uint8_t*>(lf) - start);
    consumed = n + 1;
    // The CR is dropped from the text but stays in consumed, which was set from the LF's place.
    if (n > 0 && start[n - 1] == '\r') --n;
  }
  memcpy(buffer, start, size_t(n));
  buffer[n] = 0;
  *position += consumed;
  if (outLength) *outLength = n;
  return NVX_OK;
}

// Repeats reads until n bytes have arrived, since one read may give fewer. A stream that ends
// early with NVX_OK makes this return NVX_OK too, so callers must compare *outCount with n. The
// buffer keeps the bytes that came before a failure.
int NvxStreamImpl_readFully(NvxStream* stream, void* buffer, int32_t n, int32_t* outCount) {
  int32_t total = 0;
  int status = NVX_OK;
  while (total < n) {
    int32_t got = 0;
    status = stream->read(stream, static_cast<uint8_t*>(buffer) + total, n - total, &got);
    // Capped at what was asked for, so total can't pass n and the next write into the buffer stays
    // in range.
    if (got > 0) total += got > n - total ? n - total : got;
    if (status != NVX_OK || got <= 0) break;
  }
  *outCount = total;
  return status;
}

// ---- Operations over any stream ----

int NvxStream_readExactly(NvxStream* stream, void* buffer, int32_t n) {
  if (!stream || n < 0 || (!buffer && n > 0)) return NVX_INVALID_ARGUMENT;
  int32_t got = 0;
  int status = NvxStreamImpl_readFully(stream, buffer, n, &got);
  if (status != NVX_OK) return status;
  return got == n ? NVX_OK : NVX_FAILED;
}

namespace {

// Reads 1 to 8 bytes, most significant first: 0x12 then 0x34 gives 0x1234. Too few bytes set all
// bits of the result, so the typed readers hand out 0xFF or -1 together with the error status.
int ReadBigEndian(NvxStream* stream, int bytes, uint64_t* out) {
  uint8_t b[8];
  int32_t got = 0;
  int status = NvxStreamImpl_readFully(stream, b, bytes, &got);
  // The count decides, not the status: a value whose bytes all arrived is good even if the last
  // read also reported an error.
  if (got < bytes) {
    *out = ~uint64_t(0);
    return status != NVX_OK ? status : NVX_END_OF_STREAM;
  }
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[i];
  *out = v;
  return NVX_OK;
}

// The mirror of ReadBigEndian. For 0x1234 in 2 bytes the shifts are 8 and 0, giving 0x12 then
// 0x34.
int WriteBigEndian(NvxStream* stream, uint64_t value, int bytes) {
  uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
  return NvxStream_writeAll(stream, b, bytes);
}

}  // namespace

// Tries the stream's own skip first and falls back to reading and discarding when that is
// unsupported. If the stream's own skip fails in another way, *outSkipped stays 0, even where the
// position has moved, as in SkipBytes.
int NvxStream_skip(NvxStream* stream, int32_t n, int32_t* outSkipped) {
  if (!stream || !outSkipped) return NVX_INVALID_ARGUMENT;
  *outSkipped = 0;
  if (n < 0) return NVX_FAILED;
  int status = stream->skip(stream, n);
  if (status == NVX_OK) {
    *outSkipped = n;
    return NVX_OK;
  }
  if (status != NVX_UNSUPPORTED) return status;
  uint8_t scratch[64];
  int32_t done = 0;
  while (done < n) {
    // At most one scratch buffer at a time: skipping 150 bytes asks for 64, 64 and 22 when each
    // read is filled.
    int32_t want = n - done < 64 ? n - done : 64, got = 0;
    status = stream->read(stream, scratch, want, &got);
    if (got <= 0) {
      *outSkipped = done;
      // A read that gives nothing with NVX_OK is the end of the data, reported here as NVX_FAILED
      // because the skip fell short.
      return status != NVX_OK ? status : NVX_FAILED;
    }
    done += got > want ? want : got;
    if (status != NVX_OK) {
      *outSkipped = done;
      return status;
    }
  }
  *outSkipped = done;
  return NVX_OK;
}

int NvxStream_readByte(NvxStream* stream, uint8_t* out) {
  if (!stream || !out) return NVX_INVALID_ARGUMENT;
  uint64_t v;
  int status = ReadBigEndian(stream, 1, &v);
  *out = uint8_t(v);
  return status;
}

int NvxStream_readShort(NvxStream* stream, int16_t* out) {
  if (!stream || !out) return NVX_INVALID_ARGUMENT;
  uint64_t v;
  int status = ReadBigEndian(stream, 2, &v);
  *out = int16_t(uint16_t(v));
  return status;
}

int NvxStream_readInt(NvxStream* stream, int32_t* out) {
  if (!stream || !out) return NVX_INVALID_ARGUMENT;
  uint64_t v;
  int status = ReadBigEndian(stream, 4, &v);
  *out = int32_t(uint32_t(v));
  return status;
}

int NvxStream_readLong(NvxStream* stream, int64_t* out) {
  if (!stream || !out) return NVX_INVALID_ARGUMENT;
  uint64_t v;
  int status = ReadBigEndian(stream, 8, &v);
  *out = int64_t(v);
  return status;
}

// Reads a 2-byte length and that many bytes, and adds a terminator. The text lands in the caller's
// buffer if it fits, otherwise in a new allocation, so the caller must free *outText with
// NvxMemory_free exactly when it differs from buffer.
int NvxStream_readUTF8(NvxStream* stream, char** outText, int32_t* outLength, char* buffer, int32_t bufferSize) {
  if (!stream || !outText || (!buffer && bufferSize > 0)) return NVX_INVALID_ARGUMENT;
  *outText = nullptr;
  if (outLength) *outLength = 0;
  int16_t length;
  int status = NvxStream_readShort(stream, &length);
  if (status != NVX_OK) return status;
  // The prefix is read as signed, so lengths from 0x8000 up appear negative and are refused.
  if (length < 0) return NVX_OVERFLOW;
  char* text = buffer;
  // The terminator counts: 5 bytes of text need a bufferSize of 6, and with 5 the text is
  // allocated.
  if (!buffer || bufferSize < length + 1) {
    text = static_cast<char*>(NvxMemory_alloc(size_t(length) + 1));
    if (!text) return NVX_NO_MEMORY;
  }
  int32_t got = 0;
  // The status isn't needed, because any failure that matters shows as got < length below.
  NvxStreamImpl_readFully(stream, text, length, &got);
  text[got] = 0;
  if (got < length) {
    if (text != buffer) NvxMemory_free(text);
    return NVX_FAILED;
  }
  *outText = text;
  if (outLength) *outLength = length;
  return NVX_OK;
}

int NvxStream_writeByte(NvxStream* stream, uint8_t value) {
  return stream ? WriteBigEndian(stream, value, 1) : NVX_INVALID_ARGUMENT;
}

int NvxStream_writeShort(NvxStream* stream, int16_t value) {
  return stream ? WriteBigEndian(stream, uint16_t(value), 2) : NVX_INVALID_ARGUMENT;
}

int NvxStream_writeInt(NvxStream* stream, int32_t value) {
  return stream ? WriteBigEndian(stream, uint32_t(value), 4) : NVX_INVALID_ARGUMENT;
}

int NvxStream_writeLong(NvxStream* stream, int64_t value) {
  return stream ? WriteBigEndian(stream, uint64_t(value), 8) : NVX_INVALID_ARGUMENT;
}

int NvxStream_writeUTF8(NvxStream* stream, const char* text, int32_t length) {
  if (!stream || !text) return NVX_INVALID_ARGUMENT;
  // The largest length that NvxStream_readUTF8 accepts. The check comes before any output, so a
  // text that is too long leaves the stream untouched.
  if (length < 0 || length > 0x7FFF) return NVX_OVERFLOW;
  int status = WriteBigEndian(stream, uint16_t(length), 2);
  if (status != NVX_OK) return status;
  // The terminator isn't written. If this step fails, the length prefix is already in the stream.
  return NvxStream_writeAll(stream, text, length);
}

int NvxStream_writeAll(NvxStream* stream, const void* bytes, int32_t n) {
  if (!stream || (!bytes && n > 0) || n < 0) return NVX_INVALID_ARGUMENT;
  // Returns before the stream is called, so writing nothing succeeds even on a stream that can't
  // be written.
  if (n == 0) return NVX_OK;
  int32_t took = 0;
  int status = stream->write(stream, bytes, n, &took);
  if (status != NVX_OK) return status;
  // Makes a single write call and doesn't retry the rest; a partial write becomes an error here.
  return took < n ? NVX_FAILED : NVX_OK;
}

// ---- File stream ----

namespace {

struct FileStream {
  // Must stay the first member: the functions below cast the NvxStream pointer back to the whole
  // record.
  NvxStream base;
  NvxPlatformFile* file;
};

NvxPlatformFile* FileOf(NvxStream* s) { return reinterpret_cast<FileStream*>(s)->file; }

// With freeRecord 0 the file is closed but the record stays allocated, for an owner that manages
// that memory itself.
void FileDestroy(NvxStream* s, int freeRecord) {
  auto* fs = reinterpret_cast<FileStream*>(s);
  NvxPlatformFile_close(fs->file);
  fs->file = nullptr;
  if (freeRecord) NvxMemory_free(fs);
}

// The last seek argument is the origin: 1 counts from the current position, 0 from the start and 2
// from the end.
int FileSkip(NvxStream* s, int32_t n) { return NvxPlatformFile_seek(FileOf(s), n, 1) == 0 ? NVX_OK : NVX_FAILED; }

int FileRead(NvxStream* s, void* buffer, int32_t n, int32_t* outCount) {
  int32_t got = NvxPlatformFile_read(buffer, n, FileOf(s));
  if (outCount) *outCount = got;
  // The status is NVX_OK whatever happens, so the end of the file shows only in the count. That is
  // why the loops over reads also stop on a count of 0 or less.
  return NVX_OK;
}

int FileReadLine(NvxStream* s, char* buffer, int32_t size, int32_t* outLength) {
  return NvxFile_readLine(FileOf(s), buffer, size, outLength);
}

int FileReadLine2(NvxStream* s, char* buffer, int32_t size, int32_t* outLength) {
  return NvxFile_readLine2(FileOf(s), buffer, size, outLength);
}

// Measures by seeking to the end and back, so the position is the same afterwards. At offset 4 of
// a 10-byte file it gives 6. Longer remainders are capped at INT32_MAX, and -1 means the length
// couldn't be found.
int32_t FileAvailable(NvxStream* s) {
  NvxPlatformFile* f = FileOf(s);
  int64_t here = NvxPlatformFile_tell(f);
  if (here < 0 || NvxPlatformFile_seek(f, 0, 2) != 0) return -1;
  int64_t end = NvxPlatformFile_tell(f);
  NvxPlatformFile_seek(f, here, 0);
  if (end < here) return -1;
  return end - here > INT32_MAX ? INT32_MAX : int32_t(end - here);
}

int32_t FileKind(NvxStream*) { return NVX_STREAM_FILE; }

int FileWrite(NvxStream* s, const void* bytes, int32_t n, int32_t* outCount) {
  int32_t took = NvxPlatformFile_write(bytes, n, FileOf(s));
  if (outCount) *outCount = took;
  // A short write is also NVX_OK here; NvxStream_writeAll detects it by comparing the count.
  return NVX_OK;
}

}  // namespace

int NvxStream_openFile(NvxStream** out, const char* path, int mode) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Allocated before the file is opened, so running out of memory leaves no open file to close.
  auto* fs = static_cast<FileStream*>(NvxMemory_calloc(1, sizeof(FileStream)));
  if (!fs) return NVX_NO_MEMORY;
  fs->file = path ? NvxPlatformFile_open(path, mode) : nullptr;
  if (!fs->file) {
    NvxMemory_free(fs);
    // A null path and every failed open give this one status, whatever the cause.
    return NVX_NOT_FOUND;
  }
  fs->base =
      NvxStream{FileDestroy, FileSkip, FileRead, FileReadLine, FileReadLine2, FileAvailable, FileKind, FileWrite};
  *out = &fs->base;
  return NVX_OK;
}

int NvxStream_openFileRead(NvxStream** out, const char* path) { return NvxStream_openFile(out, path, NVX_FILE_READ); }

int NvxStream_openFileWrite(NvxStream** out, const char* path) {
  return NvxStream_openFile(out, path, NVX_FILE_READ_WRITE_CREATE);
}

// ---- Memory stream ----

namespace {

using MemoryStream = NvxMemoryStream;

// Reading and skipping over bytes in memory, shared by the memory and caller-buffer
// streams: a skip past the end stops there with NVX_END_OF_STREAM.
int SkipBytes(int32_t length, int32_t* position, int32_t n) {
  if (n > length - *position) {
    *position = length;
    return NVX_END_OF_STREAM;
  }
  *position += n;
  return NVX_OK;
}

// Copies what is left, up to n, and reports the end as 0 bytes with NVX_OK. With length 10 and
// position 8, a request for 5 copies 2 and leaves the position at 10.
int ReadBytes(const uint8_t* data, int32_t length, int32_t* position, void* buffer, int32_t n, int32_t* outCount) {
  int32_t left = length - *position;
  if (n > left) n = left;
  // left is negative when a reset memory stream has a read position beyond its new length; nothing
  // is copied then.
  if (n < 0) n = 0;
  if (n > 0) memcpy(buffer, data + *position, size_t(n));
  *position += n;
  if (outCount) *outCount = n;
  return NVX_OK;
}

MemoryStream* AsMemory(NvxStream* s) { return reinterpret_cast<MemoryStream*>(s); }

void MemoryDestroy(NvxStream* s, int freeRecord) {
  MemoryStream* m = AsMemory(s);
  NvxMemory_free(m->data);
  m->data = nullptr;
  // Zeroed along with the data pointer, so a record that is kept describes an empty stream and not
  // the freed storage.
  m->capacity = m->length = m->readPosition = m->writePosition = 0;
  if (freeRecord) NvxMemory_free(m);
}

int MemorySkip(NvxStream* s, int32_t n) {
  MemoryStream* m = AsMemory(s);
  return SkipBytes(m->length, &m->readPosition, n);
}

int MemoryRead(NvxStream* s, void* buffer, int32_t n, int32_t* outCount) {
  MemoryStream* m = AsMemory(s);
  return ReadBytes(m->data, m->length, &m->readPosition, buffer, n, outCount);
}

// The total length, not reduced by reads, whereas FileAvailable counts from the current position.
int32_t MemoryAvailable(NvxStream* s) { return AsMemory(s)->length; }

int32_t MemoryKind(NvxStream*) { return NVX_STREAM_MEMORY; }

// Writes at the write position, which is separate from the read position, so a stream can be
// filled and read in turn. *outCount stays 0 unless all n bytes are stored.
int MemoryWrite(NvxStream* s, const void* bytes, int32_t n, int32_t* outCount) {
  MemoryStream* m = AsMemory(s);
  if (outCount) *outCount = 0;
  if (n < 0 || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  // Tested by subtraction, because the sum below could overflow int32_t.
  if (n > INT32_MAX - m->writePosition) return NVX_OVERFLOW;
  int32_t end = m->writePosition + n;
  if (end > m->capacity) {
    // Rounds up to a multiple of the growth step, in 64 bits so that the rounding can't overflow:
    // end 110 with step 64 gives 128. If the rounded size passes INT32_MAX, the exact end is used.
    int64_t capacity = (int64_t(end) + m->growth - 1) / m->growth * m->growth;
    if (capacity > INT32_MAX) capacity = end;
    // Held in a local first, so a failed call doesn't overwrite m->data with null.
    auto* grown = static_cast<uint8_t*>(NvxMemory_realloc(m->data, size_t(capacity)));
    if (!grown) return NVX_NO_MEMORY;
    m->data = grown;
    m->capacity = int32_t(capacity);
  }
  if (n > 0) memcpy(m->data + m->writePosition, bytes, size_t(n));
  m->writePosition = end;
  if (end > m->length) m->length = end;
  if (outCount) *outCount = n;
  return NVX_OK;
}

}  // namespace

int NvxStream_createMemory(NvxStream** out, int32_t initialCapacity, int32_t growthStep) {
  if (!out || initialCapacity < 0) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* m = static_cast<MemoryStream*>(NvxMemory_calloc(1, sizeof(MemoryStream)));
  if (!m) return NVX_NO_MEMORY;
  if (initialCapacity > 0) {
    m->data = static_cast<uint8_t*>(NvxMemory_alloc(size_t(initialCapacity)));
    if (!m->data) {
      NvxMemory_free(m);
      return NVX_NO_MEMORY;
    }
    m->capacity = initialCapacity;
  }
  // At least 1, because MemoryWrite divides by it; a step of 1 grows to just the size needed.
  m->growth = growthStep > 0 ? growthStep : 1;
  m->base = NvxStream{
      MemoryDestroy,   MemorySkip, MemoryRead, NvxStreamImpl_unsupportedReadLine, NvxStreamImpl_unsupportedReadLine,
      MemoryAvailable, MemoryKind, MemoryWrite};
  *out = &m->base;
  return NVX_OK;
}

// Gives direct access to the unread bytes without consuming them: with length 10 and read position
// 4 it returns data + 4 and a count of 6. The stream still owns the storage, and a later write
// that grows it may move it.
uint8_t* NvxMemoryStream_data(NvxStream* stream, int32_t* outCount) {
  if (outCount) *outCount = 0;
  // The destroy function serves as the type check, so another kind of stream gives null instead of
  // a wrong cast.
  if (!stream || stream->destroy != MemoryDestroy) return nullptr;
  MemoryStream* m = AsMemory(stream);
  int32_t left = m->length - m->readPosition;
  if (outCount) *outCount = left > 0 ? left : 0;
  return m->data ? m->data + (left > 0 ? m->readPosition : m->length) : nullptr;
}

void NvxMemoryStream_reset(NvxStream* stream) {
  if (!stream || stream->destroy != MemoryDestroy) return;
  MemoryStream* m = AsMemory(stream);
  // The storage and capacity are kept, so new writes reuse them from the start.
  m->length = 0;
  m->writePosition = 0;
}

// ---- Caller-buffer stream ----

namespace {

struct BufferStream {
  NvxStream base;
  // Borrowed from the caller, and must stay valid as long as the stream is used.
  const uint8_t* data;
  int32_t length;
  int32_t position;
};

BufferStream* AsBuffer(NvxStream* s) { return reinterpret_cast<BufferStream*>(s); }

void BufferDestroy(NvxStream* s, int freeRecord) {
  // The bytes belong to the caller, so just the record is freed; base comes first, so s is also
  // the record's address.
  if (freeRecord) NvxMemory_free(s);
}

int BufferSkip(NvxStream* s, int32_t n) {
  BufferStream* b = AsBuffer(s);
  return SkipBytes(b->length, &b->position, n);
}

int BufferRead(NvxStream* s, void* buffer, int32_t n, int32_t* outCount) {
  BufferStream* b = AsBuffer(s);
  return ReadBytes(b->data, b->length, &b->position, buffer, n, outCount);
}

int BufferReadLine(NvxStream* s, char* buffer, int32_t size, int32_t* outLength) {
  BufferStream* b = AsBuffer(s);
  return NvxStreamImpl_readLineFromBytes(b->data, b->length, &b->position, buffer, size, outLength);
}

int32_t BufferAvailable(NvxStream* s) { return AsBuffer(s)->length; }

int32_t BufferKind(NvxStream*) { return NVX_STREAM_BUFFER; }

}  // namespace

int NvxStream_createOnBuffer(NvxStream** out, const void* data, int32_t length) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Null data is accepted with length 0, which makes an empty stream.
  if (length < 0 || (!data && length > 0)) return NVX_INVALID_ARGUMENT;
  auto* b = static_cast<BufferStream*>(NvxMemory_calloc(1, sizeof(BufferStream)));
  if (!b) return NVX_NO_MEMORY;
  b->data = static_cast<const uint8_t*>(data);
  b->length = length;
  b->base = NvxStream{BufferDestroy,
                      BufferSkip,
                      BufferRead,
                      BufferReadLine,
                      NvxStreamImpl_unsupportedReadLine,
                      BufferAvailable,
                      BufferKind,
                      NvxStreamImpl_unsupportedWrite};
  *out = &b->base;
  return NVX_OK;
}

// Returns the whole range from its first byte, wherever the read position is, unlike
// NvxMemoryStream_data.
const uint8_t* NvxBufferStream_data(NvxStream* stream, int32_t* outLength) {
  if (outLength) *outLength = 0;
  // Checked as in NvxMemoryStream_data: the destroy pointer proves that the record is a
  // BufferStream.
  if (!stream || stream->destroy != BufferDestroy) return nullptr;
  if (outLength) *outLength = AsBuffer(stream)->length;
  return AsBuffer(stream)->data;
}
