// URL: a URL as the platform's URL class parses it, the strict reading the whole loading
// system works with (requests, responses, cookies, caches). It is not sdk/url's GURL,
// which canonicalises; a URL keeps its text exactly as given ("zarvo:startpage?news"
// stays so, scheme case included) and only splits it.
//
// Syntax: RFC 2396 references, relative ones allowed. The scheme is the text before the
// first ":" when that text is a valid scheme name (a letter, then letters, digits, "+",
// "-" or "."), so "host.com" is a relative URL whose path is "host.com" and "a.b:8080/x"
// has the scheme "a.b". After "scheme:" a text that does not begin with "/" is opaque:
// such a URL has a resource specifier but no host, path or query. Everything after the
// first "#" is the fragment. A text holding a character RFC 2396 excludes (controls,
// space, non-ASCII bytes, and " < > \ ^ ` { | }), a "%" not followed by two hexadecimal
// digits, "[" or "]" outside an IPv6 host, an "@" inside the user information or a port
// that is not a number up to 65535 is no URL.
//
// A URL made relative to a base keeps both; its components are those of the absolute URL,
// resolved as RFC 3986 section 5 says.
//
// The null URL (what a failed parse gives, like the platform's nil) answers every
// accessor with nothing. URLs are plain values; any thread may use them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/foundation/value.h"

namespace sdk {

class KeyedArchiver;
class KeyedUnarchiver;

class URL {
 public:
  // The null URL.
  URL() = default;

  // The URL of the text, or the null URL when the text is no URL (see above).
  static URL URLWithString(std::string_view text);
  // The URL of the text relative to `base`; a text with a scheme ignores the base, and a
  // null base gives URLWithString(text).
  static URL URLWithString(std::string_view text, const URL& base);
  // A "file" URL for a path of the file system: a relative path is taken from the current
  // folder; characters that may not stand in a URL path are percent-escaped (UTF-8). With
  // `isDirectory` the URL ends with "/".
  static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

  bool isNull() const { return !parts_; }
  explicit operator bool() const { return !isNull(); }

  // The text the URL was made from.
  std::string relativeString() const;
  // The text of the absolute URL: the relative text resolved against the base, or the
  // relative text itself when there is no base.
  std::string absoluteString() const;
  // The base given at creation; the null URL when there is none.
  URL baseURL() const;
  // The same URL without a base.
  URL absoluteURL() const;

  // Components of the absolute URL; nothing where the URL has none. Scheme, query and
  // fragment are given as written; host, user, password and path have their percent
  // escapes decoded (nothing when the decoded text is not UTF-8). The host has no
  // brackets around an IPv6 address and is nothing when empty ("file:///tmp"). The path
  // loses a trailing "/" (except the path "/" itself); it is "" for "http://host" and
  // nothing for an opaque URL.
  std::optional<std::string> scheme() const;
  std::optional<std::string> host() const;
  std::optional<int> port() const;
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  std::optional<std::string> path() const;
  // The path as written: percent escapes and a trailing "/" kept; nothing for an opaque
  // URL.
  std::optional<std::string> percentEncodedPath() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;
  // Everything after "scheme:" (the whole text for a URL without a scheme).
  std::string resourceSpecifier() const;

  // The last component of path() ("/" for the path "/", "" for none) and its extension
  // (the text after its last ".", "" when it has none or only a leading one).
  std::string lastPathComponent() const;
  std::string pathExtension() const;
  // The absolute URL with its last path component removed, without query and fragment:
  // "http://a/b/c" gives "http://a/b/", "http://a/b/" gives "http://a/", and a URL whose
  // path is empty or "/" gets "../" appended, as the platform does.
  URL URLByDeletingLastPathComponent() const;

  bool isFileURL() const;

  // Equal when the relative texts and the bases are equal.
  bool operator==(const URL& other) const;
  bool operator!=(const URL& other) const { return !(*this == other); }

  // Values attached to this URL object under a key, as the platform attaches objects to an
  // object: a copy of a URL is the same object and shares them (whether made before or
  // after they were set); a URL parsed again from the same text, or a new URL made from
  // this one, has none, and they take no part in equality or archiving. Setting the null value
  // removes one; on the null URL setting does nothing and reading gives null. Any thread
  // (each set and read is atomic).
  void setAssociatedValue(std::string_view key, Value value) const;
  Value associatedValue(std::string_view key) const;

  // Archiving (sdk/foundation/keyed_archive.h): the relative text and the base.
  std::string className() const { return "NSURL"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  // The null URL when the coder holds no URL.
  static URL initWithCoder(const KeyedUnarchiver& coder);

 private:
  struct Parts;
  explicit URL(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}

  std::shared_ptr<const Parts> parts_;
};

// Whether the host is an IPv4 or IPv6 address literal (without brackets), not a name.
bool IsIPAddressLiteral(const std::string& host);

// Decodes every "%XX" escape. Nothing when an escape is malformed or the result is not
// UTF-8 (as the platform's percent decoding).
std::optional<std::string> StringByRemovingPercentEncoding(std::string_view text);

// A path folded as the platform's string path standardising does: repeated "/" become one,
// "." components go, ".." removes the component before it in an absolute path, and a
// trailing "/" goes (except for "/" itself). Used on URL texts too ("http://a//b/./c"
// gives "http:/a/b/c"), where it makes texts that differ only so compare equal.
std::string StringByStandardizingPath(std::string_view path);

}  // namespace sdk
