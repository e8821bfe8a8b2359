/*
 * Checks the text made from byte counts by running a table of counts, styles and expected strings
 * through one formatter call, then the two ends of the 64-bit range separately. A mismatch prints
 * the count, which identifies the failing row.
 */
#include "sdk/foundation/byte_count_formatter.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

struct Case {
  int64_t bytes;
  ByteCountFormatterCountStyle style;
  const char* text;
};

TEST(ByteCountFormatterTest, WritesCountsInTheStylesUnits) {
  constexpr auto kDecimal = ByteCountFormatterCountStyle::Decimal;
  constexpr auto kBinary = ByteCountFormatterCountStyle::Binary;
  // The rows sit at the edges where the text changes: 1499 is 1.499 KB and rounds down to 1, 1500
  // rounds up to 2, and 1023 is still bytes when the unit is 1024.
  const Case cases[] = {
      {0, kDecimal, "Zero KB"},
      {1, kDecimal, "1 byte"},
      {999, kDecimal, "999 bytes"},
      {1000, kDecimal, "1 KB"},
      {1499, kDecimal, "1 KB"},
      {1500, kDecimal, "2 KB"},
      {250'000, kDecimal, "250 KB"},
      // Rounds up to a whole megabyte: the next unit, not "1000 KB".
      {999'999, kDecimal, "1 MB"},
      {1'000'000, kDecimal, "1 MB"},
      {1'500'000, kDecimal, "1.5 MB"},
      {1'234'567, kDecimal, "1.2 MB"},
      {2'250'000'000, kDecimal, "2.25 GB"},
      {2'000'000'000, kDecimal, "2 GB"},
      {3'100'000'000'000, kDecimal, "3.1 TB"},
      {-250'000, kDecimal, "-250 KB"},
      {1023, kBinary, "1023 bytes"},
      {1024, kBinary, "1 KB"},
      {1'048'576, kBinary, "1 MB"},
      {1000, ByteCountFormatterCountStyle::File, "1 KB"},
      {1024, ByteCountFormatterCountStyle::Memory, "1 KB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ByteCountFormatter::stringFromByteCount(c.bytes, c.style), c.text) << c.bytes;
}

TEST(ByteCountFormatterTest, TheExtremeCountsStayInTheLargestUnit) {
  EXPECT_EQ(ByteCountFormatter::stringFromByteCount(INT64_MAX, ByteCountFormatterCountStyle::Decimal), "9.22 EB");
  // INT64_MIN has no positive counterpart in int64_t, so its magnitude cannot come from plain
  // negation.
  EXPECT_EQ(ByteCountFormatter::stringFromByteCount(INT64_MIN, ByteCountFormatterCountStyle::Decimal), "-9.22 EB");
}

}  // namespace
}  // namespace sdk
