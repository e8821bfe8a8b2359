// Text encodings by their IANA character-set names (the "charset" of a Content-Type), and
// bytes of such an encoding turned into UTF-8, as the platform's string conversions do.
// Backed by the C library's iconv.
//
// Thread-safe: no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdk {

class StringEncoding {
 public:
  // The encoding of an IANA character-set name (any case); nothing for a name the system
  // does not know, and for the empty name.
  static std::optional<StringEncoding> forIANACharSetName(std::string_view name);
  static StringEncoding utf8() { return StringEncoding("UTF-8"); }

  // The name the converter knows it by.
  const std::string& name() const { return name_; }
  bool isUTF8() const { return name_ == "UTF-8"; }

  // The bytes decoded in this encoding and written as UTF-8; nothing when they are not
  // text of this encoding (an invalid or incomplete sequence).
  std::optional<std::string> toUTF8(std::string_view bytes) const;

 private:
  explicit StringEncoding(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

}  // namespace sdk
