/*
 * Runs format texts through FillLocalizedFormat and compares the whole output, then checks that
 * inserted values are not scanned again.
 */
#include "services/text/localized_format.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* format;
  const char* filled;
};

TEST(LocalizedFormatTest, FillsNumbersAndObjectsAndLeavesEverythingElseAsWritten) {
  const std::vector<std::string> values = {"2", "5", "7"};
  // In "%99999$d" the digit scan stops after four digits and meets a "9" instead of "$", so
  // nothing is replaced. "%l@" stays because "@" takes no length modifier, and "%0$d" because
  // positions count from 1.
  const Case cases[] = {
      {"Tab %d of %d (%d in all)", "Tab 2 of 5 (7 in all)"},
      {"%i/%u/%@", "2/5/7"},
      {"%ld %lld %hhd", "2 5 7"},
      {"%zu %qd %jd %td", "2 5 7 %td"},  // the values run out
      {"%3$d, %1$d, %2$@", "7, 2, 5"},
      {"%2$d then %d", "5 then 2"},  // numbered ones do not move the next value on
      {"100%% of %d", "100% of 2"},
      {"%s %n %x %f %p %c", "%s %n %x %f %p %c"},
      {"%0$d %4$d %99999$d", "%0$d %4$d %99999$d"},
      {"%l@ %", "%l@ %"},
      {"%", "%"},
      {"no conversions", "no conversions"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FillLocalizedFormat(c.format, values), c.filled) << c.format;
}

TEST(LocalizedFormatTest, AValueIsInsertedAsTextAndNeverReadAsAFormat) {
  EXPECT_EQ(FillLocalizedFormat("[%@] [%@]", {"%d%n%s", "x"}), "[%d%n%s] [x]");
  EXPECT_EQ(FillLocalizedFormat("%d", {}), "%d");
}

}  // namespace
