// The three small parsers of the local video proxy's request heads. They work on one line
// without its CR LF, as bytes; each returns true on success and leaves its outputs alone
// otherwise.
#pragma once

#include <string_view>

namespace zarvo {

enum HttpMethod : int {
  kHttpMethodUnknown = 0,
  kHttpMethodGet = 1,
  kHttpMethodHead = 2,
  kHttpMethodPost = 3,
  kHttpMethodOptions = 4,
  kHttpMethodConnect = 5,
};

// "METHOD TARGET VERSION": the bytes before the first space, those between it and the
// second space, and everything after that (not examined). False without two spaces.
bool ParseHttpRequestLine(std::string_view line, std::string_view* method, std::string_view* target,
                          std::string_view* version);
// The method of that name, compared exactly; kHttpMethodUnknown for any other.
HttpMethod HttpMethodFromName(std::string_view name);
// "Name: value": the bytes before the first ":" (untrimmed), and the value from the first
// byte after it that is neither space nor tab to the end of the line (trailing blanks
// kept; empty when there is none). False for a line that begins with a space or a tab
// (continuation lines are not supported) or has no ":".
bool ParseHttpHeaderLine(std::string_view line, std::string_view* name, std::string_view* value);

}  // namespace zarvo
