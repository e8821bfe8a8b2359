#include "sdk/foundation/string_encoding.h"

#include <iconv.h>

#include <cerrno>

#include "sdk/foundation/utf8.h"

namespace sdk {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Character-set names: letters, digits and the punctuation IANA names use. Anything else
// (a "//" suffix above all, which would make the converter drop or replace bytes) is no
// name.
bool IsCharSetName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (!isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':' && c != '+') return false;
  return true;
}

}  // namespace

std::optional<StringEncoding> StringEncoding::forIANACharSetName(std::string_view name) {
  if (!IsCharSetName(name)) return std::nullopt;
  std::string upper = Upper(name);
  if (upper == "UTF-8" || upper == "UTF8") return utf8();
  iconv_t converter = iconv_open("UTF-8", upper.c_str());
  if (converter == iconv_t(-1)) return std::nullopt;
  iconv_close(converter);
  return StringEncoding(upper);
}

std::optional<std::string> StringEncoding::toUTF8(std::string_view bytes) const {
  if (isUTF8()) return IsUtf8(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
  iconv_t converter = iconv_open("UTF-8", name_.c_str());
  if (converter == iconv_t(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[4096];
  bool ok = true;
  while (ok) {
    char* next = buffer;
    size_t outLeft = sizeof buffer;
    // The last call (no input) writes what a stateful encoding still holds.
    size_t result =
        inLeft ? iconv(converter, &in, &inLeft, &next, &outLeft) : iconv(converter, nullptr, nullptr, &next, &outLeft);
    out.append(buffer, size_t(next - buffer));
    if (result == size_t(-1)) {
      ok = errno == E2BIG;
      continue;
    }
    if (inLeft == 0 && next == buffer) break;
  }
  iconv_close(converter);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace sdk
