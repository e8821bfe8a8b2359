#include "sdk/foundation/url_escape.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

bool KeepLetters(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
  AppendPercentEscape(&out, 0x0A);
  AppendPercentEscape(&out, 0xAB, HexCase::kLower);
  EXPECT_EQ(out, "x%0A%ab");
}

TEST(URLEscapeTest, LowerHexWritesTwoDigitsPerByte) {
  EXPECT_EQ(LowerHex(""), "");
  EXPECT_EQ(LowerHex(std::string("\x00\x0F\x10\x9A\xF0\xFF", 6)), "000f109af0ff");
  char out[5] = {'#', '#', '#', '#', '#'};
  const unsigned char bytes[] = {0xC0, 0x01};
  WriteLowerHex(bytes, sizeof bytes, out);
  EXPECT_EQ(std::string(out, 4), "c001");
  EXPECT_EQ(out[4], '#');  // no terminator
}

}  // namespace
}  // namespace sdk
