/*
 * Checks the kept picks through the public calls: a token leads back to its path together with its
 * own field name, and one pick past the limit pushes out the first. The tests share one
 * process-wide table, so the fixture empties it after each of them.
 */
#include "vesk/request/vesk_upload_files.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"

namespace {

struct UploadFilesTest : ::testing::Test {
  void TearDown() override { VeskUploadFiles_clear(); }
  // Passes lengths taken from the strings, so a cut token or a shortened field name reaches the
  // lookup as it is.
  static const char* Find(const std::string& field, const std::string& token) {
    return VeskUploadFiles_find(field.data(), uint32_t(field.size()), token.data(), uint32_t(token.size()));
  }
};

TEST_F(UploadFilesTest, ATokenGivesBackItsFileOnlyForItsField) {
  char a[VESK_UPLOAD_TOKEN_LENGTH + 1], b[VESK_UPLOAD_TOKEN_LENGTH + 1];
  ASSERT_EQ(VeskUploadFiles_add("photo", "one.jpg", a), NVX_OK);
  // A second pick for the same field must not replace the first; both tokens are looked up below.
  ASSERT_EQ(VeskUploadFiles_add("photo", "two.jpg", b), NVX_OK);
  EXPECT_NE(std::string(a), std::string(b)) << "every pick gets a token of its own";
  struct Row {
    std::string field, token;
    const char* path;
  };
  const Row rows[] = {
      {"photo", a, "one.jpg"},
      {"photo", b, "two.jpg"},
      {"photos", a, nullptr},                        // another field
      {"phot", a, nullptr},                          // a prefix of the field
      {"photo", std::string(a).substr(1), nullptr},  // a cut token
      {"photo", "one.jpg", nullptr},                 // a path is no token
      {"photo", std::string(VESK_UPLOAD_TOKEN_LENGTH, '0'), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field + " " + row.token);
    const char* path = Find(row.field, row.token);
    // A null path in the row means the lookup has to miss.
    if (row.path) {
      ASSERT_NE(path, nullptr);
      EXPECT_STREQ(path, row.path);
    } else {
      EXPECT_EQ(path, nullptr);
    }
  }
  char token[VESK_UPLOAD_TOKEN_LENGTH + 1];
  EXPECT_EQ(VeskUploadFiles_add("", "x", token), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VeskUploadFiles_add("f", nullptr, token), NVX_INVALID_ARGUMENT);
  VeskUploadFiles_clear();
  EXPECT_EQ(Find("photo", a), nullptr);
}

TEST_F(UploadFilesTest, TheOldestPickIsForgottenPastTheLimit) {
  std::vector<std::string> tokens;
  // The bound is inclusive: with 16 kept, 17 picks go in, file0 to file16, so file0 falls out and
  // file1 is the oldest left.
  for (int i = 0; i <= VESK_UPLOAD_FILES_KEPT; ++i) {
    char token[VESK_UPLOAD_TOKEN_LENGTH + 1];
    ASSERT_EQ(VeskUploadFiles_add("f", ("file" + std::to_string(i)).c_str(), token), NVX_OK);
    tokens.push_back(token);
  }
  EXPECT_EQ(Find("f", tokens[0]), nullptr);
  ASSERT_NE(Find("f", tokens[1]), nullptr);
  EXPECT_STREQ(Find("f", tokens.back()), ("file" + std::to_string(VESK_UPLOAD_FILES_KEPT)).c_str());
}

}  // namespace
