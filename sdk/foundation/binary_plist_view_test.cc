/*
 * Checks that a binary list read in place gives the values PropertyList::parse gives, and that a
 * list outside the accepted forms opens nothing. The input comes from two sources: archives that
 * KeyedArchiver encodes from the rows of ResponseCases(), and small lists that Bplist() puts
 * together byte by byte, where a test needs exact markers, references and offsets. The same bytes
 * also go through KeyedUnarchiver, whose answers have to be equal whether the view takes the list
 * or the whole list is parsed.
 */
#include "sdk/foundation/binary_plist_view.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/testing/property_list_test_util.h"
#include "sdk/foundation/url_response.h"

namespace sdk {
namespace {

// The archive a cached response is stored as: the response under "r", the user
// information under "i".
std::string CachedResponseArchive(const URLResponse& response, const Value& userInfo) {
  KeyedArchiver coder;
  coder.encodeObject(response, "r");
  coder.encodeObject(userInfo, "i");
  std::string bytes;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return the bytes.
  EXPECT_TRUE(coder.finishEncoding(&bytes));
  return bytes;
}

// Takes the entries by value so that each Value can be moved into the dictionary instead of
// copied.
Value Dictionary(std::vector<std::pair<std::string, Value>> entries) {
  Value d = Value::emptyDictionary();
  for (auto& [key, value] : entries) d.set(key, std::move(value));
  return d;
}

// One stored response and its user information. The response is held by its base class, so plain
// and HTTP responses share the table.
struct ResponseCase {
  const char* name;
  std::shared_ptr<URLResponse> response;
  Value userInfo;
  bool readInPlace;  // whether the view takes the archive, or it is parsed whole
};

std::vector<ResponseCase> ResponseCases() {
  auto http = [](const char* url, int64_t status, HTTPHeaderFields fields) {
    return std::make_shared<HTTPURLResponse>(URL::URLWithString(url), status, "HTTP/1.1", std::move(fields));
  };
  std::string longValue(70000, 'v');  // counts past 16 bits
  // The long value's 70000 characters are more than the 65535 that two bytes can hold, so its
  // length needs a wider count, and whatever lies after it needs wider offsets. Rows marked false
  // must be declined by the view and still read back through the unarchiver.
  std::vector<ResponseCase> cases = {
      {"plain page", http("http://a.example/", 200, {{"Content-Type", "text/html; charset=utf-8"}, {"ETag", "\"1\""}}),
       Value(), true},
      {"non-ASCII header values",
       http("http://a.example/caf%C3%A9", 200,
            {{"Content-Disposition", "attachment; filename*=UTF-8''caf\xc3\xa9.txt"},
             {"X-Title", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc3\xa9"}}),
       Value(), true},
      {"redirect", http("https://a.example/old", 301, {{"Location", "https://a.example/new"}, {"Content-Length", "0"}}),
       Value(), true},
      {"no header fields", http("http://a.example/bare", 204, {}), Value(), true},
      {"a response that is not HTTP",
       std::make_shared<URLResponse>(URL::URLWithString("file:///tmp/x.txt"), "text/plain", 12, ""), Value(), true},
      {"no URL, no type, unknown length", std::make_shared<URLResponse>(URL(), "", -1, ""), Value(), true},
      {"relative URL over a base", http("http://a.example/", 200, {}),  // replaced below
       Value(), true},
      {"long header value", http("http://a.example/long", 200, {{"X-Long", longValue}}), Value(), true},
      {"user info of every kind", http("http://a.example/info", 200, {{"Content-Type", "image/png"}}),
       Dictionary({{"flag", Value(true)},
                   {"off", Value(false)},
                   {"small", Value(7)},
                   {"negative", Value(int64_t(-5))},
                   {"large", Value(int64_t(1) << 40)},
                   {"real", Value(2.5)},
                   {"bytes", Value::withData("\x00\x01\xff", 3)},
                   {"empty bytes", Value::withData("", 0)},
                   {"list", Value(Value::Array{Value("a"), Value(Value::Array{}), Value(1)})},
                   {"nested", Dictionary({{"text", Value("\xc3\xa9t\xc3\xa9")}})}}),
       true},
      // Read by the parser: the view takes ASCII keys only, and no dates.
      {"user info with a non-ASCII key", http("http://a.example/k", 200, {}), Dictionary({{"cl\xc3\xa9", Value("v")}}),
       false},
      {"user info with a date", http("http://a.example/d", 200, {}), Dictionary({{"when", Value::withDate(1e9)}}),
       false},
  };
  cases[6].response = std::make_shared<HTTPURLResponse>(
      URL::URLWithString("page.html?x=1", URL::URLWithString("https://a.example/dir/")), 200, "HTTP/1.1",
      HTTPHeaderFields{{"Content-Type", "text/plain"}});
  return cases;
}

// Every archive the encoder writes for a cached response reads back, in place or parsed,
// to the values the whole-list parser gives, and to the response that was stored.
TEST(BinaryPlistViewTest, CachedResponseArchivesReadAsTheParserReadsThem) {
  for (const ResponseCase& c : ResponseCases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = CachedResponseArchive(*c.response, c.userInfo);
    Value parsed;
    ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &parsed));
    std::shared_ptr<const BinaryPlistView> view = BinaryPlistView::open(bytes);
    // Checked both ways: a row that should be declined fails when the view opens it, just as an
    // accepted row fails when it opens nothing.
    ASSERT_EQ(view != nullptr, c.readInPlace);
    if (view) {
      EXPECT_EQ(view->value(view->top()), parsed);
    }

    // Built from the same bytes for every row, so the declined rows exercise the whole-list parse
    // and the others the reading in place.
    std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
    ASSERT_TRUE(coder);
    // Asks for the base class on purpose; the class name compared below then shows that an HTTP
    // response comes back as one and not as a plain URLResponse.
    std::shared_ptr<URLResponse> back = coder->decodeObjectOfClass<URLResponse>("r");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->className(), c.response->className());
    EXPECT_EQ(back->url(), c.response->url());
    // Compared as well as the URL itself, so that a relative URL has to come back with a base that
    // resolves to the same address.
    EXPECT_EQ(back->url().absoluteString(), c.response->url().absoluteString());
    EXPECT_EQ(back->MIMEType(), c.response->MIMEType());
    EXPECT_EQ(back->expectedContentLength(), c.response->expectedContentLength());
    EXPECT_EQ(back->textEncodingName(), c.response->textEncodingName());
    EXPECT_EQ(back->suggestedFilename(), c.response->suggestedFilename());
    if (const HTTPURLResponse* http = c.response->asHTTP()) {
      ASSERT_TRUE(back->asHTTP());
      EXPECT_EQ(back->asHTTP()->statusCode(), http->statusCode());
      EXPECT_EQ(back->asHTTP()->HTTPVersion(), http->HTTPVersion());
      EXPECT_EQ(back->asHTTP()->allHeaderFields().fields(), http->allHeaderFields().fields());
    }
    EXPECT_EQ(coder->decodeObjectForKey("i"), c.userInfo);
    // Undecoded, the response is the plain value stored under its key at the top of the archive,
    // so it must equal the parser's entry.
    EXPECT_EQ(coder->decodeObjectForKey("r"), parsed["r"]);
    EXPECT_FALSE(coder->containsValueForKey("missing"));
  }
}

// Binary lists written byte by byte: one-byte references and offsets, the top object 0.
std::string Bplist(const std::vector<std::string>& objects, uint8_t top = 0) {
  // The header takes 8 bytes, so the first object starts at offset 8. For a dictionary D1 01 02
  // with the texts "k" and "v", the offsets are 8, 11 and 13, the offset table starts at 15, and
  // the list is 15 + 3 + 32 = 50 bytes long.
  std::string bytes = "bplist00";
  std::string offsets;
  for (const std::string& object : objects) {
    // An offset is one byte, so each object has to start below 256; a longer list would wrap round
    // to a wrong offset.
    offsets.push_back(char(bytes.size()));
    bytes += object;
  }
  const size_t table = bytes.size();
  bytes += offsets;
  // The trailer's numbers are big-endian: the widths of an offset and of a reference in bytes 6
  // and 7, then three 8-byte fields for the object count, the top object and the table's offset.
  // Only the last byte of each field is set, which limits them to 255.
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = char(objects.size());
  trailer[23] = char(top);
  trailer[31] = char(table);
  return bytes + trailer;
}

// The length goes into the marker's low four bits, so the text may have at most 14 characters: 15
// there announces a separate count, and 16 would give 0x50 | 0x10 = 0x50, the marker of an empty
// text.
std::string Ascii(const std::string& text) { return char(0x50 | text.size()) + text; }

// Lists the view declines, whatever the parser makes of them: the view gives nothing
// rather than a reading of its own.
TEST(BinaryPlistViewTest, ListsOutsideWhatItReadsExactlyAreDeclined) {
  const std::string key = Ascii("k");
  // In many rows object 0 is D1 01 02, a dictionary with one pair whose key is object 1 and whose
  // value is object 2, so only the object under test varies. Strings holding a zero byte are built
  // with an explicit length, since a bare literal would end at the zero. In the row with the
  // offset into the table, the single object lies at 8 and the table at 9; the byte replaced at 9
  // is that object's offset, which then points at the table itself.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a binary list", "<plist><dict/></plist>"},
      {"cut short", Bplist({std::string("\xD1\x01\x02", 3), key, Ascii("v")}).substr(0, 40)},
      {"a date", Bplist({std::string("\xD1\x01\x02", 3), key, std::string("\x33\0\0\0\0\0\0\0\0", 9)})},
      {"a UID", Bplist({std::string("\xD1\x01\x02", 3), key, std::string("\x80\x05", 2)})},
      {"a set", Bplist({std::string("\xD1\x01\x02", 3), key, std::string("\xC0", 1)})},
      {"a 128-bit integer", Bplist({std::string("\xD1\x01\x02", 3), key, "\x14" + std::string(16, '\x01')})},
      {"a NUL in a text", Bplist({std::string("\xD1\x01\x02", 3), key, std::string("\x52\x61\x00", 3)})},
      {"a byte above 0x7F in an ASCII text", Bplist({std::string("\xD1\x01\x02", 3), key, "\x51\xE9"})},
      {"an empty UTF-16 text", Bplist({std::string("\xD1\x01\x02", 3), key, "\x60"})},
      {"a lone surrogate", Bplist({std::string("\xD1\x01\x02", 3), key, std::string("\x61\xD8\x3D", 3)})},
      {"a non-ASCII key", Bplist({std::string("\xD1\x01\x02", 3), std::string("\x61\x00\xE9", 3), Ascii("v")})},
      {"the same key twice", Bplist({std::string("\xD2\x01\x02\x03\x03", 5), key, Ascii("k"), Ascii("v")})},
      {"a key that is no text", Bplist({std::string("\xD1\x01\x02", 3), "\x10\x01", Ascii("v")})},
      {"a reference past the table", Bplist({std::string("\xD1\x01\x07", 3), key})},
      {"an array holding itself", Bplist({std::string("\xA1\x00", 2)})},
      {"an array held twice", Bplist({std::string("\xA2\x01\x01", 3), std::string("\xA0", 1)})},
      {"an array before its holder", Bplist({std::string("\xA0", 1), std::string("\xA1\x00", 2)}, 1)},
      {"an offset into the table", Bplist({std::string("\xA0", 1)}).replace(9, 1, "\x09")},
      {"a count running past the objects", Bplist({std::string("\x5F\x10\x40", 3) + "abc"})},
      {"deeper than it reads", sdk_test::NestedBinaryPropertyList(BinaryPlistView::kMaxDepth + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BinaryPlistView::open(c.bytes), nullptr);
  }
  // The hand-made lists are sound where they should be: one key to one text reads.
  std::shared_ptr<const BinaryPlistView> sound = BinaryPlistView::open(Bplist({"\xD1\x01\x02", key, Ascii("v")}));
  // The control for the rows above: were Bplist() to build broken lists, each of them would be
  // declined for the wrong reason and the loop would still pass.
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->value(sound->top()), Value(Value::Dictionary{{"k", Value("v")}}));
  // With the row above that goes one past kMaxDepth, this fixes the depth limit from both sides:
  // 255 opens and 257 does not.
  ASSERT_TRUE(BinaryPlistView::open(sdk_test::NestedBinaryPropertyList(BinaryPlistView::kMaxDepth - 1)));
}

// A keyed archive the view declines is parsed whole, and reads as it always did; one
// neither can read is no archive.
TEST(BinaryPlistViewTest, TheUnarchiverParsesWhatTheViewDeclines) {
  // Two separate reasons to decline: the date and the non-ASCII key.
  Value userInfo = Dictionary({{"when", Value::withDate(1.5e9)}, {"\xc3\xa9", Value("x")}});
  auto response = std::make_shared<URLResponse>(URL::URLWithString("http://a.example/"), "text/html", 5, "utf-8");
  const std::string bytes = CachedResponseArchive(*response, userInfo);
  // Makes sure that what follows really tests the parse of the whole list; if the view came to
  // accept this archive, the test would stop here.
  ASSERT_FALSE(BinaryPlistView::open(bytes));
  std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(coder);
  EXPECT_EQ(coder->decodeObjectForKey("i"), userInfo);
  ASSERT_TRUE(coder->decodeObjectOfClass<URLResponse>("r"));
  // Decodes the same key a second time, so decoding must not use the entry up.
  EXPECT_EQ(coder->decodeObjectOfClass<URLResponse>("r")->MIMEType(), "text/html");

  // In place: the top must be a dictionary holding the version 1 as an integer.
  const std::string version = Ascii("$version");
  // The refused lists are an array on top, a version of 2, a version that is the boolean true (09)
  // and a version that is the text "1". The last list, with the integer 1, is accepted though it
  // holds no other key.
  EXPECT_FALSE(KeyedUnarchiver::forReadingWithData(Bplist({"\xA1\x01", "\x10\x01"})));
  EXPECT_FALSE(KeyedUnarchiver::forReadingWithData(Bplist({"\xD1\x01\x02", version, "\x10\x02"})));
  EXPECT_FALSE(KeyedUnarchiver::forReadingWithData(Bplist({"\xD1\x01\x02", version, "\x09"})));
  EXPECT_FALSE(KeyedUnarchiver::forReadingWithData(Bplist({"\xD1\x01\x02", version, Ascii("1")})));
  EXPECT_TRUE(KeyedUnarchiver::forReadingWithData(Bplist({"\xD1\x01\x02", version, "\x10\x01"})));
}

// Numbers as the file holds them: unsigned integers of 1 to 8 bytes (8 bytes read as a
// signed number), 4- and 8-byte reals.
TEST(BinaryPlistViewTest, NumbersReadAsTheParserReadsThem) {
  const std::string key = Ascii("k");
  // A marker's low four bits give the size as a power of two, so 13 is followed by 2^3 = 8 bytes,
  // most significant first. FF FE under marker 11 is 65534 and not -2, because shorter integers
  // are unsigned; only the 8-byte form can come out negative.
  struct Case {
    std::string object;
    Value expected;
  } cases[] = {
      {"\x10\xFF", Value(255)},
      {"\x11\xFF\xFE", Value(65534)},
      {"\x12\xFF\xFF\xFF\xFF", Value(int64_t(4294967295))},
      {"\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", Value(int64_t(-2))},
      {std::string("\x22\x3F\xC0\x00\x00", 5), Value(1.5)},
      {std::string("\x23\xC0\x04\x00\x00\x00\x00\x00\x00", 9), Value(-2.5)},
      {"\x08", Value(false)},
      {"\x09", Value(true)},
  };
  for (const Case& c : cases) {
    const std::string bytes = Bplist({"\xD1\x01\x02", key, c.object});
    std::shared_ptr<const BinaryPlistView> view = BinaryPlistView::open(bytes);
    ASSERT_TRUE(view);
    Value parsed;
    ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &parsed));
    EXPECT_EQ(view->value(view->top()), parsed);
    // Compared with a written value too, since the check above would pass if the view and the
    // parser misread a number in the same way.
    EXPECT_EQ(view->value(view->top())["k"], c.expected);
  }
}

}  // namespace
}  // namespace sdk
