/*
 * Makes cookies from Set-Cookie headers or from property dictionaries, decides which request URLs
 * a cookie belongs to, and joins cookies into a Cookie header. Hosts and domains are lower-cased
 * before they are compared, and the public suffix list, loaded once and shared, keeps a cookie
 * from spanning a whole suffix such as "com". A parsed cookie whose domain begins with a dot goes
 * to subdomains too, while one without the dot goes to its exact host; matching relies on this.
 * Expiry is an absolute time in seconds, and a cookie without one lasts for the session. Joining
 * does no matching of its own, so callers select cookies with matchesURL first.
 */
#include "sdk/foundation/http_cookie.h"

#include <libpsl.h>

#include <algorithm>
#include <cctype>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/http_header_fields.h"

namespace sdk {
namespace {

// Text that may stand in a cookie's name, value, domain or path: no control character and
// no ";", which would end the cookie in a header.
bool IsCookieText(std::string_view s) {
  // The bytes are taken as unsigned, or those from 0x80 up, as in UTF-8 text, could be negative
  // and count as control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || c == ';') return false;
  return true;
}

// RFC 6265 section 5.1.3, on lower-cased text.
bool DomainMatches(const std::string& host, std::string_view domain) {
  if (host == domain) return true;
  if (host.size() <= domain.size() || domain.empty()) return false;
  return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.' && !IsIPAddressLiteral(host);
}

// RFC 6265 section 5.1.4.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.size() <= cookiePath.size() || requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
    return false;
  // The prefix has to end at a path segment: "/docs" covers "/docs/a" but not "/docsx". A cookie
  // path that ends in "/" already ends there, so "/docs/" covers "/docs/a" as well.
  return (!cookiePath.empty() && cookiePath.back() == '/') || requestPath[cookiePath.size()] == '/';
}

// RFC 6265 section 5.1.4: the default path of a request URI.
std::string DefaultPath(const URL& url) {
  std::string path = url.percentEncodedPath().value_or("");
  if (path.empty() || path[0] != '/') return "/";
  size_t slash = path.rfind('/');
  // Cuts at the last slash: "/a/b" gives "/a" and "/a/" gives "/a", while "/a" gives "/" because
  // its only slash is the first character.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Loaded on the first call, which C++ makes safe between threads, and kept until the process ends.
// Null when the library has neither a system list nor a built-in one.
const psl_ctx_t* PublicSuffixes() {
  // The newest list on the system, else the one built into the library.
  static const psl_ctx_t* psl = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return psl;
}

// Without a list, every domain counts as a public suffix: only host cookies are kept.
bool IsPublicSuffix(const std::string& domain) {
  const psl_ctx_t* psl = PublicSuffixes();
  return !psl || psl_is_public_suffix2(psl, domain.c_str(), PSL_TYPE_ANY) != 0;
}

std::string RequestHost(const URL& url) { return AsciiLowercase(url.host().value_or("")); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to `most` digits at the start of the token, followed by nothing or a non-digit.
bool LeadingNumber(std::string_view token, size_t least, size_t most, int* value, size_t* length) {
  // All leading digits are counted before the range check, so a longer number is refused and not
  // cut short: "1994" with `most` 2 is no day. At least `least` digits are needed. The outputs are
  // set only on success, and callers ask for at most five digits, so the int cannot overflow.
  size_t n = 0;
  while (n < token.size() && IsDigit(token[n])) ++n;
  if (n < least || n > most) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (token[i] - '0');
  *value = v;
  *length = n;
  return true;
}

// The colon (0x3A) is left out, so "08:49:37" stays one token, while the hyphen is in, so
// "06-Nov-94" becomes three.
bool IsDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // shifted year.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // The day within a year that starts on 1 March: 1 March gives 0 and 1 January gives 306. The
  // month number is shifted so that March is 0 and February 11.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years of 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369 and doe 135080;
  // 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

// The month must be 1 to 12, as it indexes the table. A century is a leap year only when 400
// divides it: February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Splits a Set-Cookie value that may hold several cookies joined by commas: a comma starts
// a new cookie only when a name and "=" follow it before any ";" or comma (the commas of
// an Expires date do not).
std::vector<std::string_view> SplitSetCookie(std::string_view value) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != ',') continue;
    size_t j = i + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    size_t nameStart = j;
    while (j < value.size() && value[j] != '=' && value[j] != ';' && value[j] != ',' && value[j] != ' ') ++j;
    // "a=1, b=2" splits, since "b" runs up to a "=". In "Expires=Sun, 06 Nov 1994" the scan stops
    // at the space after "06", so the comma stays in the cookie. The new piece keeps its leading
    // blanks, which the parser trims later.
    if (j < value.size() && value[j] == '=' && j > nameStart) {
      out.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(value.substr(start));
  return out;
}

}  // namespace

// Cuts the text into tokens and gives each to the first field still unset that accepts it, so the
// order of the fields in the text is mostly free and unknown tokens such as "Sun" or "GMT" are
// passed over. "Sun, 06 Nov 1994 08:49:37 GMT" is day 9075 plus 31777 seconds, 784111777 in all.
// Nothing is returned when a field is missing or out of range.
std::optional<double> ParseCookieDate(std::string_view text) {
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    int v;
    size_t n;
    // The time is tried before the day, because "08:49:37" begins with two digits and would
    // otherwise be taken as day 8.
    if (!foundTime) {
      // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything but a digit.
      int h, m, s;
      size_t a, b, c;
      if (LeadingNumber(token, 1, 2, &h, &a) && a < token.size() && token[a] == ':' &&
          LeadingNumber(token.substr(a + 1), 1, 2, &m, &b) && a + 1 + b < token.size() && token[a + 1 + b] == ':' &&
          LeadingNumber(token.substr(a + 2 + b), 1, 2, &s, &c)) {
        foundTime = true;
        hour = h;
        minute = m;
        second = s;
        continue;
      }
    }
    // The first number of one or two digits is the day, so in "06-Nov-94" the 94 is left for the
    // year. A four-digit year is too long to be taken here.
    if (!foundDay && LeadingNumber(token, 1, 2, &v, &n)) {
      foundDay = true;
      day = v;
      continue;
    }
    if (!foundMonth && token.size() >= 3) {
      static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
      // Only the first three letters count, so "November" is as good as "Nov".
      std::string prefix = AsciiLowercase(token.substr(0, 3));
      auto it = std::find(std::begin(kMonths), std::end(kMonths), prefix);
      if (it != std::end(kMonths)) {
        foundMonth = true;
        month = static_cast<int>(it - std::begin(kMonths)) + 1;
        continue;
      }
    }
    if (!foundYear && LeadingNumber(token, 2, 4, &v, &n)) {
      foundYear = true;
      year = v;
      continue;
    }
  }
  // Two-digit years: 94 becomes 1994 and 25 becomes 2025. A three-digit year stays as it is and
  // fails the 1601 limit below.
  if (foundYear && year >= 70 && year <= 99) year += 1900;
  if (foundYear && year >= 0 && year <= 69) year += 2000;
  if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Refuses dates such as 30 February, which the limit of 31 lets through. The month is known to
  // be 1 to 12 here, as it came from the table.
  if (day > DaysInMonth(year, month)) return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, month, day)) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

bool IsCookieDomainAcceptable(std::string_view host, std::string_view cookieDomain) {
  if (!cookieDomain.empty() && cookieDomain[0] == '.') cookieDomain.remove_prefix(1);
  std::string domain = AsciiLowercase(cookieDomain);
  std::string h = AsciiLowercase(host);
  if (domain.empty() || h.empty() || !DomainMatches(h, domain)) return false;
  return domain == h || !IsPublicSuffix(domain);
}

std::string RegistrableDomain(std::string_view host) {
  std::string h = AsciiLowercase(host);
  const psl_ctx_t* psl = PublicSuffixes();
  if (!psl || h.empty() || IsIPAddressLiteral(h)) return h;
  const char* registrable = psl_registrable_domain(psl, h.c_str());
  // The library returns a pointer into the text of `h`, so the result is copied before `h` goes
  // away. A host that is itself a public suffix has no registrable domain and is returned
  // unchanged.
  return registrable ? std::string(registrable) : h;
}

// Null when the name or value is not a string, a port list is malformed, or the finished cookie
// fails the checks at the end. A given domain is kept with its leading dot, if it has one; without
// a domain the host of the origin URL is used, which may be given as a URL object or as text.
std::shared_ptr<const HTTPCookie> HTTPCookie::cookieWithProperties(const Value& properties) {
  const Value& name = properties[kHTTPCookieName];
  const Value& value = properties[kHTTPCookieValue];
  if (!name.isString() || !value.isString()) return nullptr;
  std::shared_ptr<HTTPCookie> cookie(new HTTPCookie());
  cookie->name_ = name.string();
  cookie->value_ = value.string();
  const Value& domain = properties[kHTTPCookieDomain];
  if (domain.isString()) {
    cookie->domain_ = AsciiLowercase(domain.string());
  } else {
    const Value& origin = properties[kHTTPCookieOriginURL];
    std::shared_ptr<URL> originURL = origin.object<URL>();
    URL url = originURL ? *originURL : URL::URLWithString(origin.string());
    cookie->domain_ = RequestHost(url);
  }
  const Value& path = properties[kHTTPCookiePath];
  if (path.isString()) cookie->path_ = path.string();
  const Value& expires = properties[kHTTPCookieExpires];
  if (expires.type() == Value::Type::kDate) cookie->expiresDate_ = expires.date();
  const Value& maxAge = properties[kHTTPCookieMaximumAge];
  // Later lines override earlier ones: a maximum age replaces the Expires date, and Discard then
  // removes both, leaving a session cookie.
  if (!maxAge.isNull()) cookie->expiresDate_ = Clock::now() + static_cast<double>(maxAge.integerValue());
  if (properties[kHTTPCookieDiscard].boolValue()) cookie->expiresDate_.reset();
  cookie->secure_ = properties[kHTTPCookieSecure].boolValue();
  cookie->httpOnly_ = properties[kHTTPCookieHTTPOnly].boolValue();
  const Value& ports = properties[kHTTPCookiePort];
  if (ports.isString()) {
    std::string_view list = ports.string();
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view item = TrimHTTPWhitespace(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      int port;
      size_t length;
      // The whole item has to be digits, so "80, 443" is read as two ports, while "80x" or the
      // empty item in "80,,443" refuses the cookie.
      if (!LeadingNumber(item, 1, 5, &port, &length) || length != item.size() || port > 65535) return nullptr;
      cookie->portList_.push_back(port);
    }
  } else if (ports.isNumber()) {
    cookie->portList_.push_back(static_cast<int>(ports.integerValue()));
  }
  cookie->version_ = properties[kHTTPCookieVersion].integerValue();
  // A "=" in the name would move the split between name and value when the header is read again;
  // in the value it does no harm. The size limit is on name and value together.
  if (cookie->name_.empty() || cookie->name_.find('=') != std::string::npos || !IsCookieText(cookie->name_) ||
      !IsCookieText(cookie->value_) || cookie->domain_.empty() || !IsCookieText(cookie->domain_) ||
      !IsCookieText(cookie->path_) || cookie->name_.size() + cookie->value_.size() > kHTTPCookieMaxBytes)
    return nullptr;
  return cookie;
}

// Reads each cookie on its own: a bad one is skipped and the others are still returned. Cookies
// that have already expired are returned too, since a server deletes a cookie by sending it with a
// past date. Without a host in the URL there are none.
std::vector<std::shared_ptr<const HTTPCookie>> HTTPCookie::cookiesWithResponseHeaderFields(
    const HTTPHeaderFields& fields, const URL& url) {
  std::vector<std::shared_ptr<const HTTPCookie>> cookies;
  std::string host = RequestHost(url);
  std::optional<std::string> header = fields.valueForField("Set-Cookie");
  if (!header || host.empty()) return cookies;
  // Taken once, so that the Max-Age of every cookie in the reply counts from the same moment.
  double now = Clock::now();
  for (std::string_view text : SplitSetCookie(*header)) {
    // The name and value: up to the first ";", split at the first "=".
    size_t semicolon = text.find(';');
    std::string_view pair = text.substr(0, semicolon);
    // Only the first "=" splits, so "a=b=c" is the name "a" with the value "b=c".
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    std::shared_ptr<HTTPCookie> cookie(new HTTPCookie());
    cookie->name_ = std::string(TrimHTTPWhitespace(pair.substr(0, equals)));
    cookie->value_ = std::string(TrimHTTPWhitespace(pair.substr(equals + 1)));
    if (cookie->name_.empty() || !IsCookieText(cookie->name_) || !IsCookieText(cookie->value_) ||
        cookie->name_.size() + cookie->value_.size() > kHTTPCookieMaxBytes)
      continue;
    // The attributes; of each the last one counts.
    std::optional<double> expires, maxAge;
    std::optional<std::string> domain, path;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    while (!rest.empty()) {
      size_t next = rest.find(';');
      std::string_view attribute = rest.substr(0, next);
      // Moved on before the attribute is looked at, so the `continue` statements below skip one
      // attribute and cannot loop on it for ever.
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
      size_t eq = attribute.find('=');
      std::string_view key = TrimHTTPWhitespace(attribute.substr(0, eq));
      std::string_view value = eq == std::string_view::npos ? std::string_view() : TrimHTTPWhitespace(attribute.substr(eq + 1));
      if (EqualsIgnoringAsciiCase(key, "expires")) {
        // A date that cannot be read leaves an earlier Expires in force.
        if (std::optional<double> date = ParseCookieDate(value)) expires = date;
      } else if (EqualsIgnoringAsciiCase(key, "max-age")) {
        std::string_view digits = value;
        bool negative = !digits.empty() && digits[0] == '-';
        if (negative) digits.remove_prefix(1);
        // Text that is not all digits is ignored, and an earlier Max-Age stays.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
        // Beyond ten digits every value is "for ever"; no date overflows.
        double seconds = digits.size() > 10 ? 1e10 : std::stod(std::string(digits));
        // Zero or less gives time 0, long past, so the cookie counts as expired; "3600" gives an
        // hour from now.
        maxAge = negative || seconds <= 0 ? 0.0 : now + seconds;
      } else if (EqualsIgnoringAsciiCase(key, "domain")) {
        if (value.empty()) continue;
        if (value[0] == '.') value.remove_prefix(1);
        domain = AsciiLowercase(value);
      } else if (EqualsIgnoringAsciiCase(key, "path")) {
        // A path that does not start with "/" also clears an earlier one, so the default path is
        // used.
        path = value.empty() || value[0] != '/' ? std::optional<std::string>() : std::string(value);
      } else if (EqualsIgnoringAsciiCase(key, "secure")) {
        cookie->secure_ = true;
      } else if (EqualsIgnoringAsciiCase(key, "httponly")) {
        cookie->httpOnly_ = true;
      }
    }
    // Max-Age wins over Expires whichever came first; with neither the cookie lasts for the
    // session.
    cookie->expiresDate_ = maxAge ? maxAge : expires;
    // A domain that is a public suffix is only the host's own; a domain the host does not
    // belong to is refused.
    if (domain && !domain->empty() && IsPublicSuffix(*domain)) {
      // The host "example.com" naming a suffix equal to itself gets a host cookie; any other host
      // is refused. With no suffix list every domain takes this branch, so no cookie reaches
      // subdomains.
      if (*domain != host) continue;
      domain.reset();
    }
    if (domain && !domain->empty()) {
      if (!DomainMatches(host, *domain)) continue;
      cookie->domain_ = "." + *domain;
    } else {
      cookie->domain_ = host;
    }
    cookie->path_ = path ? *path : DefaultPath(url);
    // Checked only now, because the host and the default path come from the URL and not from the
    // header text.
    if (!IsCookieText(cookie->domain_) || !IsCookieText(cookie->path_)) continue;
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

// Gives "a=1; b=2" in the order of the list and skips null entries. With nothing to send there is
// no Cookie field at all. Neither expiry nor URL is checked here.
HTTPHeaderFields HTTPCookie::requestHeaderFieldsWithCookies(
    const std::vector<std::shared_ptr<const HTTPCookie>>& cookies) {
  HTTPHeaderFields fields;
  std::string value;
  for (const std::shared_ptr<const HTTPCookie>& cookie : cookies) {
    if (!cookie) continue;
    if (!value.empty()) value += "; ";
    value += cookie->name_ + "=" + cookie->value_;
  }
  if (!value.empty()) fields.setValue(std::move(value), "Cookie");
  return fields;
}

bool HTTPCookie::matchesURL(const URL& url, double now) const {
  std::string host = RequestHost(url);
  if (host.empty() || isExpired(now)) return false;
  std::string domain = AsciiLowercase(domain_);
  // The substr drops the leading dot that marks a domain cookie, so ".example.com" matches
  // "example.com" itself as well as its subdomains.
  if (isHostOnly() ? host != domain : !DomainMatches(host, std::string_view(domain).substr(1))) return false;
  std::string requestPath = url.percentEncodedPath().value_or("");
  if (requestPath.empty() || requestPath[0] != '/') requestPath = "/";
  if (!PathMatches(requestPath, path_)) return false;
  std::string scheme = AsciiLowercase(url.scheme().value_or(""));
  if (secure_ && scheme != "https") return false;
  if (!portList_.empty()) {
    std::optional<int> port = url.port();
    // A URL without a port stands for its scheme's usual one, so a cookie limited to 443 goes to a
    // plain https URL. For another scheme without a port, a cookie with a port list is not sent.
    if (!port && scheme == "http") port = 80;
    if (!port && scheme == "https") port = 443;
    if (!port || std::find(portList_.begin(), portList_.end(), *port) == portList_.end()) return false;
  }
  return true;
}

// The value and expiry do not count, so a newer cookie can be recognised as replacing an older
// one. The domains ".example.com" and "example.com" differ, which keeps a domain cookie and a host
// cookie of one name apart.
bool HTTPCookie::isSameCookie(const HTTPCookie& other) const {
  return name_ == other.name_ && path_ == other.path_ && EqualsIgnoringAsciiCase(domain_, other.domain_);
}

// Uses the keys that cookieWithProperties reads. A Max-Age is written as the absolute date it led
// to, so reading the properties back later does not start the period again.
Value HTTPCookie::properties() const {
  Value p = Value::emptyDictionary();
  p.set(kHTTPCookieName, name_);
  p.set(kHTTPCookieValue, value_);
  p.set(kHTTPCookieDomain, domain_);
  p.set(kHTTPCookiePath, path_);
  if (expiresDate_) {
    p.set(kHTTPCookieExpires, Value::withDate(*expiresDate_));
  } else {
    p.set(kHTTPCookieDiscard, "TRUE");
  }
  if (secure_) p.set(kHTTPCookieSecure, "TRUE");
  if (httpOnly_) p.set(kHTTPCookieHTTPOnly, "TRUE");
  if (!portList_.empty()) {
    std::string ports;
    // The comma goes before each port but the first, giving "80,443", the form
    // cookieWithProperties splits.
    for (int port : portList_) ports += (ports.empty() ? "" : ",") + std::to_string(port);
    p.set(kHTTPCookiePort, ports);
  }
  p.set(kHTTPCookieVersion, std::to_string(version_));
  return p;
}

}  // namespace sdk
