#include "sdk/foundation/url_response.h"

#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/error.h"

namespace sdk {
namespace {

TEST(HTTPURLResponseTest, TypeEncodingAndLengthComeFromTheHeaderFields) {
  const struct {
    const char* contentType;
    const char* contentLength;
    const char* type;
    const char* encoding;
    int64_t length;
  } cases[] = {
      {"text/html; charset=UTF-8", "10", "text/html", "UTF-8", 10},
      {" Text/HTML ;Charset=\"iso-8859-1\"; q=1", " 0 ", "text/html", "iso-8859-1", 0},
      {"application/json;boundary=x", "abc", "application/json", "", -1},
      {nullptr, "-5", "", "", -1},
      {"image/png", "99999999999999999999", "image/png", "", -1},
  };
  for (const auto& c : cases) {
    HTTPHeaderFields fields;
    if (c.contentType) fields.setValue(c.contentType, "content-type");
    fields.setValue(c.contentLength, "Content-Length");
    HTTPURLResponse response(URL::URLWithString("http://h/"), 200, "HTTP/1.1", fields);
    EXPECT_EQ(response.MIMEType(), c.type) << (c.contentType ? c.contentType : "none");
    EXPECT_EQ(response.textEncodingName(), c.encoding);
    EXPECT_EQ(response.expectedContentLength(), c.length);
    EXPECT_EQ(response.valueForHTTPHeaderField("CONTENT-LENGTH").value_or(""), c.contentLength);
  }
}

TEST(HTTPURLResponseTest, TheSuggestedFileNameComesFromTheDisposition) {
  const struct {
    const char* disposition;
    const char* name;
  } cases[] = {
      {nullptr, ""},
      {"inline", ""},
      {"attachment; filename=report.pdf", "report.pdf"},
      {"attachment; filename=\"a; b \\\"c\\\".txt\"; size=3", "a; b \"c\".txt"},
      {"attachment; filename=\"plain.txt\"; filename*=UTF-8''caf%C3%A9.txt", "caf\u00e9.txt"},
      {"attachment; filename*=iso-8859-1'en'caf%E9.txt; filename=fallback.txt", "fallback.txt"},
      {"attachment; FILENAME=\"../../etc/passwd\"", "../../etc/passwd"},  // as sent
      {"attachment; filename", ""},
  };
  for (const auto& c : cases) {
    HTTPHeaderFields fields;
    if (c.disposition) fields.setValue(c.disposition, "Content-Disposition");
    HTTPURLResponse response(URL::URLWithString("http://h/x.bin"), 200, "HTTP/1.1", fields);
    EXPECT_EQ(response.suggestedFilename(), c.name) << (c.disposition ? c.disposition : "none");
  }
  EXPECT_EQ(URLResponse(URL::URLWithString("file:///x.bin"), "", -1, "").suggestedFilename(), "");
}

TEST(HTTPURLResponseTest, StatusTexts) {
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(200), "no error");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(404), "not found");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(299), "success");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(499), "client error");
  EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(700), "unknown status");
}

TEST(ErrorTest, URLErrorsNameTheirFailingURL) {
  URL url = URL::URLWithString("https://h/p");
  Error error = Error::URLError(kURLErrorTimedOut, url);
  EXPECT_EQ(error.domain(), "NSURLErrorDomain");
  EXPECT_EQ(error.code(), -1001);
  EXPECT_EQ(error.failingURL(), url);
  EXPECT_EQ(error.userInfo()[kURLErrorFailingURLStringErrorKey].string(), "https://h/p");
  EXPECT_EQ(error.localizedDescription(), "The request timed out.");
  EXPECT_TRUE(Error::URLError(kURLErrorCancelled, URL()).failingURL().isNull());

  Value own = Value::emptyDictionary();
  own.set(kLocalizedDescriptionKey, "Disk full");
  EXPECT_EQ(Error("Posix", 28, own).localizedDescription(), "Disk full");
  EXPECT_EQ(Error("Posix", 28).localizedDescription(), "The operation could not be completed (Posix error 28).");
  EXPECT_EQ(Error(kURLErrorDomain, -4242).localizedDescription(),
            "The operation could not be completed (NSURLErrorDomain error -4242).");
}

}  // namespace
}  // namespace sdk
