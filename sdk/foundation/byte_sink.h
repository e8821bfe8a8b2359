// Write-only byte streams: the news engine's template output, documents, data URLs and
// Base64 text flow through chains of sinks. A codec sink transforms what is written to it
// and writes the result to its next sink, which in the end is a buffer, a file or nothing.
//
// A chain is built back to front (the buffer first, then the codecs that feed it), written
// from the front, and freed front to back, so that every codec flushes into a sink that
// still exists. Freeing a codec never frees its next sink. Sinks report nothing: input a
// codec cannot use is skipped or passed on as its rules say. A sink has no locking; a
// chain belongs to one thread at a time. Memory exhaustion aborts the process.
#pragma once

#include <cstddef>
#include <cstdint>

// Every kind of sink begins with these two pointers; each keeps its own state after them.
struct ByteSink {
  // Consumes `length` bytes.
  void (*write)(ByteSink* sink, const void* bytes, size_t length);
  // Finishes the sink (a codec flushes what it holds to its next sink) and frees it.
  void (*free)(ByteSink* sink);
};

inline void ByteSink_write(ByteSink* sink, const void* bytes, size_t length) { sink->write(sink, bytes, length); }
// NULL is allowed.
inline void ByteSink_free(ByteSink* sink) {
  if (sink) sink->free(sink);
}

// Standard Base64 (sdk::Base64Encode: the RFC 4648 alphabet, "=" padding, no line breaks)
// of what is written.
// One or two bytes that do not fill a group wait for the next write; freeing the encoder
// writes them as the last group with its padding.
ByteSink* ByteSink_newBase64Encoder(ByteSink* next);

// The bytes of the Base64 text written, read by sdk::Base64Rule::kSkipOthers: characters
// other than the alphabet and "=" are skipped wherever they stand, a group that holds "="
// gives the bytes before it and ends the decoding for good (all later input is ignored), and
// a partial group left when the decoder is freed is dropped. A group may span writes.
ByteSink* ByteSink_newBase64Decoder(ByteSink* next);

// "%" and two hexadecimal digits (either case) become the byte they spell; every other
// byte, and a "%" not followed by two hexadecimal digits, passes unchanged ("+" stays "+").
// A "%" or "%X" at the end of one write is completed by the next; freeing the decoder
// passes one still waiting on unchanged.
ByteSink* ByteSink_newPercentDecoder(ByteSink* next);

// Passes everything on unchanged and keeps the CRC-32 of it (zlib's polynomial and first
// value).
ByteSink* ByteSink_newCrc32(ByteSink* next);
uint32_t ByteSink_getCrc32(ByteSink* sink);
void ByteSink_resetCrc32(ByteSink* sink);

// A growable memory buffer. It takes ownership of `data` (malloc'd, holding `length` bytes
// in `capacity`); with NULL data it allocates one byte: length 0, capacity 1. A write that
// does not fit grows the capacity to the larger of twice the capacity and the length needed.
// Freeing the sink frees the record only: the data stay with the caller, who takes them
// with ByteSink_getBuffer first and releases them with free(). They are not NUL-terminated
// unless a NUL is written.
ByteSink* ByteSink_newBuffer(void* data, size_t length, size_t capacity);
// The data pointer; either out pointer may be NULL.
void* ByteSink_getBuffer(ByteSink* sink, size_t* length, size_t* capacity);
// Length 0, capacity kept.
void ByteSink_resetBuffer(ByteSink* sink);

// Writes to the descriptor: the whole span, repeating partial writes and calls interrupted
// by a signal; any other error quietly ends that write. Freeing it leaves the descriptor
// open.
ByteSink* ByteSink_newFile(int fd);

// Discards everything.
ByteSink* ByteSink_newNull();
