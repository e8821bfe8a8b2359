/*
 * Checks that a diverted log line arrives formatted, without its trailing newline and uncut at
 * 2001 characters.
 */
#include "sdk/foundation/log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LogTest, SinkGetsFormattedLinesWithoutNewline) {
  std::vector<std::string> lines;
  sdk::Log::setSink([&](const std::string& line) { lines.push_back(line); });
  sdk::Log::write("value %d of %s\n", 7, "x");
  std::string longText(2000, 'a');
  sdk::Log::write("%s!", longText.c_str());  // longer than the stack buffer
  // The sink holds a reference to the local vector, so it is taken out before the test returns.
  sdk::Log::setSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "value 7 of x");
  EXPECT_EQ(lines[1], longText + "!");
}

}  // namespace
