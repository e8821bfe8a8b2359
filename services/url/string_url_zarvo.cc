/*
 * Escapes the text on each side of its first "#" separately, so that one stays a separator while
 * later ones become "%23". Escapes already present are copied, so a second pass changes nothing.
 */
#include "services/url/string_url_zarvo.h"

#include "sdk/foundation/url_escape.h"

namespace zarvo {
namespace {

// The ASCII characters a URL may not hold as they are (besides "%", handled apart): the
// controls, space, the delimiters '"' "#" "<" ">" and the unwise "{" "}" "|" "\" "^" "["
// "]" "`".
bool MustEscape(unsigned char c) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters, which are therefore escaped byte by
  // byte: U+00E9 becomes "%C3%A9".
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case '[':
    case ']':
    case '`': return true;
    default: return false;
  }
}

void AppendEscaped(std::string_view text, std::string* out) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (sdk::PercentEscapedByteAt(text, i) >= 0) {
        out->append(text.substr(i, 3));
        // Skips the two digits just copied; the loop's own step passes the "%".
        i += 2;
      } else {
        out->append("%25");
      }
    } else if (MustEscape(c)) {
      sdk::AppendPercentEscape(out, c);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

std::string escapeStringWithURL(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    AppendEscaped(text, &out);
    return out;
  }
  // For "a#b#c" the halves are "a" and "b#c", giving "a#b%23c".
  AppendEscaped(text.substr(0, hash), &out);
  out.push_back('#');
  AppendEscaped(text.substr(hash + 1), &out);
  return out;
}

}  // namespace zarvo
