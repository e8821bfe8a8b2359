// The class-level rules of CommonURLProtocol: user agents, canonical requests, validity and
// storage policy of responses, Cache-Control rewriting, header tokens and HTTP dates.
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "net/protocols/common_url_protocol.h"
#include "net/protocols/header_numbers.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

// Both strings are filled before the object is published through Agents(), and readers get it as
// const. An update therefore builds a new pair instead of editing this one.
struct UserAgents {
  std::string mobile;
  std::string desktop;
};

// The agents are replaced whole on the main thread and read by loading threads; never
// destroyed, as loads may run at exit.
std::atomic<std::shared_ptr<const UserAgents>>& Agents() {
  // The pointer inside starts out null, which is how userAgent() knows that createUserAgent has
  // not run yet.
  static auto* agents = new std::atomic<std::shared_ptr<const UserAgents>>;
  return *agents;
}

// Unlike IsSpace this accepts the comma and refuses line breaks: it marks the borders of a token
// within a list such as "private, max-age=60".
bool IsSeparator(char c) { return c == '\t' || c == ' ' || c == ','; }
// What a regular expression's \s matches among the bytes a header can hold.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// The characters that "." in a regular expression does not match; headerValueFor needs this when
// only blanks follow the "=".
bool IsLineTerminator(char c) { return c == '\n' || c == '\r'; }

// 2001-01-01 00:00:00 GMT: what an unreadable Date counts as.
constexpr double kReferenceDate = 978307200.0;

// --- HTTP dates ---

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// The order matters: the parsers take index + 1 as the month number, and formatHTTPDate indexes
// the table with month - 1.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end of its year. 1970-01-01 becomes year 1969: era 4, year of era 369, day of
  // year 306.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // March 1 of year 0. For that date 4 * 146097 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras. Day 0 becomes
// 719468: era 4, day of era 135080, year of era 369, day of year 306, hence 1970-01-01.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking out the leap days before dividing by 365 keeps the last days of a leap year from
  // counting as the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// The month must be 1 to 12, as it indexes the table unchecked; Compose tests the month first in
// its condition for that reason.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A reader over the date text; every step fails once one has failed.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  // Trailing blanks are accepted, any other remaining text is not. The answer also covers the
  // earlier steps, so a parser needs to check only this once, before it uses the values it read.
  bool atEnd() {
    while (pos_ < text_.size() && text_[pos_] == ' ') pos_++;
    return ok_ && pos_ == text_.size();
  }
  // One of the names, matched without regard to case; its index.
  int name(const char* const* names, int count) {
    if (!ok_) return -1;
    for (int i = 0; i < count; i++) {
      std::string_view candidate(names[i]);
      // Cannot wrap around, since pos_ never passes the end of the text.
      if (text_.size() - pos_ >= candidate.size() &&
          sdk::EqualsIgnoringAsciiCase(text_.substr(pos_, candidate.size()), candidate)) {
        pos_ += candidate.size();
        return i;
      }
    }
    ok_ = false;
    // The parsers add 1 to this, so an unknown month becomes 0, which lies outside the range
    // Compose accepts.
    return -1;
  }
  void literal(char c) {
    if (ok_ && pos_ < text_.size() && text_[pos_] == c)
      pos_++;
    else
      ok_ = false;
  }
  // One blank or more.
  void blanks() {
    if (!ok_ || pos_ >= text_.size() || text_[pos_] != ' ') {
      ok_ = false;
      return;
    }
    while (pos_ < text_.size() && text_[pos_] == ' ') pos_++;
  }
  // Between minDigits and maxDigits decimal digits.
  int number(size_t minDigits, size_t maxDigits) {
    // Stops at maxDigits even when more digits follow; the next step then meets a digit it does
    // not expect and fails. The callers ask for four digits at most, so the value cannot overflow.
    size_t start = pos_;
    int value = 0;
    while (ok_ && pos_ < text_.size() && pos_ - start < maxDigits &&
           std::isdigit(static_cast<unsigned char>(text_[pos_])))
      value = value * 10 + (text_[pos_++] - '0');
    if (pos_ - start < minDigits) ok_ = false;
    return value;
  }
  // "GMT", "UTC" or "UT", optionally followed by an offset "+hh:mm"/"+hhmm"; or a bare
  // offset. Seconds east of Greenwich.
  int zone() {
    if (!ok_) return 0;
    // "UTC" has to come before "UT": the shorter name would match first and leave a "C" that
    // atEnd() refuses.
    static const char* const kNames[] = {"GMT", "UTC", "UT"};
    bool named = false;
    for (const char* n : kNames) {
      std::string_view candidate(n);
      if (text_.size() - pos_ >= candidate.size() &&
          sdk::EqualsIgnoringAsciiCase(text_.substr(pos_, candidate.size()), candidate)) {
        pos_ += candidate.size();
        named = true;
        break;
      }
    }
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      // "+01:00" and "+0100" both give 3600, "-0530" gives -19800. Compose subtracts the result to
      // get back to GMT.
      int sign = text_[pos_++] == '-' ? -1 : 1;
      int hours = number(2, 2);
      if (pos_ < text_.size() && text_[pos_] == ':') pos_++;
      int minutes = number(2, 2);
      if (hours > 23 || minutes > 59) ok_ = false;
      return sign * (hours * 3600 + minutes * 60);
    }
    if (!named) ok_ = false;
    return 0;
  }

 private:
  // Only a view: the text must outlive the reader.
  std::string_view text_;
  size_t pos_ = 0;
  // Once false it is never set again, which lets the parsers run through all their steps without
  // checking each one.
  bool ok_ = true;
};

// Turns the fields into seconds since 1970, or nothing when one is out of range, such as February
// 29 in a common year. The fields of 06 Nov 1994 08:49:37 give day 9075, so 9075 * 86400 + 31777 =
// 784111777.
std::optional<double> Compose(int64_t year, int month, int day, int hour, int minute, int second, int offset) {
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // Instants a four-digit year can write (an offset can move the year out of them).
  if (seconds < DaysFromCivil(1, 1, 1) * 86400 || seconds >= DaysFromCivil(10000, 1, 1) * 86400) return std::nullopt;
  return double(seconds);
}

// The time of day "HH:mm:ss", then blanks.
struct TimeOfDay {
  int hour, minute, second;
};
// The fields are meaningful only if the reader is still ok. At least one blank must follow the
// seconds, because a zone or a year comes next in the formats that use this.
TimeOfDay ReadTimeOfDay(DateReader& r) {
  TimeOfDay time;
  time.hour = r.number(1, 2);
  r.literal(':');
  time.minute = r.number(1, 2);
  r.literal(':');
  time.second = r.number(1, 2);
  r.blanks();
  return time;
}

// "EEE, dd MMM yyyy HH:mm:ss z"
std::optional<double> ParseRFC1123(std::string_view text) {
  DateReader r(text);
  // The weekday must be a known name, but its index is dropped: a weekday that does not fit the
  // date does not make the parse fail.
  r.name(kShortDays, 7);
  r.literal(',');
  r.blanks();
  int day = r.number(1, 2);
  r.blanks();
  int month = r.name(kMonths, 12) + 1;
  r.blanks();
  int year = r.number(4, 4);
  r.blanks();
  TimeOfDay time = ReadTimeOfDay(r);
  int offset = r.zone();
  if (!r.atEnd()) return std::nullopt;
  return Compose(year, month, day, time.hour, time.minute, time.second, offset);
}

// "EEE MMM d HH:mm:ss yyyy" (C's asctime, which pads a one-digit day with a blank)
std::optional<double> ParseAsctime(std::string_view text) {
  DateReader r(text);
  r.name(kShortDays, 7);
  r.blanks();
  int month = r.name(kMonths, 12) + 1;
  r.blanks();
  int day = r.number(1, 2);
  // blanks() takes any run of them, so both "Nov  6" and "Nov 16" are read.
  r.blanks();
  TimeOfDay time = ReadTimeOfDay(r);
  int year = r.number(4, 4);
  if (!r.atEnd()) return std::nullopt;
  // This format carries no zone, so the time is taken as GMT.
  return Compose(year, month, day, time.hour, time.minute, time.second, 0);
}

// "EEEE, dd-MMM-yy HH:mm:ss z". A two-digit year is taken within the 80 years before and
// the 20 years after the current one.
std::optional<double> ParseRFC850(std::string_view text) {
  DateReader r(text);
  r.name(kLongDays, 7);
  r.literal(',');
  r.blanks();
  int day = r.number(1, 2);
  r.literal('-');
  int month = r.name(kMonths, 12) + 1;
  r.literal('-');
  int shortYear = r.number(2, 2);
  r.blanks();
  TimeOfDay time = ReadTimeOfDay(r);
  int offset = r.zone();
  if (!r.atEnd()) return std::nullopt;
  int64_t nowYear;
  int nowMonth, nowDay;
  // Today's year in GMT, needed to place the two-digit year in a century.
  CivilFromDays(int64_t(std::floor(sdk::Clock::now() / 86400)), &nowYear, &nowMonth, &nowDay);
  // Starts in the current century and then shifts by at most one. In 2024 the year 94 gives 2094,
  // which is 2044 or later and becomes 1994, while 30 stays 2030. In 2090 the year 05 gives 2005,
  // which is before 2010 and becomes 2105.
  int64_t year = nowYear - nowYear % 100 + shortYear;
  if (year >= nowYear + 20) year -= 100;
  if (year < nowYear - 80) year += 100;
  return Compose(year, month, day, time.hour, time.minute, time.second, offset);
}

}  // namespace

// --- User agents ---

void CommonURLProtocol::createUserAgent(const std::string& webViewAgent) {
  sdk::Value version = sdk::Bundle::main()->objectForInfoDictionaryKey("CFBundleVersion");
  // Without a string version in the bundle the product token ends at its slash, "ZViOS/".
  std::string bundleVersion = version.isString() ? version.string() : std::string();

  auto agents = std::make_shared<UserAgents>();
  size_t mobile = webViewAgent.find("Mobile");
  if (mobile != std::string::npos) {
    // The product token stands just before the web view's own "Mobile" token.
    agents->mobile = webViewAgent.substr(0, mobile) + "ZViOS/" + bundleVersion + " " + webViewAgent.substr(mobile) +
                     " Safari/9537.53";
  } else {
    // No "Mobile" to stand before: the product token follows the web view's agent.
    agents->mobile =
        (webViewAgent.empty() ? std::string() : webViewAgent + " ") + "ZViOS/" + bundleVersion + " Safari/9537.53";
  }
  agents->desktop =
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_2) AppleWebKit/537.51.2 (KHTML, like Gecko) Version/7.0.3 "
      "Safari/537.75.14 ZViOS/" +
      bundleVersion;
  // Publishes both agents in one step, so a loading thread sees either the old pair or the new
  // one, never a mix.
  Agents().store(std::move(agents));
}

std::string CommonURLProtocol::userAgent() {
  // The local reference keeps this pair alive even if createUserAgent replaces it before the
  // string is copied.
  std::shared_ptr<const UserAgents> agents = Agents().load();
  if (!agents) return std::string();
  // The user defaults are read the same from any thread, and the choice holds from the
  // moment it is made.
  return Settings::getInteger(kSettingsUserAgent) == 1 ? agents->desktop : agents->mobile;
}

// --- Requests ---

sdk::URLRequest CommonURLProtocol::canonicalRequestForRequest(const sdk::URLRequest& request) {
  std::string text = request.url().absoluteString();
  size_t hash = text.rfind('#');
  if (hash == std::string::npos) return request;
  sdk::URLRequest canonical = request;
  canonical.setURL(sdk::URL::URLWithString(std::string_view(text).substr(0, hash)));
  return canonical;
}

bool CommonURLProtocol::isCompressingModeChosen() { return IsCompressingModeChosen(); }

// --- Cache rules ---

int64_t CommonURLProtocol::kestoImageQuality() {
  // The levels run from 1, with images switched off, up to 4, which also stands for any stored
  // value other than 2 or 3. checkValidityOfResponse compares a copy's level with this one.
  if (!Settings::getBool(kSettingsKestoLoadImages)) return 1;
  int64_t quality = Settings::getInteger(kSettingsKestoImageQuality);
  return quality == 2 || quality == 3 ? quality : 4;
}

int CommonURLProtocol::checkValidityOfResponse(const sdk::HTTPURLResponse& response) {
  return checkValidityOfResponse(response, sdk::Clock::now());
}

// The checks run in order of precedence: image quality first, then the directives that demand
// revalidation, and only then the dates. A copy made at level 2 while the setting gives 4 is
// reported as lower quality even if it has not expired.
int CommonURLProtocol::checkValidityOfResponse(const sdk::HTTPURLResponse& response, double now) {
  if (std::optional<std::string> quality = response.valueForHTTPHeaderField(kImageQualityHeader))
    if (headerIntegerValue(*quality) < kestoImageQuality()) return kValidityLowerQuality;

  std::optional<std::string> cacheControl = cacheControlForResponse(response);
  if (headerContainsString(cacheControl, "no-cache") ||
      headerContainsString(response.valueForHTTPHeaderField("Pragma"), "no-cache") ||
      headerContainsString(cacheControl, "must-revalidate"))
    return kValidityMustRevalidate;

  std::optional<double> expiry;
  std::optional<std::string> maxAge = headerValueFor(cacheControl, "max-age");
  std::optional<std::string> date = response.valueForHTTPHeaderField("Date");
  if (maxAge && date) {
    // max-age counts from the Date header, so it needs both; without a Date, Expires is tried
    // instead. With a Date at second 1000 and max-age=60 the copy is fresh up to and including
    // 1060. An unreadable Date counts as 2001, which leaves the copy long expired unless max-age
    // is huge.
    expiry = parseDate(*date).value_or(kReferenceDate) + double(headerIntegerValue(*maxAge));
  } else if (std::optional<std::string> expires = response.valueForHTTPHeaderField("Expires")) {
    expiry = parseDate(*expires);
    // "-1" is not a date but is taken as an instant before 1970, hence expired. Other unreadable
    // text leaves the response without an expiry.
    if (!expiry && *expires == "-1") expiry = -1.0;
  }
  if (!expiry) {
    // A 301 is a permanent redirect, so without an expiry it stays fresh indefinitely; other
    // statuses are reported as having none and the caller decides.
    if (response.statusCode() != 301) return kValidityNoExpiry;
    expiry = sdk::kDistantFuture;
  }
  return *expiry < now ? kValidityExpired : kValidityFresh;
}

bool CommonURLProtocol::canRevalidateResponse(const sdk::URLResponse* response) {
  return response && response->asHTTP() && response->asHTTP()->statusCode() == 200;
}

// Refusals come first: no-store and partial content are not kept whatever else the headers say.
// Next, explicit caching headers allow storage for any method and any other status. Only without
// them do the method, status and scheme decide.
sdk::URLCacheStoragePolicy CommonURLProtocol::storagePolicyForResponse(const sdk::HTTPURLResponse& response,
                                                                       const sdk::URLRequest& request) {
  std::optional<std::string> cc = cacheControlForResponse(response);
  if (headerContainsString(cc, "no-store")) return sdk::kURLCacheStorageNotAllowed;
  if (response.statusCode() == 206) return sdk::kURLCacheStorageNotAllowed;
  if (cc && !cc->empty() &&
      (headerContainsString(cc, "must-revalidate") || headerContainsString(cc, "proxy-revalidate") ||
       headerContainsString(cc, "public") || headerContainsString(cc, "private") || headerValueFor(cc, "max-age") ||
       headerValueFor(cc, "s-maxage")))
    return sdk::kURLCacheStorageAllowed;
  std::optional<std::string> expires = response.valueForHTTPHeaderField("Expires");
  if (expires && !expires->empty()) return sdk::kURLCacheStorageAllowed;
  // Status 0 stands for any method but GET and falls to the default, so such a response is kept
  // only when its headers ask for it.
  switch (request.HTTPMethod() == "GET" ? response.statusCode() : 0) {
    case 200:
    case 203:
    case 300:
    case 301:
    // With no caching headers to go by, a response loaded over https is kept in memory but not
    // written to disk.
    case 410: return isHttps(request.url()) ? sdk::kURLCacheStorageAllowedInMemoryOnly : sdk::kURLCacheStorageAllowed;
    default: return sdk::kURLCacheStorageNotAllowed;
  }
}

void CommonURLProtocol::rewriteResponseHeaders(sdk::HTTPHeaderFields& fields) {
  std::optional<std::string> cacheControl = fields.valueForField("Cache-Control");
  // A received no-store stays as it is, and storagePolicyForResponse finds it there. This also
  // makes a second call harmless: it sees the "no-store" written by the first and does not
  // overwrite the saved value.
  if (headerContainsString(cacheControl, "no-store")) return;
  // Must come before Cache-Control is overwritten. The marker records that there was no header, so
  // cacheControlForResponse can tell that from a received value.
  fields.setValue(cacheControl.value_or(kZarvoEmptyCacheControl), kZarvoCacheControlHeader);
  fields.setValue("no-store", "Cache-Control");
  // checkValidityOfResponse uses max-age only together with a Date, so the time of rewriting
  // stands in for a missing one.
  if (!fields.contains("Date")) fields.setValue(formatHTTPDate(sdk::Clock::now()), "Date");
}

std::shared_ptr<const sdk::HTTPURLResponse> CommonURLProtocol::rewriteHttpResponse(
    const std::shared_ptr<const sdk::HTTPURLResponse>& response) {
  // Null, an already rewritten response and one marked no-store come back as the same object;
  // otherwise a new response is built and the given one stays unchanged.
  if (!response || response->allHeaderFields().contains(kZarvoCacheControlHeader) ||
      headerContainsString(response->valueForHTTPHeaderField("Cache-Control"), "no-store"))
    return response;
  sdk::HTTPHeaderFields fields = response->allHeaderFields();
  rewriteResponseHeaders(fields);
  return std::make_shared<sdk::HTTPURLResponse>(response->url(), response->statusCode(), "HTTP 1.1", std::move(fields));
}

std::optional<std::string> CommonURLProtocol::cacheControlForResponse(const sdk::HTTPURLResponse& response) {
  // The saved value has to win: in a rewritten response Cache-Control itself reads "no-store", and
  // using that would make storagePolicyForResponse refuse it.
  if (std::optional<std::string> saved = response.valueForHTTPHeaderField(kZarvoCacheControlHeader)) {
    if (*saved == kZarvoEmptyCacheControl) return std::nullopt;
    return saved;
  }
  return response.valueForHTTPHeaderField("Cache-Control");
}

// --- Header tokens and values ---

bool CommonURLProtocol::headerContainsString(std::optional<std::string_view> header, std::string_view token) {
  if (!header) return false;
  size_t at = header->find(token);
  if (at == std::string_view::npos) return false;
  if (at > 0 && !IsSeparator((*header)[at - 1])) return false;
  size_t end = at + token.size();
  // In "private, max-age=60" the token "private" matches because a comma follows, while "max-age"
  // does not because "=" follows; headerValueFor reads such directives.
  return end == header->size() || IsSeparator((*header)[end]);
}

std::optional<std::string> CommonURLProtocol::headerValueFor(std::optional<std::string_view> header,
                                                             std::string_view name) {
  if (!header) return std::nullopt;
  size_t at = header->find(name);
  if (at == std::string_view::npos) return std::nullopt;
  // The name must begin the header or follow a blank, a tab or a comma, so that the tail of a
  // longer name is not taken for it.
  if (at > 0 && !IsSeparator((*header)[at - 1])) return std::nullopt;
  // The first match of \s*=\s*(.+?)(?:\s|,|$) after the name: it begins at the first "="
  // (blanks before it change nothing), its value is the shortest run after the blanks that
  // ends before a blank, a comma or the end.
  std::string_view rest = header->substr(at + name.size());
  size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  size_t start = equals + 1;
  size_t first = start;
  while (first < rest.size() && IsSpace(rest[first])) first++;
  if (first == rest.size()) {
    // Only blanks follow: the expression gives back the last blank that "." matches.
    for (size_t i = rest.size(); i > start; i--)
      if (!IsLineTerminator(rest[i - 1])) return std::string(1, rest[i - 1]);
    return std::nullopt;
  }
  // The value has at least one character, whatever it is, as the expression's .+? demands.
  // "private, max-age= 60,public" gives "60": the blank is skipped and the comma ends the value.
  size_t end = first + 1;
  while (end < rest.size() && !IsSpace(rest[end]) && rest[end] != ',') end++;
  return std::string(rest.substr(first, end - first));
}

// --- HTTP dates ---

std::optional<double> CommonURLProtocol::parseDate(std::string_view text) {
  // The formats exclude one another, so their order does not affect the result: for "Sunday,
  // 06-Nov-94" the first parser matches "Sun" and then fails on the "d" where it wants a comma.
  if (std::optional<double> date = ParseRFC1123(text)) return date;
  if (std::optional<double> date = ParseAsctime(text)) return date;
  return ParseRFC850(text);
}

std::string CommonURLProtocol::formatHTTPDate(double secondsSince1970) {
  int64_t seconds = int64_t(std::floor(secondsSince1970));
  // Rounds down for times before 1970 too, where plain division would round towards zero. Second
  // -1 gives day -1 and 86399 seconds into it: Wed, 31 Dec 1969 23:59:59 GMT.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t inDay = seconds - days * 86400;
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  // The remainder may be negative, hence the added 7; the 4 is Thursday's index in kShortDays. Day
  // 0 gives 4 and day -1 gives 3, Wednesday.
  int weekday = int(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kShortDays[weekday], day,
                kMonths[month - 1], static_cast<long long>(year), int(inDay / 3600), int(inDay / 60 % 60),
                int(inDay % 60));
  return text;
}

bool CommonURLProtocol::isRedirectStatus(int64_t status) {
  // 304 answers a conditional request and 305 names a proxy, so neither sends the load on to a new
  // address in the usual way.
  return status >= 300 && status <= 399 && status != 304 && status != 305;
}

bool CommonURLProtocol::isRedirect(const sdk::URLResponse* response) {
  return response && response->asHTTP() && isRedirectStatus(response->asHTTP()->statusCode());
}

sdk::RunLoopModes CommonURLProtocol::modes() {
  // While the run loop runs in another mode, sources scheduled only in the default mode do not
  // fire. Adding the current mode lets a load started there proceed, and the default mode keeps it
  // going after that mode ends.
  std::string current = sdk::RunLoop::current().currentMode();
  if (current.empty() || current == sdk::kDefaultRunLoopMode) return {sdk::kDefaultRunLoopMode};
  return {sdk::kDefaultRunLoopMode, current};
}

}  // namespace zarvo
