// Conversions between UTF-8 and UTF-16.
//
// Invalid input (a malformed UTF-8 sequence, an unpaired surrogate) is replaced by U+FFFD
// in the output; the bool forms report whether the whole input was valid. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sdk/base/string16.h"

namespace base {

bool UTF8ToUTF16(const char* src, size_t src_len, string16* output);
string16 UTF8ToUTF16(std::string_view utf8);
bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output);
std::string UTF16ToUTF8(std::u16string_view utf16);

// ASCII text only (checked in debug builds): for literals in code and tests.
string16 ASCIIToUTF16(std::string_view ascii);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsStringUTF8(std::string_view text);

// Decodes one code point at *index and advances the index past it. Answers false (and
// advances by one unit) for malformed input.
bool ReadUTF8CodePoint(std::string_view text, size_t* index, uint32_t* code_point);
bool ReadUTF16CodePoint(std::u16string_view text, size_t* index, uint32_t* code_point);
void AppendUTF8CodePoint(uint32_t code_point, std::string* output);
void AppendUTF16CodePoint(uint32_t code_point, string16* output);

}  // namespace base
