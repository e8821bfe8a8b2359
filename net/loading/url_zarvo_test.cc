/*
 * Checks the scheme tests against a table of addresses, and the proxy marker against responses
 * that differ in the header's name, its value or their type.
 */
#include "net/loading/url_zarvo.h"

#include <gtest/gtest.h>

#include "net/loading/url_response_zarvo.h"

namespace zarvo {
namespace {

TEST(URLZarvoTest, HypertextSchemesAreMatchedAsWritten) {
  struct Case {
    const char* url;
    bool http, https;
  };
  // "HTTP" shows that case is not folded, "httpx" that a matching beginning is not enough.
  const Case cases[] = {
      {"http://a.com/", true, false}, {"https://a.com/", false, true}, {"HTTP://a.com/", false, false},
      {"ftp://a.com/", false, false}, {"zarvo:about", false, false},   {"httpx://a.com/", false, false},
  };
  for (const Case& c : cases) {
    sdk::URL url = sdk::URL::URLWithString(c.url);
    EXPECT_EQ(isHttp(url), c.http) << c.url;
    EXPECT_EQ(isHttps(url), c.https) << c.url;
    EXPECT_EQ(isHypertext(url), c.http || c.https) << c.url;
  }
  // An empty URL has neither scheme.
  EXPECT_FALSE(isHypertext(sdk::URL()));
}

TEST(URLZarvoTest, ProxiedResponsesAreToldByTheirMarkerHeader) {
  sdk::URL url = sdk::URL::URLWithString("http://a.com/");
  auto http = [&](sdk::HTTPHeaderFields fields) {
    return std::make_shared<sdk::HTTPURLResponse>(url, 200, "HTTP/1.1", std::move(fields));
  };
  EXPECT_TRUE(isResponseFromKesto(http({{"ZARVO_from_Kesto", "ZARVO_from_Kesto"}}).get()));
  // The header's name may differ in case; the next check shows that its value may not.
  EXPECT_TRUE(isResponseFromKesto(http({{"zarvo_FROM_kesto", "ZARVO_from_Kesto"}}).get()));
  EXPECT_FALSE(isResponseFromKesto(http({{"ZARVO_from_Kesto", "zarvo_from_kesto"}}).get()));
  EXPECT_FALSE(isResponseFromKesto(http({{"ZARVO_from_Kesto", "1"}}).get()));
  EXPECT_FALSE(isResponseFromKesto(http({}).get()));
  // A response that is not HTTP has no header fields to search, so it counts as not proxied.
  sdk::URLResponse plain(url, "text/html", 0, "");
  EXPECT_FALSE(isResponseFromKesto(&plain));
  EXPECT_FALSE(isResponseFromKesto(nullptr));
}

}  // namespace
}  // namespace zarvo
