// Percent escapes ("%" and two hexadecimal digits for a byte), the companion of url.h's
// StringByRemovingPercentEncoding, and the lower-case hexadecimal text of bytes that
// tokens, nonces and digests are written in. Each writer of escapes keeps the case of
// digits its readers have always seen. Plain functions, safe on any thread.
#pragma once

#include <cstddef>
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

// Writes two lower-case hexadecimal digits for each byte into `out`, which has room for
// 2 * length characters; no terminator.
void WriteLowerHex(const void* bytes, size_t length, char* out);
std::string LowerHex(const void* bytes, size_t length);
std::string LowerHex(std::string_view bytes);

}  // namespace sdk
