/*
 * Tests the hash table in its sorted and direct-indexed forms, then the map built on it. Small
 * hash functions steer keys into chosen buckets, and FreeCounted tallies each freed string by its
 * text, so a test can tell a leak or a double free from the right count. The tally is global and
 * is emptied before each test. Several tests read the table's fields directly, so they depend on
 * its layout as well as its functions.
 */
#include "runtime/core/nvx_hash_table.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"

namespace {

int CompareStr(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
// FNV-1a over the bytes up to the terminator; the product wraps at 32 bits.
uint32_t HashStr(const void* key) {
  uint32_t h = 2166136261u;
  for (const char* p = static_cast<const char*>(key); *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
  return h;
}
// Stays within 0 to 3, as a direct-indexed table of 4 buckets requires.
uint32_t HashFirstChar(const void* key) { return uint8_t(static_cast<const char*>(key)[0]) % 4; }
// Puts all keys into one bucket of a sorted table, and is out of range for a direct-indexed table
// of 4.
uint32_t HashConstant(const void*) { return 42; }

std::map<std::string, int> g_freed;
// Takes the text before freeing it. Counting is by content, so two separate copies of "k" share
// one counter. It can only be given heap strings.
void FreeCounted(void* p) {
  g_freed[static_cast<char*>(p)]++;
  std::free(p);
}
void* CopyStr(const void* p) { return strdup(static_cast<const char*>(p)); }

class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override { g_freed.clear(); }
};

TEST_F(HashTableTest, CreateChecksArguments) {
  // A non-null start value shows that create clears the output even when it refuses the arguments.
  NvxHashTable* t = reinterpret_cast<NvxHashTable*>(1);
  EXPECT_EQ(NvxHashTable_create(&t, nullptr, HashStr, nullptr, nullptr, 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(NvxHashTable_create(&t, CompareStr, nullptr, nullptr, nullptr, 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxHashTable_create(nullptr, CompareStr, HashStr, nullptr, nullptr, 0), NVX_INVALID_ARGUMENT);
}

TEST_F(HashTableTest, SortedTableKeepsBucketsInHashOrder) {
  NvxHashTable* t = nullptr;
  ASSERT_EQ(NvxHashTable_create(&t, CompareStr, HashStr, nullptr, nullptr, 0), NVX_OK);
  static const char* keys[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
  for (const char* k : keys) ASSERT_EQ(NvxHashTable_put(t, const_cast<char*>(k), const_cast<char*>(k)), NVX_OK);
  EXPECT_EQ(t->bucketCount, 7);
  EXPECT_EQ(t->bucketCapacity, 7);  // grows one bucket at a time
  // Strictly less, since two buckets with one hash would hide pairs from the binary search.
  for (int i = 1; i < t->bucketCount; i++) EXPECT_LT(t->buckets[i - 1].hash, t->buckets[i].hash);
  for (const char* k : keys) EXPECT_STREQ(static_cast<char*>(NvxHashTable_get(t, k)), k);
  EXPECT_EQ(NvxHashTable_get(t, "theta"), nullptr);
  NvxHashTable_clear(t);
  EXPECT_EQ(t->bucketCount, 0);
  EXPECT_EQ(NvxHashTable_get(t, "alpha"), nullptr);
  NvxHashTable_destroy(t);
}

TEST_F(HashTableTest, CollidingKeysShareABucket) {
  NvxHashTable* t = nullptr;
  ASSERT_EQ(NvxHashTable_create(&t, CompareStr, HashConstant, nullptr, nullptr, 0), NVX_OK);
  char a[] = "a", b[] = "b", c[] = "c";
  for (char* k : {a, b, c}) ASSERT_EQ(NvxHashTable_put(t, k, k), NVX_OK);
  ASSERT_EQ(t->bucketCount, 1);
  EXPECT_EQ(t->buckets[0].pairCount, 3);
  // Room for pairs grows by exactly one, so three colliding keys give a capacity of three.
  EXPECT_EQ(t->buckets[0].pairCapacity, 3);
  EXPECT_EQ(NvxHashTable_get(t, "b"), b);
  NvxHashTable_destroy(t);
}

TEST_F(HashTableTest, ReplacingFreesTheOldPairOnce) {
  NvxHashTable* t = nullptr;
  ASSERT_EQ(NvxHashTable_create(&t, CompareStr, HashStr, FreeCounted, FreeCounted, 0), NVX_OK);
  char* key1 = strdup("k");
  char* value1 = strdup("v1");
  ASSERT_EQ(NvxHashTable_put(t, value1, key1), NVX_OK);
  ASSERT_EQ(NvxHashTable_put(t, value1, key1), NVX_OK);  // same pointers: nothing freed
  EXPECT_TRUE(g_freed.empty());
  // Equal text at new addresses: the table matches by compare, frees the old key and value, and
  // keeps these two.
  ASSERT_EQ(NvxHashTable_put(t, strdup("v2"), strdup("k")), NVX_OK);
  EXPECT_EQ(g_freed["v1"], 1);
  EXPECT_EQ(g_freed["k"], 1);
  EXPECT_STREQ(static_cast<char*>(NvxHashTable_get(t, "k")), "v2");
  NvxHashTable_destroy(t);
  EXPECT_EQ(g_freed["v2"], 1);
  // One count for the replaced key and one for the key that destroy freed.
  EXPECT_EQ(g_freed["k"], 2);
}

TEST_F(HashTableTest, DirectIndexedTableKeepsItsBuckets) {
  NvxHashTable* t = nullptr;
  ASSERT_EQ(NvxHashTable_create(&t, CompareStr, HashFirstChar, nullptr, nullptr, 4), NVX_OK);
  EXPECT_TRUE(t->directIndexed);
  char a[] = "a", b[] = "b", e[] = "e";  // 'a' % 4 == 'e' % 4
  for (char* k : {a, b, e}) ASSERT_EQ(NvxHashTable_put(t, k, k), NVX_OK);
  EXPECT_EQ(NvxHashTable_get(t, "e"), e);
  // 'a' is 97 and 'e' is 101, both 1 modulo 4, while 'b' lands in bucket 2.
  EXPECT_EQ(t->buckets['a' % 4].pairCount, 2);
  NvxHashTable_clear(t);
  EXPECT_EQ(t->bucketCount, 4);
  EXPECT_EQ(NvxHashTable_get(t, "a"), nullptr);
  NvxHashTable_destroy(t);
}

TEST_F(HashTableTest, DirectIndexedRefusesHashOutOfRange) {
  NvxHashTable* t = nullptr;
  ASSERT_EQ(NvxHashTable_create(&t, CompareStr, HashConstant, nullptr, nullptr, 4), NVX_OK);
  char k[] = "k";
  // The hash 42 is not below 4. Put reports it, while get below simply finds nothing.
  EXPECT_EQ(NvxHashTable_put(t, k, k), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxHashTable_get(t, k), nullptr);
  NvxHashTable_destroy(t);
}

const NvxTypeDescriptor kStringType = {CopyStr, FreeCounted, CompareStr};
const NvxTypeDescriptor kStringTypeNoCopy = {nullptr, FreeCounted, CompareStr};

TEST_F(HashTableTest, MapCopiesReplacesAndReleasesEachEntryOnce) {
  NvxMap* map = nullptr;
  ASSERT_EQ(NvxMap_create(&map, 0, &kStringType, HashStr, &kStringType), NVX_OK);
  // Literals can be passed because both copy flags are set: the map frees only its own copies.
  ASSERT_EQ(NvxMap_put(map, const_cast<char*>("one"), const_cast<char*>("1"), 1, 1), NVX_OK);
  ASSERT_EQ(NvxMap_put(map, const_cast<char*>("two"), const_cast<char*>("2"), 1, 1), NVX_OK);
  ASSERT_EQ(NvxMap_put(map, const_cast<char*>("one"), const_cast<char*>("uno"), 1, 1), NVX_OK);
  EXPECT_EQ(g_freed["one"], 1);  // the replaced entry's key and value
  EXPECT_EQ(g_freed["1"], 1);
  void* value = nullptr;
  ASSERT_EQ(NvxMap_get(map, "one", &value), NVX_OK);
  EXPECT_STREQ(static_cast<char*>(value), "uno");
  EXPECT_EQ(NvxMap_get(map, "three", &value), NVX_NO_SUCH_ITEM);
  int entries = 0;
  for (NvxListNode* n = map->entries.head; n; n = n->next) entries++;
  // Three puts but two keys, so the replaced entry must have left the list as well as the table.
  EXPECT_EQ(entries, 2);

  NvxMap_retain(map);
  NvxMap_release(map);
  // The count went from 1 to 2 and back to 1, so the entries are still alive.
  EXPECT_EQ(g_freed["two"], 0);
  NvxMap_release(map);
  // Two copies of "one" were made, the first freed on replacement and the second with the map.
  EXPECT_EQ(g_freed["one"], 2);
  EXPECT_EQ(g_freed["uno"], 1);
  EXPECT_EQ(g_freed["two"], 1);
  EXPECT_EQ(g_freed["2"], 1);
}

TEST_F(HashTableTest, MapTakesOwnershipWithoutCopies) {
  NvxMap* map = nullptr;
  ASSERT_EQ(NvxMap_create(&map, 0, &kStringTypeNoCopy, HashStr, &kStringTypeNoCopy), NVX_OK);
  char* key = strdup("k");
  char unused[] = "x";
  // Refused before ownership changes hands, so the stack array is never freed and key can be used
  // again below.
  EXPECT_EQ(NvxMap_put(map, key, unused, 1, 0), NVX_INVALID_ARGUMENT);  // cannot copy
  ASSERT_EQ(NvxMap_put(map, key, strdup("v"), 0, 0), NVX_OK);
  // The old and new entries share the key pointer, so the old one must give it up before its
  // release; only "v" is freed.
  ASSERT_EQ(NvxMap_put(map, key, strdup("w"), 0, 0), NVX_OK);  // same key pointer again
  EXPECT_EQ(g_freed["k"], 0);                                  // still owned by the new entry
  EXPECT_EQ(g_freed["v"], 1);
  NvxMap_release(map);
  EXPECT_EQ(g_freed["k"], 1);
  EXPECT_EQ(g_freed["w"], 1);
  NvxMap* none = nullptr;
  EXPECT_EQ(NvxMap_create(&none, 0, nullptr, HashStr, &kStringType), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxMap_create(&none, 0, &kStringType, nullptr, &kStringType), NVX_INVALID_ARGUMENT);
}

}  // namespace
