#include "runtime/core/nvx_object.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_arena.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

int g_finalized;
void CountingFinalize(void* object) {
  g_finalized++;
  NvxObject_finalize(object);
}

// A subclass of the base object with one extra slot.
NvxClassSlot g_plainTable[3];
NvxClassSlot* PlainClassInit(void* object, NvxClassSlot*) {
  NvxClass_fillDefaults(g_plainTable, 3);
  NvxObject_classInit(object, g_plainTable);
  g_plainTable[1] = reinterpret_cast<NvxClassSlot>(CountingFinalize);
  return g_plainTable;
}

NvxClassSlot* FailingClassInit(void*, NvxClassSlot*) { return nullptr; }

struct CountingAllocator {
  int allocations = 0, frees = 0;
  void* lastBlock = nullptr;
};
void* AllocIn(void* context, size_t size) {
  auto* a = static_cast<CountingAllocator*>(context);
  a->allocations++;
  void* block = NvxMemory_alloc(size);
  memset(block, 0xAB, size);  // the object must be zeroed after allocation
  a->lastBlock = block;
  return block;
}
void FreeIn(void* context, void* block) {
  auto* a = static_cast<CountingAllocator*>(context);
  EXPECT_EQ(block, a->lastBlock);
  a->frees++;
  NvxMemory_free(block);
}
NvxAllocator CountingRecord(CountingAllocator* a) {
  NvxAllocator record{};
  record.context = a;
  record.allocateIn = AllocIn;
  record.freeIn = FreeIn;
  return record;
}

int g_plainFrees;
void* PlainAlloc(size_t size) { return NvxMemory_alloc(size); }
void PlainFree(void* block) {
  g_plainFrees++;
  NvxMemory_free(block);
}

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_finalized = 0;
    g_plainFrees = 0;
  }
};

TEST_F(ObjectTest, ObjectSitsAfterItsHeaderWithItsClassTable) {
  void* o = NvxObject_create(24, NVX_OBJECT_HEADER_SIZE, PlainClassInit);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(NvxObject_class(o), g_plainTable);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % sizeof(void*), 0u);
  auto* header = static_cast<void**>(o);
  EXPECT_EQ(static_cast<char*>(header[-4]) + NVX_OBJECT_HEADER_SIZE, o);  // block start
  EXPECT_EQ(g_plainTable[2], NvxClass_defaultSlot);
  const uint8_t zero[24] = {};
  EXPECT_EQ(memcmp(o, zero, 24), 0);
  NvxObject_destroyAndClear(&o);  // slot 0: destroy, which finalizes then frees
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(g_finalized, 1);
  NvxObject_destroyAndClear(&o);  // nothing there
  NvxObject_destroyAndClear(nullptr);
  EXPECT_EQ(g_finalized, 1);
}

TEST_F(ObjectTest, FailedClassInitFreesTheBlock) {
  CountingAllocator a;
  NvxAllocator record = CountingRecord(&a);
  EXPECT_EQ(NvxObject_createWith(16, NVX_OBJECT_HEADER_SIZE, &record, 0, FailingClassInit), nullptr);
  EXPECT_EQ(a.allocations, 1);
  EXPECT_EQ(a.frees, 1);
  // A header too small for the hidden words is refused before anything is allocated.
  EXPECT_EQ(NvxObject_createWith(16, NVX_OBJECT_HEADER_SIZE - 1, &record, 0, PlainClassInit), nullptr);
  EXPECT_EQ(a.allocations, 1);
}

TEST_F(ObjectTest, AllocatorRecordsMakeAndFreeTheBlockWithAndWithoutContext) {
  CountingAllocator a;
  NvxAllocator withContext = CountingRecord(&a);
  void* o = NvxObject_createWith(32, NVX_OBJECT_HEADER_SIZE, &withContext, 0, PlainClassInit);
  ASSERT_NE(o, nullptr);
  const uint8_t zero[32] = {};
  EXPECT_EQ(memcmp(o, zero, 32), 0);
  NvxObject_destroy(o);
  EXPECT_EQ(a.frees, 1);
  EXPECT_EQ(g_finalized, 1);

  NvxAllocator plain{};
  plain.allocate = PlainAlloc;
  plain.free = PlainFree;
  o = NvxObject_createWith(8, NVX_OBJECT_HEADER_SIZE, &plain, 0, PlainClassInit);
  ASSERT_NE(o, nullptr);
  NvxObject_destroy(o);
  EXPECT_EQ(g_plainFrees, 1);
}

TEST_F(ObjectTest, CallerBufferIsUsedWhenLargeEnoughAndAligned) {
  alignas(16) uint8_t buffer[128];
  memset(buffer, 0xCD, sizeof(buffer));
  // Misaligned start: the block moves up to the next word.
  void* o = NvxObject_createWith(40, NVX_OBJECT_HEADER_SIZE, buffer + 1, sizeof(buffer) - 1, PlainClassInit);
  ASSERT_NE(o, nullptr);
  EXPECT_GE(static_cast<uint8_t*>(o), buffer + NVX_OBJECT_HEADER_SIZE);
  EXPECT_LE(static_cast<uint8_t*>(o) + 40, buffer + sizeof(buffer));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % sizeof(void*), 0u);
  NvxObject_destroy(o);  // nothing freed: the leak checker and ASan see a stack buffer
  EXPECT_EQ(g_finalized, 1);

  // Too small: the runtime allocator steps in.
  o = NvxObject_createWith(200, NVX_OBJECT_HEADER_SIZE, buffer, sizeof(buffer), PlainClassInit);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(static_cast<uint8_t*>(o) < buffer || static_cast<uint8_t*>(o) >= buffer + sizeof(buffer));
  NvxObject_destroy(o);
}

struct Counted {
  NvxRefObject base;
  int payload;
};

void* CreateCounted() {
  void* o = NvxObject_create(sizeof(Counted), NVX_REFOBJECT_HEADER_SIZE, NvxRefObject_classInit);
  if (o) NvxRefObject_init(o);
  return o;
}

TEST_F(ObjectTest, RefObjectKeepsItsTableInItsHeader) {
  void* o = CreateCounted();
  ASSERT_NE(o, nullptr);
  NvxClassSlot* table = NvxObject_class(o);
  EXPECT_EQ(reinterpret_cast<char*>(table), static_cast<char*>(o) - NVX_REFOBJECT_HEADER_SIZE);
  EXPECT_EQ(table[0], reinterpret_cast<NvxClassSlot>(NvxRefObject_release));
  EXPECT_EQ(table[2], reinterpret_cast<NvxClassSlot>(NvxRefObject_retain));
  EXPECT_EQ(reinterpret_cast<int (*)(void)>(table[3])(), NVX_UNSUPPORTED);
  // A second init finds the table in the header and leaves it as it is.
  EXPECT_EQ(NvxRefObject_classInit(o, nullptr), table);
  EXPECT_EQ(static_cast<Counted*>(o)->base.refCount, 1);
  NvxObject_destroyAndClear(&o);  // slot 0 releases the last reference
  // Without room for the table in the header the creation fails.
  EXPECT_EQ(NvxObject_create(sizeof(Counted), NVX_OBJECT_HEADER_SIZE, NvxRefObject_classInit), nullptr);
}

NvxClassSlot g_countedTable[4];
NvxClassSlot* CountedClassInit(void* object, NvxClassSlot*) {
  NvxClassSlot* t = NvxRefObject_classInit(object, g_countedTable);
  t[1] = reinterpret_cast<NvxClassSlot>(CountingFinalize);
  return t;
}

TEST_F(ObjectTest, TwoThreadsRetainingAndReleasingKeepTheCountAndFinalizeOnce) {
  void* o = NvxObject_create(sizeof(Counted), NVX_OBJECT_HEADER_SIZE, CountedClassInit);
  ASSERT_NE(o, nullptr);
  NvxRefObject_init(o);
  auto churn = [o] {
    for (int i = 0; i < 1000000; i++) {
      NvxRefObject_retain(o);
      NvxRefObject_release(o);
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
  EXPECT_EQ(static_cast<Counted*>(o)->base.refCount, 1);
  EXPECT_EQ(g_finalized, 0);

  // Many owners dropping their references at once: exactly one finalizes.
  constexpr int kOwners = 8;
  for (int i = 1; i < kOwners; i++) NvxRefObject_retain(o);
  std::vector<std::thread> owners;
  for (int i = 0; i < kOwners; i++) owners.emplace_back([o] { NvxRefObject_release(o); });
  for (auto& t : owners) t.join();
  EXPECT_EQ(g_finalized, 1);
}

TEST(ArenaTest, SmallPiecesShareBlocksAndLargeOnesGetTheirOwn) {
  NvxArena* arena = nullptr;
  ASSERT_EQ(NvxArena_create(&arena, 64), NVX_OK);
  auto* a = static_cast<uint8_t*>(NvxArena_alloc(arena, 5));
  auto* b = static_cast<uint8_t*>(NvxArena_alloc(arena, 1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b - a, 8);  // 5 bytes take 8
  auto* block = reinterpret_cast<NvxArenaBlock*>(arena->blocks.head);
  EXPECT_EQ(block->used, 16u);
  void* big = NvxArena_alloc(arena, 100);  // beyond the block size: a block of its own
  ASSERT_NE(big, nullptr);
  auto* bigBlock = reinterpret_cast<NvxArenaBlock*>(arena->blocks.head);
  EXPECT_EQ(bigBlock->data, big);
  EXPECT_NE(bigBlock, block);
  // The big block is never filled further; the first one still has room.
  auto* c = static_cast<uint8_t*>(NvxArena_alloc(arena, 40));
  EXPECT_EQ(c, a + 16);
  memset(big, 1, 100);
  memset(c, 2, 40);
  // No room left in either: a third block.
  auto* d = static_cast<uint8_t*>(NvxArena_alloc(arena, 16));
  EXPECT_EQ(reinterpret_cast<NvxArenaBlock*>(arena->blocks.head)->data, d);
  NvxArena_free(arena, d);  // arena memory is not freed singly
  NvxArena_destroy(arena);

  void* plain = NvxArena_alloc(nullptr, 10);
  ASSERT_NE(plain, nullptr);
  NvxArena_free(nullptr, plain);
  EXPECT_EQ(NvxArena_create(nullptr, 64), NVX_INVALID_ARGUMENT);
  NvxArena_destroy(nullptr);
}

}  // namespace
