/*
 * Takes objects and values through an archive and back, and in places parses the bytes as a plain
 * property list to look at the stored form. SampleResponse and URLList give objects that encode
 * themselves, while NestedArchive, archiveOf and BothReadings start from dictionaries put together
 * by hand, which reach shapes the classes would not write. BothReadings yields two archives of the
 * same keys, one read in place and one parsed whole, and its users expect the same answers from
 * both. The last tests cover what is settled when encoding ends: conditional values and data made
 * late.
 */
#include "sdk/foundation/keyed_archive.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/binary_plist_view.h"
#include "sdk/foundation/keyed_archive_format.h"
#include "sdk/foundation/url_response.h"

namespace sdk {
namespace {

// The URL is relative to a base, so archiving it has to keep both parts. The charset and the
// Content-Length give the round trip something to compare beyond the raw fields.
std::shared_ptr<HTTPURLResponse> SampleResponse() {
  return std::make_shared<HTTPURLResponse>(
      URL::URLWithString("page.html?x=1", URL::URLWithString("https://example.com/dir/")), 200, "HTTP/1.1",
      HTTPHeaderFields{{"Content-Type", "text/html; charset=ISO-8859-1"},
                       {"Set-Cookie", "a=b"},
                       {"Etag", "\"v1\""},
                       {"Content-Length", "12"}});
}

// A cached response as the URL cache's disk storage keeps it: the response under "r" and
// the user information under "i".
TEST(KeyedArchiveTest, AResponseAndItsUserInformationRoundTrip) {
  std::shared_ptr<HTTPURLResponse> response = SampleResponse();
  Value userInfo = Value::emptyDictionary();
  userInfo.set("origin", "proxy");
  userInfo.set("size", 12);
  KeyedArchiver archiver;
  archiver.encodeObject(*response, "r");
  archiver.encodeObject(userInfo, "i");
  std::string bytes;
  ASSERT_TRUE(archiver.finishEncoding(&bytes));

  std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(coder);
  // Asked for as URLResponse although an HTTPURLResponse was encoded: the class name stored in the
  // archive, not the type asked for, has to decide what is rebuilt.
  std::shared_ptr<URLResponse> back = coder->decodeObjectOfClass<URLResponse>("r");
  ASSERT_TRUE(back);
  const HTTPURLResponse* http = back->asHTTP();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->statusCode(), 200);
  EXPECT_EQ(http->HTTPVersion(), "HTTP/1.1");
  EXPECT_EQ(http->allHeaderFields(), response->allHeaderFields());
  EXPECT_EQ(http->allHeaderFields().fields()[1].first, "Set-Cookie") << "field order survives";
  EXPECT_EQ(http->url(), response->url());
  EXPECT_EQ(http->url().absoluteString(), "https://example.com/dir/page.html?x=1");
  EXPECT_EQ(http->MIMEType(), "text/html");
  EXPECT_EQ(http->textEncodingName(), "ISO-8859-1");
  EXPECT_EQ(http->expectedContentLength(), 12);
  EXPECT_EQ(coder->decodeObjectForKey("i"), userInfo);

  // A response that is no HTTP one stays one.
  auto plain = std::make_shared<URLResponse>(URL::URLWithString("zarvo:about"), "text/plain", -1, "utf-8");
  ASSERT_TRUE(KeyedArchiver::archivedDataWithRootObject(*plain, &bytes));
  std::shared_ptr<URLResponse> plainBack = KeyedUnarchiver::unarchiveObjectOfClassWithData<URLResponse>(bytes);
  ASSERT_TRUE(plainBack);
  EXPECT_EQ(plainBack->asHTTP(), nullptr);
  EXPECT_EQ(plainBack->url().absoluteString(), "zarvo:about");
  EXPECT_EQ(plainBack->MIMEType(), "text/plain");
  // The length -1 has to come back as a negative number, not as 0 or as an absent key.
  EXPECT_EQ(plainBack->expectedContentLength(), -1);
  EXPECT_EQ(plainBack->textEncodingName(), "utf-8");
}

TEST(KeyedArchiveTest, TheArchiveIsAPropertyListOfTheCodersKeys) {
  std::string bytes;
  ASSERT_TRUE(KeyedArchiver::archivedDataWithRootObject(*SampleResponse(), &bytes));
  Value top;
  PropertyList::Format format;
  ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &top, &format));
  EXPECT_EQ(format, PropertyList::Format::kBinary);
  EXPECT_EQ(top[kArchiveVersionKey].integerValue(), kArchiveVersion);
  // These class names are part of the stored bytes. If className() answered something else,
  // archives already written would still carry the names expected here.
  EXPECT_EQ(top[kArchiveRootKey][kArchiveClassKey].string(), "NSHTTPURLResponse");
  EXPECT_EQ(top[kArchiveRootKey]["URL"][kArchiveClassKey].string(), "NSURL");
  EXPECT_EQ(top[kArchiveRootKey]["statusCode"].integerValue(), 200);

  // A plain value as the root stands under "root" as it is, with no class name around it.
  Value plain = Value::emptyArray();
  plain.append(Value("a"));
  ASSERT_TRUE(KeyedArchiver::archivedDataWithRootObject(plain, &bytes));
  EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(bytes), plain);
}

TEST(KeyedArchiveTest, WhatIsNoPropertyListCannotBeArchived) {
  KeyedArchiver archiver;
  // A shared pointer to an int is an object a Value can carry in memory but a property list has no
  // form for.
  archiver.encodeObject(Value::withObject(std::make_shared<int>(1)), "object");
  std::string bytes = "untouched";
  EXPECT_FALSE(archiver.finishEncoding(&bytes));
  EXPECT_EQ(bytes, "untouched");
  KeyedArchiver invalidText;
  // The byte 0xFF never occurs in UTF-8, so this text cannot be stored.
  invalidText.encodeObject(Value(std::string("\xFF")), "text");
  EXPECT_FALSE(invalidText.finishEncoding(&bytes));
  // A text the writer would cut short at its NUL character is refused, in a response's
  // fields too.
  KeyedArchiver nul;
  Value nested = Value::emptyDictionary();
  // The NUL sits in a text inside an array inside a dictionary, so the check has to go down two
  // levels to find it. The length 3 is given because a plain literal would end at the NUL.
  nested.set("list", Value(Value::Array{Value(std::string("a\0b", 3))}));
  nul.encodeObject(nested, "value");
  EXPECT_FALSE(nul.finishEncoding(&bytes));
  // Here the text is not handed to the archiver by the test but by the response's own encoding,
  // and the refusal must still reach the caller through the return value.
  HTTPURLResponse withNul(URL::URLWithString("http://h/"), 200, "HTTP/1.1",
                          HTTPHeaderFields{{"X-A", std::string("a\0b", 3)}});
  EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(withNul, &bytes));
  EXPECT_EQ(bytes, "untouched");
}

// A list of URLs encoded without keys, inside an object that itself sits in its
// container's unkeyed sequence.
struct URLList {
  std::vector<URL> urls;
  std::string className() const { return "URLList"; }
  void encodeWithCoder(KeyedArchiver& coder) const {
    // Each URL takes the next number of this list's own sequence: "$0", "$1" and so on.
    for (const URL& url : urls) coder.encodeObject(url);
  }
  static URLList initWithCoder(const KeyedUnarchiver& coder) {
    URLList list;
    // Reads until a null URL comes back, which is what asking past the end of the sequence gives.
    // A null URL inside a list would therefore end it early.
    for (URL url = coder.decodeObjectOfClass<URL>(); !url.isNull(); url = coder.decodeObjectOfClass<URL>())
      list.urls.push_back(url);
    return list;
  }
};

TEST(KeyedArchiveTest, ObjectsWithoutKeysAreNumberedPerObjectAndReadBackInOrder) {
  URLList first{{URL::URLWithString("http://a/"), URL::URLWithString("http://b/")}};
  URLList second{{URL::URLWithString("http://c/")}};
  KeyedArchiver archiver;
  archiver.encodeObject(first);
  archiver.encodeObject(second);
  archiver.encodeInt64(7, "n");
  std::string bytes;
  ASSERT_TRUE(archiver.finishEncoding(&bytes));

  Value top;
  ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), &top));
  EXPECT_EQ(top["$1"]["$0"]["relative"].string(), "http://c/") << "each object numbers its own sequence";
  EXPECT_EQ(top["$0"]["$1"]["relative"].string(), "http://b/");

  std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(coder);
  std::vector<std::string> read;
  // Three rounds for two lists: the third asks for "$2", which is absent, and gets an empty
  // URLList that adds nothing.
  for (int i = 0; i < 3; ++i)
    for (const URL& url : coder->decodeObjectOfClass<URLList>().urls) read.push_back(url.absoluteString());
  EXPECT_EQ(read, (std::vector<std::string>{"http://a/", "http://b/", "http://c/"})) << "past the end reads empty";
  EXPECT_EQ(coder->decodeInt64ForKey("n"), 7) << "keyed values stand beside the sequence";
}

// Plain values take places in the same sequence as objects; a null one keeps its place
// empty, so that what follows it reads back from the same place it was written to.
TEST(KeyedArchiveTest, ValuesWithoutKeysShareTheSequenceAndNullKeepsItsPlace) {
  KeyedArchiver archiver;
  // Takes "$0" without storing anything there, so the data goes to "$1" and the URL to "$2".
  archiver.encodeObject(Value());
  archiver.encodeObject(Value::withData("ab", 2));
  archiver.encodeObject(URL::URLWithString("http://a/"));
  std::string bytes;
  ASSERT_TRUE(archiver.finishEncoding(&bytes));
  std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(coder);
  EXPECT_FALSE(coder->containsValueForKey("$0"));
  // Finds nothing at "$0" but still moves on, which is why the next call reads the data at "$1".
  // Without that step each later read would be one place behind.
  EXPECT_TRUE(coder->decodeObject().isNull());
  EXPECT_EQ(coder->decodeObject().data(), (Value::Data{'a', 'b'}));
  EXPECT_EQ(coder->decodeObjectOfClass<URL>().absoluteString(), "http://a/");
  EXPECT_TRUE(coder->decodeObject().isNull()) << "past the end";
}

// An archive of `depth` responses, each holding the next one's dictionary under "URL".
std::string NestedArchive(int depth) {
  Value inner = Value::emptyDictionary();
  inner.set(kArchiveClassKey, "NSURL");
  inner.set("relative", "http://x/");
  for (int i = 0; i < depth; ++i) {
    Value outer = Value::emptyDictionary();
    outer.set(kArchiveClassKey, "NSURL");
    outer.set("relative", "y");
    outer.set("base", inner);
    inner = outer;
  }
  std::string bytes;
  EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(inner, &bytes));
  return bytes;
}

TEST(KeyedArchiveTest, BadInputDecodesToNothing) {
  std::string good;
  ASSERT_TRUE(KeyedArchiver::archivedDataWithRootObject(*SampleResponse(), &good));
  // Serializes the dictionary directly instead of through KeyedArchiver, which would add the
  // version key itself.
  auto archiveOf = [](const Value& top) {
    std::string bytes;
    EXPECT_TRUE(PropertyList::serialize(top, PropertyList::Format::kBinary, &bytes));
    return bytes;
  };
  Value noVersion = Value::emptyDictionary();
  noVersion.set(kArchiveRootKey, Value::emptyDictionary());
  // Copied from noVersion and given the version 2, where the reader accepts only 1.
  Value wrongVersion = noVersion;
  wrongVersion.set(kArchiveVersionKey, 2);
  Value notADictionary = Value::emptyArray();

  // The half of a good archive still begins like one, but a binary property list ends in a trailer
  // that tells where its objects are, and that is cut off.
  const std::string refused[] = {
      "",
      "garbage",
      good.substr(0, good.size() / 2),
      archiveOf(noVersion),
      archiveOf(wrongVersion),
      archiveOf(notADictionary),
  };
  for (const std::string& bytes : refused) {
    // The three ways in refuse alike, each with its own empty answer: no coder, a null pointer, a
    // null value.
    EXPECT_FALSE(KeyedUnarchiver::forReadingWithData(bytes));
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectOfClassWithData<URLResponse>(bytes), nullptr);
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(bytes).isNull());
  }

  // Sound archives holding the wrong things.
  auto withRoot = [&](const Value& root) {
    // The version is right here, so a null result comes from the root alone.
    Value top = Value::emptyDictionary();
    top.set(kArchiveVersionKey, kArchiveVersion);
    top.set(kArchiveRootKey, root);
    return archiveOf(top);
  };
  Value unknownClass = Value::emptyDictionary();
  unknownClass.set(kArchiveClassKey, "NSSomethingElse");
  Value badFields = Value::emptyDictionary();
  badFields.set(kArchiveClassKey, "NSHTTPURLResponse");
  badFields.set("headerFields", Value(Value::Array{Value("only-a-name")}));
  Value badURL = Value::emptyDictionary();
  badURL.set(kArchiveClassKey, "NSURLResponse");
  badURL.set("URL", "not an object");
  // A text has no class name to open a coder on, and "NSSomethingElse" is no response class. In
  // the last two the class is known but a part is of the wrong kind: a header field that is a bare
  // text, and a URL that is a text instead of an object.
  for (const Value& root : {Value("text"), unknownClass, badFields, badURL}) {
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectOfClassWithData<URLResponse>(withRoot(root)), nullptr);
  }
  // Objects asked for as another class.
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectOfClassWithData<URL>(good).isNull());

  // Nesting: up to the limit decodes, beyond it nothing does.
  EXPECT_FALSE(
      KeyedUnarchiver::unarchiveObjectOfClassWithData<URL>(NestedArchive(kArchiveMaxObjectDepth - 1)).isNull());
  // With the limit at 64, NestedArchive(63) has 64 objects and the innermost is opened at depth
  // 64, which is allowed. NestedArchive(64) has 65; the innermost is refused, and the outermost
  // URL is then null too instead of coming back without its full base.
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectOfClassWithData<URL>(NestedArchive(kArchiveMaxObjectDepth)).isNull());
}

// Archives of the given top-level keys, read both ways: in place (every value here is one
// the in-place reader takes) and parsed whole (a date beside them makes it decline).
std::vector<std::pair<const char*, std::string>> BothReadings(const Value& keys) {
  std::vector<std::pair<const char*, std::string>> out;
  for (bool parsed : {false, true}) {
    Value top = keys;
    // Adds the version, so callers pass only the keys they care about.
    top.set(kArchiveVersionKey, kArchiveVersion);
    if (parsed) top.set("when", Value::withDate(1e9));
    std::string bytes;
    EXPECT_TRUE(PropertyList::serialize(top, PropertyList::Format::kBinary, &bytes));
    // Holds the helper to its purpose: if the in-place reader accepted dates one day, both
    // archives would take the same path and the parsed one would go untested.
    EXPECT_EQ(BinaryPlistView::open(bytes) == nullptr, parsed);
    out.emplace_back(parsed ? "parsed" : "in place", bytes);
  }
  return out;
}

// Texts and pairs of texts read straight to strings, as the values they replace read.
TEST(KeyedArchiveTest, TextsAndTextPairsReadAsTheirValuesRead) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  auto pair = [](Value a, Value b) { return Value(Value::Array{std::move(a), std::move(b)}); };
  Value keys = Value::emptyDictionary();
  keys.set("ascii", "text/html");
  // Holds a two-byte and a four-byte UTF-8 sequence. A binary property list keeps such text as
  // UTF-16, where the second needs a surrogate pair, so reading it in place means converting it.
  keys.set("wide", "caf\xc3\xa9 \xf0\x9f\x98\x80");
  keys.set("number", 5);
  keys.set("pairs", Value(Value::Array{pair("Content-Type", "text/html"), pair("X-\xc3\xa9", ""), pair("a", "b")}));
  keys.set("no pairs", Value::emptyArray());
  keys.set("one text", Value(Value::Array{Value(Value::Array{Value("only")})}));
  keys.set("three texts", Value(Value::Array{Value(Value::Array{Value("a"), Value("b"), Value("c")})}));
  // The first pair is sound and the second is not, so the failure shows up only after one pair has
  // been read.
  keys.set("a number", Value(Value::Array{pair("a", "b"), pair("n", 1)}));
  keys.set("a bare text", Value(Value::Array{Value("a")}));
  // A dictionary with two entries has the right count for a pair, so this catches a reader that
  // looks at the count alone.
  keys.set("a dictionary", Value(Value::Array{Value(Value::Dictionary{{"a", Value("1")}, {"b", Value("2")}})}));
  for (const auto& [reading, bytes] : BothReadings(keys)) {
    SCOPED_TRACE(reading);
    std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
    ASSERT_TRUE(coder);
    EXPECT_EQ(coder->decodeStringForKey("ascii"), "text/html");
    EXPECT_EQ(coder->decodeStringForKey("wide"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(coder->decodeStringForKey("number"), std::nullopt);
    EXPECT_EQ(coder->decodeStringForKey("missing"), std::nullopt);

    Pairs pairs;
    EXPECT_TRUE(coder->decodeStringPairsForKey("pairs", &pairs));
    EXPECT_EQ(pairs, (Pairs{{"Content-Type", "text/html"}, {"X-\xc3\xa9", ""}, {"a", "b"}}));
    // No array: no pairs, and no error.
    for (const char* key : {"no pairs", "missing", "ascii"}) {
      // A fresh vector for each key, because pairs are appended and leftovers of an earlier key
      // would hide a wrong append.
      Pairs none;
      EXPECT_TRUE(coder->decodeStringPairsForKey(key, &none)) << key;
      EXPECT_TRUE(none.empty()) << key;
    }
    for (const char* key : {"one text", "three texts", "a number", "a bare text", "a dictionary"}) {
      Pairs bad;
      EXPECT_FALSE(coder->decodeStringPairsForKey(key, &bad)) << key;
    }
  }
}

// A response's header fields as stored: a name given twice keeps its first place and its
// last value; a field that is no pair of texts makes the whole response unreadable.
TEST(KeyedArchiveTest, StoredHeaderFieldsReadAsTheyWereSet) {
  // Puts the stored form of a response together by hand, since HTTPHeaderFields keeps a name only
  // once and could not produce the repeated one tested below.
  auto response = [](Value fields) {
    Value r = Value::emptyDictionary();
    r.set(kArchiveClassKey, "NSHTTPURLResponse");
    Value url = Value::emptyDictionary();
    url.set(kArchiveClassKey, "NSURL");
    url.set("relative", "http://a.example/");
    r.set("URL", url);
    r.set("statusCode", 200);
    r.set("headerFields", std::move(fields));
    Value keys = Value::emptyDictionary();
    keys.set(kArchiveRootKey, r);
    return keys;
  };
  auto field = [](const char* name, const char* value) { return Value(Value::Array{Value(name), Value(value)}); };
  // "etag" matches "ETag" without regard to case, so the value 2 replaces 1 at the first place and
  // Date stays second: two fields come back from three.
  Value twice = Value(Value::Array{field("ETag", "1"), field("Date", "d"), field("etag", "2")});
  for (const auto& [reading, bytes] : BothReadings(response(twice))) {
    SCOPED_TRACE(reading);
    std::shared_ptr<URLResponse> back = KeyedUnarchiver::unarchiveObjectOfClassWithData<URLResponse>(bytes);
    ASSERT_TRUE(back && back->asHTTP());
    EXPECT_EQ(back->asHTTP()->allHeaderFields().fields(),
              (std::vector<HTTPHeaderFields::Field>{{"ETag", "2"}, {"Date", "d"}}));
    EXPECT_EQ(back->url().absoluteString(), "http://a.example/");
  }
  // The second element has a name but no value. The sound ETag before it must not come back in a
  // response with some of its fields missing.
  Value broken = Value(Value::Array{field("ETag", "1"), Value(Value::Array{Value("Date")})});
  for (const auto& [reading, bytes] : BothReadings(response(broken))) {
    SCOPED_TRACE(reading);
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectOfClassWithData<URLResponse>(bytes), nullptr);
  }
  // Fields stored as no array at all read as none, as they always have.
  for (const auto& [reading, bytes] : BothReadings(response(Value("not a list")))) {
    SCOPED_TRACE(reading);
    std::shared_ptr<URLResponse> back = KeyedUnarchiver::unarchiveObjectOfClassWithData<URLResponse>(bytes);
    // The response itself must still be there: fields that are no array count as absent, unlike
    // the broken pair above.
    ASSERT_TRUE(back && back->asHTTP());
    EXPECT_TRUE(back->asHTTP()->allHeaderFields().empty());
  }
}

// An unarchiver over bytes it takes reads as one over a copy, both when the bytes are read
// in place and when they are parsed whole; bytes that are no archive give none.
TEST(KeyedArchiveTest, AnUnarchiverOverBytesItTakesReadsAsOneOverACopy) {
  Value keys = Value::emptyDictionary();
  keys.set("text", "v");
  for (const auto& [reading, bytes] : BothReadings(keys)) {
    SCOPED_TRACE(reading);
    std::optional<KeyedUnarchiver> copied = KeyedUnarchiver::forReadingWithData(bytes);
    // The bytes are copied first because the function takes its argument over, while `bytes` is
    // still needed for the other reader and stays untouched.
    std::optional<KeyedUnarchiver> taken = KeyedUnarchiver::forReadingWithOwnedData(std::string(bytes));
    ASSERT_TRUE(copied && taken);
    EXPECT_EQ(taken->decodeObjectForKey("text"), Value("v"));
    // The parsed archive has a date under "when" and the other has no such key, so this compares a
    // date in one round and two nulls in the other.
    EXPECT_EQ(taken->decodeObjectForKey("when"), copied->decodeObjectForKey("when"));
  }
  EXPECT_FALSE(KeyedUnarchiver::forReadingWithOwnedData("garbage"));
  // Cuts the in-place archive short of the end of its trailer, so neither the view nor the parser
  // behind it can open it.
  EXPECT_FALSE(KeyedUnarchiver::forReadingWithOwnedData(BothReadings(keys)[0].second.substr(0, 40)));
}

// An object that writes a text it shares with others conditionally.
struct Note {
  // Serves both as the source of the text and, by its address, as the identity; two notes on the
  // same string name the same object.
  const std::string* text;
  std::string className() const { return "Note"; }
  void encodeWithCoder(KeyedArchiver& coder) const { coder.encodeConditionalObject(Value(*text), text, "text"); }
};

TEST(KeyedArchiveTest, AConditionalObjectStaysOnlyWhenItIsAlsoEncodedUnconditionally) {
  std::string shared = "shared", alone = "alone";
  Note sharedNote{&shared}, loneNote{&alone};
  struct Case {
    const char* name;
    bool sharedBefore, sharedAfter;
  };
  // In the "after" row the note is encoded before its text has an owner, which works only because
  // the decision waits for finishEncoding.
  for (const Case& row : {Case{"before", true, false}, Case{"after", false, true}, Case{"never", false, false}}) {
    SCOPED_TRACE(row.name);
    KeyedArchiver archiver;
    if (row.sharedBefore) archiver.encodeObject(Value(shared), "owner", &shared);
    archiver.encodeObject(sharedNote, "shared");
    archiver.encodeObject(loneNote, "lone");
    // The same text under another identity does not count.
    std::string aloneCopy = alone;
    // Equal text at another address: were values compared instead of identities, the lone note
    // would wrongly keep its text.
    archiver.encodeObject(Value(aloneCopy), "copy", &aloneCopy);
    if (row.sharedAfter) archiver.encodeObject(Value(shared), "owner", &shared);
    std::string bytes;
    ASSERT_TRUE(archiver.finishEncoding(&bytes));
    std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
    ASSERT_TRUE(coder);
    Value sharedBack = coder->decodeObjectForKey("shared");
    Value loneBack = coder->decodeObjectForKey("lone");
    EXPECT_EQ(sharedBack["text"], row.sharedBefore || row.sharedAfter ? Value("shared") : Value());
    // Only the conditional key is left out; the note around it stays, with its class name.
    EXPECT_EQ(loneBack[kArchiveClassKey], Value("Note"));
    EXPECT_TRUE(loneBack["text"].isNull());
  }
  // A conditional value is checked like any other.
  KeyedArchiver bad;
  bad.encodeConditionalObject(Value(std::string("a\0b", 3)), &shared, "text");
  // An unconditional encoding of the same identity does not make up for the refused value before
  // it.
  bad.encodeObject(Value(shared), "owner", &shared);
  std::string bytes;
  EXPECT_FALSE(bad.finishEncoding(&bytes));
}

// Data encoded to be made when the archive is finished is made then, by the thread that
// finishes it (an archiver handed to a worker), in a nested object as at the top; empty
// data leaves its key out.
TEST(KeyedArchiveTest, DataMadeWhenFinishedIsMadeByTheFinishingThread) {
  struct Picture {
    std::function<std::string()> make;
    std::string className() const { return "Picture"; }
    void encodeWithCoder(KeyedArchiver& coder) const {
      coder.encodeDouble(2, "scale");
      // The archiver keeps its own copy of the function, which has to outlive this Picture: the
      // ones below are temporaries, gone by the time the archive is finished.
      coder.encodeDataWhenFinished(make, "png");
    }
  };
  std::vector<std::thread::id> madeOn;
  // Gives a function that notes the thread it runs on and answers the bytes. It owns its copy of
  // the bytes but refers to madeOn, which therefore must outlive the archiver's finishing.
  auto make = [&madeOn](std::string bytes) {
    return [&madeOn, bytes] {
      madeOn.push_back(std::this_thread::get_id());
      return bytes;
    };
  };
  // On the heap and reached through a pointer, as an archiver cannot be copied.
  auto archiver = std::make_unique<KeyedArchiver>();
  archiver->encodeObject(Picture{make("pixels")}, "picture");
  archiver->encodeObject(Picture{make("")}, "none");
  archiver->encodeDataWhenFinished(make("top"), "data");
  EXPECT_TRUE(madeOn.empty()) << "nothing is made while encoding";
  std::string bytes;
  bool finished = false;
  std::thread::id finisher;
  std::thread worker([&] {
    finisher = std::this_thread::get_id();
    finished = archiver->finishEncoding(&bytes);
  });
  // The join comes before anything the worker wrote is read: bytes, finished, finisher and madeOn
  // have no lock of their own.
  worker.join();
  ASSERT_TRUE(finished);
  // Three calls for three deferred entries: the one with empty bytes has to run as well, since its
  // emptiness is not known before.
  ASSERT_EQ(madeOn.size(), 3u);
  for (std::thread::id id : madeOn) EXPECT_EQ(id, finisher);

  std::optional<KeyedUnarchiver> coder = KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(coder);
  const Value picture = coder->decodeObjectForKey("picture");
  // The type is checked too, because the bytes must be stored as data and not as a text.
  ASSERT_EQ(picture["png"].type(), Value::Type::kData);
  EXPECT_EQ(std::string(picture["png"].data().begin(), picture["png"].data().end()), "pixels");
  EXPECT_EQ(picture["scale"].doubleValue(), 2);
  const Value none = coder->decodeObjectForKey("none");
  // The picture without bytes is still an object of its class; only its "png" key is missing.
  EXPECT_EQ(none[kArchiveClassKey], Value("Picture"));
  EXPECT_TRUE(none["png"].isNull());
  ASSERT_EQ(coder->decodeObjectForKey("data").type(), Value::Type::kData);
}

}  // namespace
}  // namespace sdk
