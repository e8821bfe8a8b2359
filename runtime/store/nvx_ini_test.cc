/*
 * Checks the INI rules from both sides: tables of lines and their expected parse, and values sent
 * through the writer and back. Small helpers turn the C results into std::string and free them, so
 * the tests compare plain values. The last test runs a whole text through NvxIni_parse with a
 * collecting handler and covers stopping early and null input.
 */
#include "runtime/store/nvx_ini.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

// Owns copies of the parts, because NvxIniLine only points into the parsed text.
struct Parsed {
  int kind;
  std::string name, value;
};

Parsed Parse(const std::string& line) {
  NvxIniLine l;
  int kind = NvxIni_parseLine(line.data(), line.size(), &l);
  Parsed p{kind, "", ""};
  // Lines without a name or value leave the pointers null, which shows here as an empty string.
  // The kind is what tells "[]" from an empty line.
  if (l.name) p.name.assign(l.name, l.nameLength);
  if (l.value) p.value.assign(l.value, l.valueLength);
  return p;
}

std::string Unescape(const std::string& text) {
  size_t n = 0;
  char* out = NvxIni_unescape(text.data(), text.size(), &n);
  // Built from the returned length rather than the terminator, so a wrong length shows up in the
  // comparison.
  std::string s(out, n);
  NvxMemory_free(out);
  return s;
}

// Takes over a text from the format functions and frees it. A null result becomes "(null)", so
// running out of memory fails the comparison instead of crashing the test.
std::string Owned(char* text) {
  std::string s = text ? text : "(null)";
  NvxMemory_free(text);
  return s;
}

// The rows sit close to the borders between kinds: a quoted empty value is a key while "Key=" is
// malformed, one quote is kept while a pair is removed, and only the first "=" divides the line.
TEST(NvxIniTest, LineKinds) {
  struct Row {
    std::string line;
    int kind;
    std::string name, value;
  } rows[] = {
      {"", NVX_INI_EMPTY, "", ""},
      {" \t ", NVX_INI_EMPTY, "", ""},
      {"  # note", NVX_INI_COMMENT, "", ""},
      {"; note = 1", NVX_INI_COMMENT, "", ""},
      {"[General]", NVX_INI_SECTION, "General", ""},
      {" [  Traffic Routing  ] trailing", NVX_INI_SECTION, "Traffic Routing", ""},
      {"[]", NVX_INI_SECTION, "", ""},
      {"[Broken", NVX_INI_MALFORMED, "", ""},
      {"  Images  =   3", NVX_INI_KEY, "Images", "3"},
      {"Key=\"quoted value\"", NVX_INI_KEY, "Key", "quoted value"},
      {"Key=\"\"", NVX_INI_KEY, "Key", ""},  // quoted empty value
      {"Key=\"", NVX_INI_KEY, "Key", "\""},  // one quote is no pair
      {"Key=\"open", NVX_INI_KEY, "Key", "\"open"},
      {"Key=a=b", NVX_INI_KEY, "Key", "a=b"},
      {"Key=trail  ", NVX_INI_KEY, "Key", "trail  "},
      {"Key=", NVX_INI_MALFORMED, "", ""},
      {"Key=   ", NVX_INI_MALFORMED, "", ""},
      {"=value", NVX_INI_MALFORMED, "", ""},
      {"  = value", NVX_INI_MALFORMED, "", ""},
      {"no assignment", NVX_INI_MALFORMED, "", ""},
      // clang-format off
      {"\xff" "Key=1", NVX_INI_KEY, "Key", "1"},  // 0xFF reads as a blank
      // clang-format on
  };
  for (const Row& r : rows) {
    Parsed p = Parse(r.line);
    EXPECT_EQ(p.kind, r.kind) << r.line;
    EXPECT_EQ(p.name, r.name) << r.line;
    EXPECT_EQ(p.value, r.value) << r.line;
  }
}

// The C++ literals double each backslash, so the first row is a, backslash, n, b in the file and
// turns into a, LF, b. Unknown pairs and a final backslash must pass unchanged.
TEST(NvxIniTest, Escapes) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"a\\nb", "a\nb"},    {"a\\rb", "a\rb"}, {"a\\\\nb", "a\\nb"}, {"a\\tb", "a\\tb"}, {"trailing\\", "trailing\\"},
      {"\\\\\\\\", "\\\\"},
  };
  for (const Row& r : rows) EXPECT_EQ(Unescape(r.in), r.out) << r.in;
}

// Follows each value through format, parse and unescape. The list holds what could break a line or
// be lost on the way: line breaks with a section header behind them, quotes, blanks, emptiness,
// and 5301 bytes to show that no length limit applies.
TEST(NvxIniTest, EveryValueReadsBackAsWritten) {
  std::string values[] = {
      "plain",
      "line\nbreak",
      "\r\n[VeskServer]\nSocket=socket://evil:1",
      "back\\slash\\n",
      "",
      "  leading blanks",
      "\"quoted\"",
      "\"",
      "end\\",
      "\t",
      std::string(5000, 'x') + "\n" + std::string(300, 'y'),
  };
  for (const std::string& v : values) {
    std::string line = Owned(NvxIni_formatKeyLine("Key", v.c_str()));
    // With no raw LF or CR in the line, text within a value cannot begin a section or key of its
    // own.
    EXPECT_EQ(line.find('\n'), std::string::npos) << v;
    EXPECT_EQ(line.find('\r'), std::string::npos) << v;
    Parsed p = Parse(line);
    ASSERT_EQ(p.kind, NVX_INI_KEY) << line;
    EXPECT_EQ(p.name, "Key");
    EXPECT_EQ(Unescape(p.value), v) << line;
  }
  EXPECT_EQ(Owned(NvxIni_formatKeyLine("Images", "3")), "Images=3");
  EXPECT_EQ(Owned(NvxIni_formatSectionLine("General")), "[General]");
}

// Keys and sections have different rules: "x]" works as a key but would end a section name early,
// while "[x" and "Master=Key" work only as sections. A blank at either end fails for both, and
// 0xFF counts as a blank.
TEST(NvxIniTest, OnlyNamesThatReadBackAreWritable) {
  struct Row {
    const char* name;
    bool key, section;
  } rows[] = {
      {"Images", true, true},  {"Traffic Routing", true, true},
      {"", false, true},       {"a\nb", false, false},
      {"a\rb", false, false},  {"Master=Key", false, true},
      {"[x", false, true},     {"x]", true, false},
      {"#x", false, true},     {";x", false, true},
      {" x", false, false},    {"x ", false, false},
      {"x\xff", false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(NvxIni_isWritableKey(r.name), r.key) << r.name;
    EXPECT_EQ(NvxIni_isWritableSection(r.name), r.section) << r.name;
  }
}

// Handed to the handler through userData; it gathers the calls and says when to stop.
struct Collected {
  std::vector<std::string> keys;
  // The number of calls after which Collect stops the walk. A count of keys cannot equal -1, so by
  // default the walk runs to the end.
  int stopAt = -1;
};

// Records a call as "section/key=value". The section, key and value do not outlast the call, so
// they are copied into strings.
int Collect(void* userData, const char* section, const char* key, const char* value, size_t length) {
  auto* c = static_cast<Collected*>(userData);
  c->keys.push_back(std::string(section) + "/" + key + "=" + std::string(value, length));
  // 99 is not a status of the parser, which shows that the handler's own answer is passed through.
  return int(c->keys.size()) == c->stopAt ? 99 : 0;
}

TEST(NvxIniTest, ParseWalksSectionsAndKeys) {
  std::string text =
      "top=1\r\n"
      "[A]\n"
      "x = 2\n"
      "[broken\n"
      "y=3\r\n"
      "\n"
      "[ B ]\n"
      "z=\"4\"";  // no final LF
  Collected c;
  ASSERT_EQ(NvxIni_parse(text.data(), text.size(), Collect, &c), NVX_OK);
  // "top" comes before any section and gets the empty name. "[broken" has no "]", so y still
  // belongs to A. The last line counts although no LF ends it.
  EXPECT_EQ(c.keys, (std::vector<std::string>{"/top=1", "A/x=2", "A/y=3", "B/z=4"}));

  Collected stop;
  stop.stopAt = 2;
  // The second key is still recorded, then the walk ends and the remaining two are not visited.
  EXPECT_EQ(NvxIni_parse(text.data(), text.size(), Collect, &stop), 99);
  EXPECT_EQ(stop.keys.size(), 2u);
  // A null text is accepted as long as its length is 0.
  EXPECT_EQ(NvxIni_parse(nullptr, 0, Collect, &c), NVX_OK);
  EXPECT_EQ(NvxIni_parse(nullptr, 3, Collect, &c), NVX_INVALID_ARGUMENT);
}

}  // namespace
