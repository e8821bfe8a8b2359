// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "=" padding,
// without line breaks: the one encoder, and one decoder that reads text by the rule its
// caller names. The rules differ in what a text may hold besides whole groups of four; a
// caller takes the one its format has always read, so a text one reader accepted is never
// refused by it later. No rule takes the URL-safe alphabet ("-", "_"). Plain functions,
// safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

enum class Base64Rule {
  // Whole groups of four characters of the alphabet, "=" only as the padding of the last
  // group ("xx==" or "xxx="), and the unused bits of a padded group zero, so that each byte
  // string has exactly one text. White space is refused. (Addresses that carry another
  // address inside them.)
  kStrict,
  // Trailing white space (space, tab, LF, VT, CR, and the byte 0xFF), then any number of
  // trailing "=", are dropped; every other character must be of the alphabet, in any count
  // (m characters give floor(3m / 4) bytes, so a missing padding is no fault). (The
  // runtime's settings and keys.)
  kLenient,
  // Only the characters before the first "=" are read, and whatever follows it is ignored;
  // those must all be of the alphabet, in any count. White space before the first "=" is
  // refused. (The program's own Base64 built-in.)
  kUpToPadding,
  // Never refuses: characters other than the alphabet and "=" (blanks, line breaks,
  // anything else) are skipped wherever they stand, also inside a group. The first group
  // that holds "=" gives the bytes before its first "=" and ends the text: all that follows
  // is ignored. A partial group at the end is dropped. (The byte sinks, and through them
  // data URLs and the data helpers.)
  kSkipOthers,
};

// The length of the text of `length` bytes: 4 for each started group of 3.
size_t Base64EncodedLength(size_t length);
// Writes the text of the bytes, unterminated, into `out`, which has room for
// Base64EncodedLength(length) characters.
void Base64Encode(const uint8_t* bytes, size_t length, char* out);
std::string Base64Encode(std::string_view bytes);

// The length of the decoded bytes, or -1 when the text is not Base64 by the rule. The bytes
// are written into `out` only when it is not null and `capacity` is at least that length (a
// null `out` measures); otherwise nothing is written. Bits left over after the last whole
// byte are dropped (kStrict requires them zero). The empty text decodes to nothing under
// every rule.
int64_t Base64Decode(Base64Rule rule, std::string_view text, uint8_t* out, size_t capacity);
// The decoded bytes; nothing when the text is not Base64 by the rule.
std::optional<std::string> Base64Decode(Base64Rule rule, std::string_view text);

// kSkipOthers over text that arrives in pieces: a group may span pieces, and once a group
// with "=" has ended the text every later piece is ignored. Zero-initialise it to begin.
struct Base64SkipOthersState {
  uint8_t pending[4];  // decoding values of the characters of a started group
  size_t pendingCount;
  bool finished;
};
// The largest number of bytes one piece of `length` characters can give (with the up to
// three characters a state may hold from earlier pieces).
constexpr size_t Base64SkipOthersMaxDecoded(size_t length) { return length / 4 * 3 + 3; }
// Decodes the piece into `out`, which has room for Base64SkipOthersMaxDecoded(length)
// bytes, and answers how many it wrote.
size_t Base64DecodeSkipOthers(Base64SkipOthersState* state, const uint8_t* text, size_t length, uint8_t* out);

}  // namespace sdk
