// Strict UTF-8 decoding, the one reading of UTF-8 that the property lists and the base
// library's conversions share: no overlong forms, no surrogates, nothing above U+10FFFF.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sdk {

// Decodes the code point at *index (which must be inside the text) and advances the
// index past it. False, advancing by one byte, for a malformed sequence.
bool ReadUtf8CodePoint(std::string_view text, size_t* index, uint32_t* codePoint);

// Whether the whole text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// The text's first `units` UTF-16 units (what the platform's text lengths count), never
// half a character.
std::string FirstUTF16Units(std::string_view text, size_t units);

}  // namespace sdk
