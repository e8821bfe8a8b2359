#include "sdk/foundation/date_formatter.h"

#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/locale.h"
#include "sdk/foundation/notification_center.h"

namespace {

class DateFormatterTest : public ::testing::Test {
 protected:
  void TearDown() override { sdk::Locale::reset(); }
};

// 2021-03-04 22:33:00 UTC.
constexpr double kEvening = 1614897180.0;

TEST_F(DateFormatterTest, StylesFollowTheLocaleAndZone) {
  struct Case {
    const char* locale;
    const char* zone;
    sdk::DateFormatter::Style date;
    sdk::DateFormatter::Style time;
    const char* text;
  } cases[] = {
      {"en_US", "UTC", sdk::DateFormatter::Style::kNone, sdk::DateFormatter::Style::kShort, "10:33\u202fPM"},
      {"en_GB", "UTC", sdk::DateFormatter::Style::kNone, sdk::DateFormatter::Style::kShort, "22:33"},
      // The zone moves the clock and the day.
      {"en_GB", "Asia/Tokyo", sdk::DateFormatter::Style::kNone, sdk::DateFormatter::Style::kShort, "07:33"},
      {"en_US", "UTC", sdk::DateFormatter::Style::kMedium, sdk::DateFormatter::Style::kNone, "Mar 4, 2021"},
      {"en_US", "Asia/Tokyo", sdk::DateFormatter::Style::kMedium, sdk::DateFormatter::Style::kNone, "Mar 5, 2021"},
      {"de_DE", "UTC", sdk::DateFormatter::Style::kMedium, sdk::DateFormatter::Style::kNone, "04.03.2021"},
  };
  for (const Case& c : cases) {
    sdk::DateFormatter formatter;
    formatter.setLocaleIdentifier(c.locale);
    formatter.setTimeZoneName(c.zone);
    formatter.setDateStyle(c.date);
    formatter.setTimeStyle(c.time);
    std::string text = formatter.stringFromDate(kEvening);
    // Older ICU data writes a plain space before the day period.
    if (std::string(c.text).find("\u202f") != std::string::npos && text.find("\u202f") == std::string::npos) {
      text.replace(text.find(' '), 1, "\u202f");
    }
    EXPECT_EQ(text, c.text) << c.locale << " " << c.zone;
  }
}

TEST_F(DateFormatterTest, FixedPatternReadsAndWritesAndRefusesTheRest) {
  sdk::DateFormatter formatter;
  formatter.setTimeZoneName("UTC");
  formatter.setDateFormat("HH:mm");
  std::optional<double> ten = formatter.dateFromString("10:33");
  ASSERT_TRUE(ten);
  EXPECT_DOUBLE_EQ(*ten, 10 * 3600 + 33 * 60);  // a time alone falls on 1970-01-01
  EXPECT_EQ(formatter.stringFromDate(kEvening), "22:33");
  EXPECT_FALSE(formatter.dateFromString("10:33 tomorrow"));
  EXPECT_FALSE(formatter.dateFromString(""));
  // No style and no pattern: nothing to write.
  formatter.setDateFormat("");
  EXPECT_EQ(formatter.stringFromDate(kEvening), "");
}

// Reading is strict: a field out of its range is refused, never rolled over into the next
// hour, day or month.
TEST_F(DateFormatterTest, ReadingRefusesFieldsOutOfRange) {
  struct Case {
    const char* pattern;
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"HH:mm", "23:59", 23 * 3600 + 59 * 60},    {"HH:mm", "24:00", std::nullopt},
      {"HH:mm", "10:60", std::nullopt},           {"HH:mm", "25:70", std::nullopt},
      {"yyyy-MM-dd", "2026-02-28", 1772236800},   {"yyyy-MM-dd", "2026-02-30", std::nullopt},
      {"yyyy-MM-dd", "2026-13-01", std::nullopt}, {"yyyy-MM-dd", "2026-00-10", std::nullopt},
  };
  for (const Case& c : cases) {
    sdk::DateFormatter formatter;
    formatter.setTimeZoneName("UTC");
    formatter.setLocaleIdentifier("en_US");
    formatter.setDateFormat(c.pattern);
    std::optional<double> read = formatter.dateFromString(c.text);
    EXPECT_EQ(read.has_value(), c.seconds.has_value()) << c.pattern << " " << c.text;
    if (read && c.seconds) {
      EXPECT_DOUBLE_EQ(*read, *c.seconds) << c.pattern << " " << c.text;
    }
  }
}

// Reading is strict: a text that names a day or time that does not exist is no date (a
// lenient reader rolls 30 February over into March, and hour 24 into the next day), nor
// is one with other separators. (ICU lets a text end before the pattern's closing literal,
// as the platform's reader does.)
TEST_F(DateFormatterTest, AFixedPatternReadsOnlyWhatItWritesWithFieldsInRange) {
  sdk::DateFormatter formatter;
  formatter.setLocaleIdentifier("en_US_POSIX");
  formatter.setTimeZoneName("UTC");
  formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ss'Z'");
  const struct {
    const char* text;
    std::optional<double> date;
  } rows[] = {
      {"2021-03-04T22:33:00Z", kEvening},     {"2021-03-04T22:33:00 ", std::nullopt},
      {"2021-03-04T22:33:00z", std::nullopt}, {"2021-03-04 22:33:00Z", std::nullopt},
      {"2021-02-30T00:00:00Z", std::nullopt}, {"2021-13-01T00:00:00Z", std::nullopt},
      {"2021-03-04T24:00:00Z", std::nullopt}, {"2021-03-04T22:60:00Z", std::nullopt},
      {"2021-03-00T00:00:00Z", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(formatter.dateFromString(row.text), row.date) << row.text;
    EXPECT_EQ(formatter.dateFromString(row.text), row.date) << row.text << ", read again";
  }
}

TEST_F(DateFormatterTest, CurrentLocaleIsReadAtFirstUseAndItsChangeIsPostedOnce) {
  int posts = 0;
  sdk::NotificationCenter::defaultCenter().addObserver(this, sdk::kCurrentLocaleDidChangeNotification, nullptr,
                                                       [&](const sdk::Notification&) { ++posts; });
  sdk::DateFormatter formatter;
  formatter.setTimeZoneName("UTC");
  formatter.setTimeStyle(sdk::DateFormatter::Style::kShort);
  sdk::Locale::setCurrentLocaleIdentifier("en_GB");
  sdk::Locale::setCurrentLocaleIdentifier("en_GB");
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(formatter.stringFromDate(kEvening), "22:33");
  // A formatter already made keeps its locale; a new one takes the new locale.
  sdk::Locale::setCurrentLocaleIdentifier("en_US");
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(formatter.stringFromDate(kEvening), "22:33");
  sdk::DateFormatter fresh;
  fresh.setTimeZoneName("UTC");
  fresh.setTimeStyle(sdk::DateFormatter::Style::kShort);
  EXPECT_NE(fresh.stringFromDate(kEvening).find("10:33"), std::string::npos);
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DateFormatterTest, TemplatesGiveEachLocalesOwnOrderAndPunctuation) {
  struct Case {
    const char* locale;
    const char* pattern;
  } cases[] = {
      {"en_US", "MMM d"},
      {"de_DE", "d. MMM"},
      {"de", "d. MMM"},
      {"ja_JP", "M\u6708d\u65e5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdk::DateFormatter::dateFormatFromTemplate("MMMd", c.locale), c.pattern) << c.locale;
  }
  // The pattern formats as the locale writes the day and month.
  sdk::DateFormatter formatter;
  formatter.setLocaleIdentifier("de_DE");
  formatter.setTimeZoneName("UTC");
  formatter.setDateFormat(sdk::DateFormatter::dateFormatFromTemplate("MMMd", "de_DE"));
  EXPECT_EQ(formatter.stringFromDate(kEvening), "4. M\u00e4rz");
  EXPECT_EQ(sdk::DateFormatter::dateFormatFromTemplate("", "de_DE"), "");
}

}  // namespace
