/*
 * Checks that character-set names are looked up without regard to case and that bytes decode into
 * UTF-8 or into nothing at all.
 */
#include "sdk/foundation/string_encoding.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

TEST(StringEncodingTest, NamesTheSystemKnows) {
  for (const char* name :
       {"utf-8", "UTF8", "ISO-8859-1", "iso-8859-1", "windows-1252", "Shift_JIS", "UTF-16", "KOI8-R"})
    EXPECT_TRUE(StringEncoding::forIANACharSetName(name)) << name;
  // The names with "//", the space and the bytes outside ASCII fail the character check, so the
  // converter is not even opened for them.
  for (const char* name : {"", "no-such-charset", "UTF-8//IGNORE", "ISO-8859-1//TRANSLIT", "latin 1", "\xC3\xA9"})
    EXPECT_FALSE(StringEncoding::forIANACharSetName(name)) << name;
  EXPECT_TRUE(StringEncoding::forIANACharSetName("utf-8")->isUTF8());
}

TEST(StringEncodingTest, BytesBecomeUTF8OrNothing) {
  struct Case {
    const char* charset;
    // A string made from a plain literal ends at its first zero byte, so the UTF-16 case gives its
    // length: two bytes each for the byte order mark, "a" and the euro sign, 6 in all.
    std::string bytes;
    std::optional<std::string> utf8;
  } cases[] = {
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"windows-1252", "\x80 5", "\xE2\x82\xAC 5"},
      {"UTF-16",
       std::string("\xFF\xFE"
                   "a\0\xAC\x20",
                   6),
       "a\xE2\x82\xAC"},
      {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
      {"Shift_JIS", "\x82", std::nullopt},  // cut in the middle of a character
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF-8", "caf\xE9", std::nullopt},
      {"ISO-8859-1", "", ""},
  };
  for (const Case& c : cases) {
    std::optional<StringEncoding> encoding = StringEncoding::forIANACharSetName(c.charset);
    ASSERT_TRUE(encoding) << c.charset;
    EXPECT_EQ(encoding->toUTF8(c.bytes), c.utf8) << c.charset << " " << c.bytes;
  }
  // A long text crosses the converter's buffer.
  std::string latin(10000, '\xE9');
  std::optional<std::string> utf8 = StringEncoding::forIANACharSetName("ISO-8859-1")->toUTF8(latin);
  ASSERT_TRUE(utf8);
  // Each E9 becomes C3 A9, so 10000 bytes give 20000, about five fills of the 4096-byte buffer in
  // toUTF8.
  EXPECT_EQ(utf8->size(), 20000u);
}

}  // namespace
}  // namespace sdk
