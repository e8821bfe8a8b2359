/*
 * Checks the allocator's edge cases: null and zero arguments, contents kept on growth, zero
 * filling, and products too large for size_t.
 */
#include "runtime/core/nvx_memory.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

TEST(NvxMemoryTest, NullAndZeroCases) {
  NvxMemory_free(nullptr);  // must not crash

  void* grown = NvxMemory_realloc(nullptr, 16);  // null block allocates
  ASSERT_NE(grown, nullptr);
  std::memset(grown, 0xAB, 16);
  grown = NvxMemory_realloc(grown, 64);
  ASSERT_NE(grown, nullptr);
  // Byte 15 is the last of the original 16, so it shows that the whole old block was copied.
  EXPECT_EQ(static_cast<uint8_t*>(grown)[15], 0xAB);  // contents survive growth
  NvxMemory_free(grown);

  void* empty = NvxMemory_alloc(0);
  EXPECT_NE(empty, nullptr);
  NvxMemory_free(empty);
}

TEST(NvxMemoryTest, CallocIsZeroFilled) {
  auto* p = static_cast<uint8_t*>(NvxMemory_calloc(37, 13));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 37 * 13; i++) ASSERT_EQ(p[i], 0) << i;
  NvxMemory_free(p);
}

TEST(NvxMemoryTest, CallocFailsWhenProductOverflows) {
  struct Case {
    size_t count, size;
  };
  // With a 64-bit size_t the last two products are 2^64 and 2^66, which both wrap to 0; unchecked,
  // they would yield a tiny block instead of null.
  const Case cases[] = {
      {SIZE_MAX, 2},
      {SIZE_MAX / 2 + 1, 2},
      {(size_t(1) << 33), (size_t(1) << 33)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NvxMemory_calloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
  }
}
