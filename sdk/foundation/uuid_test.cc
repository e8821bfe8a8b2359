/*
 * Checks the form of 200 generated UUIDs and that none repeats.
 */
#include "sdk/foundation/uuid.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace {

TEST(UUIDTest, TextIsAFreshRandomVersionFourUUID) {
  // The fixed 4 is the version; 8, 9, A or B carries the variant.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string text = sdk::UUID::UUIDString();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_TRUE(seen.insert(text).second) << "repeated " << text;
  }
}

}  // namespace
