/*
 * Runs the value type and the property-list reader and writer against fixed inputs, along with the
 * UTF-8 check and the atomic file write they lean on. One nested dictionary holding every kind
 * serves as the sample for both the in-memory round trip and the exchange with the external
 * plistutil program. The parsing tests pair input that must be accepted with input that must be
 * refused, including text, nesting and sharing limits. Tests that touch the disk first set up a
 * temporary home and keep their files inside it.
 */
#include "sdk/foundation/value.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/testing/property_list_test_util.h"
#include "sdk/foundation/utf8.h"

namespace sdk {
namespace {

using Format = PropertyList::Format;

// One value of every property-list kind, nested.
Value EveryKind() {
  Value d = Value::emptyDictionary();
  d.set("bool-true", true);
  d.set("bool-false", false);
  d.set("int", 42);
  d.set("int-negative", int64_t(-5));
  // The two ends of the signed 64-bit range show a format that narrows integers or passes them
  // through a double, which is exact only up to 2^53.
  d.set("int-min", std::numeric_limits<int64_t>::min());
  d.set("int-max", std::numeric_limits<int64_t>::max());
  // 0.1 has no exact binary form, so the XML text must carry enough digits to give back the
  // identical double; the round-trip tests compare with ==, not with a tolerance.
  d.set("real", 0.1);
  d.set("real-negative", -2.5e300);
  d.set("string", "h\xC3\xA9llo <&> \"quoted\"");
  d.set("string-empty", "");
  // The explicit length 4 keeps the leading zero byte: built from the literal alone, the string
  // would end before its first byte. The temporary string lives until the end of this statement,
  // long enough for the call.
  d.set("data", Value::withData(std::string("\x00\x01\xFFz", 4).data(), 4));
  d.set("data-empty", Value::withData({}));
  d.set("date", Value::withDate(1767225600.0));  // whole seconds survive both formats
  Value a = Value::emptyArray();
  a.append(1);
  a.append("two");
  Value inner = Value::emptyDictionary();
  inner.set("k", Value::emptyArray());
  a.append(inner);
  d.set("array", a);
  d.set("dictionary-empty", Value::emptyDictionary());
  return d;
}

TEST(ValueTest, ReadsOfAnotherKindGiveEmptyValues) {
  Value n;
  EXPECT_TRUE(n.isNull());
  EXPECT_EQ(n.integerValue(), 0);
  EXPECT_EQ(n.string(), "");
  EXPECT_TRUE(n.array().empty());
  EXPECT_TRUE(n["key"].isNull());
  EXPECT_TRUE(Value(3)[size_t(0)].isNull());
  // size() counts the elements of containers only, so a four-letter string gives 0, not 4.
  EXPECT_EQ(Value("text").size(), 0u);
}

TEST(ValueTest, NumbersAndStringsConvertAsThePlatformReadsThem) {
  // Each row gives one value and what it reads as in all three ways. Conversion to integer drops
  // the fraction toward zero (-7.5 gives -7) and stops at the range's end (1e300 gives the largest
  // int64_t). "YES" is true although its number is 0, while "0x10" is false because the decimal
  // number ends at the x, leaving 0.
  struct Row {
    Value value;
    bool b;
    int64_t i;
    double d;
  } rows[] = {
      {Value(true), true, 1, 1},
      {Value(0), false, 0, 0},
      {Value(3.9), true, 3, 3.9},
      {Value(-3.9), true, -3, -3.9},
      {Value(1e300), true, std::numeric_limits<int64_t>::max(), 1e300},
      {Value("  42abc"), true, 42, 42},
      {Value("-7.5"), true, -7, -7.5},
      {Value("YES"), true, 0, 0},
      {Value("true"), true, 0, 0},
      {Value("no"), false, 0, 0},
      {Value("0x10"), false, 0, 0},
      {Value("007"), true, 7, 7},
      {Value("000"), false, 0, 0},
      {Value("99999999999999999999"), true, std::numeric_limits<int64_t>::max(), 1e20},
      {Value(""), false, 0, 0},
      {Value::withData({1}), false, 0, 0},
  };
  for (const Row& r : rows) {
    // Names the failing row: a string by its text, any other kind by its number. The data row
    // therefore shows up as zero.
    SCOPED_TRACE(r.value.isString() ? r.value.string() : std::to_string(r.value.doubleValue()));
    EXPECT_EQ(r.value.boolValue(), r.b);
    EXPECT_EQ(r.value.integerValue(), r.i);
    EXPECT_DOUBLE_EQ(r.value.doubleValue(), r.d);
  }
}

TEST(ValueTest, CopiesAreIndependent) {
  Value a = Value::emptyDictionary();
  a.set("list", Value::emptyArray());
  Value b = a;
  // Two levels of sharing have to separate here: the dictionary that b shares with a, then the
  // list inside it. If only the outer one were copied, a's list would grow as well and the size
  // check on a would fail.
  b.mutableDictionary()["list"].append(1);
  b.set("extra", "x");
  EXPECT_EQ(a["list"].size(), 0u);
  EXPECT_TRUE(a["extra"].isNull());
  EXPECT_EQ(b["list"].size(), 1u);
  // The first call removes the key and says so; the second finds nothing and returns false.
  EXPECT_TRUE(b.remove("extra"));
  EXPECT_FALSE(b.remove("extra"));
  // Changing a value of another kind makes it a container of the asked kind.
  Value s("text");
  s.append(1);
  EXPECT_TRUE(s.isArray());
}

TEST(ValueTest, ObjectsTravelInMemoryButNeverIntoPropertyLists) {
  struct Tab {
    int id;
  };
  auto tab = std::make_shared<Tab>(Tab{7});
  Value v = Value::withObject(tab);
  EXPECT_EQ(v.object<Tab>(), tab);
  EXPECT_EQ(v.object<int>(), nullptr);  // another type reads as null
  EXPECT_EQ(v.objectIdentity(), tab.get());
  EXPECT_EQ(v, Value::withObject(tab));
  // Both tabs hold id 7, yet the values differ: objects compare by address, not by contents.
  EXPECT_NE(v, Value::withObject(std::make_shared<Tab>(Tab{7})));

  Value info = Value::emptyDictionary();
  info.set("tab", v);
  // One object anywhere inside disqualifies the whole container, so the dictionary is refused
  // although its key is fine.
  EXPECT_FALSE(info.isPropertyList());
  std::string bytes;
  EXPECT_FALSE(PropertyList::serialize(info, Format::kBinary, &bytes));
  EXPECT_FALSE(PropertyList::serialize(Value(), Format::kXml, &bytes));
}

TEST(PropertyListTest, EveryKindRoundTripsThroughBothFormats) {
  Value original = EveryKind();
  for (Format format : {Format::kXml, Format::kBinary}) {
    std::string bytes;
    ASSERT_TRUE(PropertyList::serialize(original, format, &bytes));
    Value back;
    Format detected;
    // The format is found from the bytes themselves; the caller does not say which one to expect.
    ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &back, &detected));
    EXPECT_EQ(detected, format);
    EXPECT_EQ(back, original) << bytes;
  }
  // A top-level scalar is a property list too.
  std::string bytes;
  ASSERT_TRUE(PropertyList::serialize(Value(2.5), Format::kBinary, &bytes));
  Value back;
  ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back, Value(2.5));
}

TEST(PropertyListTest, DatesKeepMicrosecondsInBinaryAndSecondsInXml) {
  Value d = Value::emptyDictionary();
  // A quarter second is exact in a double and is 250,000 whole microseconds, so the binary format
  // can return it unchanged.
  d.set("t", Value::withDate(1767225600.25));
  d.set("old", Value::withDate(-1e6));  // before 1970
  std::string bytes;
  Value back;
  ASSERT_TRUE(PropertyList::serialize(d, Format::kBinary, &bytes));
  ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &back));
  EXPECT_DOUBLE_EQ(back["t"].date(), 1767225600.25);
  EXPECT_DOUBLE_EQ(back["old"].date(), -1e6);
  ASSERT_TRUE(PropertyList::serialize(d, Format::kXml, &bytes));
  ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &back));
  // The tolerance of one second accepts the lost quarter whether the fraction is dropped or
  // rounded.
  EXPECT_NEAR(back["t"].date(), 1767225600.25, 1.0);
  // Beyond what the format's 32-bit seconds hold: refused, not wrapped.
  d.set("far", Value::withDate(1e12));
  // A single date out of range fails the whole dictionary, even though the other two entries were
  // written without trouble above.
  EXPECT_FALSE(PropertyList::serialize(d, Format::kBinary, &bytes));
}

TEST(PropertyListTest, RefusesWhatIsNoPropertyList) {
  // In order: no bytes at all, text in neither format, a binary header with no valid body behind
  // it, and XML that ends before its dictionary is closed.
  const std::string cases[] = {
      "",
      "not a plist",
      "bplist00garbage",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1</integer>",
  };
  for (const std::string& bytes : cases) {
    Value out("untouched");
    EXPECT_FALSE(PropertyList::parse(bytes.data(), bytes.size(), &out)) << bytes;
    // Output given before the call must survive a refusal, so a caller can keep a default there.
    EXPECT_EQ(out, Value("untouched"));
  }
  // Nesting beyond the limit is refused both ways.
  Value deep = Value::emptyArray();
  // Each round wraps the previous array in a new one, so 600 rounds around the first empty array
  // make 601 nested arrays, past the limit of 512 levels.
  for (int i = 0; i < 600; i++) {
    Value outer = Value::emptyArray();
    outer.append(deep);
    deep = outer;
  }
  std::string bytes;
  EXPECT_FALSE(PropertyList::serialize(deep, Format::kBinary, &bytes));
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 600; i++) xml += "<array>";
  for (int i = 0; i < 600; i++) xml += "</array>";
  xml += "</plist>";
  // Every opened array is closed again, so the text is well formed and the depth of 600 is what
  // gets it refused. No output is passed, since a refusal writes none.
  EXPECT_FALSE(PropertyList::parse(xml.data(), xml.size(), nullptr));
}

// libplist's binary reader recurses once per level and copies a shared object wherever
// it is used: what would exhaust the stack or the memory is refused before it runs.
TEST(PropertyListTest, BinaryListsAreCheckedBeforeLibplistReadsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    bool parses;
  };
  std::string selfContaining = sdk_test::NestedBinaryPropertyList(2);
  // The index relies on the byte layout that NestedBinaryPropertyList writes; a change of layout
  // there has to be followed here.
  selfContaining[12] = 0;  // the top array's one reference names itself
  // The first argument is the number of stored arrays, the second how often each refers to the
  // next. With two references, 17 arrays unfold to 2^17 - 1 = 131,071: more than 16 times 17, but
  // under a million, so accepted. 30 arrays unfold to 2^30 - 1 = 1,073,741,823, which breaks both
  // bounds. With 513 arrays the innermost lies 512 levels below the top, the deepest allowed.
  const Case cases[] = {
      {"513 arrays: the limit", sdk_test::NestedBinaryPropertyList(513), true},
      {"514 arrays", sdk_test::NestedBinaryPropertyList(514), false},
      {"100,000 arrays", sdk_test::NestedBinaryPropertyList(100000), false},
      {"an array inside itself", selfContaining, false},
      {"shared arrays making 131,071", sdk_test::NestedBinaryPropertyList(17, 2), true},
      {"shared arrays making a billion", sdk_test::NestedBinaryPropertyList(30, 2), false},
      {"shared arrays making far more", sdk_test::NestedBinaryPropertyList(200, 14), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value out;
    EXPECT_EQ(PropertyList::parse(c.bytes.data(), c.bytes.size(), &out), c.parses);
  }
  // What parses is the whole tree, shared objects copied.
  const std::string shared = sdk_test::NestedBinaryPropertyList(3, 2);
  Value tree;
  ASSERT_TRUE(PropertyList::parse(shared.data(), shared.size(), &tree));
  // Three stored arrays come back as seven: one at the top, two below it and four empty ones,
  // because every reference gets its own copy.
  EXPECT_EQ(tree, Value(Value::Array{Value(Value::Array{Value::emptyArray(), Value::emptyArray()}),
                                     Value(Value::Array{Value::emptyArray(), Value::emptyArray()})}));
}

TEST(PropertyListTest, DamagedTextIsReadSafelyOrRefused) {
  // A binary file whose UTF-16 key holds a NUL character: {"\u00e9\0b": 1, "k": "v"}
  // (libplist's own key reader would end the process on it).
  const unsigned char nulKey[] = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd2, 0x01, 0x02, 0x03, 0x04,
                                  0x51, 0x6b, 0x63, 0x00, 0xe9, 0x00, 0x00, 0x00, 0x62, 0x51, 0x76, 0x10, 0x01,
                                  0x08, 0x0d, 0x0f, 0x16, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1a};
  Value v;
  ASSERT_TRUE(PropertyList::parse(nulKey, sizeof nulKey, &v));
  // The key is built with its length, 4 bytes: two for the accented letter, the NUL and the b.
  // Without the length the lookup would stop at the NUL and search for a different key.
  EXPECT_EQ(v[std::string("\xC3\xA9\0b", 4)], Value(1));
  EXPECT_EQ(v["k"], Value("v"));
  // An ASCII key holding a NUL one dictionary down, {"k": {"a\0b": 1}}, is read without
  // ending the process too.
  const unsigned char nestedNulKey[] = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x51,
                                        0x6b, 0xd1, 0x03, 0x04, 0x53, 0x61, 0x00, 0x62, 0x10, 0x01, 0x08, 0x0b,
                                        0x0d, 0x10, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16};
  ASSERT_TRUE(PropertyList::parse(nestedNulKey, sizeof nestedNulKey, &v));
  ASSERT_EQ(v["k"].size(), 1u);  // the key's text is what libplist keeps of it
  // The entry is reached through begin() rather than by name, so the test does not depend on how
  // much of the key's text was kept.
  EXPECT_EQ(v["k"].dictionary().begin()->second, Value(1));

  // Text that is not UTF-8 is refused when read and when written.
  const std::string badXml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>\xEDig</string></plist>";
  // \xED announces a three-byte sequence, but a plain letter follows instead of a continuation
  // byte.
  EXPECT_FALSE(PropertyList::parse(badXml.data(), badXml.size(), nullptr));
  std::string bytes;
  // Four ways to be invalid: an encoded surrogate (U+D800), a slash spelled in two bytes instead
  // of one, a lead byte beyond the Unicode range, and a three-byte sequence cut after two. Each is
  // tried as a string and then as a dictionary key, since keys need the same check.
  for (const char* bad : {"\xED\xA0\x80", "\xC0\xAF", "\xF5\x80\x80\x80", "abc\xE2\x82"}) {
    EXPECT_FALSE(PropertyList::serialize(Value(bad), Format::kBinary, &bytes)) << bad;
    Value d = Value::emptyDictionary();
    d.set(bad, 1);
    EXPECT_FALSE(PropertyList::serialize(d, Format::kXml, &bytes)) << bad;
  }
  EXPECT_TRUE(PropertyList::serialize(Value("\xF0\x9F\x98\x80 \xE2\x9C\x93"), Format::kBinary, &bytes));
}

TEST(Utf8Test, EverySequenceIsJudgedAtEveryPlaceInAsciiText) {
  // The cases sit on the edges of the encoding: F4 8F BF BF is U+10FFFF, the last code point, and
  // F4 90 80 80 is one past it; E0 9F BF spells U+07FF in three bytes where two suffice.
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},      {"\xE2\x9C\x93", true}, {"\xF0\x9F\x98\x80", true},  {"\xF4\x8F\xBF\xBF", true},
      {"\xED\xA0\x80", false}, {"\xC0\xAF", false},    {"\xF5\x80\x80\x80", false}, {"\xE2\x82", false},
      {"\x80", false},         {"\xFF", false},        {"\xF4\x90\x80\x80", false}, {"\xE0\x9F\xBF", false},
  };
  // ASCII before and after at every length up to two words, so that the sequence meets
  // the eight-byte steps at every offset, also cut at the text's end.
  for (const Case& c : cases) {
    // Lengths 0 to 17 on both sides give 18 x 18 = 324 texts for each case. With 7 letters before
    // it, for example, a three-byte sequence has its first byte in one eight-byte step and the
    // other two in the next.
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after = 0; after <= 17; ++after) {
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'z');
        EXPECT_EQ(IsUtf8(text), c.valid) << "before " << before << " after " << after << " " << c.bytes;
      }
    }
  }
  EXPECT_TRUE(IsUtf8(""));
  // 0x7F is the highest ASCII byte, with every bit below the top one set; 64 of them fill eight
  // whole steps.
  EXPECT_TRUE(IsUtf8(std::string(64, '\x7F')));
}

TEST(PropertyListTest, ReadsThePlatformsXmlAsWrittenByHand) {
  // The text starts directly after the opening parenthesis because an XML declaration must be the
  // very first thing in a document; a line break before it would make the XML malformed.
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Settings_CompressionMode</key>
	<integer>3</integer>
	<key>Settings_AcceptCookies</key>
	<true/>
	<key>Name</key>
	<string>Zarvo &amp; co</string>
	<key>Blob</key>
	<data>AAH/</data>
	<key>When</key>
	<date>2026-01-01T00:00:00Z</date>
	<key>List</key>
	<array><real>1.5</real><false/></array>
</dict>
</plist>
)";
  Value v;
  ASSERT_TRUE(PropertyList::parse(xml.data(), xml.size(), &v));
  EXPECT_EQ(v["Settings_CompressionMode"], Value(3));
  EXPECT_EQ(v["Settings_AcceptCookies"], Value(true));
  EXPECT_EQ(v["Name"], Value("Zarvo & co"));
  EXPECT_EQ(v["Blob"], Value::withData({0x00, 0x01, 0xFF}));
  // Ties the calendar text to its number: midnight UTC on 2026-01-01 is 1,767,225,600 seconds
  // after 1970 began.
  EXPECT_EQ(v["When"], Value::withDate(1767225600.0));
  EXPECT_EQ(v["List"][size_t(0)], Value(1.5));
  EXPECT_EQ(v["List"][size_t(1)], Value(false));
}

// Gives each test a fresh temporary home for its files and a way to run plistutil on them. The
// tests need that program on the path and fail, rather than skip, without it.
class PlistUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = AppHome::setupTemporary(); }
  // Converts with Debian's plistutil, which writes the other format than it reads.
  bool Convert(const std::string& in, const std::string& out) {
    // Single quotes let the paths contain spaces; a path must not contain a single quote itself.
    // The program's own output is discarded, so its exit status is the only result.
    std::string command = "plistutil -i '" + in + "' -o '" + out + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // system() returns -1 when no child could be started, and otherwise a wait status that has to
    // be decoded. A shell that cannot find the program exits with 127, so a missing plistutil also
    // gives false.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string home_;
};

TEST_F(PlistUtilTest, OurFilesReadByPlistutilAndItsFilesReadByUs) {
  Value original = EveryKind();
  for (Format format : {Format::kBinary, Format::kXml}) {
    std::string ours = home_ + "/ours.plist", theirs = home_ + "/theirs.plist";
    ASSERT_TRUE(PropertyList::writeFile(ours, original, format));
    ASSERT_TRUE(Convert(ours, theirs)) << "plistutil (libplist-utils) must be installed";
    Value back;
    Format detected;
    ASSERT_TRUE(PropertyList::readFile(theirs, &back, &detected));
    // Confirms that a conversion really took place; reading back a mere copy of our own file would
    // prove nothing about the other program.
    EXPECT_NE(detected, format);  // plistutil wrote the other format
    EXPECT_EQ(back, original);
  }
  // A file plistutil makes from hand-written XML.
  std::string xml = home_ + "/hand.xml", bin = home_ + "/hand.bin";
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before plistutil opens it.
  std::ofstream(xml) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"
                        "<array><integer>-3</integer><string>x</string></array></dict></plist>";
  ASSERT_TRUE(Convert(xml, bin));
  Value v;
  Format detected;
  ASSERT_TRUE(PropertyList::readFile(bin, &v, &detected));
  EXPECT_EQ(detected, Format::kBinary);
  EXPECT_EQ(v["a"][size_t(0)], Value(-3));
  EXPECT_EQ(v["a"][size_t(1)], Value("x"));
}

TEST(FileDataTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  std::string home = AppHome::setupTemporary();
  std::string path = home + "/file";
  ASSERT_TRUE(FileData::writeAtomically(path, "old", 3, 0600));
  std::string bytes;
  ASSERT_TRUE(FileData::read(path, &bytes));
  EXPECT_EQ(bytes, "old");
  // The mask keeps the nine read, write and execute bits, so the comparison is exactly with 0600:
  // the owner reads and writes, nobody else has access.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A non-empty folder where the file must go makes the final rename fail.
  std::string blocked = home + "/blocked";
  std::filesystem::create_directories(blocked + "/inside");
  EXPECT_FALSE(FileData::writeAtomically(blocked, "new", 3));
  // The parent folder does not exist, and the write must fail rather than create it; the listing
  // below would show a new folder.
  EXPECT_FALSE(FileData::writeAtomically(home + "/missing-folder/file", "x", 1));
  EXPECT_FALSE(FileData::read(blocked, &bytes));  // a folder is no file
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(home)) names.insert(e.path().filename().string());
  // The set must match exactly, so a temporary file left in the home by either failed write would
  // show up as an extra name. Documents, Library and tmp come with the temporary home.
  EXPECT_EQ(names, (std::set<std::string>{"Documents", "Library", "tmp", "file", "blocked"}));
}

}  // namespace
}  // namespace sdk
