// Percent escapes ("%" and two hexadecimal digits for a byte): the one escape and the one
// decoder (url.h's StringByRemovingPercentEncoding decodes through it), and the lower-case
// hexadecimal text of bytes that tokens, nonces and digests are written in. Each writer of
// escapes keeps the case of digits its readers have always seen. Plain functions, safe on
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

enum class HexCase { kUpper, kLower };

// Appends "%" and the byte's two hexadecimal digits.
void AppendPercentEscape(std::string* out, unsigned char byte, HexCase hexCase = HexCase::kUpper);

// The text with each byte that `keep` refuses written as its escape; a byte `keep` takes
// stays as it is. Bytes are judged one by one: a UTF-8 character that is not kept becomes
// one escape per byte.
std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char c), HexCase hexCase = HexCase::kUpper);

// The value of a hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(unsigned char c);

// Where to cut a text of escapes so that no escape is cut in two: `length` itself, or one
// or two bytes less when a "%" stands in the last two before it. For a text in which every
// "%" begins an escape (what PercentEscape writes); `length` is at most the text's size.
size_t PercentEscapedCutLength(std::string_view text, size_t length);

// The byte that an escape beginning at `at` spells ("%" and two hexadecimal digits of either
// case); -1 when none begins there, also when the text ends before its second digit.
int PercentEscapedByteAt(std::string_view text, size_t at);

// What PercentDecode does with a "%" that begins no escape.
enum class PercentDecodeRule {
  kKeepStray,    // it stays as it is, and so do the characters after it
  kRefuseStray,  // the text is not percent-encoded: it is refused
};
// The text with every escape replaced by the byte it spells; every other byte stays ("+"
// too). Nothing only under kRefuseStray, for a text with a stray "%". The bytes decoded are
// not checked (a "%00" gives a NUL, "%FF" a byte that is no UTF-8).
std::optional<std::string> PercentDecode(std::string_view text, PercentDecodeRule rule);

// Writes two lower-case hexadecimal digits for each byte into `out`, which has room for
// 2 * length characters; no terminator.
void WriteLowerHex(const void* bytes, size_t length, char* out);
std::string LowerHex(const void* bytes, size_t length);
std::string LowerHex(std::string_view bytes);

}  // namespace sdk
