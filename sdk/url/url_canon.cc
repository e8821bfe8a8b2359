/*
 * Turns URL text into its canonical spelling and records where each component lies in the result.
 * UTF-8 input is first tried against a scan that accepts http and https URLs needing no change;
 * other input, and all UTF-16 input, is decoded to code points, cut at its delimiters, gathered in
 * a `UrlRecord` and written out by `Serialize`. Both routes share the escape sets, the dot-segment
 * tests and the numeric-host test, so a rule changed in one place has to hold for both. Output and
 * component positions are written only on success, so a refused input leaves the caller's values
 * as they were.
 */
#include "sdk/url/url_canon.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/url/url_idna.h"

namespace url {
namespace {

// A view into code points owned by the caller. Inside `CanonicalizeCodePoints` every such view
// points into its local `cleaned`, so none may outlive that call.
typedef std::u32string_view Input;

// The scheme's default port, or -1.
int DefaultPortForScheme(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return -1;
}

// The percent-encode sets, as bits over ASCII; everything above U+007E is always encoded.
enum EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// The sets nest: userinfo adds to path, which adds to query, so a character added to `kQuery` is
// escaped in the larger ones too. '%' belongs to none of them. Escapes already in the input
// therefore pass through unchanged, and canonicalizing a result again does not turn "%20" into
// "%2520".
bool ShouldEncode(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case kC0Control: return false;
    case kFragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case kQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case kSpecialQuery: return ShouldEncode(c, kQuery) || c == '\'';
    case kPath: return ShouldEncode(c, kQuery) || c == '?' || c == '`' || c == '{' || c == '}';
    case kUserinfo:
      return ShouldEncode(c, kPath) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// A code point above ASCII is escaped byte by byte from its UTF-8 form: U+00E9 becomes the bytes
// C3 A9 and so two escapes. The plain cast to `char` loses nothing, because whatever is left
// unescaped lies between 0x20 and 0x7E.
void AppendEscaped(char32_t c, EncodeSet set, std::string* out) {
  if (!ShouldEncode(c, set)) {
    out->push_back(static_cast<char>(c));
    return;
  }
  std::string utf8;
  base::AppendUTF8CodePoint(c, &utf8);
  for (unsigned char b : utf8) sdk::AppendPercentEscape(out, b);
}

std::string EscapeRange(Input in, EncodeSet set) {
  std::string out;
  for (char32_t c : in) AppendEscaped(c, set, &out);
  return out;
}

bool IsAsciiAlpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiHex(char32_t c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsForbiddenHostCodePoint(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Applied after percent-decoding, so '%' is refused here although an opaque host may contain it.
bool IsForbiddenDomainCodePoint(char32_t c) {
  return IsForbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// Parses one dotted part: decimal, octal with a leading 0, or hex with 0x. nullopt when
// it is not a number. Values are capped so that overflow stays detectable.
std::optional<uint64_t> ParseIPv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // A bare "0x" leaves no digits after the prefix and counts as zero. A lone "0" is too short
    // for either prefix test and stays decimal.
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char ch : part) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (radix == 16 && IsAsciiHex(static_cast<unsigned char>(ch))) {
      digit = sdk::HexDigitValue(static_cast<unsigned char>(ch));
    } else {
      return std::nullopt;
    }
    // Only octal can fail here: in "08" the leading zero selects radix 8 and the 8 is then out of
    // range.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap lies above the largest limit `ParseIPv4` uses, 2^32, so a capped value is still
    // refused. One more hex digit on top of it gives about 2^44, which fits easily in 64 bits
    // however long the part is.
    if (value > (1ULL << 40)) value = 1ULL << 40;  // far beyond any valid part
  }
  return value;
}

// Returns one part more than there are dots, empty parts included, so the result has at least one
// element and `back()` can be used on it. The parts are views into `host`.
std::vector<std::string_view> SplitDots(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Whether the last label is numeric, which makes the host an IPv4 address (or invalid).
bool EndsInANumber(std::string_view host) {
  // The last label, or the one before an empty last label.
  if (host.empty()) return false;
  if (host.back() == '.') host.remove_suffix(1);
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  // The digits-only test is needed besides the number parser: "09" is not valid octal, yet it must
  // count as numeric so that "a.b.09" is refused as a bad address and not accepted as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ParseIPv4Number(last).has_value();
}

bool ParseIPv4(std::string_view host, std::string* out) {
  std::vector<std::string_view> parts = SplitDots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<uint64_t> n = ParseIPv4Number(part);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  // With three parts the last may use two bytes, so the limit is 1 << 16; with four it is 1 << 8,
  // and with a single part 1 << 32.
  const uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return false;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  *out = std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
  return true;
}

// ---- IPv6 ----

bool ParseIPv6(Input in, std::string* out) {
  // Pieces stay zero until assigned, which is what lets the gap left by "::" be filled by moving
  // pieces alone.
  uint16_t address[8] = {0};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  // Reading past the end yields 0, which matches no delimiter, so the two-character look-ahead
  // needs no length check.
  auto at = [&](size_t i) -> char32_t { return i < in.size() ? in[i] : 0; };
  const auto end = in.size();
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    // The gap takes up one piece itself, and `compress` is the index of the first piece after it.
    // A second "::" is refused below, since the lengths of two gaps could not be told apart.
    compress = ++piece;
  }
  while (p < end) {
    if (piece == 8) return false;
    if (in[p] == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < end && IsAsciiHex(in[p])) {
      value = value * 16 + sdk::HexDigitValue(static_cast<unsigned char>(in[p]));
      ++p;
      ++length;
    }
    if (p < end && in[p] == '.') {
      if (length == 0) return false;
      // The digits just read as hex were really the start of a dotted IPv4 tail, so they are read
      // again as decimal. The tail fills two pieces, hence the limit of six pieces before it.
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (p < end) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (p >= end || !IsAsciiDigit(in[p])) return false;
        while (p < end && IsAsciiDigit(in[p])) {
          const int number = static_cast<int>(in[p] - '0');
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A second digit after a leading zero is refused, so unlike in an IPv4 host "01" is no
            // octal number here.
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (p < end && in[p] == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails, while in "1::" the second
      // colon is still there for the next round to take as the gap.
      if (p >= end) return false;
    } else if (p < end) {
      return false;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after the gap to the end of the address. For "1::2" the array starts
    // as 1, 0, 2 with `compress` 2 and `piece` 3, so there is one swap, of index 2 with index 7,
    // giving 1:0:0:0:0:0:0:2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  // The first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equally long runs, and starting from a length
    // of 1 leaves a lone zero written as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  out->push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The piece before the run has already written its own colon, so one more completes the
      // "::"; at the very start both are needed.
      out->append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof(buf), "%x", address[i]);
    out->append(buf);
    if (i != 7) out->push_back(':');
  }
  out->push_back(']');
  return true;
}

// ---- hosts ----

bool ParseOpaqueHost(Input in, std::string* out) {
  // The host of a non-special scheme is neither decoded, lowered nor tested for being an IPv4
  // address; escapes and letter case stay as typed.
  for (char32_t c : in)
    if (IsForbiddenHostCodePoint(c)) return false;
  *out = EscapeRange(in, kC0Control);
  return true;
}

// Brackets mean IPv6 under any scheme. A special scheme's host is decoded, lowered or converted by
// IDNA, checked, and only then tested for being an IPv4 address, so a number typed with escapes is
// recognized too.
bool ParseHost(Input in, bool special, std::string* out) {
  if (!in.empty() && in[0] == '[') {
    if (in.back() != ']') return false;
    return ParseIPv6(in.substr(1, in.size() - 2), out);
  }
  if (!special) return ParseOpaqueHost(in, out);

  // Percent-decode the UTF-8 form.
  std::string utf8;
  for (char32_t c : in) base::AppendUTF8CodePoint(c, &utf8);
  // A failed decode becomes an empty string, which is refused below like any other empty domain.
  std::string bytes = sdk::PercentDecode(utf8, sdk::PercentDecodeRule::kKeepStray).value_or(std::string());
  base::string16 domain16;
  if (!base::UTF8ToUTF16(bytes.data(), bytes.size(), &domain16)) return false;

  bool ascii = true;
  for (base::char16 c : domain16) ascii &= c < 0x80;
  std::string domain;
  if (ascii) {
    for (base::char16 c : domain16) domain.push_back(sdk::AsciiToLower(static_cast<char>(c)));
  } else {
    base::string16 converted;
    if (!IDNToASCII(domain16.data(), static_cast<int>(domain16.size()), &converted)) return false;
    domain = base::UTF16ToUTF8(converted);
  }
  if (domain.empty()) return false;
  // The check has to follow decoding, because an escape can bring in a delimiter: "a%2Fb" becomes
  // "a/b" and is refused. Decoding happens once, so "a%2541" becomes "a%41" and fails on its '%'.
  for (unsigned char c : domain)
    if (IsForbiddenDomainCodePoint(c)) return false;
  if (EndsInANumber(domain)) return ParseIPv4(domain, out);
  *out = domain;
  return true;
}

// ---- paths ----

bool IsSingleDot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Covers "..", the four-character mixes such as ".%2e", and the six-character form with both dots
// escaped, in either letter case.
bool IsDoubleDot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4) {
    auto is2e = [](std::string_view x) { return x == "%2e" || x == "%2E"; };
    return (s[0] == '.' && is2e(s.substr(1))) || (is2e(s.substr(0, 3)) && s[3] == '.');
  }
  return s.size() == 6 && (s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") &&
         (s.substr(3) == "%2e" || s.substr(3) == "%2E");
}

// Parses a hierarchical path into segments; `in` starts after the path's leading slash
// (when it has one).
std::vector<std::string> ParsePathSegments(Input in, bool special) {
  // Dot segments are resolved as they are met: "a/./b/../c" drops ".", then removes "b" on "..",
  // leaving "a" and "c". At the root ".." has nothing to remove and is simply dropped.
  std::vector<std::string> path;
  std::string buffer;
  for (size_t i = 0;; ++i) {
    // The end acts as one last separator. It is tracked apart from `c`, since a U+0000 inside the
    // input is also 0 and must be escaped, not taken for the end.
    const bool at_end = i == in.size();
    const char32_t c = at_end ? 0 : in[i];
    if (at_end || c == '/' || (special && c == '\\')) {
      if (IsDoubleDot(buffer)) {
        if (!path.empty()) path.pop_back();
        // A path ending in a dot segment keeps its trailing slash: "a/b/.." gives "a" and an empty
        // segment, serialized as "/a/".
        if (at_end) path.emplace_back();
      } else if (IsSingleDot(buffer)) {
        if (at_end) path.emplace_back();
      } else {
        path.push_back(buffer);
      }
      buffer.clear();
      if (at_end) return path;
    } else {
      AppendEscaped(c, kPath, &buffer);
    }
  }
}

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  int port = -1;
  std::string path;  // serialized
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Writes the parts in their final order and notes each one's place as it goes. Delimiters are
// pushed outside `mark`, so no component includes its ':', '@', '?' or '#'.
void Serialize(const UrlRecord& url, std::string* out, Parsed* parsed) {
  *parsed = Parsed();
  out->clear();
  // The offset is the output's length before the append, so each call must come exactly when its
  // text is due.
  auto mark = [&](Component* c, const std::string& text) {
    *c = Component(static_cast<int>(out->size()), static_cast<int>(text.size()));
    out->append(text);
  };
  mark(&parsed->scheme, url.scheme);
  out->push_back(':');
  if (url.host) {
    out->append("//");
    if (!url.username.empty() || !url.password.empty()) {
      mark(&parsed->username, url.username);
      if (!url.password.empty()) {
        out->push_back(':');
        mark(&parsed->password, url.password);
      }
      out->push_back('@');
    }
    mark(&parsed->host, *url.host);
    if (url.port >= 0) {
      out->push_back(':');
      mark(&parsed->port, std::to_string(url.port));
    }
  }
  // A path starting with an empty segment would read back as an authority ("u://x"):
  // "/." keeps it a path.
  if (!url.host && url.path.size() >= 2 && url.path[0] == '/' && url.path[1] == '/') out->append("/.");
  // The "/." guard is not counted in the path component. "foo:/.//x" has the path "//x" and is
  // written back as "foo:/.//x", so it reads the same the next time.
  mark(&parsed->path, url.path);
  if (url.query) {
    out->push_back('?');
    mark(&parsed->query, *url.query);
  }
  if (url.fragment) {
    out->push_back('#');
    mark(&parsed->ref, *url.fragment);
  }
}

bool IsSlash(char32_t c, bool special) { return c == '/' || (special && c == '\\'); }

// Parses the host and port of an authority; `in` is the text between "//" (and the
// userinfo) and the path.
bool ParseHostAndPort(Input in, const std::string& scheme, bool special, UrlRecord* url) {
  // Colons inside brackets belong to an IPv6 address; in "[::1]:80" only the last one starts the
  // port.
  size_t colon = Input::npos;
  bool in_brackets = false;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '[') in_brackets = true;
    if (in[i] == ']') in_brackets = false;
    if (in[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  Input host_text = in.substr(0, colon);
  if (host_text.empty()) {
    // "http://:80/" and "http:///" name no host; other schemes may leave it empty.
    if (special || colon != Input::npos) return false;
    url->host = std::string();
    return true;
  }
  std::string host;
  if (!ParseHost(host_text, special, &host)) return false;
  url->host = host;
  if (colon == Input::npos) return true;
  Input port = in.substr(colon + 1);
  if (port.empty()) return true;
  uint32_t value = 0;
  for (char32_t c : port) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
    // Checking after every digit keeps `value` far from overflow however many digits follow.
    // Leading zeros are harmless: "0080" is 80.
    if (value > 65535) return false;
  }
  if (static_cast<int>(value) != DefaultPortForScheme(scheme)) url->port = static_cast<int>(value);
  return true;
}

// The full way: clean the text, read the scheme, cut off fragment and query, split authority from
// path, then serialize. `Serialize` is the last step, so every early `return false` leaves
// `output` and `parsed` untouched.
bool CanonicalizeCodePoints(std::u32string text, std::string* output, Parsed* parsed) {
  // Trim C0 controls and spaces at both ends; drop tabs and line breaks everywhere.
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= 0x20) ++begin;
  while (end > begin && text[end - 1] <= 0x20) --end;
  std::u32string cleaned;
  cleaned.reserve(end - begin);
  for (size_t i = begin; i < end; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') cleaned.push_back(text[i]);
  Input in(cleaned);

  // Scheme.
  if (in.empty() || !IsAsciiAlpha(in[0])) return false;
  size_t p = 1;
  while (p < in.size() && (IsAsciiAlpha(in[p]) || IsAsciiDigit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.'))
    ++p;
  if (p >= in.size() || in[p] != ':') return false;
  UrlRecord url;
  // Lowered before anything looks at it, since the special-scheme and default-port tests compare
  // lower-case names. The loop above let only ASCII through, so the cast is exact.
  for (size_t i = 0; i < p; ++i) url.scheme.push_back(sdk::AsciiToLower(static_cast<char>(in[i])));
  ++p;
  const bool special = IsSpecialScheme(url.scheme);

  // The rest ends with the query and fragment, which every kind of URL shares.
  Input rest = in.substr(p);
  // The fragment goes first because it may contain '?', and the query next because it may contain
  // '/', '@' or ':'. What is left holds only authority and path, so the searches below cannot stop
  // at a character from either.
  const size_t hash = rest.find(U'#');
  if (hash != Input::npos) {
    url.fragment = EscapeRange(rest.substr(hash + 1), kFragment);
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find(U'?');
  if (question != Input::npos) {
    url.query = EscapeRange(rest.substr(question + 1), special ? kSpecialQuery : kQuery);
    rest = rest.substr(0, question);
  }

  // Set but empty differs from unset: "file:/x" has an empty host, while "foo:/x" has none.
  std::optional<Input> authority;  // set when the URL has a host
  Input path_text;
  bool hierarchical = true;
  if (url.scheme == "file") {
    if (rest.size() >= 2 && IsSlash(rest[0], true) && IsSlash(rest[1], true)) {
      size_t host_end = 2;
      while (host_end < rest.size() && !IsSlash(rest[host_end], true)) ++host_end;
      Input host = rest.substr(2, host_end - 2);
      // A drive letter where the host would be ("file://C:/x") belongs to the path.
      if (host.size() == 2 && IsAsciiAlpha(host[0]) && (host[1] == ':' || host[1] == '|')) {
        authority = Input();
        path_text = rest.substr(2);
      } else {
        authority = host;
        path_text = rest.substr(host_end);
      }
    } else {
      authority = Input();
      path_text = rest;
    }
  } else if (special) {
    size_t s = 0;
    while (s < rest.size() && IsSlash(rest[s], true)) ++s;
    size_t e = s;
    while (e < rest.size() && !IsSlash(rest[e], true)) ++e;
    authority = rest.substr(s, e - s);
    path_text = rest.substr(e);
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    size_t e = 2;
    while (e < rest.size() && rest[e] != '/') ++e;
    authority = rest.substr(2, e - 2);
    path_text = rest.substr(e);
  } else if (!rest.empty() && rest[0] == '/') {
    path_text = rest;
  } else {
    // Neither an authority nor a leading slash, as in "zarvo:startpage". The path is then opaque
    // text: it is not split into segments, and dots in it mean nothing.
    hierarchical = false;
    path_text = rest;
  }

  if (authority) {
    Input auth = *authority;
    // The last '@' ends the credentials, so earlier ones belong to them and are escaped. File URLs
    // are not searched: an '@' stays in the host text, and `ParseHost` refuses it.
    const size_t at = url.scheme == "file" ? Input::npos : auth.rfind(U'@');
    if (at != Input::npos) {
      Input userinfo = auth.substr(0, at);
      // The first colon splits name from password; later ones belong to the password and are
      // escaped.
      const size_t colon = userinfo.find(U':');
      url.username = EscapeRange(userinfo.substr(0, colon), kUserinfo);
      if (colon != Input::npos) url.password = EscapeRange(userinfo.substr(colon + 1), kUserinfo);
      auth = auth.substr(at + 1);
      if (auth.empty()) return false;  // credentials without a host
    }
    if (url.scheme == "file") {
      url.host = std::string();
      if (!auth.empty()) {
        std::string host;
        // The whole text goes in as the host, so a port on a file URL fails on its ':'.
        if (!ParseHost(auth, true, &host)) return false;
        if (host != "localhost") url.host = host;
      }
    } else if (!ParseHostAndPort(auth, url.scheme, special, &url)) {
      return false;
    }
  }

  if (!hierarchical) {
    url.path = EscapeRange(path_text, kC0Control);
  } else if (special || !path_text.empty()) {
    // The path's own leading slash is implied; "http://h" gets the path "/".
    Input segments = path_text;
    // Each segment gets its own slash when written, so the leading one has to go first or "/a"
    // would come out as "//a".
    if (!segments.empty() && IsSlash(segments[0], special)) segments.remove_prefix(1);
    for (const std::string& segment : ParsePathSegments(segments, special)) {
      url.path.push_back('/');
      url.path.append(segment);
    }
  }
  Serialize(url, output, parsed);
  return true;
}

}  // namespace

// The argument must be in lower case. These schemes treat a backslash as a slash and have their
// hosts decoded, and their path is at least "/".
bool IsSpecialScheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

namespace {

// Code points of the input; malformed units read as U+FFFD.
template <typename View>
std::u32string DecodeInput(View input, bool (*read)(View, size_t*, uint32_t*)) {
  // `read` has to move the index forward even when it reports a malformed unit, because the loop
  // has no step of its own.
  std::u32string text;
  text.reserve(input.size());
  for (size_t i = 0; i < input.size();) {
    uint32_t c;
    if (!read(input, &i, &c)) c = 0xFFFD;
    text.push_back(c);
  }
  return text;
}

// An http or https URL already in canonical form, as stored URLs mostly are: lower-case
// scheme and host, no credentials or port, a path, query and fragment with nothing to
// escape and no dot segments, written out as it is. False (without output) for anything
// else, which takes the full way; where it answers, that way gives the same. With a null
// `output` nothing is written: the canonical text is `in` itself.
bool CanonicalizeCanonicalHttp(std::string_view in, std::string* output, Parsed* parsed) {
  // Holds the scheme's length, which is also the position of its colon; adding 3 skips "://".
  size_t scheme = in.starts_with("http://") ? 4 : in.starts_with("https://") ? 5 : 0;
  if (scheme == 0) return false;
  const size_t host_begin = scheme + 3;
  size_t p = host_begin;
  while (p < in.size() && ((in[p] >= 'a' && in[p] <= 'z') || IsAsciiDigit(static_cast<unsigned char>(in[p])) ||
                           in[p] == '.' || in[p] == '-' || in[p] == '_'))
    ++p;
  const size_t host_end = p;
  if (host_end == host_begin || p == in.size() || in[p] != '/') return false;
  // Such a host may need rewriting, as "0x7f.1" does, or refusing, as "a.b.9" does, so it takes
  // the full way.
  if (EndsInANumber(in.substr(host_begin, host_end - host_begin))) return false;
  // `find` gives the largest `size_t` when nothing is found, so the minimum turns "absent" into
  // the end of the text. The '?' is looked for only before the '#', since one inside the fragment
  // starts no query.
  const size_t hash = std::min(in.find('#', p), in.size());
  const size_t question = std::min(in.substr(0, hash).find('?', p), hash);
  const size_t path_end = question;
  // Per byte, a bit for each component's encode set (and the backslash, which the full
  // way turns into a slash in the path and escapes elsewhere).
  static constexpr uint8_t kPathBit = 1, kQueryBit = 2, kFragmentBit = 4;
  // Built once, on first use, from `ShouldEncode` itself, so the table follows any change to the
  // sets.
  static const std::array<uint8_t, 256> kNotAsItStands = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
      table[c] = (c == '\\' || ShouldEncode(c, kPath) ? kPathBit : 0) |
                 (c == '\\' || ShouldEncode(c, kSpecialQuery) ? kQueryBit : 0) |
                 (c == '\\' || ShouldEncode(c, kFragment) ? kFragmentBit : 0);
    }
    return table;
  }();
  // '?' and '#' that end a component are not part of it.
  auto as_it_stands = [&in](size_t from, size_t to, uint8_t bit) {
    for (size_t i = from; i < to; ++i)
      if (kNotAsItStands[static_cast<unsigned char>(in[i])] & bit) return false;
    return true;
  };
  // The minimums cover a missing query or fragment: without a '?', `question` equals `hash`, and
  // the range collapses to nothing instead of starting past its end.
  if (!as_it_stands(p, path_end, kPathBit) || !as_it_stands(std::min(question + 1, hash), hash, kQueryBit) ||
      !as_it_stands(std::min(hash + 1, in.size()), in.size(), kFragmentBit))
    return false;
  // Dot segments would be taken out; the segments start after each slash.
  for (size_t segment = p + 1; segment <= path_end;) {
    // The next slash may lie in the query or fragment, so it is capped at the path's end. A path
    // ending in a slash gives one last empty segment, which passes.
    size_t end = std::min(in.find('/', segment), path_end);
    std::string_view text = in.substr(segment, end - segment);
    if (IsSingleDot(text) || IsDoubleDot(text)) return false;
    segment = end + 1;
  }
  if (output) output->assign(in);
  *parsed = Parsed();
  parsed->scheme = Component(0, static_cast<int>(scheme));
  parsed->host = Component(static_cast<int>(host_begin), static_cast<int>(host_end - host_begin));
  parsed->path = Component(static_cast<int>(host_end), static_cast<int>(path_end - host_end));
  if (question < hash) parsed->query = Component(static_cast<int>(question + 1), static_cast<int>(hash - question - 1));
  if (hash < in.size()) parsed->ref = Component(static_cast<int>(hash + 1), static_cast<int>(in.size() - hash - 1));
  return true;
}

}  // namespace

bool Canonicalize(std::string_view input, std::string* output, Parsed* parsed) {
  if (CanonicalizeCanonicalHttp(input, output, parsed)) return true;
  return CanonicalizeCodePoints(DecodeInput(input, &base::ReadUTF8CodePoint), output, parsed);
}

// Replaces the text only on success. Canonical text is not copied at all, and refused text stays
// as given, because the full way writes to a separate string.
bool CanonicalizeInPlace(std::string* text, Parsed* parsed) {
  if (CanonicalizeCanonicalHttp(*text, nullptr, parsed)) return true;
  std::string output;
  if (!CanonicalizeCodePoints(DecodeInput(std::string_view(*text), &base::ReadUTF8CodePoint), &output, parsed))
    return false;
  *text = std::move(output);
  return true;
}

// UTF-16 input has no shortcut, which lets the tests use it as the reference for the UTF-8 one.
bool Canonicalize(std::u16string_view input, std::string* output, Parsed* parsed) {
  return CanonicalizeCodePoints(DecodeInput(input, &base::ReadUTF16CodePoint), output, parsed);
}

}  // namespace url
