/*
 * Checks the items in memory and the byte layout of their stored record, without a database. The
 * item tests cover guids, kinds and who deletes a child after inserts, moves and unlinks. The
 * format tests build records from plain integers and padded strings, so a change of field order,
 * padding or marker shows up as a byte difference, and then feed the readers short or inconsistent
 * records.
 */
#include "stores/favorites/favorite_item.h"

#include <gtest/gtest.h>

#include <string>

#include "stores/favorites/favorite_data_format.h"

namespace {

// Upper-case hex groups of 8-4-4-4-12 digits.
bool IsGuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); i++) {
    // Four dashes and 32 digits make the 36 characters; the dashes follow digits 8, 12, 16 and 20.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(FavoriteItemTest, EmptyGuidsGetDistinctGeneratedOnes) {
  FavoriteSite a("", FavoriteItemData());
  FavoriteSite b("", FavoriteItemData());
  EXPECT_TRUE(IsGuid(a.guid())) << a.guid();
  EXPECT_TRUE(IsGuid(b.guid())) << b.guid();
  // Has 36 hex digits, so it passes the length test and fails only for its missing dashes.
  EXPECT_FALSE(IsGuid("0123456789ABCDEF0123456789ABCDEF0123"));
  EXPECT_NE(a.guid(), b.guid());
  EXPECT_EQ(FavoriteSite("given", FavoriteItemData()).guid(), "given");
}

TEST(FavoriteItemTest, KindsAndTransience) {
  FavoriteItemData data;
  EXPECT_EQ(FavoriteSite("", data).GetType(), 0);
  EXPECT_TRUE(FavoriteSite("", data).IsSite());
  EXPECT_EQ(FavoriteFolder("", data).GetType(), 1);
  EXPECT_FALSE(FavoriteFolder("", data).IsSite());
  // Either cause is enough: states 1 and 2 without the flag, or the flag with state 0. State 3 is
  // there to show that not every non-zero state counts.
  const struct {
    int state;
    bool transient_flag;
    bool transient;
  } cases[] = {{0, false, false}, {1, false, true}, {2, false, true}, {3, false, false}, {0, true, true}};
  for (const auto& c : cases) {
    data.state = c.state;
    FavoriteReference ref("", data, c.transient_flag);
    EXPECT_EQ(ref.GetType(), 2);
    EXPECT_FALSE(ref.IsSite());
    EXPECT_EQ(ref.IsTransient(), c.transient) << "state " << c.state;
  }
}

int g_destroyed = 0;
struct CountedSite : FavoriteSite {
  CountedSite() : FavoriteSite("", FavoriteItemData()) {}
  ~CountedSite() override { ++g_destroyed; }
};

TEST(FavoriteFolderTest, ChildListOperations) {
  auto* folder = new FavoriteFolder("F", FavoriteItemData());
  FavoriteItem* a = new CountedSite;
  FavoriteItem* b = new CountedSite;
  FavoriteItem* c = new CountedSite;
  folder->InsertChild(a, 0);
  folder->InsertChild(c, 1);  // the count: appends
  folder->InsertChild(b, 1);
  EXPECT_EQ(folder->child_count(), 3);
  EXPECT_EQ(folder->GetChild(-1), nullptr);
  EXPECT_EQ(folder->GetChild(3), nullptr);
  EXPECT_EQ(folder->GetChild(1), b);
  EXPECT_EQ(b->parent(), folder);
  EXPECT_EQ(folder->IndexOf(c), 2);
  EXPECT_EQ(folder->FindChild(b->guid()), b);
  EXPECT_EQ(folder->FindChild("nobody"), nullptr);

  folder->MoveChild(a, folder, 2);  // [b, c, a]
  EXPECT_EQ(folder->IndexOf(a), 2);
  EXPECT_EQ(folder->IndexOf(b), 0);
  folder->MoveChild(a, folder, 0);  // [a, b, c]
  EXPECT_EQ(folder->IndexOf(a), 0);

  FavoriteFolder other("O", FavoriteItemData());
  folder->MoveChild(c, &other, 0);
  EXPECT_EQ(c->parent(), &other);
  EXPECT_EQ(folder->IndexOf(c), -1);
  // `other` lives on the stack and deletes its children at the end of the test, so c has to be
  // unlinked before it is deleted by hand.
  EXPECT_TRUE(other.Unlink(c));
  EXPECT_FALSE(other.Unlink(c));
  delete c;

  // Deleting c has already raised the counter, so it restarts here to count only a and b.
  g_destroyed = 0;
  delete folder;  // destroys the two children it still holds
  EXPECT_EQ(g_destroyed, 2);
}

// The bytes of a version-3 record, written out field by field.
std::string Int(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(FavoriteDataFormatTest, VersionThreeLayout) {
  FavoriteItemData data;
  data.keywords = {u"ab", u"c"};
  data.system_flag = true;
  data.aux_flag = false;
  data.aux_text = "xyzzy";
  data.activation_count = 7;
  data.push_channel = -1;
  data.push_id = 3;
  data.folder_push_id = 4;
  data.push_checksum = 0x12345678;
  const base::Pickle pickle = SerializeFavoriteData(data);
  // Marker, keyword count, then each keyword as its length in UTF-16 units and its bytes: "ab" is
  // length 2 and 4 bytes, "c" is length 1 and 2 bytes padded to 4. The two flags, the aux text
  // padded from 5 to 8 bytes and five integers follow, 64 bytes in all.
  const std::string expected_payload = Int(1) + Int(2) + Int(2) + std::string("a\0b\0", 4) + Int(1) +
                                       std::string("c\0\0\0", 4) + Int(1) + Int(0) + Int(5) +
                                       std::string("xyzzy\0\0\0", 8) + Int(7) + Int(-1) + Int(3) + Int(4) +
                                       Int(0x12345678);
  const std::string bytes(static_cast<const char*>(pickle.data()), pickle.size());
  EXPECT_EQ(bytes, Int(static_cast<int32_t>(expected_payload.size())) + expected_payload);

  FavoriteItemData read;
  EXPECT_TRUE(DeserializeFavoriteData(&read, pickle));
  EXPECT_EQ(read.keywords, data.keywords);
  EXPECT_TRUE(read.system_flag);
  EXPECT_EQ(read.aux_text, "xyzzy");
  EXPECT_EQ(read.push_checksum, 0x12345678);
  EXPECT_EQ(read.push_channel, -1);
}

TEST(FavoriteDataFormatTest, AShortRecordKeepsWhatWasRead) {
  FavoriteItemData data;
  data.keywords = {u"one", u"two"};
  data.aux_text = "aux";
  data.push_id = 9;
  const base::Pickle whole = SerializeFavoriteData(data);
  const std::string bytes(static_cast<const char*>(whole.data()), whole.size());
  // The cuts fall before the marker, after it, after the second keyword's length, and after the
  // aux text. For the third, marker and count take 8 bytes, "one" takes 4 for its length and 8 for
  // its padded text, and the next length 4: 24 bytes, with one whole keyword.
  const struct {
    size_t payload_bytes;  // kept after the header
    size_t keywords;
    bool aux;
  } cases[] = {{0, 0, false}, {4, 0, false}, {8 + 4 + 8 + 4, 1, false}, {8 + 2 * 12 + 8 + 4 + 4, 2, true}};
  for (const auto& c : cases) {
    // The header is rewritten to the shorter size, so the record is consistent and merely ends
    // early.
    std::string cut = Int(static_cast<int32_t>(c.payload_bytes)) + bytes.substr(4, c.payload_bytes);
    FavoriteItemData read;
    // Starts from a value the record doesn't hold, so an overwrite with 9 or a reset to 0 would
    // both be noticed.
    read.push_id = -5;
    EXPECT_FALSE(DeserializeFavoriteData(&read, base::Pickle(cut.data(), cut.size()))) << c.payload_bytes;
    EXPECT_EQ(read.keywords.size(), c.keywords) << c.payload_bytes;
    EXPECT_EQ(read.aux_text, c.aux ? "aux" : "") << c.payload_bytes;
    EXPECT_EQ(read.push_id, -5);  // not reached: left as it was
  }
}

TEST(FavoriteDataFormatTest, HostileCountsAndHeadersReadNothingWrong) {
  // A keyword count far beyond the data, a negative count, and a header claiming more
  // payload than there is.
  const std::string huge = Int(8) + Int(1) + Int(0x7fffffff);
  const std::string negative = Int(8) + Int(1) + Int(-3);
  // The 8 bytes present are a valid marker and a zero count; the header claims 1000.
  const std::string lying = Int(1000) + Int(1) + Int(0);
  for (const std::string& bytes : {huge, negative, lying}) {
    FavoriteItemData read;
    EXPECT_FALSE(DeserializeFavoriteData(&read, base::Pickle(bytes.data(), bytes.size())));
    EXPECT_TRUE(read.keywords.empty());
  }
}

// Without a marker the first value is already the keyword count. The last five values are all
// different, so a shift by one field would change the results. The reader keeps the system flag;
// dropping it is left to the migration.
TEST(FavoriteDataFormatTest, VersionTwoHasNoMarker) {
  const std::string payload = Int(1) + Int(1) + std::string("k\0\0\0", 4) + Int(1) + Int(1) + Int(0) + Int(1) +
                              Int(2) + Int(3) + Int(4) + Int(5);
  const std::string bytes = Int(static_cast<int32_t>(payload.size())) + payload;
  FavoriteItemData read;
  EXPECT_TRUE(DeserializeFavoriteDataVersion2(&read, base::Pickle(bytes.data(), bytes.size())));
  EXPECT_EQ(read.keywords, std::vector<base::string16>{u"k"});
  EXPECT_TRUE(read.system_flag);
  EXPECT_TRUE(read.aux_flag);
  EXPECT_EQ(read.activation_count, 1);
  EXPECT_EQ(read.push_checksum, 5);
}

}  // namespace
