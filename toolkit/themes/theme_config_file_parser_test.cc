/*
 * Checks the parser through both its entrances: parseBytes() with texts it must accept or refuse,
 * and parse() with files, a folder and a dangling link in a temporary directory that the test
 * removes at its end.
 */
#include "toolkit/themes/theme_config_file_parser.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace themes {
namespace {

namespace fs = std::filesystem;

TEST(ThemeConfigFileParserTest, ReadsTheTopLevelObject) {
  // The space before the object and the line end after it show that white space around it is
  // accepted.
  auto parsed = ThemeConfigFileParser::parseBytes(
      " {\"Theme.Name\": \"Aurora\", \"Theme.Name\": \"Second\", \"N\": 5, \"B\": true, \"Z\": null,"
      " \"A\": [\"x\", 1], \"O\": {\"k\": \"v\"}, \"U\": \"\\u00e9\"}\r\n");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->isDictionary());
  const sdk::Value& d = *parsed;
  EXPECT_EQ(d["Theme.Name"].string(), "Aurora");  // the first of a key given twice
  EXPECT_EQ(d["N"].doubleValue(), 5);
  EXPECT_TRUE(d["B"].boolValue());
  EXPECT_TRUE(d["Z"].isNull());
  ASSERT_TRUE(d["A"].isArray());
  EXPECT_EQ(d["A"][0].string(), "x");
  EXPECT_EQ(d["O"]["k"].string(), "v");
  // U+00E9 comes out as its two UTF-8 bytes.
  EXPECT_EQ(d["U"].string(), "\xc3\xa9");
  // The text has eight members, and the repeated name counts once.
  EXPECT_EQ(d.size(), 7u);
}

TEST(ThemeConfigFileParserTest, RefusesAnythingButOneObject) {
  // Well-formed JSON, but 5000 levels are more than cJSON's usual nesting limit of 1000, so it is
  // the depth that gets it refused.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  for (std::string bytes : {std::string(""), std::string("   "), std::string("[1, 2]"), std::string("\"text\""),
                            std::string("42"), std::string("null"), std::string("{\"a\": 1"),
                            std::string("{\"a\": 1} {}"), std::string("{\"a\": 1} x"), std::string("{'a': 1}"),
                            std::string("{\"a\": 1,}"), "{\"a\": " + deep + "}", std::string("{\"a\"\0: 1}", 10)}) {
    EXPECT_FALSE(ThemeConfigFileParser::parseBytes(bytes)) << bytes.substr(0, 40);
  }
  EXPECT_TRUE(ThemeConfigFileParser::parseBytes("{}"));
}

TEST(ThemeConfigFileParserTest, ReadsOnlyRegularFilesWithinTheLimit) {
  // mkdtemp() replaces the X letters in the string itself, so root must be taken from it
  // afterwards.
  std::string pattern = fs::temp_directory_path() / "theme-config-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  std::ofstream(root / "theme.json") << "{\"Theme.Name\": \"Aurora\"}";
  // Valid JSON of kMaxFileBytes + 9 bytes (seven before the run of x, two after), so only its size
  // can get it refused.
  std::string big = "{\"k\": \"" + std::string(ThemeConfigFileParser::kMaxFileBytes, 'x') + "\"}";
  std::ofstream(root / "big.json") << big;
  fs::create_directory(root / "folder.json");
  fs::create_symlink(root / "nowhere", root / "dangling.json");

  auto parsed = ThemeConfigFileParser::parse((root / "theme.json").string());
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["Theme.Name"].string(), "Aurora");
  for (const char* name : {"big.json", "folder.json", "dangling.json", "missing.json"})
    EXPECT_FALSE(ThemeConfigFileParser::parse((root / name).string())) << name;
  EXPECT_FALSE(ThemeConfigFileParser::parse(""));
  fs::remove_all(root);
}

}  // namespace
}  // namespace themes
