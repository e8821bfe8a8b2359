// DateFormatter: dates written and read in a locale's words, as the platform's date
// formatter does, over ICU's date formats (opened the first time one is needed). A date
// is seconds since 1970-01-01 00:00 UTC, fractions allowed.
//
// A formatter either follows a date style and a time style (each none, short, medium, long
// or full: the locale picks the pattern) or a fixed pattern set with setDateFormat (ICU's
// pattern letters, "HH:mm"), which wins over the styles. The locale defaults to
// Locale::currentLocaleIdentifier() and the zone to TimeZone::systemTimeZoneName(), each
// read when the formatter is first used after a change of its settings: a formatter kept
// across a change of the current locale goes on with the old one, as the platform's does.
// Its owner listens for kCurrentLocaleDidChangeNotification and makes a new one.
//
// Not thread-safe: one formatter is used by one thread at a time.
#pragma once

#include <optional>
#include <string>

namespace sdk {

class DateFormatter {
 public:
  enum class Style { kNone = 0, kShort = 1, kMedium = 2, kLong = 3, kFull = 4 };

  DateFormatter();
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  Style dateStyle() const { return dateStyle_; }
  void setDateStyle(Style style);
  Style timeStyle() const { return timeStyle_; }
  void setTimeStyle(Style style);
  // An empty pattern returns to the styles.
  const std::string& dateFormat() const { return pattern_; }
  void setDateFormat(std::string pattern);
  // Empty: the current locale / the system zone at first use.
  void setLocaleIdentifier(std::string identifier);
  void setTimeZoneName(std::string name);

  // The text of the date; empty when both styles are none and no pattern is set, or when
  // ICU cannot make the format (an unknown locale falls back to ICU's root locale).
  std::string stringFromDate(double secondsSince1970);
  // The date the whole text names, read strictly; nothing when it does not parse.
  std::optional<double> dateFromString(const std::string& text);

  // The locale's best pattern for a template of pattern letters ("MMMd" gives "MMM d" in
  // English and "d. MMM" in German): the fields the template names, in the locale's order
  // and with its punctuation. Empty when ICU has no pattern generator for the locale
  // (empty: the current locale).
  static std::string dateFormatFromTemplate(const std::string& dateTemplate, const std::string& locale);

 private:
  // ICU's UDateFormat, opened on first use after a change of the settings.
  void* format();
  void drop();

  Style dateStyle_ = Style::kNone;
  Style timeStyle_ = Style::kNone;
  std::string pattern_;
  std::string locale_;
  std::string zone_;
  void* format_ = nullptr;
};

}  // namespace sdk
