#include "sdk/foundation/ascii_case.h"

#include <string>

#include <gtest/gtest.h>

namespace sdk {
namespace {

TEST(AsciiCaseTest, LowersOnlyTheLettersAToZ) {
  struct Row {
    std::string text, lower;
  } rows[] = {
      {"", ""},
      {"AZaz09", "azaz09"},
      {"@[`{", "@[`{"},                                  // the bytes on either side of A-Z and a-z
      {"Content-TYPE: X", "content-type: x"},            // punctuation and spaces stay
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},        // "ÉTÉ": the UTF-8 bytes stay, the T goes down
      {"\xC1\xDA\xFF", "\xC1\xDA\xFF"},                  // 'A' and 'Z' with the high bit set are no letters
      {std::string("A\0B", 3), std::string("a\0b", 3)},  // a NUL does not end the text
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AsciiLowercase(r.text), r.lower) << r.text;
    for (size_t i = 0; i < r.text.size(); ++i) EXPECT_EQ(AsciiToLower(r.text[i]), r.lower[i]) << r.text << " at " << i;
  }
}

TEST(AsciiCaseTest, ComparesWithoutCaseOnlyTheLettersAToZ) {
  struct Row {
    std::string a, b;
    bool equal, aStartsWithB;
  } rows[] = {
      {"", "", true, true},
      {"Https", "hTTPS", true, true},
      {"https://x", "HTTPS:", false, true},
      {"http", "https", false, false},  // a prefix longer than the text
      {"@", "`", false, false},         // neighbours of the letters are not each other's case
      {"[", "{", false, false},
      {"\xC3\x89", "\xC3\xA9", false, false},  // É and é differ outside ASCII
      {std::string("a\0b", 3), std::string("A\0B", 3), true, true},
      {std::string("a\0b", 3), "A", false, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(r.a, r.b), r.equal) << r.a << " / " << r.b;
    EXPECT_EQ(EqualsIgnoringAsciiCase(r.b, r.a), r.equal) << r.b << " / " << r.a;
    EXPECT_EQ(StartsWithIgnoringAsciiCase(r.a, r.b), r.aStartsWithB) << r.a << " / " << r.b;
  }
}

}  // namespace
}  // namespace sdk
