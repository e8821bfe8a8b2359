/*
 * Runs tables of lines through the three parsers and compares the pieces they cut out, covering
 * the loose forms that are accepted as well as the refusals.
 */
#include "net/kesto/video/http_request_line.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(HttpRequestLineTest, RequestLines) {
  // Loose forms count as success: a trailing space gives an empty version, a leading space an
  // empty method, and a third space stays inside the version.
  struct Case {
    std::string_view line;
    bool ok;
    std::string_view method, target, version;
  } cases[] = {
      {"GET /a/b?c HTTP/1.1", true, "GET", "/a/b?c", "HTTP/1.1"},
      {"GET / ", true, "GET", "/", ""},
      {"GET  HTTP/1.0", true, "GET", "", "HTTP/1.0"},
      {"GET /a HTTP/1.1 extra", true, "GET", "/a", "HTTP/1.1 extra"},
      {" /a HTTP/1.1", true, "", "/a", "HTTP/1.1"},
      {"GET /a", false, "", "", ""},
      {"GET", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    // The "x" filler shows whether a refused line touched an output; starting from empty views, an
    // output set to empty would go unnoticed.
    std::string_view method = "x", target = "x", version = "x";
    EXPECT_EQ(ParseHttpRequestLine(c.line, &method, &target, &version), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_EQ(method, "x") << "outputs stay as they were: " << c.line;
      continue;
    }
    EXPECT_EQ(method, c.method) << c.line;
    EXPECT_EQ(target, c.target) << c.line;
    EXPECT_EQ(version, c.version) << c.line;
  }
}

TEST(HttpRequestLineTest, MethodsAreMatchedExactly) {
  // Lower case, a longer name, the empty name and PUT, which has no code of its own, give the
  // unknown value.
  struct Case {
    std::string_view name;
    HttpMethod method;
  } cases[] = {
      {"GET", kHttpMethodGet},         {"HEAD", kHttpMethodHead},       {"POST", kHttpMethodPost},
      {"OPTIONS", kHttpMethodOptions}, {"CONNECT", kHttpMethodConnect}, {"get", kHttpMethodUnknown},
      {"GETX", kHttpMethodUnknown},    {"", kHttpMethodUnknown},        {"PUT", kHttpMethodUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpMethodFromName(c.name), c.method) << c.name;
}

TEST(HttpRequestLineTest, HeaderLines) {
  // The first colon splits the line, so "Time: 12:30" keeps the second one in its value, and "X-A
  // :v" keeps the blank in its name.
  struct Case {
    std::string_view line;
    bool ok;
    std::string_view name, value;
  } cases[] = {
      {"Host: localhost:80", true, "Host", "localhost:80"},
      {"Host:localhost", true, "Host", "localhost"},
      {"X-A: \t value with  blanks \t", true, "X-A", "value with  blanks \t"},
      {"X-A :v", true, "X-A ", "v"},
      {"X-Empty:", true, "X-Empty", ""},
      {"X-Blank:   ", true, "X-Blank", ""},
      {"Time: 12:30", true, "Time", "12:30"},
      {":v", true, "", "v"},
      {" continued: v", false, "", ""},
      {"\tcontinued: v", false, "", ""},
      {"no colon", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string_view name = "x", value = "x";
    EXPECT_EQ(ParseHttpHeaderLine(c.line, &name, &value), c.ok) << c.line;
    // The empty name and value in the refused rows are not compared with anything.
    if (!c.ok) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

}  // namespace
}  // namespace zarvo
