// The class-level rules of the common URL protocol, as tables.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/loading/zv_connections_monitor.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/user_defaults.h"
#include "services/shell/settings.h"

namespace zarvo {
namespace {

using P = CommonURLProtocol;

// Checks the rules CommonURLProtocol answers without a running load, mostly as tables of input and
// expected result: header parsing, dates, freshness, storage, rewriting, redirects and user
// agents. The last test joins them: a loader is started with an offered cached copy, and the
// choice it makes is recorded as text instead of reaching the network. That choice follows from
// the validity rules, which in turn rest on the header and date rules tested first. Clock,
// settings and shared cache are reached through static calls, so tests set what they need before
// calling a rule.
sdk::HTTPURLResponse Response(int64_t status, sdk::HTTPHeaderFields fields,
                              const std::string& url = "http://a.test/page") {
  return sdk::HTTPURLResponse(sdk::URL::URLWithString(url), status, "HTTP/1.1", std::move(fields));
}

// Gives each test a temporary home and reset defaults before its body runs, so that values one
// test stores in the standard defaults do not carry over into the next.
class RulesTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
  }
};

// A token must be bounded by the ends of the text, blanks or commas. In "xno-cache, no-cache" the
// search stops at index 1, finds an "x" in front and answers false without going on to the second
// one. The validity table below shows the same header leaving a response without forced
// revalidation.
TEST(HeaderTokensTest, ATokenCountsOnlyWhenItsFirstOccurrenceStandsAlone) {
  struct Row {
    const char* header;  // null: absent
    const char* token;
    bool contains;
  } rows[] = {
      {nullptr, "no-cache", false},
      {"", "no-cache", false},
      {"no-cache", "no-cache", true},
      {"private, no-cache", "no-cache", true},
      {"private,no-cache,max-age=0", "no-cache", true},
      {"\tno-cache\t", "no-cache", true},
      {"no-cache=\"Set-Cookie\"", "no-cache", false},  // a field list is no plain no-cache
      {"xno-cache, no-cache", "no-cache", false},      // only the first occurrence counts
      {"no-cachex", "no-cache", false},
      {"No-Cache", "no-cache", false},  // tokens are compared as written
      {"must-revalidate", "must-revalidate", true},
      {"proxy-revalidate", "must-revalidate", false},
  };
  for (const Row& row : rows) {
    // A null row leaves the optional empty, which keeps an absent header apart from an empty one.
    // Building a string_view from a null pointer would be undefined.
    std::optional<std::string_view> header;
    if (row.header) header = row.header;
    EXPECT_EQ(P::headerContainsString(header, row.token), row.contains) << (row.header ? row.header : "(none)");
  }
}

// The value ends at the next comma and loses the blanks around it, so "max-age = 60 ," gives "60",
// while quotes stay part of it. An empty value counts as none, but in "max-age=,5" the comma
// itself is taken into the value.
TEST(HeaderTokensTest, ValuesFollowTheFirstEqualsSign) {
  struct Row {
    const char* header;
    const char* name;
    const char* value;  // null: none
  } rows[] = {
      {nullptr, "max-age", nullptr},
      {"max-age=60", "max-age", "60"},
      {"public, max-age=60, s-maxage=10", "max-age", "60"},
      {"public, max-age = 60 ,x", "max-age", "60"},
      {"max-age=\"60\"", "max-age", "\"60\""},
      {"max-age", "max-age", nullptr},
      {"max-age=", "max-age", nullptr},
      {"max-age=  ", "max-age", " "},             // the expression keeps one blank
      {"s-maxage=5", "max-age", nullptr},         // "s-" glued to the name
      {"max-agexyz, foo=bar", "max-age", "bar"},  // the search runs on after the name
      {"max-age=,5", "max-age", ",5"},
      {"s-maxage=5", "s-maxage", "5"},
  };
  for (const Row& row : rows) {
    std::optional<std::string_view> header;
    if (row.header) header = row.header;
    std::optional<std::string> value = P::headerValueFor(header, row.name);
    // No value means an empty optional here: an empty string returned for "max-age=" would fail
    // the row.
    if (row.value)
      EXPECT_EQ(value, std::optional<std::string>(row.value)) << row.header;
    else
      EXPECT_FALSE(value) << (row.header ? row.header : "(none)");
  }
}

// The whole text has to match: a missing zone, trailing words, hour 24 or a 29 February outside a
// leap year give no date. An offset is taken off, so 09:49:37 GMT+01:00 is 08:49:37 GMT and gives
// the same 784111777 as the other spellings.
TEST(HTTPDatesTest, TheThreeFormsParseAndOthersDoNot) {
  // Two-digit years are resolved against the clock, so it is pinned: seen from 2026, "30" is 2030
  // while "94" is 1994.
  sdk::Clock::useVirtualTime(1767225600.0);  // 2026-01-01
  struct Row {
    const char* text;
    double seconds;  // -1: no date
  } rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 6 08:49:37 1994", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Thursday, 01-Jan-30 00:00:00 GMT", 1893456000},  // within twenty years ahead
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"sun, 06 nov 1994 08:49:37 gmt", 784111777},
      {"Sun, 06 Nov 1994 09:49:37 GMT+01:00", 784111777},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Wed, 29 Feb 2001 12:00:00 GMT", -1},
      {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
      {"Sun, 06 Nov 1994 08:49:37", -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", -1},
      {"Sun, 06 Nov 94 08:49:37 GMT", -1},
      {"-1", -1},
      {"0", -1},
      {"", -1},
  };
  for (const Row& row : rows) {
    std::optional<double> date = P::parseDate(row.text);
    // Zero is a real result, the epoch itself, so only negative values can mark a row without a
    // date.
    if (row.seconds < 0)
      EXPECT_FALSE(date) << row.text;
    else
      EXPECT_EQ(date, std::optional<double>(row.seconds)) << row.text;
  }
  // The fraction is dropped, not rounded: .9 past second 37 still prints 37. Times before the
  // epoch count backwards, so -1 is the last second of 1969.
  EXPECT_EQ(P::formatHTTPDate(784111777.9), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(P::formatHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(P::formatHTTPDate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
  // Formatting and parsing must be inverse for whole seconds. The samples include the epoch and a
  // leap day, 29 February 2000.
  for (double t : {0.0, 951825600.0, 1767225600.0, 4102444800.0})
    EXPECT_EQ(P::parseDate(P::formatHTTPDate(t)), std::optional<double>(t));
  sdk::Clock::useRealTime();
}

// Revalidation directives come before age: "no-cache, max-age=600" must be revalidated even at 30
// seconds old. Next, max-age is measured from Date, so an age of 30 is within 60 and 90 is not;
// with no Date at all, Expires decides. An Expires of "-1" means expired although it is no date,
// while other unreadable text counts as no expiry given.
TEST_F(RulesTest, ValidityOfACachedResponse) {
  // The rule takes the time as an argument and the header dates are computed from the same value,
  // so the ages are exact and the clock needs no pinning.
  const double now = 1767225600.0;
  const std::string date30 = P::formatHTTPDate(now - 30);
  const std::string date90 = P::formatHTTPDate(now - 90);
  const std::string future = P::formatHTTPDate(now + 3600);
  const std::string past = P::formatHTTPDate(now - 3600);
  struct Row {
    const char* name;
    int64_t status;
    sdk::HTTPHeaderFields fields;
    int validity;
  } rows[] = {
      {"max-age 60, 30 s old", 200, {{"Cache-Control", "max-age=60"}, {"Date", date30}}, P::kValidityFresh},
      {"max-age 60, 90 s old", 200, {{"Cache-Control", "max-age=60"}, {"Date", date90}}, P::kValidityExpired},
      {"unreadable Date with max-age", 200, {{"Cache-Control", "max-age=3600"}, {"Date", "soon"}}, P::kValidityExpired},
      {"max-age without Date uses Expires",
       200,
       {{"Cache-Control", "max-age=60"}, {"Expires", future}},
       P::kValidityFresh},
      {"Expires ahead", 200, {{"Expires", future}}, P::kValidityFresh},
      {"Expires past", 200, {{"Expires", past}}, P::kValidityExpired},
      {"Expires -1", 200, {{"Expires", "-1"}}, P::kValidityExpired},
      {"Expires unreadable", 200, {{"Expires", "never"}}, P::kValidityNoExpiry},
      {"Expires unreadable, 301", 301, {{"Expires", "never"}}, P::kValidityFresh},
      {"nothing", 200, {}, P::kValidityNoExpiry},
      {"a 301 never expires", 301, {}, P::kValidityFresh},
      {"no-cache", 200, {{"Cache-Control", "no-cache, max-age=600"}, {"Date", date30}}, P::kValidityMustRevalidate},
      {"Pragma no-cache", 200, {{"Pragma", "no-cache"}}, P::kValidityMustRevalidate},
      {"must-revalidate", 200, {{"Cache-Control", "must-revalidate"}}, P::kValidityMustRevalidate},
      {"no-cache with a field list", 200, {{"Cache-Control", "no-cache=\"Set-Cookie\""}}, P::kValidityNoExpiry},
      {"glued no-cache before a clean one", 200, {{"Cache-Control", "xno-cache, no-cache"}}, P::kValidityNoExpiry},
      {"the saved Cache-Control counts",
       200,
       {{"Cache-Control", "no-store"}, {kZarvoCacheControlHeader, "max-age=60"}, {"Date", date30}},
       P::kValidityFresh},
      {"the saved empty marker",
       200,
       {{"Cache-Control", "no-cache"}, {kZarvoCacheControlHeader, kZarvoEmptyCacheControl}},
       P::kValidityNoExpiry},
  };
  for (const Row& row : rows)
    EXPECT_EQ(P::checkValidityOfResponse(Response(row.status, row.fields), now), row.validity) << row.name;
}

// The level wanted now is compared with the level in the copy's x-iq header. With x-iq 2, a wanted
// level of 1 or 2 is satisfied, while 3 or 4 makes the copy too poor to use.
TEST_F(RulesTest, AProxiedCopyOfALowerImageQualityIsNotUsed) {
  const double now = 1767225600.0;
  // Expires lies a minute ahead, so the copy is fresh by age and only its quality can change the
  // answer.
  sdk::HTTPHeaderFields fields{{"x-iq", "2"}, {"Expires", P::formatHTTPDate(now + 60)}};
  struct Row {
    bool loadImages;
    // The stored setting, as opposed to the level derived from it: with images off a stored 3
    // still gives level 1.
    int64_t quality;
    int64_t level;
    int validity;
  } rows[] = {
      {false, 3, 1, P::kValidityFresh},  // images off: level 1, the copy passes
      {true, 2, 2, P::kValidityFresh},        {true, 3, 3, P::kValidityLowerQuality},
      {true, 0, 4, P::kValidityLowerQuality},  // anything but 2 and 3 is level 4
      {true, 7, 4, P::kValidityLowerQuality},
  };
  for (const Row& row : rows) {
    // Both settings are written before either rule is asked, since the level is derived from them
    // and the validity check compares against that level.
    Settings::setBool(row.loadImages, kSettingsKestoLoadImages);
    Settings::setInteger(row.quality, kSettingsKestoImageQuality);
    EXPECT_EQ(P::kestoImageQuality(), row.level);
    EXPECT_EQ(P::checkValidityOfResponse(Response(200, fields), now), row.validity) << row.level;
  }
}

// Refusals come first: no-store and status 206 are not stored, even with a max-age. Then an
// explicit caching header allows storage whatever the method or status, as for the POST answered
// with 500. Without one, only a GET with a suitable status is kept, and over https in memory only.
// Expires needs to be present and not empty, but need not be a readable date.
TEST_F(RulesTest, StoragePolicy) {
  struct Row {
    const char* name;
    const char* method;
    const char* url;
    int64_t status;
    sdk::HTTPHeaderFields fields;
    sdk::URLCacheStoragePolicy policy;
  } rows[] = {
      {"no-store", "GET", "http://a.test/", 200, {{"Cache-Control", "no-store"}}, sdk::kURLCacheStorageNotAllowed},
      {"206", "GET", "http://a.test/", 206, {{"Cache-Control", "max-age=60"}}, sdk::kURLCacheStorageNotAllowed},
      {"max-age", "POST", "http://a.test/", 500, {{"Cache-Control", "max-age=60"}}, sdk::kURLCacheStorageAllowed},
      {"s-maxage", "POST", "http://a.test/", 200, {{"Cache-Control", "s-maxage=60"}}, sdk::kURLCacheStorageAllowed},
      {"private", "GET", "https://a.test/", 200, {{"Cache-Control", "private"}}, sdk::kURLCacheStorageAllowed},
      {"Expires", "POST", "http://a.test/", 200, {{"Expires", "x"}}, sdk::kURLCacheStorageAllowed},
      {"empty Expires", "POST", "http://a.test/", 200, {{"Expires", ""}}, sdk::kURLCacheStorageNotAllowed},
      {"plain GET over https", "GET", "https://a.test/", 200, {}, sdk::kURLCacheStorageAllowedInMemoryOnly},
      {"plain GET over http", "GET", "http://a.test/", 200, {}, sdk::kURLCacheStorageAllowed},
      {"plain 410", "GET", "http://a.test/", 410, {}, sdk::kURLCacheStorageAllowed},
      {"plain 404", "GET", "http://a.test/", 404, {}, sdk::kURLCacheStorageNotAllowed},
      {"plain POST", "POST", "http://a.test/", 200, {}, sdk::kURLCacheStorageNotAllowed},
      {"the saved no-store counts",
       "GET",
       "http://a.test/",
       200,
       {{"Cache-Control", "no-store"}, {kZarvoCacheControlHeader, kZarvoEmptyCacheControl}},
       sdk::kURLCacheStorageAllowed},
  };
  for (const Row& row : rows) {
    // The row's URL goes into both request and response, so the http and https rows differ
    // consistently on both sides.
    sdk::URLRequest request(sdk::URL::URLWithString(row.url));
    request.setHTTPMethod(row.method);
    EXPECT_EQ(P::storagePolicyForResponse(Response(row.status, row.fields, row.url), request), row.policy) << row.name;
  }
}

// Rewriting puts no-store in the visible Cache-Control and moves the received value to a header of
// its own, from which the validity and storage rules read it back.
TEST_F(RulesTest, RewritingKeepsTheReceivedCacheControl) {
  // The response below has no Date, and rewriting fills in the current time; the pinned clock
  // makes that text predictable.
  sdk::Clock::useVirtualTime(1767225600.0);
  auto bare = std::make_shared<const sdk::HTTPURLResponse>(Response(200, {{"Content-Type", "text/html"}}));
  auto rewritten = P::rewriteHttpResponse(bare);
  ASSERT_NE(rewritten, bare);
  // A response that came without Cache-Control gets a marker instead of a missing header.
  // Otherwise the added no-store could later be mistaken for the server's own.
  EXPECT_EQ(rewritten->valueForHTTPHeaderField(kZarvoCacheControlHeader), kZarvoEmptyCacheControl);
  EXPECT_EQ(rewritten->valueForHTTPHeaderField("Cache-Control"), "no-store");
  EXPECT_EQ(rewritten->valueForHTTPHeaderField("Date"), "Thu, 01 Jan 2026 00:00:00 GMT");
  // The version reads back with a blank, although the response was made with "HTTP/1.1".
  EXPECT_EQ(rewritten->HTTPVersion(), "HTTP 1.1");
  EXPECT_EQ(rewritten->MIMEType(), "text/html");
  // The marker is translated back to an absent header, so the no-store set by rewriting does not
  // show through.
  EXPECT_FALSE(P::cacheControlForResponse(*rewritten));
  // Rewriting twice changes nothing.
  EXPECT_EQ(P::rewriteHttpResponse(rewritten), rewritten);

  // With both headers received, the original max-age=5 stays readable and the old Date is kept;
  // replacing it with the current time would make the response look younger than it is.
  auto kept = std::make_shared<const sdk::HTTPURLResponse>(
      Response(200, {{"Cache-Control", "max-age=5"}, {"Date", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
  auto keptRewritten = P::rewriteHttpResponse(kept);
  EXPECT_EQ(P::cacheControlForResponse(*keptRewritten), "max-age=5");
  EXPECT_EQ(keptRewritten->valueForHTTPHeaderField("Date"), "Mon, 01 Jan 2024 00:00:00 GMT");

  auto noStore = std::make_shared<const sdk::HTTPURLResponse>(Response(200, {{"Cache-Control", "private, no-store"}}));
  // A response that already says no-store comes back as the same object, so the comparison is of
  // pointers, not of contents.
  EXPECT_EQ(P::rewriteHttpResponse(noStore), noStore);
  sdk::Clock::useRealTime();
}

// The cut is made at the last "#", so "p#one#two" becomes "p#one". The web view identifier
// attached to the request has to survive the copy.
TEST(RequestRulesTest, CanonicalRequestsLoseOnlyTheLastFragment) {
  sdk::URLRequest two(sdk::URL::URLWithString("http://a.test/p#one#two"));
  setWebViewIdentifier(two, 4);
  sdk::URLRequest canonical = P::canonicalRequestForRequest(two);
  EXPECT_EQ(canonical.url().absoluteString(), "http://a.test/p#one");
  EXPECT_EQ(webViewIdentifier(canonical), 4);
  sdk::URLRequest none(sdk::URL::URLWithString("http://a.test/p"));
  EXPECT_EQ(P::canonicalRequestForRequest(none).url(), none.url());
}

// The tested statuses from 300 to 399 count as redirects except 304 and 305; 304 answers a
// conditional request and names no new place to load.
TEST(RequestRulesTest, RedirectStatuses) {
  for (int64_t status : {300, 301, 302, 303, 307, 308, 399}) EXPECT_TRUE(P::isRedirectStatus(status)) << status;
  for (int64_t status : {200, 299, 304, 305, 400}) EXPECT_FALSE(P::isRedirectStatus(status)) << status;
  // isRedirect takes a general response, so one that is not HTTP, or a null pointer, has to give
  // false rather than be read for a status.
  auto redirect = std::make_shared<sdk::HTTPURLResponse>(Response(301, {}));
  sdk::URLResponse plain(sdk::URL::URLWithString("zarvo:about"), "text/html", 0, "");
  EXPECT_TRUE(P::isRedirect(redirect.get()));
  EXPECT_FALSE(P::isRedirect(&plain));
  EXPECT_FALSE(P::isRedirect(nullptr));
}

// The product token goes in front of "Mobile" and the Safari token at the end. Without "Mobile"
// both are appended in that order.
TEST_F(RulesTest, UserAgentsAreMadeFromTheWebViewsAgent) {
  struct Row {
    const char* webView;
    const char* mobile;
  } rows[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 7_1 like Mac OS X) AppleWebKit/537.51.2 (KHTML, like Gecko) Mobile/11D167",
       "Mozilla/5.0 (iPhone; CPU iPhone OS 7_1 like Mac OS X) AppleWebKit/537.51.2 (KHTML, like Gecko) "
       "ZViOS/ Mobile/11D167 Safari/9537.53"},
      {"Agent/1.0", "Agent/1.0 ZViOS/ Safari/9537.53"},  // no "Mobile" to stand before
  };
  for (const Row& row : rows) {
    Settings::setInteger(0, kSettingsUserAgent);
    P::createUserAgent(row.webView);
    EXPECT_EQ(P::userAgent(), row.mobile);
    // The setting changes after createUserAgent has run, so userAgent must consult it on each
    // call. Value 1 gives a fixed desktop agent that takes nothing from the web view's string; 2
    // leads back to the mobile one.
    Settings::setInteger(1, kSettingsUserAgent);
    EXPECT_EQ(P::userAgent(),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_2) AppleWebKit/537.51.2 (KHTML, like Gecko) "
              "Version/7.0.3 Safari/537.75.14 ZViOS/");
    Settings::setInteger(2, kSettingsUserAgent);
    EXPECT_EQ(P::userAgent(), row.mobile);
  }
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

// What the client of a load is told, as text.
class RecordingClient : public sdk::URLProtocolClient {
 public:
  // One entry per recorded call, in call order, so a test can check both what happened and that
  // nothing else did. RecordingLoader adds its own entries here too.
  std::vector<std::string> events;
  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>&, const sdk::URLRequest& request,
                                         const std::shared_ptr<const sdk::URLResponse>&) override {
    events.push_back("redirect " + request.url().absoluteString());
  }
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>&,
                                        const std::shared_ptr<const sdk::CachedURLResponse>& cached) override {
    events.push_back("cached " + cached->data());
  }
  void URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>&,
                                     const std::shared_ptr<const sdk::URLResponse>&,
                                     sdk::URLCacheStoragePolicy) override {
    events.push_back("response");
  }
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&, const std::string& data) override {
    events.push_back("data " + data);
  }
  void URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>&) override { events.push_back("finish"); }
  void URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>&, const sdk::Error& error) override {
    events.push_back("fail " + std::to_string(error.code()));
  }
  // Challenges leave no entry, so they would not show in a count of events.
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {}
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {}
};

// A loader that writes down the request it was asked to load instead of loading it.
class RecordingLoader : public CommonURLProtocol {
 public:
  using CommonURLProtocol::CommonURLProtocol;
  // startLoading ends here when it decides on a load, with the request already carrying its cache
  // headers. Recording it shows the decision without any network.
  void startLoadingWithRequest(const sdk::URLRequest& request) override {
    std::string event = "load";
    // Only headers that are set are added, always in this order, so a plain load is exactly "load"
    // and the expected strings can be compared as a whole.
    for (const char* field : {"If-None-Match", "If-Modified-Since", "Cache-Control", "Pragma"})
      if (std::optional<std::string> value = request.valueForHTTPHeaderField(field))
        event += std::string(" ") + field + "=" + *value;
    // The unchecked cast is valid only while the loader is created with a RecordingClient, as the
    // test below does.
    static_cast<RecordingClient&>(*client()).events.push_back(event);
  }
};

// In the table, policy 0 follows validity: a fresh copy is served, a doubtful one revalidated, one
// of lower quality loaded anew. Policies 1 and 5 revalidate even a fresh copy, 2 and 3 serve
// whatever copy there is, and 4 ignores it and sends no-cache headers. The unlisted value 9 acts
// like 0, and 3 without a copy still loads.
TEST_F(RulesTest, TheStartOfALoadByCachePolicyAndValidity) {
  // These two settings ask for level 3, which makes the copy with x-iq 2 count as lower quality.
  Settings::setBool(true, kSettingsKestoLoadImages);
  Settings::setInteger(3, kSettingsKestoImageQuality);
  sdk::URLCache::setSharedURLCache(nullptr);  // keeps nothing: only the offered copy counts
  const std::string etag = "\"e\"";
  // Every copy has the same Etag, so a load without If-None-Match is a decision of the rules and
  // not a lack of anything to send. The lower-quality copy depends on this.
  std::map<std::string, sdk::HTTPHeaderFields> copies{
      {"fresh", {{"Etag", etag}, {"Expires", P::formatHTTPDate(sdk::Clock::now() + 3600)}}},
      {"expired", {{"Etag", etag}, {"Expires", "-1"}}},
      {"must-revalidate", {{"Etag", etag}, {"Cache-Control", "must-revalidate"}}},
      {"lower quality", {{"Etag", etag}, {"x-iq", "2"}, {"Expires", P::formatHTTPDate(sdk::Clock::now() + 3600)}}},
      {"no expiry", {{"Etag", etag}}},
  };
  const std::string cached = "cached copy", conditional = "load If-None-Match=\"e\"", plain = "load";
  struct Row {
    int64_t policy;
    const char* copy;  // null: none
    std::string outcome;
  } rows[] = {
      {0, "fresh", cached},
      {0, "expired", conditional},
      {0, "must-revalidate", conditional},
      {0, "lower quality", plain},
      {0, "no expiry", conditional},
      {0, nullptr, plain},
      {1, "fresh", conditional},
      {1, "lower quality", plain},
      {1, nullptr, plain},
      {5, "fresh", conditional},
      {5, "must-revalidate", conditional},
      {2, "expired", cached},
      {2, "must-revalidate", cached},
      {2, "lower quality", cached},
      {3, "no expiry", cached},
      {3, nullptr, plain},
      {4, "fresh", "load Cache-Control=no-cache Pragma=no-cache"},
      {9, "fresh", cached},
      {9, "expired", conditional},
  };
  for (const Row& row : rows) {
    sdk::URLRequest request(sdk::URL::URLWithString("http://a.test/page"), row.policy);
    // Stays null for rows without a copy; the loader is then created with no cached response.
    std::shared_ptr<const sdk::CachedURLResponse> copy;
    if (row.copy)
      copy = std::make_shared<sdk::CachedURLResponse>(
          std::make_shared<sdk::HTTPURLResponse>(request.url(), 200, "HTTP/1.1", copies.at(row.copy)), "copy");
    auto client = std::make_shared<RecordingClient>();
    auto loader = std::make_shared<RecordingLoader>(request, copy, client);
    loader->startLoading();
    // The loader counts as active even after serving a cached copy, until stopLoading is called.
    EXPECT_TRUE(loader->isActive());
    // This has to be an assertion that ends the test, because the next line would read past the
    // end of an empty vector.
    ASSERT_EQ(client->events.size(), 1u) << row.policy << " " << (row.copy ? row.copy : "none");
    EXPECT_EQ(client->events[0], row.outcome) << row.policy << " " << (row.copy ? row.copy : "none");
    loader->stopLoading();
    EXPECT_FALSE(loader->isActive());
  }
  // Each loader above was stopped, so the shared counter must be back at zero; a start without its
  // matching stop would leave it higher.
  EXPECT_EQ(ZVConnectionsMonitor::shared().activeConnectionsCounter(), 0u);

  // A copy whose status is not 200 is never revalidated.
  sdk::URLRequest request(sdk::URL::URLWithString("http://a.test/other"));
  auto client = std::make_shared<RecordingClient>();
  // The headers are those of the expired copy, which with status 200 leads to a conditional load
  // in the table. With 203 the Etag is not used and the load is plain.
  auto copy = std::make_shared<sdk::CachedURLResponse>(
      std::make_shared<sdk::HTTPURLResponse>(request.url(), 203, "HTTP/1.1", copies.at("expired")), "copy");
  auto loader = std::make_shared<RecordingLoader>(request, copy, client);
  loader->startLoading();
  EXPECT_EQ(client->events, std::vector<std::string>{plain});
  loader->stopLoading();
}

}  // namespace
}  // namespace zarvo
