/*
 * Checks the value behaviour of requests and of the header fields they carry. The first test works
 * on the field list alone: matching of names, order, appending and removal. The other two build a
 * request, copy it and change one of the two, to show what a copy owns for itself and what it
 * shares.
 */
#include "sdk/foundation/url_request.h"

#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/http_header_fields.h"

namespace sdk {
namespace {

TEST(HTTPHeaderFieldsTest, NamesMatchWithoutCaseAndKeepTheirPlace) {
  // The third entry finds the first despite its case: it replaces the value but keeps the spelling
  // "Accept" and the first place, so two fields remain.
  HTTPHeaderFields fields{{"Accept", "text/html"}, {"Cookie", "a=1"}, {"ACCEPT", "image/png"}};
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields.fields()[0], (HTTPHeaderFields::Field{"Accept", "image/png"}));
  EXPECT_EQ(fields.valueForField("accept").value_or(""), "image/png");
  EXPECT_FALSE(fields.valueForField("Accept-Language"));
  fields.addValue("b=2", "cookie");
  EXPECT_EQ(fields.valueForField("Cookie").value_or(""), "a=1,b=2");
  fields.addValue("gzip", "Accept-Encoding");
  EXPECT_EQ(fields.fields().back(), (HTTPHeaderFields::Field{"Accept-Encoding", "gzip"}));
  EXPECT_TRUE(fields.remove("ACCEPT"));
  EXPECT_FALSE(fields.remove("Accept"));
  // Equality ignores the case of names but not the order of fields, as the next check shows with
  // the same two swapped.
  EXPECT_EQ(fields, (HTTPHeaderFields{{"COOKIE", "a=1,b=2"}, {"accept-encoding", "gzip"}}));
  EXPECT_FALSE(fields == (HTTPHeaderFields{{"accept-encoding", "gzip"}, {"COOKIE", "a=1,b=2"}}));
}

TEST(URLRequestTest, DefaultsAndCopies) {
  URLRequest request(URL::URLWithString("http://h/"));
  EXPECT_EQ(request.HTTPMethod(), "GET");
  EXPECT_EQ(request.cachePolicy(), kURLRequestUseProtocolCachePolicy);
  EXPECT_EQ(request.timeoutInterval(), 60);
  EXPECT_TRUE(request.HTTPShouldHandleCookies());
  EXPECT_TRUE(request.mainDocumentURL().isNull());
  EXPECT_FALSE(request.HTTPBody());

  URLRequest copy = request;
  copy.setValue("1", "X-A");
  copy.setHTTPMethod("POST");
  EXPECT_FALSE(request.valueForHTTPHeaderField("x-a"));
  EXPECT_EQ(request.HTTPMethod(), "GET");
  copy.setValue(std::nullopt, "x-a");
  EXPECT_TRUE(copy.allHTTPHeaderFields().empty());
}

TEST(URLRequestTest, ABodyIsBytesOrAStream) {
  URLRequest request(URL::URLWithString("http://h/"));
  request.setHTTPBody(std::string("a=1"));
  // The request only holds the stream (an sdk/network class): any pointer stands for one.
  auto holder = std::make_shared<int>(0);
  // Shares ownership with the int while pointing at it under another type; the pointer is compared
  // here and never read through.
  std::shared_ptr<InputStream> stream(holder, reinterpret_cast<InputStream*>(holder.get()));
  request.setHTTPBodyStream(stream);
  EXPECT_FALSE(request.HTTPBody());
  URLRequest copy = request;
  EXPECT_EQ(copy.HTTPBodyStream(), stream) << "copies share the stream";
  // An empty string still counts as a body, so the stream goes; the "x" fallback tells empty bytes
  // from absent ones.
  request.setHTTPBody(std::string());
  EXPECT_EQ(request.HTTPBodyStream(), nullptr);
  EXPECT_EQ(request.HTTPBody().value_or("x"), "");
}

}  // namespace
}  // namespace sdk
