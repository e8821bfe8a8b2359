#include "sdk/foundation/url.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/utf8.h"

namespace sdk {
namespace {

// Where a component lies in a text; absent components are not present (an empty one is).
struct Range {
  size_t pos = 0;
  size_t len = 0;
  bool present = false;

  static Range Of(size_t pos, size_t end) { return Range{pos, end - pos, true}; }
  std::string_view in(std::string_view text) const { return present ? text.substr(pos, len) : std::string_view(); }
};

// The pieces of one URL text.
struct Split {
  Range scheme;
  Range authority;  // between "//" and the path
  Range user;
  Range password;
  Range host;  // without the brackets of an IPv6 address
  Range port;
  Range path;  // for an opaque URL: the opaque part
  Range query;
  Range fragment;
  bool opaque = false;
  int portValue = -1;
};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters RFC 2396 excludes from URIs: controls, space, delimiters and "unwise" ones
// ("[" and "]" are checked by position, "#" and "%" by their own rules).
constexpr std::array<bool, 256> ExcludedCharacters() {
  std::array<bool, 256> excluded{};
  for (int c = 0; c < 256; ++c) excluded[c] = c <= 0x20 || c >= 0x7F;
  for (char c : std::string_view("\"<>\\^`{|}")) excluded[static_cast<unsigned char>(c)] = true;
  return excluded;
}
constexpr std::array<bool, 256> kExcluded = ExcludedCharacters();

// Every URL text is checked character by character (cached responses' on each hit): a
// table, not a search of the set per character.
bool IsExcluded(unsigned char c) { return kExcluded[c]; }

bool IsSchemeName(std::string_view s) {
  if (s.empty() || !IsAlpha(s[0])) return false;
  for (char c : s)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

bool HasBracket(std::string_view s) {
  for (char c : s)
    if (c == '[' || c == ']') return true;
  return false;
}

// The first of the characters at or after `from`; npos when none is there. (A plain loop:
// the texts are short, and find_first_of searches the set for each character.)
size_t FindFirstOf(std::string_view s, size_t from, std::string_view set) {
  for (size_t i = from; i < s.size(); ++i)
    for (char c : set)
      if (s[i] == c) return i;
  return std::string_view::npos;
}

bool SplitAuthority(std::string_view text, Split* out) {
  std::string_view authority = out->authority.in(text);
  size_t base = out->authority.pos;
  size_t hostStart = 0;
  size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    if (authority.find('@', at + 1) != std::string_view::npos || HasBracket(userinfo)) return false;
    size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) {
      out->user = Range::Of(base, base + at);
    } else {
      out->user = Range::Of(base, base + colon);
      out->password = Range::Of(base + colon + 1, base + at);
    }
    hostStart = at + 1;
  }
  std::string_view hostport = authority.substr(hostStart);
  size_t hostBase = base + hostStart;
  size_t portStart = std::string_view::npos;
  if (!hostport.empty() && hostport[0] == '[') {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view literal = hostport.substr(1, close - 1);
    if (literal.find(':') == std::string_view::npos || HasBracket(literal)) return false;
    out->host = Range::Of(hostBase + 1, hostBase + close);
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return false;
      portStart = close + 2;
    }
  } else {
    if (HasBracket(hostport)) return false;
    size_t colon = hostport.find(':');
    if (colon != std::string_view::npos) {
      if (hostport.find(':', colon + 1) != std::string_view::npos) return false;
      portStart = colon + 1;
    }
    out->host = Range::Of(hostBase, hostBase + (colon == std::string_view::npos ? hostport.size() : colon));
  }
  if (portStart != std::string_view::npos) {
    std::string_view port = hostport.substr(portStart);
    int value = 0;
    for (char c : port) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
      if (value > 65535) return false;
    }
    out->port = Range::Of(hostBase + portStart, hostBase + hostport.size());
    if (!port.empty()) out->portValue = value;
  }
  return true;
}

// Splits a URL text; false when it is no URL.
bool SplitURL(std::string_view text, Split* out) {
  *out = Split();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsExcluded(c)) return false;
    if (c == '%') {
      if (PercentEscapedByteAt(text, i) < 0) return false;
      i += 2;
    }
  }
  size_t end = text.size();
  size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    out->fragment = Range::Of(hash + 1, text.size());
    if (HasBracket(out->fragment.in(text))) return false;
    end = hash;
  }
  std::string_view body = text.substr(0, end);
  size_t pos = 0;
  size_t delimiter = FindFirstOf(body, 0, ":/?");
  if (delimiter != std::string_view::npos && body[delimiter] == ':' && IsSchemeName(body.substr(0, delimiter))) {
    out->scheme = Range::Of(0, delimiter);
    pos = delimiter + 1;
  }
  if (out->scheme.present && (pos >= end || body[pos] != '/')) {
    out->opaque = true;
    out->path = Range::Of(pos, end);
    return !HasBracket(out->path.in(text));
  }
  if (body.substr(pos, 2) == "//") {
    size_t authorityEnd = FindFirstOf(body, pos + 2, "/?");
    if (authorityEnd == std::string_view::npos) authorityEnd = end;
    out->authority = Range::Of(pos + 2, authorityEnd);
    if (!SplitAuthority(text, out)) return false;
    pos = authorityEnd;
  }
  size_t question = body.find('?', pos);
  out->path = Range::Of(pos, question == std::string_view::npos ? end : question);
  if (question != std::string_view::npos) out->query = Range::Of(question + 1, end);
  return !HasBracket(out->path.in(text)) && !HasBracket(out->query.in(text));
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = std::string_view();
    } else {
      size_t next = input.find('/', 1);
      if (next == std::string_view::npos) next = input.size();
      output.append(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  return output;
}

// RFC 3986 section 5.2.2: the text of `ref` (split in `r`) resolved against the absolute
// text `base` (split in `b`). `ref` has no scheme.
std::string Resolve(std::string_view base, const Split& b, std::string_view ref, const Split& r) {
  std::string path;
  Range query;
  std::string_view queryText = ref;
  std::string_view authority;
  bool hasAuthority;
  if (r.authority.present) {
    hasAuthority = true;
    authority = r.authority.in(ref);
    path = RemoveDotSegments(r.path.in(ref));
    query = r.query;
  } else {
    hasAuthority = b.authority.present;
    authority = b.authority.in(base);
    std::string_view refPath = r.path.in(ref);
    if (refPath.empty()) {
      path = std::string(b.path.in(base));
      if (r.query.present) {
        query = r.query;
      } else {
        query = b.query;
        queryText = base;
      }
    } else {
      if (refPath[0] == '/') {
        path = RemoveDotSegments(refPath);
      } else {
        std::string merged;
        std::string_view basePath = b.path.in(base);
        if (b.authority.present && basePath.empty()) {
          merged = "/";
        } else {
          size_t slash = basePath.rfind('/');
          if (slash != std::string_view::npos) merged = std::string(basePath.substr(0, slash + 1));
        }
        merged.append(refPath);
        path = RemoveDotSegments(merged);
      }
      query = r.query;
    }
  }
  std::string out;
  if (b.scheme.present) {
    out.append(b.scheme.in(base));
    out += ':';
  }
  if (hasAuthority) {
    out += "//";
    out.append(authority);
  }
  out += path;
  if (query.present) {
    out += '?';
    out.append(query.in(queryText));
  }
  if (r.fragment.present) {
    out += '#';
    out.append(r.fragment.in(ref));
  }
  return out;
}

std::optional<std::string> Decoded(std::string_view text, const Range& range) {
  if (!range.present) return std::nullopt;
  return StringByRemovingPercentEncoding(range.in(text));
}

}  // namespace

struct URL::Parts {
  // The text as given, kept only beside a base: without one it is `absolute` itself.
  std::string relative;
  URL base;
  std::string absolute;
  Split split;  // of `absolute`

  const std::string& relativeText() const { return base.isNull() ? absolute : relative; }
  // Shared by every copy of the URL, so changeable through a const one.
  mutable std::mutex associatedMutex;
  mutable std::map<std::string, Value, std::less<>> associated;
};

URL URL::URLWithString(std::string_view text) { return URLWithString(text, URL()); }

URL URL::URLWithString(std::string_view text, const URL& base) {
  Split relative;
  if (!SplitURL(text, &relative)) return URL();
  auto parts = std::make_shared<Parts>();
  if (relative.scheme.present || base.isNull()) {
    parts->absolute = std::string(text);
    parts->split = relative;
    return URL(std::move(parts));
  }
  parts->relative = std::string(text);
  parts->base = base;
  const Parts& b = *base.parts_;
  parts->absolute = Resolve(b.absolute, b.split, text, relative);
  // The resolved text is made of valid pieces, so it splits; should it not, the URL is no
  // better than a failed parse.
  if (!SplitURL(parts->absolute, &parts->split)) return URL();
  return URL(std::move(parts));
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
  std::string full;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return URL();
    full = cwd;
    if (full.empty() || full.back() != '/') full += '/';
  }
  full.append(path);
  if (isDirectory && full.back() != '/') full += '/';
  auto keep = [](unsigned char c) {
    return IsAlpha(c) || IsDigit(c) || std::strchr("-_.!~*'()/;:@&=+$,", c) != nullptr;
  };
  return URLWithString("file://" + PercentEscape(full, keep));
}

std::string URL::relativeString() const { return parts_ ? parts_->relativeText() : std::string(); }
std::string URL::absoluteString() const { return parts_ ? parts_->absolute : std::string(); }
URL URL::baseURL() const { return parts_ ? parts_->base : URL(); }

URL URL::absoluteURL() const {
  if (!parts_ || parts_->base.isNull()) return *this;
  return URLWithString(parts_->absolute);
}

std::optional<std::string> URL::scheme() const {
  if (!parts_ || !parts_->split.scheme.present) return std::nullopt;
  return std::string(parts_->split.scheme.in(parts_->absolute));
}

std::optional<std::string> URL::host() const {
  if (!parts_ || !parts_->split.host.present || parts_->split.host.len == 0) return std::nullopt;
  return Decoded(parts_->absolute, parts_->split.host);
}

std::optional<int> URL::port() const {
  if (!parts_ || parts_->split.portValue < 0) return std::nullopt;
  return parts_->split.portValue;
}

std::optional<std::string> URL::user() const {
  if (!parts_) return std::nullopt;
  return Decoded(parts_->absolute, parts_->split.user);
}

std::optional<std::string> URL::password() const {
  if (!parts_) return std::nullopt;
  return Decoded(parts_->absolute, parts_->split.password);
}

std::optional<std::string> URL::path() const {
  if (!parts_ || parts_->split.opaque) return std::nullopt;
  std::optional<std::string> path = Decoded(parts_->absolute, parts_->split.path);
  if (path && path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

std::optional<std::string> URL::percentEncodedPath() const {
  if (!parts_ || parts_->split.opaque) return std::nullopt;
  return std::string(parts_->split.path.in(parts_->absolute));
}

std::optional<std::string> URL::query() const {
  if (!parts_ || !parts_->split.query.present) return std::nullopt;
  return std::string(parts_->split.query.in(parts_->absolute));
}

std::optional<std::string> URL::fragment() const {
  if (!parts_ || !parts_->split.fragment.present) return std::nullopt;
  return std::string(parts_->split.fragment.in(parts_->absolute));
}

std::string URL::resourceSpecifier() const {
  if (!parts_) return std::string();
  const Range& scheme = parts_->split.scheme;
  if (!scheme.present) return parts_->absolute;
  return parts_->absolute.substr(scheme.len + 1);
}

std::string URL::lastPathComponent() const {
  std::optional<std::string> p = path();
  if (!p || p->empty() || *p == "/") return p ? *p : std::string();
  size_t slash = p->rfind('/');
  return slash == std::string::npos ? *p : p->substr(slash + 1);
}

std::string URL::pathExtension() const {
  std::string last = lastPathComponent();
  size_t dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return last.substr(dot + 1);
}

URL URL::URLByDeletingLastPathComponent() const {
  if (!parts_ || parts_->split.opaque) return URL();
  const Split& s = parts_->split;
  std::string_view text = parts_->absolute;
  std::string path(s.path.in(text));
  if (path.empty() || path == "/") {
    path = s.authority.present || path == "/" ? "/../" : "../";
  } else {
    if (path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    path = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  }
  std::string out;
  if (s.scheme.present) {
    out.append(s.scheme.in(text));
    out += ':';
  }
  if (s.authority.present) {
    out += "//";
    out.append(s.authority.in(text));
  }
  out += path;
  return URLWithString(out);
}

void URL::setAssociatedValue(std::string_view key, Value value) const {
  if (!parts_) return;
  std::lock_guard<std::mutex> lock(parts_->associatedMutex);
  if (value.isNull()) {
    auto it = parts_->associated.find(key);
    if (it != parts_->associated.end()) parts_->associated.erase(it);
  } else {
    parts_->associated.insert_or_assign(std::string(key), std::move(value));
  }
}

Value URL::associatedValue(std::string_view key) const {
  if (!parts_) return Value();
  std::lock_guard<std::mutex> lock(parts_->associatedMutex);
  auto it = parts_->associated.find(key);
  return it == parts_->associated.end() ? Value() : it->second;
}

bool URL::isFileURL() const {
  std::optional<std::string> s = scheme();
  return s && EqualsIgnoringAsciiCase(*s, "file");
}

bool URL::operator==(const URL& other) const {
  if (!parts_ || !other.parts_) return !parts_ && !other.parts_;
  return parts_->relativeText() == other.parts_->relativeText() && parts_->base == other.parts_->base;
}

void URL::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeObject(Value(relativeString()), "relative");
  if (parts_ && !parts_->base.isNull()) coder.encodeObject(parts_->base, "base");
}

URL URL::initWithCoder(const KeyedUnarchiver& coder) {
  if (coder.className() != "NSURL") return URL();
  std::optional<std::string> relative = coder.decodeStringForKey("relative");
  if (!relative) return URL();
  URL base;
  if (coder.containsValueForKey("base")) {
    base = coder.decodeObjectOfClass<URL>("base");
    if (base.isNull()) return URL();
  }
  return URLWithString(*relative, base);
}

std::optional<std::string> StringByRemovingPercentEncoding(std::string_view text) {
  std::optional<std::string> out = PercentDecode(text, PercentDecodeRule::kRefuseStray);
  if (!out || !IsUtf8(*out)) return std::nullopt;
  return out;
}

std::string StringByStandardizingPath(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> components;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view component = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (component.empty() || component == ".") continue;
    if (component == ".." && absolute) {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '/';
    out.append(components[i]);
  }
  return out;
}

bool IsIPAddressLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace sdk
