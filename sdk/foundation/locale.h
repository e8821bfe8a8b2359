// The user's language list and the system time zone: the locale facts the platform gives
// an application. The language list stands for the user's "AppleLanguages" preference,
// most preferred first; the time zone is the system's zone by its database name
// ("Europe/Oslo").
//
// Defaults: the language list is {"en"}, as on a phone set up in English; the time zone
// is the machine's own (TZ, else /etc/localtime, else /etc/timezone, else "UTC"). Tests
// set both through the setters and undo them with reset().
//
// Thread-safe: any thread may read or set; readers see either the old or the new value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sdk {

// Posted on the default center, on the setting thread, when the current locale changes.
inline constexpr char kCurrentLocaleDidChangeNotification[] = "NSCurrentLocaleDidChangeNotification";

// Posted on the default center when the system time zone is set to another one.
inline constexpr char kSystemTimeZoneDidChangeNotification[] = "NSSystemTimeZoneDidChangeNotification";

class Locale {
 public:
  // The user's languages, most preferred first; never empty.
  static std::vector<std::string> preferredLanguages();
  // The most preferred one alone, without copying the list.
  static std::string firstPreferredLanguage();
  // An empty list is ignored: the platform always has at least one language.
  static void setPreferredLanguages(std::vector<std::string> languages);
  // A number that changes whenever the language list is set or reset: a reader that keeps
  // something worked out from the languages reads it before the languages, and works it
  // out again when it has changed.
  static uint64_t preferredLanguagesVersion();

  // The region format the user chose, as an ICU locale identifier ("en_US", "nb_NO"):
  // what dates, times and numbers are written in. Defaults to "en_US".
  static std::string currentLocaleIdentifier();
  // Sets it (tests, the settings) and, when it differs, posts
  // kCurrentLocaleDidChangeNotification; an empty identifier is ignored.
  static void setCurrentLocaleIdentifier(std::string identifier);

  // Back to the defaults: languages {"en"}, locale "en_US", the machine's own time zone.
  // Posts nothing.
  static void reset();
};

class TimeZone {
 public:
  // The system time zone's name. The machine's zone is read once and kept until
  // resetSystemTimeZone(), as the platform caches it.
  static std::string systemTimeZoneName();
  // Drops the kept zone so that the next read sees a change the machine made since.
  static void resetSystemTimeZone();
  // Fixes the zone name (tests); an empty name returns to the machine's zone. Posts
  // kSystemTimeZoneDidChangeNotification when the zone read afterwards differs.
  static void setSystemTimeZoneName(std::string name);
  // The system zone's offset from UTC in seconds at the wall date (seconds since 1970),
  // daylight saving included. A zone the time-zone database does not know counts as UTC.
  static int32_t secondsFromGMT(double date);
};

}  // namespace sdk
