/*
 * Table-driven tests that pin down percent-escaping, its decoding, and the hex helpers beneath
 * both. Most tests walk an array of rows, each holding an input and its expected result, and print
 * part of the row on failure so the culprit can be found. No state is shared between tests, so
 * they can run in any order.
 */
#include "sdk/foundation/url_escape.h"

#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// Picks the bytes PercentEscape leaves as they are. Digits and "%" are not among them, so a
// literal "%" comes out as "%25".
bool KeepLetters(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The hex case alters only the digits A to F: "/" is 0x2F and gives "%2F" or "%2f", while a space
// is "%20" either way. The row with a NUL passes its length, since a plain literal would end at
// that first byte.
TEST(URLEscapeTest, EscapesEachRefusedByteInTheCaseAsked) {
  struct Row {
    std::string text;
    HexCase hexCase;
    std::string escaped;
  } rows[] = {
      {"", HexCase::kUpper, ""},
      {"abc", HexCase::kUpper, "abc"},
      {"a b/c", HexCase::kUpper, "a%20b%2Fc"},
      {"a b/c", HexCase::kLower, "a%20b%2fc"},
      {"caf\xC3\xA9", HexCase::kUpper, "caf%C3%A9"},  // one escape per byte of a character
      {"caf\xC3\xA9", HexCase::kLower, "caf%c3%a9"},
      {std::string("\0\xFF%", 3), HexCase::kUpper, "%00%FF%25"},
  };
  for (const Row& r : rows) EXPECT_EQ(PercentEscape(r.text, KeepLetters, r.hexCase), r.escaped) << r.escaped;
}

TEST(URLEscapeTest, AppendsOneEscape) {
  std::string out = "x";
  // With no case given the digits are upper case, and a value below 0x10 keeps its leading zero.
  AppendPercentEscape(&out, 0x0A);
  AppendPercentEscape(&out, 0xAB, HexCase::kLower);
  EXPECT_EQ(out, "x%0A%ab");
}

// Decoding is a single pass: "%2541" gives "%41", not "A". A kept stray "%" uses up only itself,
// so in "%%41" the second "%" still starts an escape and the result is "%A".
TEST(URLEscapeTest, DecodesEscapesAndTreatsAStrayPercentByTheRuleAsked) {
  struct Row {
    const char* why;
    std::string text;
    // nullopt means the whole text was refused, which differs from the empty string that empty
    // text decodes to.
    std::optional<std::string> keepStray, refuseStray;
  } rows[] = {
      {"empty", "", "", ""},
      {"no escape", "a+b c", "a+b c", "a+b c"},
      {"either case", "%2f%2F%aB", "//\xAB", "//\xAB"},
      {"a byte that is no UTF-8, and a NUL", "%FF%00", std::string("\xFF\0", 2), std::string("\xFF\0", 2)},
      {"an escape at the very end", "ab%41", "abA", "abA"},
      {"text before, between and after escapes", "ab%20cd%2Fe", "ab cd/e", "ab cd/e"},
      {"a stray % between stretches", "ab%zcd", "ab%zcd", std::nullopt},
      {"a lone % at the end", "ab%", "ab%", std::nullopt},
      {"one digit at the end", "ab%4", "ab%4", std::nullopt},
      {"a digit then no digit", "%4g%41", "%4gA", std::nullopt},
      {"no digit after %", "%%41", "%A", std::nullopt},
      {"an escaped %", "%2541", "%41", "%41"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PercentDecode(r.text, PercentDecodeRule::kKeepStray), r.keepStray) << r.why;
    EXPECT_EQ(PercentDecode(r.text, PercentDecodeRule::kRefuseStray), r.refuseStray) << r.why;
  }
}

TEST(URLEscapeTest, AnEscapeIsReadOnlyWhereItWhollyStands) {
  EXPECT_EQ(PercentEscapedByteAt("x%7e", 1), 0x7E);
  EXPECT_EQ(PercentEscapedByteAt("x%7e", 0), -1);  // no "%" there
  EXPECT_EQ(PercentEscapedByteAt("x%7e", 2), -1);
  EXPECT_EQ(PercentEscapedByteAt("x%7", 1), -1);                       // cut short
  EXPECT_EQ(PercentEscapedByteAt("x%7e", 9), -1);                      // past the end
  // The "e" still lies in memory just past the view, so a read beyond its size would give 0x7E
  // here.
  EXPECT_EQ(PercentEscapedByteAt(std::string_view("%7e", 2), 0), -1);  // the view ends before the digit
  // The bytes on either side of each range of digits are none.
  const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                         {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}};
  for (const auto& [c, value] : digits) EXPECT_EQ(HexDigitValue(static_cast<unsigned char>(c)), value) << c;
  EXPECT_EQ(HexDigitValue(0xC1), -1);  // 'A' with the high bit set
}

// A cut that falls inside an escape moves back to its "%": in "%41%42", length 5 lies within the
// escape that starts at 3, so 3 is kept.
TEST(URLEscapeTest, ACutNeverSplitsAnEscape) {
  struct Row {
    std::string text;
    size_t length, cut;
  } rows[] = {
      {"", 0, 0},        {"ab%41cd", 7, 7},  // the whole text
      {"ab%41cd", 6, 6},                     // after the escape
      {"ab%41cd", 5, 5},                     // just after it
      {"ab%41cd", 4, 2},                     // after its first digit: before the "%"
      {"ab%41cd", 3, 2},                     // after the "%"
      {"ab%41cd", 2, 2}, {"%41", 1, 0},      // an escape at the start leaves nothing
      {"%41", 2, 0},     {"%41%42", 5, 3},   // the second of two escapes
      {"%41%42", 4, 3},  {"a", 1, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(PercentEscapedCutLength(r.text, r.length), r.cut) << r.text << " at " << r.length;
}

TEST(URLEscapeTest, LowerHexWritesTwoDigitsPerByte) {
  EXPECT_EQ(LowerHex(""), "");
  EXPECT_EQ(LowerHex(std::string("\x00\x0F\x10\x9A\xF0\xFF", 6)), "000f109af0ff");
  // Two bytes need four characters; the fifth is a marker that shows any write past them.
  char out[5] = {'#', '#', '#', '#', '#'};
  const unsigned char bytes[] = {0xC0, 0x01};
  WriteLowerHex(bytes, sizeof bytes, out);
  EXPECT_EQ(std::string(out, 4), "c001");
  EXPECT_EQ(out[4], '#');  // no terminator
}

}  // namespace
}  // namespace sdk
