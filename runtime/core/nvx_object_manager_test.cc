/*
 * Checks the handle table's reuse order, its answers to bad handles, and its iteration and
 * clearing. Each test gets a fresh table whose release callback logs the pointer's text, so
 * g_released shows which objects were released and in what order.
 */
#include "runtime/core/nvx_object_manager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"

namespace {

std::vector<std::string> g_released;

void Release(void* pointer) { g_released.push_back(static_cast<const char*>(pointer)); }

// Separate arrays give each object its own address for the get checks and a readable name for the
// release log.
char a[] = "a", b[] = "b", c[] = "c", d[] = "d", e[] = "e";

class NvxObjectManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    ASSERT_EQ(NvxObjectManager_create(&table_, Release), NVX_OK);
  }
  void TearDown() override { NvxObjectManager_destroy(table_); }
  int32_t Add(char* p) {
    int32_t h = -1;
    EXPECT_EQ(NvxObjectManager_add(table_, p, &h), NVX_OK);
    return h;
  }
  NvxObjectManager* table_ = nullptr;
};

TEST_F(NvxObjectManagerTest, FreedHandlesAreReusedLastFreedFirst) {
  EXPECT_EQ(Add(a), 0);
  EXPECT_EQ(Add(b), 1);
  EXPECT_EQ(Add(c), 2);
  // The answer is the number of handles left, so 2 here and 1 after the next removal.
  EXPECT_EQ(NvxObjectManager_remove(table_, 1), 2);
  EXPECT_EQ(NvxObjectManager_remove(table_, 0), 1);
  EXPECT_EQ(g_released, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Add(d), 0);
  EXPECT_EQ(Add(e), 1);
  // Both freed slots are taken again, so this add has to open a new slot, number 3.
  EXPECT_EQ(Add(a), 3);
  EXPECT_EQ(NvxObjectManager_get(table_, 0), d);
  EXPECT_EQ(NvxObjectManager_get(table_, 1), e);
  EXPECT_EQ(NvxObjectManager_get(table_, 2), c);
  EXPECT_EQ(table_->count, 4);
}

TEST_F(NvxObjectManagerTest, FreeAndOutsideHandlesDoNothing) {
  EXPECT_EQ(NvxObjectManager_get(table_, 0), nullptr);  // empty table
  Add(a);
  Add(b);
  EXPECT_EQ(NvxObjectManager_removeEx(table_, 0, 0), 1);
  EXPECT_TRUE(g_released.empty());  // no release asked for
  // Handle 0 was freed above, -1 is negative, 2 is just past the two slots, and 1000 is far
  // outside.
  for (int32_t h : {0, -1, 2, 1000}) {
    EXPECT_EQ(NvxObjectManager_get(table_, h), nullptr) << h;
    EXPECT_EQ(NvxObjectManager_remove(table_, h), -1) << h;
  }
  EXPECT_EQ(table_->count, 1);
  int32_t h = 0;
  EXPECT_EQ(NvxObjectManager_add(table_, nullptr, &h), NVX_INVALID_ARGUMENT);
}

TEST_F(NvxObjectManagerTest, NextWalksUsedHandlesAndClearReleasesThem) {
  Add(a);
  Add(b);
  Add(c);
  Add(d);
  NvxObjectManager_remove(table_, 1);
  NvxObjectManager_remove(table_, 3);
  std::vector<int32_t> used;
  // Each step starts from the handle last returned, so the freed slots 1 and 3 are passed over.
  for (int32_t h = NvxObjectManager_next(table_, -1); h != -1; h = NvxObjectManager_next(table_, h)) used.push_back(h);
  EXPECT_EQ(used, (std::vector<int32_t>{0, 2}));

  // Drops the "b" and "d" logged by the two removals, leaving only what the clear releases.
  g_released.clear();
  NvxObjectManager_clear(table_);
  EXPECT_EQ(g_released, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(NvxObjectManager_next(table_, -1), -1);
  EXPECT_EQ(Add(e), 0);  // the free list went with the slots
  EXPECT_EQ(Add(a), 1);
}

}  // namespace
