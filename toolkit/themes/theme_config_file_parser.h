// theme.json of a theme package: a JSON object of flat keys ("Theme.Name") read by the
// theme's parameters. Package content is outside input: the file is size-limited and
// anything but a JSON object at the top gives nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/foundation/value.h"

namespace themes {

class ThemeConfigFileParser {
 public:
  // Far above any real theme.json (a few dozen keys).
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // The top-level object of the file at `path` as a dictionary (strings, numbers, true and
  // false, null, arrays and objects as the matching values; of a key given twice the
  // first counts), or nothing when the path is empty, the file is missing, no regular
  // file, larger than kMaxFileBytes, not JSON, or JSON whose top level is not an object.
  static std::optional<sdk::Value> parse(const std::string& path);
  // The same for the file's bytes.
  static std::optional<sdk::Value> parseBytes(std::string_view bytes);
};

}  // namespace themes
