/*
 * Drives the form state through its public calls alone and checks what can be read back. Each test
 * starts from a fresh empty state in state_, changes values and names, then compares the entry
 * list and single texts using the fixture's helpers. The three tests cover plain texts, option
 * sets, and names together with the values they carry along.
 */
#include "vesk/page/vark_form_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"

namespace {

class VarkFormStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VarkFormState_create(&state_), NVX_OK); }
  // This runs even when the assertion in SetUp failed; state_ is then null at worst, which release
  // allows.
  void TearDown() override { VarkFormState_release(state_); }
  std::string Value(int32_t key, int32_t index = 0) {
    int32_t length = -1;
    const char* v = VarkFormState_getValue(state_, key, index, &length);
    return v ? std::string(v, size_t(length)) : "<none>";
  }
  // Keys and value lengths in entry order.
  std::vector<std::pair<int32_t, int32_t>> Entries() {
    std::vector<std::pair<int32_t, int32_t>> all;
    int32_t length;
    // A key of -1 marks the end, so a test cannot store a value under key -1 and see it here.
    for (int32_t i = 0, key; (key = VarkFormState_getEntry(state_, i, &length)) != -1; i++)
      all.push_back({key, length});
    return all;
  }
  VarkFormState* state_ = nullptr;
};

TEST_F(VarkFormStateTest, TextsAreKeptOnePerKeyInKeyOrder) {
  ASSERT_EQ(VarkFormState_setText(state_, 40, "hello", -1), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(state_, 10, "abcdef", 3), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(state_, 40, "", 0), NVX_OK);  // replaces
  EXPECT_EQ(VarkFormState_setText(state_, 5, nullptr, 0), NVX_INVALID_ARGUMENT);
  // Key 40 was stored first and yet comes second, and its length is 0 from the replacing empty
  // text, not 5.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{10, 3}, {40, 0}}));
  EXPECT_EQ(Value(10), "abc");
  EXPECT_EQ(Value(10, 1), "<none>");
  EXPECT_EQ(Value(40), "");
  EXPECT_EQ(Value(99), "<none>");
  EXPECT_EQ(VarkFormState_toggleOption(state_, 10, "x", -1), NVX_FAILED);  // a text, not options
  EXPECT_EQ(VarkFormState_removeValue(state_, 10), NVX_OK);
  EXPECT_EQ(VarkFormState_removeValue(state_, 10), NVX_NOT_FOUND);
  EXPECT_FALSE(VarkFormState_hasValue(state_, 10));
  EXPECT_TRUE(VarkFormState_hasValue(state_, 40));
  EXPECT_EQ(VarkFormState_getEntry(state_, 5, nullptr), -1);
}

TEST_F(VarkFormStateTest, OptionSetsToggleCommitAndGiveTheChosenInLengthThenByteOrder) {
  for (const char* o : {"bb", "a", "ccc", "", "ab"}) ASSERT_EQ(VarkFormState_toggleOption(state_, 7, o, -1), NVX_OK);
  ASSERT_EQ(VarkFormState_toggleOption(state_, 7, "ccc", 3), NVX_OK);  // unchosen again
  EXPECT_TRUE(VarkFormState_isOptionSet(state_, 0));
  // Every option counts in the length, joined with three-character separators.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0 + 1 + 2 + 2 + 3 + 4 * 3}}));
  std::vector<std::string> chosen;
  for (int32_t i = 0; Value(7, i) != "<none>"; i++) chosen.push_back(Value(7, i));
  EXPECT_EQ(chosen, (std::vector<std::string>{"", "a", "ab", "bb"}));

  ASSERT_EQ(VarkFormState_commitOptions(state_, 7), NVX_OK);
  // Commit drops the unchosen "ccc": four options of 5 bytes in all and three separators give 14,
  // down from 20.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0 + 1 + 2 + 2 + 3 * 3}}));
  ASSERT_EQ(VarkFormState_toggleOption(state_, 7, "a", 1), NVX_OK);
  // "a" is no longer chosen, so the chosen options are "", "ab", "bb" and index 1 moves on to
  // "ab".
  EXPECT_EQ(Value(7, 1), "ab");
  EXPECT_EQ(VarkFormState_commitOptions(state_, 8), NVX_NOT_FOUND);
}

TEST_F(VarkFormStateTest, NamesFollowTheCheckedRadioAndTakeTheirValuesAlong) {
  ASSERT_EQ(VarkFormState_setText(state_, 100, "a", -1), NVX_OK);
  ASSERT_EQ(VarkFormState_moveName(state_, "group", -1, 100), NVX_OK);
  ASSERT_EQ(VarkFormState_setName(state_, "email", 5, 300), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(state_, 300, "me@x", -1), NVX_OK);
  EXPECT_EQ(VarkFormState_findName(state_, "group", -1), 100);
  EXPECT_EQ(VarkFormState_findName(state_, "grou", -1), -1);
  EXPECT_EQ(VarkFormState_findName(state_, "groupXYZ", 5), 100);
  // A length of 2 asks for a prefix, so "em" finds "email"; with -1 above, "grou" does not find
  // "group".
  EXPECT_EQ(VarkFormState_findName(state_, "em", 2), 300);

  // Another radio of the group takes the check: the old radio's value goes.
  ASSERT_EQ(VarkFormState_moveName(state_, "group", 5, 200), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(state_, 200, "b", -1), NVX_OK);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{200, 1}, {300, 4}}));
  EXPECT_EQ(VarkFormState_findName(state_, "group", -1), 200);

  ASSERT_EQ(VarkFormState_removeName(state_, "group", -1), NVX_OK);
  EXPECT_EQ(VarkFormState_removeName(state_, "group", -1), NVX_NOT_FOUND);
  // Removing the name took the value of key 200 with it; key 300 belongs to "email" and stays.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{300, 4}}));
  VarkFormState_clear(state_);
  EXPECT_EQ(VarkFormState_getValueCount(state_), 0);
  EXPECT_EQ(VarkFormState_findName(state_, "email", -1), -1);
}

}  // namespace
