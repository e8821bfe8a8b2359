#include "sdk/foundation/locale.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace sdk {
namespace {

struct LocaleState {
  std::mutex mutex;
  std::vector<std::string> languages{"en"};
  std::string fixedZone;    // set by tests; empty: the machine's zone
  std::string cachedZone;   // the machine's zone as last read; empty: not read yet
};

LocaleState& State() {
  static LocaleState* state = new LocaleState;  // never destroyed: read by exiting threads
  return *state;
}

std::string MachineTimeZone() {
  if (const char* tz = getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    // A TZ naming a zone file by absolute path keeps only the zone's name.
    if (size_t at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
    if (!name.empty()) return name;
  }
  char target[PATH_MAX];
  ssize_t n = readlink("/etc/localtime", target, sizeof(target) - 1);
  if (n > 0) {
    std::string link(target, size_t(n));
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

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
  if (languages.empty()) return;
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.languages = std::move(languages);
}

void Locale::reset() {
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.languages = {"en"};
  s.fixedZone.clear();
  s.cachedZone.clear();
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
  LocaleState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fixedZone = std::move(name);
}

int32_t TimeZone::secondsFromGMT(double date) {
  std::string name = systemTimeZoneName();
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  if (!zone) return 0;
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(date * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

}  // namespace sdk
