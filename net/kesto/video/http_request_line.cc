/*
 * Cuts request and header lines into views of the caller's bytes and maps method names to codes;
 * nothing is copied, so the views last no longer than the buffer behind the line.
 */
#include "net/kesto/video/http_request_line.h"

namespace zarvo {

bool ParseHttpRequestLine(std::string_view line, std::string_view* method, std::string_view* target,
                          std::string_view* version) {
  size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  // Adjacent spaces give an empty target: "GET  HTTP/1.0" has them at 3 and 4, so its length is 4
  // - 3 - 1 = 0.
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  *method = line.substr(0, first);
  *target = line.substr(first + 1, second - first - 1);
  *version = line.substr(second + 1);
  return true;
}

HttpMethod HttpMethodFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, HttpMethod> kMethods[] = {
      {"GET", kHttpMethodGet},         {"HEAD", kHttpMethodHead},       {"POST", kHttpMethodPost},
      {"OPTIONS", kHttpMethodOptions}, {"CONNECT", kHttpMethodConnect},
  };
  for (const auto& [text, method] : kMethods)
    if (name == text) return method;
  return kHttpMethodUnknown;
}

bool ParseHttpHeaderLine(std::string_view line, std::string_view* name, std::string_view* value) {
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return false;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  // npos means that nothing but blanks follows the colon; substr would throw on it, so the value
  // becomes an empty view instead.
  size_t start = line.find_first_not_of(" \t", colon + 1);
  *name = line.substr(0, colon);
  *value = start == std::string_view::npos ? std::string_view() : line.substr(start);
  return true;
}

}  // namespace zarvo
