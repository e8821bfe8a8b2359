/*
 * Checks cookies on their own, without a storage: how header text, date text and property
 * dictionaries become cookies, and which URLs a cookie is sent to. The larger tests run over
 * tables of cases. Parse and Describe turn a header into one line per cookie, so a table row
 * states the whole expected result, and a refused cookie is simply absent. The clock is pinned to
 * kNow, which lets those lines give expiry as seconds from now.
 */
#include "sdk/foundation/http_cookie.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"

namespace sdk {
namespace {

// A whole number of seconds, so the cast to an integer in Describe loses nothing for the
// whole-second dates used here.
constexpr double kNow = 1767225600.0;  // 2026-01-01, the virtual clock's start

// Max-Age becomes an absolute date when the header is parsed, so the clock has to stand still for
// the expected seconds to be exact.
class HTTPCookieTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtualTime(kNow); }
  void TearDown() override { Clock::useRealTime(); }
};

// One cookie in a line: "name=value domain path expiry [secure] [httponly]", the expiry
// as "session" or seconds from now.
std::string Describe(const HTTPCookie& c) {
  // Domain cookies show their leading dot and host-only ones have none, so the line also tells the
  // two kinds apart. For instance "a=b .example.com / 60" is a domain cookie with a minute left.
  std::string s = c.name() + "=" + c.value() + " " + c.domain() + " " + c.path() + " ";
  // A cookie that has already expired gives a negative number.
  s += c.expiresDate() ? std::to_string(static_cast<int64_t>(*c.expiresDate() - kNow)) : "session";
  if (c.isSecure()) s += " secure";
  if (c.isHTTPOnly()) s += " httponly";
  return s;
}

// Takes the value of a single Set-Cookie field, which may hold several cookies, and gives their
// descriptions in field order. The result is empty when the cookie is refused.
std::vector<std::string> Parse(const std::string& setCookie, const std::string& url) {
  std::vector<std::string> out;
  for (const auto& cookie :
       HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", setCookie}}, URL::URLWithString(url)))
    out.push_back(Describe(*cookie));
  return out;
}

TEST_F(HTTPCookieTest, SetCookieFieldsAsRFC6265ReadsThem) {
  // Negative, -143991706, as the date lies before kNow. The parser still returns such a cookie,
  // and a storage uses it to remove the stored one of the same name.
  const int64_t june2021 = 1623233894 - static_cast<int64_t>(kNow);
  const struct {
    std::string setCookie;
    const char* url;
    std::vector<std::string> cookies;
  } cases[] = {
      // Host-only by default, with the default path of the request.
      {"a=b", "http://www.example.com/dir/page", {"a=b www.example.com /dir session"}},
      {"a=b", "http://www.example.com/page", {"a=b www.example.com / session"}},
      {" a = b c ; path = /p ", "http://h.example/", {"a=b c h.example /p session"}},
      {"a=b; Path=relative", "http://h.example/x/y", {"a=b h.example /x session"}},
      {"a=", "http://h.example/", {"a= h.example / session"}},
      // Domain cookies: the host's own domain or a parent, never another or a public suffix.
      {"a=b; Domain=example.com", "http://www.example.com/", {"a=b .example.com / session"}},
      {"a=b; Domain=.EXAMPLE.com", "http://www.example.com/", {"a=b .example.com / session"}},
      {"a=b; Domain=example.com", "http://example.com/", {"a=b .example.com / session"}},
      {"a=b; Domain=other.com", "http://www.example.com/", {}},
      {"a=b; Domain=ample.com", "http://www.example.com/", {}},
      {"a=b; Domain=com", "http://www.example.com/", {}},
      {"a=b; Domain=co.uk", "http://www.example.co.uk/", {}},
      {"a=b; Domain=github.io", "http://me.github.io/", {}},
      {"a=b; Domain=co.uk", "http://co.uk/", {"a=b co.uk / session"}},  // the suffix itself: host-only
      {"a=b; Domain=", "http://www.example.com/", {"a=b www.example.com / session"}},
      // Expiry: Max-Age over Expires; zero and negative ages expire at once.
      {"a=b; Max-Age=60", "http://h.example/", {"a=b h.example / 60"}},
      {"a=b; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "http://h.example/", {"a=b h.example / 60"}},
      {"a=b; Expires=Wed, 09 Jun 2021 10:18:14 GMT",
       "http://h.example/",
       {"a=b h.example / " + std::to_string(june2021)}},
      {"a=b; Max-Age=0", "http://h.example/", {"a=b h.example / " + std::to_string(-static_cast<int64_t>(kNow))}},
      {"a=b; Max-Age=-5", "http://h.example/", {"a=b h.example / " + std::to_string(-static_cast<int64_t>(kNow))}},
      {"a=b; Max-Age=1x; Expires=never", "http://h.example/", {"a=b h.example / session"}},
      {"a=b; secure; HTTPONLY; Unknown=1", "https://h.example/", {"a=b h.example / session secure httponly"}},
      // Several cookies in one field; an Expires date's comma does not split.
      {"a=b, c=d; Path=/p", "http://h.example/", {"a=b h.example / session", "c=d h.example /p session"}},
      {"a=b; Expires=Wed, 09 Jun 2021 10:18:14 GMT, c=d",
       "http://h.example/",
       {"a=b h.example / " + std::to_string(june2021), "c=d h.example / session"}},
      // Refused outright.
      {"noequals", "http://h.example/", {}},
      {"=b", "http://h.example/", {}},
      {"a=b\x01", "http://h.example/", {}},
      {"a=" + std::string(kHTTPCookieMaxBytes, 'v'), "http://h.example/", {}},
      {"a=b", "zarvo:about", {}},  // no host
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, which would otherwise show just the two lists.
    SCOPED_TRACE(c.setCookie + " from " + c.url);
    EXPECT_EQ(Parse(c.setCookie, c.url), c.cookies);
  }
}

TEST_F(HTTPCookieTest, CookieDates) {
  // The date is optional because 0, the first second of 1970, is a valid result and must differ
  // from a failure. Two-digit years split between 69 and 70: 70 is 1970, while 69 is 2069 and
  // gives 3124224000. A day the month lacks, such as 30 February, is refused and not carried into
  // March.
  const struct {
    const char* text;
    std::optional<double> date;
  } cases[] = {
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
      {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"1 jan 70 00:00:00", 0},
      {"1 JANUARY 69 0:0:0", 3124224000},
      {"29 Feb 2024 23:59:59", 1709251199},
      {"30 Feb 2024 00:00:00", std::nullopt},
      {"31 Dec 1600 00:00:00", std::nullopt},
      {"1 Jan 2021 24:00:00", std::nullopt},
      {"1 Jan 2021", std::nullopt},
      {"Jan 2021 10:00:00", std::nullopt},
      {"", std::nullopt},
      {"never", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCookieDate(c.text), c.date) << c.text;
}

// Builds a cookie from properties, which skips the check of a domain against a URL and so allows
// domains such as ".0.0.1". Optional parts that are not given leave their key out: no expiry makes
// a session cookie, and no ports means any port will do.
std::shared_ptr<const HTTPCookie> Cookie(const char* domain, const char* path, bool secure = false,
                                         std::optional<double> expires = std::nullopt, const char* ports = nullptr) {
  Value p = Value::emptyDictionary();
  p.set(kHTTPCookieName, "n");
  p.set(kHTTPCookieValue, "v");
  p.set(kHTTPCookieDomain, domain);
  p.set(kHTTPCookiePath, path);
  if (secure) p.set(kHTTPCookieSecure, "TRUE");
  if (expires) p.set(kHTTPCookieExpires, Value::withDate(*expires));
  if (ports) p.set(kHTTPCookiePort, ports);
  return HTTPCookie::cookieWithProperties(p);
}

TEST_F(HTTPCookieTest, DomainPathSecureExpiryAndPortMatching) {
  // The boundaries are the point of many rows. Path /a covers /a and /a/b but not /ab, while /a/
  // does not cover /a. An expiry equal to now no longer matches, but one second more does. A URL
  // without a port counts with its scheme's default, so https fits "80, 443" and http does not fit
  // "8080".
  const struct {
    std::shared_ptr<const HTTPCookie> cookie;
    const char* url;
    bool matches;
  } cases[] = {
      {Cookie("www.example.com", "/"), "http://www.example.com/", true},
      {Cookie("www.example.com", "/"), "http://WWW.Example.com/x", true},
      {Cookie("www.example.com", "/"), "http://sub.www.example.com/", false},  // host-only
      {Cookie("www.example.com", "/"), "http://example.com/", false},
      {Cookie(".example.com", "/"), "http://example.com/", true},
      {Cookie(".example.com", "/"), "http://a.b.example.com/", true},
      {Cookie(".example.com", "/"), "http://badexample.com/", false},
      {Cookie(".0.0.1", "/"), "http://127.0.0.1/", false},  // no suffix matching of addresses
      {Cookie("h", "/a"), "http://h/a", true},
      {Cookie("h", "/a"), "http://h/a/b", true},
      {Cookie("h", "/a"), "http://h/ab", false},
      {Cookie("h", "/a"), "http://h/", false},
      {Cookie("h", "/a/"), "http://h/a/b", true},
      {Cookie("h", "/a/"), "http://h/a", false},
      {Cookie("h", "/"), "http://h", true},
      {Cookie("h", "/", true), "https://h/", true},
      {Cookie("h", "/", true), "http://h/", false},
      {Cookie("h", "/", false, kNow + 1), "http://h/", true},
      {Cookie("h", "/", false, kNow), "http://h/", false},
      {Cookie("h", "/", false, std::nullopt, "8080"), "http://h:8080/", true},
      {Cookie("h", "/", false, std::nullopt, "8080"), "http://h/", false},
      {Cookie("h", "/", false, std::nullopt, "80, 443"), "https://h/", true},
  };
  for (const auto& c : cases) {
    // Stops the test if the properties made no cookie, as the next line dereferences the pointer.
    ASSERT_TRUE(c.cookie);
    // The time is passed in, so the match does not depend on the clock.
    EXPECT_EQ(c.cookie->matchesURL(URL::URLWithString(c.url), kNow), c.matches)
        << Describe(*c.cookie) << " for " << c.url;
  }
}

TEST_F(HTTPCookieTest, PropertiesMakeTheSameCookieAgain) {
  auto parsed = HTTPCookie::cookiesWithResponseHeaderFields(
      {{"Set-Cookie", "id=42; Domain=example.com; Path=/app; Max-Age=3600; Secure; HttpOnly"}},
      URL::URLWithString("https://www.example.com/app/x"));
  ASSERT_EQ(parsed.size(), 1u);
  // Goes by way of properties(), the form in which a storage's file keeps its cookies, so whatever
  // is lost here would be lost on disk too.
  std::shared_ptr<const HTTPCookie> back = HTTPCookie::cookieWithProperties(parsed[0]->properties());
  ASSERT_TRUE(back);
  EXPECT_EQ(Describe(*back), Describe(*parsed[0]));
  EXPECT_TRUE(back->isSameCookie(*parsed[0]));
  EXPECT_FALSE(back->isHostOnly());

  Value origin = Value::emptyDictionary();
  origin.set(kHTTPCookieName, "s");
  origin.set(kHTTPCookieValue, "1");
  // With no domain given, the host of the origin URL stands in, in lower case and without a
  // leading dot, so the cookie is host-only.
  origin.set(kHTTPCookieOriginURL, "http://Host.Example/x");
  origin.set(kHTTPCookiePort, "81,82");
  std::shared_ptr<const HTTPCookie> session = HTTPCookie::cookieWithProperties(origin);
  ASSERT_TRUE(session);
  EXPECT_EQ(Describe(*session), "s=1 host.example / session");
  // Describe leaves the ports out, so they are checked here.
  EXPECT_EQ(session->portList(), (std::vector<int>{81, 82}));
  EXPECT_EQ(Describe(*HTTPCookie::cookieWithProperties(session->properties())), Describe(*session));
}

TEST_F(HTTPCookieTest, PropertiesThatMakeNoCookie) {
  // Starts from properties that make a valid cookie and sets one key, so a refusal can be put down
  // to that key.
  auto with = [](const char* key, Value value) {
    Value p = Value::emptyDictionary();
    p.set(kHTTPCookieName, "n");
    p.set(kHTTPCookieValue, "v");
    p.set(kHTTPCookieDomain, "h");
    p.set(key, std::move(value));
    return HTTPCookie::cookieWithProperties(p);
  };
  // Shows that the starting properties are accepted; without this the refusals below would prove
  // little.
  EXPECT_TRUE(with(kHTTPCookiePath, "/ok"));
  EXPECT_FALSE(with(kHTTPCookieName, ""));
  // A "=" in the name, or a ";" in the value below, would make the cookie read differently once it
  // is written into a header.
  EXPECT_FALSE(with(kHTTPCookieName, "a=b"));
  EXPECT_FALSE(with(kHTTPCookieValue, "x;y"));
  // The value has to be a string; a number is refused, not converted.
  EXPECT_FALSE(with(kHTTPCookieValue, Value(3)));
  EXPECT_FALSE(with(kHTTPCookieDomain, ""));
  EXPECT_FALSE(with(kHTTPCookiePath, "/a\nb"));
  EXPECT_FALSE(with(kHTTPCookiePort, "80,x"));
  // Above 65535, the highest port number.
  EXPECT_FALSE(with(kHTTPCookiePort, "70000"));
  EXPECT_FALSE(HTTPCookie::cookieWithProperties(Value("not a dictionary")));
}

TEST_F(HTTPCookieTest, RequestHeaderFields) {
  auto cookies = HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "a=1, b=2"}},
                                                             URL::URLWithString("http://h.example/"));
  // The cookies share one Cookie field and keep the order they were given in, so a storage's
  // order, longest path first, carries over to the request.
  EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies(cookies), (HTTPHeaderFields{{"Cookie", "a=1; b=2"}}));
  // No cookies means no field at all, not a Cookie field with an empty value.
  EXPECT_TRUE(HTTPCookie::requestHeaderFieldsWithCookies({}).empty());
}

TEST_F(HTTPCookieTest, CookieDomainsAndSites) {
  EXPECT_TRUE(IsCookieDomainAcceptable("www.example.com", ".example.com"));
  EXPECT_TRUE(IsCookieDomainAcceptable("WWW.example.com", "www.EXAMPLE.com"));
  EXPECT_FALSE(IsCookieDomainAcceptable("www.example.com", ".com"));
  // A host may set cookies for itself or a parent, but not for a host below it.
  EXPECT_FALSE(IsCookieDomainAcceptable("example.com", "www.example.com"));
  // A public suffix is refused as a parent but accepted when it is the host itself.
  EXPECT_TRUE(IsCookieDomainAcceptable("co.uk", "co.uk"));
  // The public suffix co.uk and one label before it, in lower case.
  EXPECT_EQ(RegistrableDomain("a.b.Example.co.uk"), "example.co.uk");
  EXPECT_EQ(RegistrableDomain("co.uk"), "co.uk");
  // An address is kept whole, since its parts are not domain labels.
  EXPECT_EQ(RegistrableDomain("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace sdk
