// Characters, numbers and byte strings of the runtime with fixed semantics (ASCII only,
// whatever the process locale), and percent escaping of UTF-8 text. Stateless and
// thread-safe; nothing here logs.
#pragma once

#include <cstddef>
#include <cstdint>

// Space, tab, LF, vertical tab, CR, and -1 (the byte 0xFF read as a signed char); not
// form feed.
bool NvxChar_isSpace(int c);
// "A"-"Z" to "a"-"z"; other values unchanged.
int NvxChar_toLower(int c);
bool NvxChar_isDigit(int c);
int NvxInt_abs(int v);  // INT32_MIN stays INT32_MIN
// Writes v with digits 0-9a-z in `radix` (outside 2-36: 10) and a terminator; returns
// the terminator. Only radix 10 writes a minus sign: other radices print the value's
// 32 bits unsigned. `out` must hold 34 bytes.
char* NvxInt_toString(int v, char* out, int radix);
// Skips leading NvxChar_isSpace characters, takes one "+" or "-", then digits of
// `radix`: 16 skips a "0x"/"0X"; 0 picks 16 after "0x", 8 after a leading "0", else 10;
// 1 or above 36 parses nothing (0, *end = text). Above 0x7FFFFFFF the result is
// 0x7FFFFFFF (also after "-") and *overflow is 1, else 0. *end is after the last digit.
// `end` and `overflow` may be null.
int32_t NvxString_parseInt(const char* text, const char** end, int radix, uint8_t* overflow);
// The same for unsigned values: 0xFFFFFFFF on overflow; "-" negates modulo 2^32.
uint32_t NvxString_parseUInt(const char* text, const char** end, int radix, uint8_t* overflow);
int32_t NvxString_toInt(const char* text);

size_t NvxString_length(const char* s);
// Returns dst, or null when dst is null.
char* NvxString_copy(char* dst, const char* src);
// At most n bytes, stopping after the terminator; no padding, and no terminator when n
// bytes came first.
char* NvxString_copyN(char* dst, const char* src, size_t n);
char* NvxString_append(char* dst, const char* src);
// Appends at most n bytes of src and always terminates.
char* NvxString_appendN(char* dst, const char* src, size_t n);
// Differences of the first differing bytes, as unsigned bytes.
int NvxString_compare(const char* a, const char* b);
int NvxString_compareN(const char* a, const char* b, size_t n);
int NvxString_compareNoCase(const char* a, const char* b);
// New copies from the runtime allocator; null when memory runs out. duplicateN copies
// at most n bytes (less at a terminator) and always terminates.
char* NvxString_duplicate(const char* s);
char* NvxString_duplicateN(const char* s, size_t n);
// First / last c, or null; searching for 0 finds the terminator.
char* NvxString_findChar(const char* s, int c);
char* NvxString_findLastChar(const char* s, int c);
// First occurrence of sub; an empty sub finds s itself.
char* NvxString_find(const char* s, const char* sub);
// The same ignoring ASCII case; an empty s finds nothing.
char* NvxString_findNoCase(const char* s, const char* sub);
// a[i] - b[i] of the first differing unsigned bytes, 0 when equal.
int NvxMemory_compare(const void* a, const void* b, size_t n);
// The first byte equal to c within n bytes; null for a null pointer or n 0.
void* NvxMemory_findByte(const void* p, size_t n, int c);

// Percent escaping of UTF-8 text. Mode 0 (query values) escapes "%", "&", "+" and "=";
// mode 1 (file names) escapes "\", '"', "/", ":", "*", "?", "<", ">" and "|"; other
// modes escape nothing. An escaped character becomes "%" and two lower-case hex digits;
// every other character is copied as it is. The text ends at its terminator, after
// `count` bytes (negative: no limit), or at an invalid UTF-8 sequence.
enum NvxEscapeMode : int { NVX_ESCAPE_QUERY = 0, NVX_ESCAPE_FILE_NAME = 1 };
// The escaped form's length in bytes, without the terminator.
size_t NvxString_escapedLength(const char* text, int32_t count, int mode);
// Writes the escaped form and a terminator into `out` (escapedLength + 1 bytes); returns
// the terminator.
char* NvxString_escape(const char* text, int32_t count, char* out, int mode);
// The escaped form in a new block from the runtime allocator, its length in *outLength
// (may be null); null when memory runs out.
char* NvxString_escapeDup(const char* text, int32_t count, size_t* outLength, int mode);
