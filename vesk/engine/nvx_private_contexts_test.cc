/*
 * Checks the private context table against a real settings store in a temporary runtime home. Each
 * test starts with a fresh table and store, and the store's number is set, read or deleted
 * directly to steer which id comes next. Ids made from a known number are compared exactly, random
 * ones only by range and by difference from the id in use.
 */
#include "vesk/engine/nvx_private_contexts.h"

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"

namespace ini = nvx_settings_format;

namespace {

class PrivateContextsTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    RuntimeHomeTest::SetUp();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    // The table functions take no store as an argument, so the test's store is put where the
    // runtime keeps its own.
    NvxGlobals_get()->settings = settings_;
    ASSERT_EQ(NvxPrivateContexts_create(&table_), NVX_OK);
  }
  void TearDown() override {
    NvxPrivateContexts_destroy(table_);
    NvxSettings_destroy(settings_);
    // Cleared before the base class tears down, so that the global record does not keep a pointer
    // to the destroyed store.
    NvxGlobals_get()->settings = nullptr;
    RuntimeHomeTest::TearDown();
  }
  void Store(uint32_t number) {
    ASSERT_EQ(NvxSettings_setUInt(settings_, ini::kGeneralSection, ini::kPrivateContextKey, number), NVX_OK);
  }
  uint32_t Stored() {
    uint32_t number = 0;
    EXPECT_EQ(NvxSettings_getUInt(settings_, ini::kGeneralSection, ini::kPrivateContextKey, &number), NVX_OK);
    return number;
  }

  NvxSettings* settings_ = nullptr;
  NvxPrivateContexts* table_ = nullptr;
};

TEST_F(PrivateContextsTest, AFreshTableKnowsOnlyTheNormalContext) {
  EXPECT_EQ(NvxPrivateContexts_create(nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxPrivateContexts_get(table_, 0), 0);
  EXPECT_EQ(NvxPrivateContexts_get(table_, NVX_PRIVATE_CONTEXT_NONE), -1);
  // The first three are valid ids that were never issued; -1 and 256 lie outside the slots.
  for (int32_t id : {1, 17, 254, -1, 256}) EXPECT_EQ(NvxPrivateContexts_get(table_, id), -1) << id;
  EXPECT_EQ(table_->currentId, 0);
  EXPECT_EQ(table_->currentValue, 0);
}

TEST_F(PrivateContextsTest, AnIdIsIssuedOnlyWhenThePrivateValueChanges) {
  // Makes the first id predictable: 40 mod 254 + 1 is 41.
  Store(40);
  int32_t first = NvxPrivateContexts_assign(table_, 7);
  EXPECT_EQ(first, 41);
  EXPECT_EQ(NvxPrivateContexts_assign(table_, 7), first) << "the same value shares its id";
  EXPECT_EQ(NvxPrivateContexts_get(table_, first), 7);
  int32_t second = NvxPrivateContexts_assign(table_, 9);
  // The first issue left a random number in the store, so the second id can only be checked for
  // being different.
  EXPECT_NE(second, first);
  EXPECT_EQ(NvxPrivateContexts_get(table_, second), 9);
  EXPECT_EQ(NvxPrivateContexts_get(table_, first), 7) << "pages of the earlier value still map back to it";
  // Back to the first value: a new issue, not the old id.
  int32_t third = NvxPrivateContexts_assign(table_, 7);
  // Compared with the second id only: the random number may by chance lead to the first id again.
  EXPECT_NE(third, second);
  EXPECT_EQ(NvxPrivateContexts_get(table_, third), 7);
}

TEST_F(PrivateContextsTest, TheNextIdFollowsTheStoredNumber) {
  struct Case {
    uint32_t stored;
    uint8_t current;
    uint8_t next;
  } cases[] = {
      {253, 0, 254},    // the last id
      {254, 0, 1},      // wraps to the first
      {254, 1, 2},      // moved up past the id in use
      {253, 254, 253},  // the last id in use: moved down
      {0, 0, 1},       {508, 0, 1},
  };
  for (const Case& c : cases) {
    // Setting the id directly brings about a clash without issuing anything, such as stored 254
    // (id 1) while 1 is in use.
    table_->currentId = c.current;
    // Needed for every case, because the issue before it overwrote the number.
    Store(c.stored);
    NvxPrivateContexts_nextId(table_);
    EXPECT_EQ(table_->currentId, c.next) << "stored " << c.stored << ", current " << int(c.current);
    uint32_t number = Stored();
    EXPECT_GE(number, 1u);
    EXPECT_LE(number, 254u);
    EXPECT_NE(number, c.next) << "the number kept for the next time differs from the id in use";
  }
}

TEST_F(PrivateContextsTest, WithoutAStoredNumberTheIdIsRandomAndANumberIsStored) {
  // Many rounds, since one random draw would prove little; each starts from the id the last one
  // left.
  for (int round = 0; round < 50; round++) {
    // The previous round stored a number, which would otherwise be used instead of a random id.
    NvxSettings_deleteKey(settings_, ini::kGeneralSection, ini::kPrivateContextKey);
    uint32_t none = 0;
    ASSERT_NE(NvxSettings_getUInt(settings_, ini::kGeneralSection, ini::kPrivateContextKey, &none), NVX_OK);
    uint8_t before = table_->currentId;
    NvxPrivateContexts_nextId(table_);
    uint8_t id = table_->currentId;
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 254);
    EXPECT_NE(id, before) << "a random id never repeats the one in use";
    uint32_t number = Stored();
    EXPECT_GE(number, 1u);
    EXPECT_LE(number, 254u);
    EXPECT_NE(number, id);
  }
}

TEST_F(PrivateContextsTest, WithoutASettingsStoreIdsAreStillIssued) {
  // With no store the number can be neither read nor kept, so the id comes from the random draw.
  NvxGlobals_get()->settings = nullptr;
  int32_t id = NvxPrivateContexts_assign(table_, 5);
  EXPECT_GE(id, 1);
  EXPECT_LE(id, 254);
  EXPECT_EQ(NvxPrivateContexts_get(table_, id), 5);
  NvxGlobals_get()->settings = settings_;
}

}  // namespace
