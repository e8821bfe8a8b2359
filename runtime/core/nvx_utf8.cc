/*
 * Decodes UTF-8 forwards and backwards, measures it and copies it. NvxUtf8_nextChar does the
 * bounded reading, and the valid prefix and the encoded size are loops over it, so they agree on
 * where the text ends. The character count groups bytes by their lead byte instead, so it can
 * differ from the number of decoding steps. The copy functions settle the length first and then
 * allocate or fill the caller's buffer.
 */
#include "runtime/core/nvx_utf8.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"

namespace {

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Continuation bytes that a lead byte announces, by the general UTF-8 scheme.
inline int AnnouncedContinuations(uint8_t b) {
  if (b < 0xC0) return 0;
  if (b < 0xE0) return 1;
  if (b < 0xF0) return 2;
  if (b < 0xF8) return 3;
  if (b < 0xFC) return 4;
  if (b < 0xFE) return 5;
  return 0;
}

}  // namespace

uint16_t NvxUtf8_nextChar(const char** cursor, int32_t* count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
  bool limited = count && *count >= 0;
  // The count is tested before the byte is read, so a spent count touches no memory past the
  // limit.
  if ((limited && *count == 0) || *p == 0) return 0;
  uint8_t lead = *p++;
  if (limited) (*count)--;
  uint32_t value;
  int need;
  if (lead < 0x80) {
    *cursor = reinterpret_cast<const char*>(p);
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    value = lead & 0x1F;
    need = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    value = lead & 0x0F;
    need = 2;
  } else {
    *cursor = reinterpret_cast<const char*>(p);
    // Just the lead is consumed, so the bytes after it are judged afresh: F0 9F 98 80 takes four
    // calls, each giving 0xFFFF.
    return NVX_UTF8_INVALID;
  }
  while (need-- > 0) {
    // The end, a NUL or a byte that does not continue the sequence stays unread.
    if ((limited && *count == 0) || !IsContinuation(*p)) {
      *cursor = reinterpret_cast<const char*>(p);
      return NVX_UTF8_INVALID;
    }
    // Six bits come in per step: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    value = (value << 6) | (*p++ & 0x3F);
    if (limited) (*count)--;
  }
  *cursor = reinterpret_cast<const char*>(p);
  return uint16_t(value);
}

uint16_t NvxUtf8_prevChar(const char** cursor) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor) - 1;
  uint32_t payload = 0;
  int continuations = 0;
  while (IsContinuation(*p)) {
    // The byte nearest the end holds the lowest six bits. Past two continuations no accepted form
    // is left, so further ones are counted but not decoded.
    if (continuations < 2) payload |= uint32_t(*p & 0x3F) << (6 * continuations);
    continuations++;
    p--;
  }
  *cursor = reinterpret_cast<const char*>(p);
  uint8_t lead = *p;
  if (lead < 0x80 && continuations == 0) return lead;
  if ((lead & 0xE0) == 0xC0 && continuations == 1) return uint16_t(((lead & 0x1F) << 6) | payload);
  if ((lead & 0xF0) == 0xE0 && continuations == 2) return uint16_t(((lead & 0x0F) << 12) | payload);
  return NVX_UTF8_INVALID;
}

int32_t NvxUtf8_charCount(const char* text) { return NvxUtf8_charCountN(text, -1); }

int32_t NvxUtf8_charCountN(const char* text, int32_t byteCount) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  bool limited = byteCount >= 0;
  int32_t chars = 0;
  int pending = 0;  // continuation bytes the last lead byte still announces
  for (int32_t i = 0; (!limited || i < byteCount) && p[i]; i++) {
    if (pending > 0 && IsContinuation(p[i])) {
      pending--;
      continue;
    }
    chars++;
    // A new lead replaces whatever the one before it still expected, so C3 28 counts as two
    // characters.
    pending = AnnouncedContinuations(p[i]);
  }
  return chars;
}

int32_t NvxUtf8_validPrefixLength(const char* text, int32_t byteCount) {
  if (byteCount == 0) return 0;
  const char* p = text;
  int32_t count = byteCount;
  for (;;) {
    const char* start = p;
    uint16_t c = NvxUtf8_nextChar(&p, &count);
    // U+FFFF itself, encoded as EF BF BF, equals the sentinel and so ends the prefix too.
    if (c == 0 || c == NVX_UTF8_INVALID) return int32_t(start - text);
  }
}

int32_t NvxUtf8_encodedSize(const char* text, int32_t byteCount) {
  if (byteCount == 0) return 0;
  const char* p = text;
  int32_t count = byteCount;
  int32_t size = 0;
  for (;;) {
    uint16_t c = NvxUtf8_nextChar(&p, &count);
    if (c == 0) return size;
    size += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
}

int32_t NvxUtf8_byteLength(const char* text, int32_t length) { return length < 0 ? int32_t(strlen(text)) : length; }

char* NvxUtf8_dup(const char* text, int32_t length) {
  if (!text) return nullptr;
  size_t n = size_t(NvxUtf8_byteLength(text, length));
  char* copy = static_cast<char*>(NvxMemory_alloc(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

char* NvxUtf8_copyOrDup(const char* text, int32_t length, char* buffer, int32_t capacity) {
  if (!text) return nullptr;
  int32_t n = NvxUtf8_byteLength(text, length);
  // The terminator needs a byte as well: four bytes of text do not fit a capacity of 4.
  if (!buffer || capacity <= n) return NvxUtf8_dup(text, n);
  memcpy(buffer, text, size_t(n));
  buffer[n] = 0;
  return buffer;
}
