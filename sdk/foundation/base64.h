// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "=" padding,
// without line breaks: the one encoder, and one decoder for each rule by which the system
// accepts Base64 text. The rules differ in what a text may hold besides whole groups of
// four; a caller takes the one its format has always read, so a text one reader accepted
// is never refused by it later. Plain functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

// The length of the text of `length` bytes: 4 for each started group of 3.
size_t Base64EncodedLength(size_t length);
// Writes the text of the bytes, unterminated, into `out`, which has room for
// Base64EncodedLength(length) characters.
void Base64Encode(const uint8_t* bytes, size_t length, char* out);
std::string Base64Encode(std::string_view bytes);

// The decoders answer the length of the decoded bytes, or -1 when the text is not Base64
// by their rule. They write the bytes into `out` only when it is not null and `capacity`
// is at least that length (a null `out` measures); otherwise nothing is written. Bits left
// over after the last whole byte are dropped (the strict rule requires them zero).

// Strict: whole groups of four characters of the alphabet, "=" only as the padding of the
// last group ("xx==" or "xxx="), and the unused bits of a padded group zero, so that each
// byte string has exactly one text. White space is refused. The empty text decodes to
// nothing.
int64_t Base64DecodeStrict(std::string_view text, uint8_t* out, size_t capacity);
std::optional<std::string> Base64DecodeStrict(std::string_view text);

// Lenient: trailing white space (space, tab, LF, VT, CR, and the byte 0xFF), then any
// number of trailing "=", are dropped; every other character must be of the alphabet, in
// any count (m characters give floor(3m / 4) bytes, so a missing padding is no fault).
int64_t Base64DecodeLenient(std::string_view text, uint8_t* out, size_t capacity);
std::optional<std::string> Base64DecodeLenient(std::string_view text);

// Up to the padding: only the characters before the first "=" are read, and whatever
// follows it is ignored; those must all be of the alphabet, in any count. White space
// before the first "=" is refused.
int64_t Base64DecodeUpToPadding(std::string_view text, uint8_t* out, size_t capacity);

}  // namespace sdk
