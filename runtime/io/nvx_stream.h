// NvxStream: the runtime's one stream interface. A stream is a record whose first eight
// fields are its operations, in this order; an implementation's own fields follow
// (embed NvxStream as the first member). The same readers, writers and record parsers
// work over files, memory, caller buffers, gzip data, keychain items and data-store values.
//
// Every implementation fills all eight slots: an operation it does not offer answers
// NVX_UNSUPPORTED (available: -1), so a caller never meets a null slot.
//
// A stream belongs to one thread at a time.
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
  // dropped, NUL-terminated; a longer line comes back in pieces; 7 with length 0 when
  // nothing is left. The inflating stream's reader differs: it drops every CR and may
  // store size bytes, terminating the text only when room remains.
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
  NVX_STREAM_FILE = 1,    // also the data-store write stream
  NVX_STREAM_MEMORY = 2,  // also the keychain read stream
  NVX_STREAM_INFLATING = 3,
  NVX_STREAM_BUFFER = 4,  // caller bytes, readable in place
  NVX_STREAM_KEYCHAIN_WRITE = 128,
};

// ---- Making streams ----

// A file stream over NvxPlatformFile_open (runtime path, NvxFileMode). NVX_INVALID_ARGUMENT
// without out; NVX_NO_MEMORY; NVX_NOT_FOUND when the file cannot be opened (nothing is left
// allocated). Reads and writes answer 0 with the count the file gave; skip seeks.
int NvxStream_openFile(NvxStream** out, const char* path, int mode);
int NvxStream_openFileRead(NvxStream** out, const char* path);   // "r"
int NvxStream_openFileWrite(NvxStream** out, const char* path);  // "w+"

// An empty growable memory stream. Reading and writing keep separate positions; the
// storage grows to the needed size rounded up to a multiple of the growth step (0 means
// 1); it is allocated only for a non-zero initial capacity (NVX_NO_MEMORY when that fails).
// available answers the length written.
int NvxStream_createMemory(NvxStream** out, int32_t initialCapacity, int32_t growthStep);

struct NvxMemoryStream {
  NvxStream base;
  uint8_t* data;
  int32_t capacity;
  int32_t length;  // bytes written
  int32_t readPosition;
  int32_t writePosition;
  int32_t growth;  // at least 1
};
// The unread bytes (from the read position) and their count; null for another stream.
uint8_t* NvxMemoryStream_data(NvxStream* stream, int32_t* outCount);
// Length and write position 0; the read position is left (for streams that are only
// written and then taken with NvxMemoryStream_data).
void NvxMemoryStream_reset(NvxStream* stream);

// A read-only stream over the caller's bytes, which must outlive it and are never freed.
// available answers the total length.
int NvxStream_createOnBuffer(NvxStream** out, const void* data, int32_t length);
// The data pointer and length of a caller-buffer stream (kind NVX_STREAM_BUFFER), so that
// readers can use the bytes in place; null for another stream.
const uint8_t* NvxBufferStream_data(NvxStream* stream, int32_t* outLength);

// A read-only stream that inflates gzip data read from the source stream, which it owns
// from then on. On failure (NVX_INVALID_ARGUMENT for a null source, NVX_NO_MEMORY, the
// inflater's status) the source is destroyed.
int NvxStream_createInflating(NvxStream** out, NvxStream* source);

// ---- Operations over any stream ----

// Skips n bytes and reports how many were skipped. Asks the stream's skip; when the
// stream cannot skip, reads and discards in pieces of at most 64 bytes: a read that
// delivers nothing ends it with that read's status (NVX_FAILED when that was 0).
// NVX_INVALID_ARGUMENT for a null stream or out; NVX_FAILED for a negative n.
int NvxStream_skip(NvxStream* stream, int32_t n, int32_t* outSkipped);
// Exactly n bytes into the buffer: 0; a failing read's status; NVX_FAILED when the data
// ends first. NVX_INVALID_ARGUMENT for a null stream, a null buffer with n above 0, or a
// negative n.
int NvxStream_readExactly(NvxStream* stream, void* buffer, int32_t n);

// Big-endian typed readers. A failing read's status is passed on; when the data ends
// first the answer is NVX_END_OF_STREAM with all bits of the value set (0xFF for a byte).
int NvxStream_readByte(NvxStream* stream, uint8_t* out);
int NvxStream_readShort(NvxStream* stream, int16_t* out);
int NvxStream_readInt(NvxStream* stream, int32_t* out);
int NvxStream_readLong(NvxStream* stream, int64_t* out);
// A signed big-endian 16-bit byte count, then that many bytes, NUL-terminated into the
// caller's buffer when it holds count + 1 bytes, else into a new allocation that the
// caller frees (when *outText != buffer). NVX_INVALID_ARGUMENT when stream or outText is
// null, or buffer is null with a size above 0. At the end before the count:
// NVX_END_OF_STREAM, text null, length 0. A negative count: NVX_OVERFLOW. Fewer bytes than
// announced: NVX_FAILED, text null (an allocation is freed; the caller's buffer holds what
// came, terminated).
int NvxStream_readUTF8(NvxStream* stream, char** outText, int32_t* outLength, char* buffer, int32_t bufferSize);

// Big-endian typed writers through the write slot: NVX_INVALID_ARGUMENT for a null
// stream, a failing write's status passed on, NVX_FAILED when fewer bytes were taken.
int NvxStream_writeByte(NvxStream* stream, uint8_t value);
int NvxStream_writeShort(NvxStream* stream, int16_t value);
int NvxStream_writeInt(NvxStream* stream, int32_t value);
int NvxStream_writeLong(NvxStream* stream, int64_t value);
// The length as 16 bits, then the bytes. NVX_INVALID_ARGUMENT for a null stream or text;
// NVX_OVERFLOW for a length above 0x7FFF (32,767) or below 0.
int NvxStream_writeUTF8(NvxStream* stream, const char* text, int32_t length);
int NvxStream_writeAll(NvxStream* stream, const void* bytes, int32_t n);
