/*
 * Parses and prints numbers, handles byte strings and percent-escapes text without keeping state
 * between calls. Both integer parsers share ParseMagnitude and differ in their limit and in how
 * they apply the sign. Measuring and writing an escaped text share WalkEscaped, so the two passes
 * agree on where the text ends and what is escaped. Plain string functions are short loops or
 * calls into the C library and leave buffer sizes to the caller.
 */
#include "runtime/core/nvx_string.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_utf8.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url_escape.h"

namespace {

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// 99 is above the largest radix, 36, so the digit loop of ParseMagnitude ends at any other
// character, the terminator included.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The common part of the two parsers: the magnitude, saturated at `limit`.
uint32_t ParseMagnitude(const char* text, const char** end, int radix, uint32_t limit, bool* negative,
                        bool* overflowed) {
  const char* p = text;
  *negative = false;
  *overflowed = false;
  // Refused before blanks are skipped, so *end is the very start of the text, as with "12" in
  // radix 37.
  if (radix == 1 || radix > 36 || radix < 0) {
    if (end) *end = text;
    return 0;
  }
  while (NvxChar_isSpace(static_cast<signed char>(*p))) p++;
  // One sign at most: in "--5" the second "-" is not a digit and parsing ends there with 0.
  if (*p == '+' || *p == '-') *negative = *p++ == '-';
  // p[1] is looked at only after a "0", so an empty rest is not read past its terminator.
  bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (radix == 0) {
    // The leading "0" of an octal number stays in place and counts as a digit of value 0: "017"
    // gives 0, 1, then 1 * 8 + 7 = 15.
    radix = hexPrefix ? 16 : p[0] == '0' ? 8 : 10;
  }
  if (radix == 16 && hexPrefix) p += 2;
  uint64_t value = 0;
  for (int d; (d = DigitValue(*p)) < radix; p++) {
    // Once above the limit the value stops growing, but the loop still consumes digits so that
    // *end lands after the last one. The largest step is 0xFFFFFFFF * 36 + 35, which fits 64 bits.
    if (value <= limit) value = value * unsigned(radix) + unsigned(d);
  }
  if (end) *end = p;
  if (value > limit) {
    *overflowed = true;
    return limit;
  }
  return uint32_t(value);
}

// What each mode escapes.
bool Escapes(uint16_t c, int mode) {
  if (c >= 0x80) return false;
  if (mode == NVX_ESCAPE_QUERY) return c == '%' || c == '&' || c == '+' || c == '=';
  // strchr also finds the terminator of its set, so a zero character has to be ruled out first.
  if (mode == NVX_ESCAPE_FILE_NAME) return c && strchr("\\\"/:*?<>|", c);
  return false;
}

// Walks the characters of the text; calls emit(start, byte length, escaped, character)
// for each.
template <typename Emit>
void WalkEscaped(const char* text, int32_t count, int mode, Emit emit) {
  const char* p = text;
  int32_t n = count;
  for (;;) {
    const char* start = p;
    uint16_t c = NvxUtf8_nextChar(&p, &n);
    if (c == 0 || c == NVX_UTF8_INVALID) return;
    // p has moved past the character, so p - start is its length in bytes: 1 for "a", 2 for
    // "\xC3\xA9".
    emit(start, size_t(p - start), Escapes(c, mode), c);
  }
}

}  // namespace

bool NvxChar_isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == -1; }

// The range check keeps bytes from 0x80 up, and negative values, out of the cast to char.
int NvxChar_toLower(int c) { return c >= 0 && c <= 0x7F ? sdk::AsciiToLower(static_cast<char>(c)) : c; }

bool NvxChar_isDigit(int c) { return c >= '0' && c <= '9'; }

// Negating as unsigned avoids signed overflow: for INT32_MIN, 0 - 0x80000000 is 0x80000000 again.
int NvxInt_abs(int v) { return v < 0 ? int(0u - unsigned(v)) : v; }

// Digits come out lowest first, so they are collected in a local array and copied backwards: -42
// writes "-", collects "2" and "4", then appends "42".
char* NvxInt_toString(int v, char* out, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  uint32_t magnitude = uint32_t(v);
  char* p = out;
  if (radix == 10 && v < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  // Radix 2 needs the most room, 32 digits.
  char digits[33];
  int n = 0;
  // The body runs before the test so that 0 still yields one digit.
  do {
    digits[n++] = kDigits[magnitude % unsigned(radix)];
    magnitude /= unsigned(radix);
  } while (magnitude);
  while (n) *p++ = digits[--n];
  *p = 0;
  return p;
}

int32_t NvxString_parseInt(const char* text, const char** end, int radix, uint8_t* overflow) {
  bool negative, overflowed;
  // The limit is the same for both signs, so negating the magnitude cannot overflow; "-2147483648"
  // therefore saturates.
  uint32_t magnitude = ParseMagnitude(text, end, radix, 0x7FFFFFFF, &negative, &overflowed);
  if (overflow) *overflow = overflowed;
  if (overflowed) return 0x7FFFFFFF;
  return negative ? -int32_t(magnitude) : int32_t(magnitude);
}

uint32_t NvxString_parseUInt(const char* text, const char** end, int radix, uint8_t* overflow) {
  bool negative, overflowed;
  uint32_t magnitude = ParseMagnitude(text, end, radix, 0xFFFFFFFF, &negative, &overflowed);
  if (overflow) *overflow = overflowed;
  if (overflowed) return 0xFFFFFFFF;
  // "-1" becomes 0xFFFFFFFF with the overflow flag 0; the flag tells it from a number that was too
  // large.
  return negative ? 0u - magnitude : magnitude;
}

int32_t NvxString_toInt(const char* text) { return NvxString_parseInt(text, nullptr, 10, nullptr); }

size_t NvxString_length(const char* s) { return strlen(s); }

char* NvxString_copy(char* dst, const char* src) {
  if (!dst) return nullptr;
  // dst needs room for src and its terminator, and the two must not overlap.
  return strcpy(dst, src);
}

char* NvxString_copyN(char* dst, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (!src[i]) break;
  }
  return dst;
}

char* NvxString_append(char* dst, const char* src) { return strcat(dst, src); }

char* NvxString_appendN(char* dst, const char* src, size_t n) { return strncat(dst, src, n); }

// With no real length limit, the comparison ends at a difference or at the terminator.
int NvxString_compare(const char* a, const char* b) { return NvxString_compareN(a, b, SIZE_MAX); }

int NvxString_compareN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int d = int(uint8_t(a[i])) - int(uint8_t(b[i]));
    // The bytes are equal here, so a zero in a is also the end of b.
    if (d || !a[i]) return d;
  }
  return 0;
}

int NvxString_compareNoCase(const char* a, const char* b) {
  for (size_t i = 0;; i++) {
    // The casts make bytes from 0x80 up positive, so they sort after ASCII.
    int d = NvxChar_toLower(uint8_t(a[i])) - NvxChar_toLower(uint8_t(b[i]));
    if (d || !a[i]) return d;
  }
}

char* NvxString_duplicate(const char* s) { return NvxUtf8_dup(s, -1); }

char* NvxString_duplicateN(const char* s, size_t n) {
  // Looks at n bytes at most, so s may lack a terminator when n bytes are readable.
  size_t length = strnlen(s, n);
  char* copy = static_cast<char*>(NvxMemory_alloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, s, length);
  copy[length] = 0;
  return copy;
}

char* NvxString_findChar(const char* s, int c) { return const_cast<char*>(strchr(s, c)); }

char* NvxString_findLastChar(const char* s, int c) { return const_cast<char*>(strrchr(s, c)); }

char* NvxString_find(const char* s, const char* sub) { return const_cast<char*>(strstr(s, sub)); }

// Tries each start in turn, so the cost can reach the product of both lengths. A match running
// into the end of s fails there, because the terminator differs from the non-zero sub[i].
char* NvxString_findNoCase(const char* s, const char* sub) {
  if (!*s) return nullptr;
  for (const char* start = s; *start; start++) {
    size_t i = 0;
    while (sub[i] && NvxChar_toLower(uint8_t(start[i])) == NvxChar_toLower(uint8_t(sub[i]))) i++;
    if (!sub[i]) return const_cast<char*>(start);
  }
  return nullptr;
}

int NvxMemory_compare(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) return int(x[i]) - int(y[i]);
  }
  return 0;
}

void* NvxMemory_findByte(const void* p, size_t n, int c) {
  if (!p || n == 0) return nullptr;
  return const_cast<void*>(memchr(p, c, n));
}

size_t NvxString_escapedLength(const char* text, int32_t count, int mode) {
  size_t length = 0;
  // An escaped character is a single ASCII byte that grows to three: "a=b" counts 1 + 3 + 1 = 5.
  WalkEscaped(text, count, mode,
              [&](const char*, size_t bytes, bool escaped, uint16_t) { length += escaped ? 3 : bytes; });
  return length;
}

// The block must have been measured with the same text, count and mode; nothing here checks its
// size.
char* NvxString_escape(const char* text, int32_t count, char* out, int mode) {
  char* w = out;
  WalkEscaped(text, count, mode, [&](const char* start, size_t bytes, bool escaped, uint16_t c) {
    if (escaped) {
      // Only ASCII characters are escaped.
      auto byte = static_cast<unsigned char>(c);
      *w++ = '%';
      sdk::WriteLowerHex(&byte, 1, w);
      w += 2;
    } else {
      memcpy(w, start, bytes);
      w += bytes;
    }
  });
  *w = 0;
  return w;
}

// Measures, allocates, then writes, so the text must not change in between. *outLength is left
// alone when the allocation fails.
char* NvxString_escapeDup(const char* text, int32_t count, size_t* outLength, int mode) {
  size_t length = NvxString_escapedLength(text, count, mode);
  char* out = static_cast<char*>(NvxMemory_alloc(length + 1));
  if (!out) return nullptr;
  NvxString_escape(text, count, out, mode);
  if (outLength) *outLength = length;
  return out;
}
