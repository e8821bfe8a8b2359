/*
 * Checks the vector's edits, capacity steps, range checks, destructor calls and sorted search. The
 * tests read the contents back through Contents, count destructor calls in one global that the
 * fixture resets, and look at the raw inline and heap storage where the placement of an item
 * matters. The last test runs random edits on the vector and on a std::vector side by side.
 */
#include "runtime/core/nvx_vector.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"

namespace {

// Global because the destructor callback receives just the item and has no room for a context.
int g_destroyed;
void CountDestroy(void*) { g_destroyed++; }

// Comparing instead of subtracting avoids signed overflow for values far apart.
int CompareInt(const void* item, const void* key) {
  int a = *static_cast<const int*>(item), b = *static_cast<const int*>(key);
  return a < b ? -1 : a > b;
}

// Compares on the low byte only, so that distinct items can compare equal.
int CompareLowByte(const void* item, const void* key) {
  // Both operands lie in 0 to 255, so the difference cannot overflow.
  return (*static_cast<const int*>(item) & 0xFF) - (*static_cast<const int*>(key) & 0xFF);
}

// Reads item by item through NvxVector_at, so the result is in index order wherever the items are
// stored.
std::vector<int> Contents(const NvxVector* v) {
  std::vector<int> out;
  for (uint32_t i = 0; i < NvxVector_count(v); i++) out.push_back(*static_cast<int*>(NvxVector_at(v, i)));
  return out;
}

// Zeroes the destructor count before each test, so the expected totals start from 0.
class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override { g_destroyed = 0; }
};

TEST_F(VectorTest, InsertAtFrontOfFullInlinePartCrossesIntoHeap) {
  int inlineStorage[2];
  NvxVector v;
  ASSERT_EQ(NvxVector_init(&v, sizeof(int), nullptr, inlineStorage, sizeof(inlineStorage), 0), NVX_OK);
  EXPECT_EQ(NvxVector_capacity(&v), 2);
  int a = 1, b = 2, c = 3;
  ASSERT_EQ(NvxVector_append(&v, &a), NVX_OK);
  ASSERT_EQ(NvxVector_append(&v, &b), NVX_OK);
  // Two items fill the inline part exactly, so nothing has been allocated yet.
  EXPECT_EQ(v.heapItems, nullptr);
  ASSERT_EQ(NvxVector_insert(&v, 0, &c), NVX_OK);
  EXPECT_EQ(Contents(&v), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(inlineStorage[0], 3);
  EXPECT_EQ(inlineStorage[1], 1);
  EXPECT_EQ(reinterpret_cast<int*>(v.heapItems)[0], 2);  // last inline item moved to heap slot 0
  // The 2 inline slots plus one growth step of 5.
  EXPECT_EQ(NvxVector_capacity(&v), 7);

  // Removing the front item pulls the heap item back across the boundary, the opposite direction
  // of the insert above.
  ASSERT_EQ(NvxVector_removeRange(&v, 0, 1), NVX_OK);
  EXPECT_EQ(Contents(&v), (std::vector<int>{1, 2}));
  EXPECT_EQ(inlineStorage[1], 2);  // and back again
  NvxVector_deinit(&v);
}

TEST_F(VectorTest, GrowsByFiveSlots) {
  NvxVector* v = nullptr;
  ASSERT_EQ(NvxVector_create(&v, sizeof(int), nullptr, 0), NVX_OK);
  std::vector<int> seen;
  for (int i = 0; i < 16; i++) {
    ASSERT_EQ(NvxVector_append(v, &i), NVX_OK);
    // Records a capacity only when it changes. The 1st, 6th, 11th and 16th appends each find the
    // vector full, which gives the four values expected below.
    if (seen.empty() || seen.back() != NvxVector_capacity(v)) seen.push_back(NvxVector_capacity(v));
  }
  EXPECT_EQ(seen, (std::vector<int>{5, 10, 15, 20}));
  NvxVector_destroy(v);
}

TEST_F(VectorTest, FullVectorRefusesWithOverflow) {
  NvxVector* v = nullptr;
  ASSERT_EQ(NvxVector_create(&v, 1, nullptr, 0), NVX_OK);
  // Null items skip the copy, so this loop tests counting and growth alone. Steps of 5 land
  // exactly on 65535.
  for (uint32_t i = 0; i < NVX_VECTOR_MAX_ITEMS; i++) ASSERT_EQ(NvxVector_append(v, nullptr), NVX_OK);
  EXPECT_EQ(NvxVector_count(v), 65535);
  EXPECT_EQ(NvxVector_capacity(v), 65535);
  uint8_t byte = 7;
  EXPECT_EQ(NvxVector_append(v, &byte), NVX_OVERFLOW);
  // The limit is checked before the tail is shifted, so the refused insert leaves the items in
  // place.
  EXPECT_EQ(NvxVector_insert(v, 0, &byte), NVX_OVERFLOW);
  EXPECT_EQ(NvxVector_count(v), 65535);
  NvxVector_destroy(v);
}

TEST_F(VectorTest, RangeChecks) {
  NvxVector* v = nullptr;
  ASSERT_EQ(NvxVector_create(&v, sizeof(int), CountDestroy, 0), NVX_OK);
  int x = 1;
  void* item = nullptr;
  EXPECT_EQ(NvxVector_get(v, 0, &item), NVX_FAILED);
  EXPECT_EQ(NvxVector_get(v, 0, nullptr), NVX_INVALID_ARGUMENT);
  // Index 0 would be accepted as an append to the empty vector; 1 lies past the count.
  EXPECT_EQ(NvxVector_insert(v, 1, &x), NVX_FAILED);
  EXPECT_EQ(NvxVector_removeLast(v), NVX_FAILED);
  ASSERT_EQ(NvxVector_append(v, &x), NVX_OK);
  EXPECT_EQ(NvxVector_removeRange(v, -1, 1), NVX_FAILED);
  EXPECT_EQ(NvxVector_removeRange(v, 0, 2), NVX_FAILED);
  EXPECT_EQ(NvxVector_removeRange(v, 1, 0), NVX_FAILED);
  // The refused removals must fail before the destructor runs on anything.
  EXPECT_EQ(g_destroyed, 0);
  NvxVector_destroyItem(v, 5);  // outside: nothing
  EXPECT_EQ(g_destroyed, 0);
  NvxVector* none = nullptr;
  EXPECT_EQ(NvxVector_create(nullptr, 4, nullptr, 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVector_create(&none, 0, nullptr, 0), NVX_INVALID_ARGUMENT);
  // The out pointer stays null after the refused create.
  EXPECT_EQ(none, nullptr);
  NvxVector_destroy(v);
  // The one item that was appended is still there and is dropped with the vector.
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(VectorTest, DestructorRunsForEveryDroppedItem) {
  NvxVector* v = nullptr;
  ASSERT_EQ(NvxVector_create(&v, sizeof(int), CountDestroy, 3), NVX_OK);
  EXPECT_EQ(NvxVector_capacity(v), 3);
  for (int i = 0; i < 12; i++) ASSERT_EQ(NvxVector_append(v, &i), NVX_OK);
  ASSERT_EQ(NvxVector_removeRange(v, 2, 5), NVX_OK);  // 3 destroyed
  EXPECT_EQ(g_destroyed, 3);
  // 9 items remain after the removal, and the 5 beyond the new capacity are destroyed from the
  // last one down.
  ASSERT_EQ(NvxVector_setCapacity(v, 4), NVX_OK);  // 9 items -> 4: 5 destroyed
  EXPECT_EQ(g_destroyed, 8);
  EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 5, 6}));
  // 4 - 10 gives -6, which is raised to the inline count, here 0, so the last 4 items go as well.
  ASSERT_EQ(NvxVector_adjustCapacity(v, -10), NVX_OK);  // never below zero slots
  EXPECT_EQ(NvxVector_capacity(v), 0);
  EXPECT_EQ(g_destroyed, 12);
  for (int i = 0; i < 3; i++) ASSERT_EQ(NvxVector_append(v, &i), NVX_OK);
  // Lowers the capacity from 5 to 1 and thereby drops 2 of the 3 items.
  ASSERT_EQ(NvxVector_setCount(v, 1), NVX_OK);
  EXPECT_EQ(NvxVector_capacity(v), 1);
  EXPECT_EQ(g_destroyed, 14);
  // Clearing drops the last item but keeps its slot, so the destroy below finds nothing left to
  // count.
  NvxVector_clear(v);
  EXPECT_EQ(g_destroyed, 15);
  EXPECT_EQ(NvxVector_capacity(v), 1);
  NvxVector_destroy(v);
  EXPECT_EQ(g_destroyed, 15);
}

TEST_F(VectorTest, SetCountKeepsInlineCapacity) {
  int storage[4];
  NvxVector v;
  // Asking for 10 with 4 inline slots reserves 6 on the heap.
  ASSERT_EQ(NvxVector_init(&v, sizeof(int), nullptr, storage, sizeof(storage), 10), NVX_OK);
  EXPECT_EQ(NvxVector_capacity(&v), 10);
  ASSERT_EQ(NvxVector_setCount(&v, 2), NVX_OK);
  EXPECT_EQ(NvxVector_count(&v), 2);
  // The request for 2 is raised to the 4 inline slots, and the heap part is released.
  EXPECT_EQ(NvxVector_capacity(&v), 4);
  NvxVector_deinit(&v);
}

TEST_F(VectorTest, CreateInBufferPlacesHeaderInLargeBuffers) {
  // Room for the header and exactly 3 inline items; the alignment lets the header sit at the
  // start.
  alignas(16) uint8_t big[sizeof(NvxVector) + 3 * sizeof(int)];
  NvxVector* v = nullptr;
  ASSERT_EQ(NvxVector_createInBuffer(&v, sizeof(int), nullptr, big, sizeof(big), 0), NVX_OK);
  EXPECT_EQ(static_cast<void*>(v), static_cast<void*>(big));
  EXPECT_EQ(NvxVector_capacity(v), 3);
  for (int i = 0; i < 5; i++) ASSERT_EQ(NvxVector_append(v, &i), NVX_OK);
  EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 2, 3, 4}));
  NvxVector_destroy(v);  // must not free the caller's buffer

  // Too small for a header, so the header is allocated and the 8 bytes hold 2 items.
  alignas(16) uint8_t small[8];
  ASSERT_EQ(NvxVector_createInBuffer(&v, sizeof(int), nullptr, small, sizeof(small), 0), NVX_OK);
  EXPECT_NE(static_cast<void*>(v), static_cast<void*>(small));
  EXPECT_EQ(NvxVector_capacity(v), 2);
  NvxVector_destroy(v);
  EXPECT_EQ(NvxVector_createInBuffer(nullptr, 4, nullptr, small, 8, 0), NVX_INVALID_ARGUMENT);
}

TEST_F(VectorTest, SortedInsertGoesBeforeEqualItems) {
  NvxVector* v = nullptr;
  ASSERT_EQ(NvxVector_create(&v, sizeof(int), nullptr, 0), NVX_OK);
  int key = 5;
  EXPECT_EQ(NvxVector_findSorted(v, &key, CompareInt), -1);
  // On an empty vector the lower bound is 0, a valid insert position, while the exact search
  // reports -1.
  EXPECT_EQ(NvxVector_lowerBound(v, &key, CompareInt), 0);
  // Items 0x105, 0x205 compare equal on the low byte; the later one goes first.
  for (int item : {0x103, 0x105, 0x109, 0x205, 0x101})
    ASSERT_EQ(NvxVector_insertSorted(v, &item, CompareLowByte), NVX_OK);
  // 0x205 has its lower bound at index 1, where 0x105 stands, and pushes it back; 0x101 then goes
  // in front of all.
  EXPECT_EQ(Contents(v), (std::vector<int>{0x101, 0x103, 0x205, 0x105, 0x109}));
  struct Row {
    int key;
    int32_t lower, found;
  };
  // Key 2 falls between low bytes 1 and 3, so its bound is 1 with no match. Key 10 is past the
  // end, so its bound equals the count, 5.
  const Row rows[] = {{0, 0, -1}, {1, 0, 0}, {2, 1, -1}, {5, 2, 2}, {9, 4, 4}, {10, 5, -1}};
  for (const Row& r : rows) {
    EXPECT_EQ(NvxVector_lowerBound(v, &r.key, CompareLowByte), r.lower) << r.key;
    EXPECT_EQ(NvxVector_findSortedEx(v, &r.key, CompareLowByte, 1), r.lower) << r.key;
    EXPECT_EQ(NvxVector_findSorted(v, &r.key, CompareLowByte), r.found) << r.key;
  }
  int five = 5;
  // The two searches return the two ends of the equal run at indexes 2 and 3.
  EXPECT_EQ(NvxVector_indexOfEx(v, &five, CompareLowByte, 0), 2);
  EXPECT_EQ(NvxVector_indexOfEx(v, &five, CompareLowByte, 1), 3);
  int replacement = 0x305;
  ASSERT_EQ(NvxVector_insertOrReplaceSorted(v, &replacement, CompareLowByte, 1), NVX_OK);
  // Only 0x205, the first of the equal items, is replaced; 0x105 keeps its place and the count
  // stays 5.
  EXPECT_EQ(Contents(v), (std::vector<int>{0x101, 0x103, 0x305, 0x105, 0x109}));
  NvxVector_destroy(v);
}

// Random inserts and removals against a model, with an inline part small enough that
// almost every operation moves items across the inline/heap boundary.
TEST_F(VectorTest, MatchesModelUnderRandomEdits) {
  for (uint32_t inlineSlots : {0u, 1u, 3u, 7u}) {
    // The spare element gives a non-null pointer even for 0 inline slots; the byte size passed
    // below leaves it out.
    std::vector<int> storage(inlineSlots + 1);
    NvxVector v;
    ASSERT_EQ(NvxVector_init(&v, sizeof(int), nullptr, storage.data(), inlineSlots * sizeof(int), 0), NVX_OK);
    std::vector<int> model;
    // A fixed seed per inline size makes a failing step repeatable.
    std::mt19937 rng(inlineSlots);
    for (int step = 0; step < 3000; step++) {
      int op = rng() % 4;
      // Half of the steps insert. An empty model forces an insert too, because the other branches
      // need an item to remove.
      if (op <= 1 || model.empty()) {
        int at = rng() % (model.size() + 1), value = step;
        ASSERT_EQ(NvxVector_insert(&v, at, &value), NVX_OK);
        model.insert(model.begin() + at, value);
      } else if (op == 2) {
        int first = rng() % model.size();
        // The end ranges from first to the size, so empty ranges and removals up to the end both
        // occur.
        int end = first + rng() % (model.size() - first + 1);
        ASSERT_EQ(NvxVector_removeRange(&v, first, end), NVX_OK);
        model.erase(model.begin() + first, model.begin() + end);
      } else {
        ASSERT_EQ(NvxVector_removeLast(&v), NVX_OK);
        model.pop_back();
      }
      // Comparing the whole contents after each step makes the message name the first edit that
      // went wrong.
      ASSERT_EQ(Contents(&v), model) << "inline " << inlineSlots << " step " << step;
    }
    NvxVector_deinit(&v);
  }
}

}  // namespace
