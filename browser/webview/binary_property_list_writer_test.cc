// The streaming binary property-list writer against libplist: each value is written by
// both, and libplist's reader must find the same list in both outputs.
#include "browser/webview/binary_property_list_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "browser/webview/testing/libplist_oracle_test_util.h"
#include "sdk/foundation/value.h"

namespace zarvo_test {
namespace {

using zarvo::BinaryPropertyListWriter;
using Ref = BinaryPropertyListWriter::Ref;

// The writer is given its object count before anything is written, so this has to agree with what
// WriteValue emits: one object per value and one more per dictionary key, with no sharing between
// equal strings. A dictionary with one key and one integer counts 3.
uint64_t CountObjects(const sdk::Value& value) {
  uint64_t n = 1;
  if (value.isArray())
    for (const sdk::Value& item : value.array()) n += CountObjects(item);
  if (value.isDictionary())
    for (const auto& [key, item] : value.dictionary()) n += 1 + CountObjects(item);
  return n;
}

// Works depth first: the children are written before their container, because array() and
// dictionary() take the references that the children's own calls returned. The top value is
// therefore the last object written.
Ref WriteValue(BinaryPropertyListWriter& writer, const sdk::Value& value) {
  switch (value.type()) {
    case sdk::Value::Type::kInteger: return writer.integer(value.integerValue());
    case sdk::Value::Type::kReal: return writer.real(value.doubleValue());
    case sdk::Value::Type::kString: return writer.string(value.string());
    case sdk::Value::Type::kData:
      return writer.data(std::string_view(reinterpret_cast<const char*>(value.data().data()), value.data().size()));
    case sdk::Value::Type::kArray: {
      std::vector<Ref> items;
      for (const sdk::Value& item : value.array()) items.push_back(WriteValue(writer, item));
      return writer.array(items);
    }
    case sdk::Value::Type::kDictionary: {
      std::vector<std::pair<Ref, Ref>> entries;
      for (const auto& [key, item] : value.dictionary()) {
        // The key is an object of its own, written just before its value's whole subtree; this is
        // the extra 1 that CountObjects adds per entry.
        Ref keyRef = writer.string(key);
        entries.push_back({keyRef, WriteValue(writer, item)});
      }
      return writer.dictionary(entries);
    }
    default: ADD_FAILURE() << "no such kind in these cases"; return 0;
  }
}

// The same value as a libplist tree.
plist_t Tree(const sdk::Value& value) {
  switch (value.type()) {
    // The table's integers are all zero or more, so the cast keeps their value. Negative ones have
    // their own test, which does not go through this tree.
    case sdk::Value::Type::kInteger: return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case sdk::Value::Type::kReal: return plist_new_real(value.doubleValue());
    // A C string ends at its first zero byte, so a case with a zero inside its text would be cut
    // short here but not in WriteValue.
    case sdk::Value::Type::kString: return plist_new_string(value.string().c_str());
    case sdk::Value::Type::kData:
      return plist_new_data(reinterpret_cast<const char*>(value.data().data()), value.data().size());
    case sdk::Value::Type::kArray: {
      plist_t array = plist_new_array();
      for (const sdk::Value& item : value.array()) plist_array_append_item(array, Tree(item));
      return array;
    }
    case sdk::Value::Type::kDictionary: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : value.dictionary()) plist_dict_set_item(dict, key.c_str(), Tree(item));
      return dict;
    }
    // Ours runs first on the same value, so an unlisted kind has already failed the test in
    // WriteValue by the time this node is made.
    default: return plist_new_string("");
  }
}

// The sink keeps only the pointer, so the string must outlive the writer. Returning true tells the
// writer that the bytes were taken.
BinaryPropertyListWriter::Sink Into(std::string* out) {
  return [out](const char* bytes, size_t length) {
    out->append(bytes, length);
    return true;
  };
}

// A failed finish is recorded as a test failure, but the bytes gathered so far are still returned
// for the caller's checks.
std::string Ours(const sdk::Value& value) {
  std::string out;
  BinaryPropertyListWriter writer(CountObjects(value), Into(&out));
  Ref top = WriteValue(writer, value);
  EXPECT_TRUE(writer.finish(top));
  return out;
}

// The trailer's offset and reference widths.
std::pair<int, int> Widths(const std::string& bytes) {
  // The trailer is the last 32 bytes. Shorter output cannot hold one, and the zero widths returned
  // for it match no case.
  if (bytes.size() < 32) return {0, 0};
  // Counted from the end, these are bytes 6 and 7 of the trailer (32 - 26 and 32 - 25).
  return {bytes[bytes.size() - 26], bytes[bytes.size() - 25]};
}

// The bytes run 3, 10, 17 and so on, wrapping at 256. As 7 is odd, 256 bytes in a row are all
// different, so lost or shifted bytes would show.
sdk::Value Data(size_t length) {
  sdk::Value::Data bytes(length);
  for (size_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return sdk::Value::withData(std::move(bytes));
}

// Makes count + 1 objects, the array being one itself. The largest item used, 69,999 * 37 =
// 2,589,963, is well within an int.
sdk::Value Integers(int count) {
  sdk::Value::Array items;
  for (int i = 0; i < count; i++) items.push_back(sdk::Value(i * 37));
  return sdk::Value(std::move(items));
}

// The widths are checked as well as the content, since a list with needlessly wide tables would
// still read back the same. References count from 0, so 256 objects end at 255 and fit one byte,
// while 257 need two. The widths step 1, 2, 4: an offset just past 70,000 would fit three bytes,
// yet four are expected.
TEST(BinaryPropertyListWriterTest, LibplistReadsTheSameListAsItsOwnWriterMade) {
  const struct {
    const char* name;
    sdk::Value value;
    int offsetWidth;  // 0: whatever fits
    int refWidth;
  } cases[] = {
      {"zero", sdk::Value(0), 1, 1},
      {"integers by width",
       sdk::Value(sdk::Value::Array{255, 256, 65535, 65536, int64_t{4294967295}, int64_t{4294967296},
                                    int64_t{9223372036854775807}}),
       1, 1},
      {"reals", sdk::Value(sdk::Value::Array{0.0, 1.5, -2.25e300, 1e-300}), 1, 1},
      {"ASCII strings by length marker",
       sdk::Value(sdk::Value::Array{"", "a", std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'),
                                    std::string(300, 'e')}),
       2, 1},
      {"strings needing UTF-16",
       sdk::Value(sdk::Value::Array{"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                    "emoji \xF0\x9F\x98\x80 pair", std::string(20, 'x') + "\xC3\xBC"}),
       1, 1},
      {"data by length", sdk::Value(sdk::Value::Array{Data(0), Data(1), Data(14), Data(15), Data(255), Data(256)}), 2,
       1},
      {"empty containers", sdk::Value(sdk::Value::Array{sdk::Value::emptyArray(), sdk::Value::emptyDictionary()}), 1,
       1},
      {"nested dictionaries",
       sdk::Value(sdk::Value::Dictionary{
           {"a", sdk::Value(sdk::Value::Dictionary{{"b", 1}, {"\xC3\xA9t\xC3\xA9", "summer"}})},
           {"list", sdk::Value(sdk::Value::Array{Data(3), "x", sdk::Value(sdk::Value::Dictionary{{"k", 2.5}})})},
           {"", ""}}),
       1, 1},
      // More than 255 objects: two-byte references; more than 65,535: four-byte ones.
      {"256 objects", Integers(255), 2, 1},
      {"257 objects", Integers(256), 2, 2},
      {"more than 65,535 objects", Integers(70000), 4, 4},
      // Large data moves the later objects' offsets past two and then four bytes' reach.
      {"data past 65,535 bytes", sdk::Value(sdk::Value::Array{Data(70000), "after", 7}), 4, 1},
      {"data past 16 MiB", sdk::Value(sdk::Value::Array{Data(1), Data(16 * 1024 * 1024 + 5), "after"}), 4, 1},
  };
  for (const auto& c : cases) {
    std::string ours = Ours(c.value);
    ASSERT_EQ(ours.compare(0, 8, "bplist00"), 0) << c.name;
    std::string mine = LibplistReadsBinary(ours);
    // Without this check, two failed reads would compare as equal below.
    ASSERT_FALSE(mine.empty()) << c.name << ": libplist cannot read it";
    // Both outputs go through the same reader, so the two writers may order or share their objects
    // differently without failing the case.
    EXPECT_EQ(mine, LibplistReadsBinary(LibplistWritesBinary(Tree(c.value)))) << c.name;
    EXPECT_EQ(Widths(ours), std::make_pair(c.offsetWidth, c.refWidth)) << c.name;
  }
}

TEST(BinaryPropertyListWriterTest, NegativeIntegersAndMalformedTextReadBackAsWhatTheyMean) {
  std::string out;
  // Four objects: the three values and the array that holds them.
  BinaryPropertyListWriter writer(4, Into(&out));
  Ref negative = writer.integer(-5);
  Ref lowest = writer.integer(INT64_MIN);
  // Each byte of a lone continuation byte or a cut-off sequence becomes U+FFFD.
  Ref text = writer.string("a\x80z\xE2\x82");
  ASSERT_TRUE(writer.finish(writer.array({negative, lowest, text})));
  plist_t root = nullptr;
  plist_from_bin(out.data(), static_cast<uint32_t>(out.size()), &root);
  // The read is judged by root alone, which starts as null.
  ASSERT_TRUE(root);
  ASSERT_EQ(plist_array_get_size(root), 3u);
  uint64_t value = 0;
  plist_get_uint_val(plist_array_get_item(root, 0), &value);
  // The getter hands out an unsigned number. -5 arrives as 2^64 - 5, and the cast back restores
  // the sign.
  EXPECT_EQ(static_cast<int64_t>(value), -5);
  plist_get_uint_val(plist_array_get_item(root, 1), &value);
  EXPECT_EQ(static_cast<int64_t>(value), INT64_MIN);
  char* string = nullptr;
  // The getter allocates a copy that belongs to the caller, so it is freed apart from the tree.
  plist_get_string_val(plist_array_get_item(root, 2), &string);
  EXPECT_STREQ(string, "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
  free(string);
  plist_free(root);
}

TEST(BinaryPropertyListWriterTest, AFailedSinkOrAWrongObjectCountFailsTheList) {
  // The sink refuses its bytes from some point on (the last at the trailer): nothing more
  // reaches it and the list fails.
  for (size_t limit : {size_t{0}, size_t{8}, size_t{100}, size_t{70000}, size_t{90020}}) {
    // Counts only the bytes taken. The data and the trailer alone make 90,032 bytes, more than the
    // largest limit, so each round must meet a refusal.
    size_t received = 0;
    int callsAfterRefusal = 0;
    bool refused = false;
    BinaryPropertyListWriter writer(3, [&](const char*, size_t length) {
      if (refused) callsAfterRefusal++;
      if (received + length > limit) {
        refused = true;
        return false;
      }
      received += length;
      return true;
    });
    // The calls below carry on without looking at the outcome of the one before: the failure has
    // to stick in the writer until finish reports it.
    Ref a = writer.data(std::string(90000, 'x'));
    Ref b = writer.string("b");
    EXPECT_FALSE(writer.finish(writer.array({a, b}))) << limit;
    EXPECT_TRUE(writer.failed()) << limit;
    EXPECT_EQ(callsAfterRefusal, 0) << limit;
  }

  auto sink = [](const char*, size_t) { return true; };
  {
    // Three objects are declared but two are written, the integer and the array.
    BinaryPropertyListWriter fewer(3, sink);
    Ref a = fewer.integer(1);
    EXPECT_FALSE(fewer.finish(fewer.array({a}))) << "one object never written";
  }
  {
    BinaryPropertyListWriter more(1, sink);
    more.integer(1);
    more.integer(2);
    // Reference 0 names an object that was written, so the excess object is what must fail the
    // list.
    EXPECT_FALSE(more.finish(0)) << "an object past the count";
  }
  {
    // Both declared objects are written, so the count is right and only the reference 5 is at
    // fault.
    BinaryPropertyListWriter dangling(2, sink);
    dangling.integer(1);
    EXPECT_FALSE(dangling.finish(dangling.array({5}))) << "a reference to no object";
  }
  {
    BinaryPropertyListWriter twice(1, sink);
    Ref a = twice.integer(1);
    EXPECT_TRUE(twice.finish(a));
    // The same reference was accepted a moment ago: a list can be finished only once.
    EXPECT_FALSE(twice.finish(a));
  }
  BinaryPropertyListWriter none(0, sink);
  // With no objects there is nothing that could be the top one, so an empty list cannot be
  // finished.
  EXPECT_FALSE(none.finish(0));
}

}  // namespace
}  // namespace zarvo_test
