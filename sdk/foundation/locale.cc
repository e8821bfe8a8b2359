/*
 * Keeps the language list, locale identifier and time zone name in one state that the Locale and
 * TimeZone methods share, with a mutex over all of it but the version counter. A zone fixed by the
 * setter wins over the machine's, which is looked up on first need and cached. The UTC offset is
 * worked out from the resulting name through ICU. Notifications go out after the lock is released.
 */
#include "sdk/foundation/locale.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "sdk/foundation/icu_on_demand.h"
#include "sdk/foundation/notification_center.h"

namespace sdk {
namespace {

struct LocaleState {
  std::mutex mutex;
  std::vector<std::string> languages{"en"};
  std::string localeIdentifier{"en_US"};
  std::atomic<uint64_t> languagesVersion{0};  // bumped after each change of `languages`
  std::string fixedZone;                      // set by tests; empty: the machine's zone
  std::string cachedZone;                     // the machine's zone as last read; empty: not read yet
};

LocaleState& State() {
  static LocaleState* state = new LocaleState;  // never destroyed: read by exiting threads
  return *state;
}

// Tries TZ, the /etc/localtime link and /etc/timezone in turn, and falls through to the next when
// one gives no name.
std::string MachineTimeZone() {
  if (const char* tz = getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    // A TZ naming a zone file by absolute path keeps only the zone's name.
    if (size_t at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
    // A TZ of just ":" leaves an empty name, so the search goes on.
    if (!name.empty()) return name;
  }
  char target[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length. It returns -1
  // when the path is not a symbolic link.
  ssize_t n = readlink("/etc/localtime", target, sizeof(target) - 1);
  if (n > 0) {
    std::string link(target, size_t(n));
    // "zoneinfo/" is 9 characters long: in "/usr/share/zoneinfo/Europe/Oslo" it starts at 11, so
    // the name starts at 20.
    if (size_t at = link.find("zoneinfo/"); at != std::string::npos) return link.substr(at + 9);
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (std::getline(file, line) && !line.empty()) return line;
  return "UTC";
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.languages;
}

std::string Locale::firstPreferredLanguage() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // front() needs a non-empty list, which the default, the setter and reset() all keep.
  return s.languages.front();
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
  if (languages.empty()) return;
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.languages = std::move(languages);
  // Bumped even when the new list equals the old one. The list is changed first, so a reader that
  // sees the new number also finds the new list.
  s.languagesVersion.fetch_add(1, std::memory_order_release);
}

uint64_t Locale::preferredLanguagesVersion() { return State().languagesVersion.load(std::memory_order_acquire); }

void Locale::reset() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.languages = {"en"};
  s.localeIdentifier = "en_US";
  s.languagesVersion.fetch_add(1, std::memory_order_release);
  s.fixedZone.clear();
  s.cachedZone.clear();
}

std::string Locale::currentLocaleIdentifier() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.localeIdentifier;
}

void Locale::setCurrentLocaleIdentifier(std::string identifier) {
  if (identifier.empty()) return;
  {
    LocaleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.localeIdentifier == identifier) return;
    s.localeIdentifier = std::move(identifier);
  }
  // Outside the lock: observers read the new locale.
  NotificationCenter::defaultCenter().post(kCurrentLocaleDidChangeNotification);
}

std::string TimeZone::systemTimeZoneName() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.fixedZone.empty()) return s.fixedZone;
  if (s.cachedZone.empty()) s.cachedZone = MachineTimeZone();
  return s.cachedZone;
}

void TimeZone::resetSystemTimeZone() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cachedZone.clear();
}

void TimeZone::setSystemTimeZoneName(std::string name) {
  // Read before taking the lock, because systemTimeZoneName() locks the same non-recursive mutex.
  // Comparing the names in effect means that fixing the zone the machine already has posts
  // nothing.
  const std::string before = systemTimeZoneName();
  {
    LocaleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fixedZone = std::move(name);
  }
  if (systemTimeZoneName() != before) NotificationCenter::defaultCenter().post(kSystemTimeZoneDidChangeNotification);
}

int32_t TimeZone::secondsFromGMT(double date) {
  const std::string name = systemTimeZoneName();
  // UTF-16 never takes more units than UTF-8 takes bytes. A zone ICU does not know reads
  // as GMT.
  std::u16string zone(name.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(zone.data()), static_cast<int32_t>(zone.size()), &length, name.data(),
                static_cast<int32_t>(name.size()), &status);
  // A name that fills the buffer exactly gives only a "not terminated" warning, which is not a
  // failure; the length is passed on instead of a terminator.
  if (U_FAILURE(status)) return 0;
  UCalendar* calendar = ucal_open(reinterpret_cast<const UChar*>(zone.data()), length, "", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return 0;
  ucal_setMillis(calendar, date * 1000.0, &status);
  const int32_t raw = ucal_get(calendar, UCAL_ZONE_OFFSET, &status);
  const int32_t dst = ucal_get(calendar, UCAL_DST_OFFSET, &status);
  // Closed before the status is checked, so the calendar is freed on failure too. ICU calls do
  // nothing once the status holds an error, so one check covers the three above.
  ucal_close(calendar);
  if (U_FAILURE(status)) return 0;
  // Both offsets are in milliseconds: Oslo in summer gives (3600000 + 3600000) / 1000 = 7200.
  return (raw + dst) / 1000;
}

}  // namespace sdk
