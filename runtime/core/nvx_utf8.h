// UTF-8 text of the runtime: stepping one character at a time in both directions,
// counting, validating, and copying byte strings. Characters are 16-bit: the runtime
// handles the Basic Multilingual Plane only, in sequences of one to three bytes.
//
// Sentinels: the decoders return 0 at the end of the text and 0xFFFF for an invalid or
// cut sequence. Overlong forms and surrogates are not rejected: they decode to their
// value (so 0xC0 0x80 gives 0, which ends the text).
//
// A byte count is the number of bytes that may still be read, passed by pointer so that
// the decoder can lower it; a null pointer or a negative count means "up to the NUL".
// Stateless and thread-safe; only the copy functions allocate.
#pragma once

#include <cstdint>

constexpr uint16_t NVX_UTF8_INVALID = 0xFFFF;

// Decodes the character at *cursor and moves the cursor (and lowers a non-negative
// *count) past its bytes. A byte that cannot continue the sequence is left for the next
// call; a NUL is never consumed.
uint16_t NvxUtf8_nextChar(const char** cursor, int32_t* count);
// Moves *cursor back to the first byte of the character before it and returns that
// character (0xFFFF when those bytes are no valid one- to three-byte sequence). There
// must be a character start before the cursor: step back only over text decoded forward.
uint16_t NvxUtf8_prevChar(const char** cursor);
// Characters of a NUL-terminated text, or of at most byteCount bytes of it (-1: up to
// the NUL). Every byte that does not continue a sequence counts one; a stray
// continuation byte counts as a character.
int32_t NvxUtf8_charCount(const char* text);
int32_t NvxUtf8_charCountN(const char* text, int32_t byteCount);
// Bytes of the whole valid characters at the start of the first byteCount bytes; stops
// at an invalid or cut sequence or a NUL.
int32_t NvxUtf8_validPrefixLength(const char* text, int32_t byteCount);
// Bytes the characters decoded from the first byteCount bytes take when encoded again
// (an invalid sequence counts as U+FFFF, three bytes).
int32_t NvxUtf8_encodedSize(const char* text, int32_t byteCount);
// `length`, or the length up to the NUL when length is negative.
int32_t NvxUtf8_byteLength(const char* text, int32_t length);

// A new NUL-terminated copy of `length` bytes (negative: up to the NUL), from the runtime
// allocator; null for a null text or when memory runs out.
char* NvxUtf8_dup(const char* text, int32_t length);
// Copies into `buffer` when capacity >= length + 1 and returns it; else a new copy as
// NvxUtf8_dup makes. The caller frees a result that is not its buffer.
char* NvxUtf8_copyOrDup(const char* text, int32_t length, char* buffer, int32_t capacity);
inline char* NvxText_dup(const char* text, int32_t length) { return NvxUtf8_dup(text, length); }
inline char* NvxText_copyOrDup(const char* text, int32_t length, char* buffer, int32_t capacity) {
  return NvxUtf8_copyOrDup(text, length, buffer, capacity);
}
