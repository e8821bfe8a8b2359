// GURL: a URL parsed and canonicalized (sdk/url/url_canon.h). A valid GURL holds the
// canonical spec and where its components lie; an invalid one keeps the text it was
// made from (possibly_invalid_spec) and has an empty spec. A plain value, usable from any
// thread.
#pragma once

#include <iosfwd>
#include <string>

#include "sdk/base/string16.h"
#include "sdk/url/url_parse.h"

namespace url {

// Components to drop when copying a URL (GURL::ReplaceComponents).
class Replacements {
 public:
  void ClearUsername() { clear_username_ = true; }
  void ClearPassword() { clear_password_ = true; }
  bool clears_username() const { return clear_username_; }
  bool clears_password() const { return clear_password_; }

 private:
  bool clear_username_ = false;
  bool clear_password_ = false;
};

}  // namespace url

class GURL {
 public:
  GURL();
  explicit GURL(const std::string& url_string);
  // The same, keeping the text's own buffer when the text is canonical already.
  explicit GURL(std::string&& url_string);
  explicit GURL(const base::string16& url_string);

  bool is_valid() const { return is_valid_; }
  bool is_empty() const { return spec_.empty(); }
  // The canonical spec; empty when the URL is not valid.
  const std::string& spec() const;
  // The canonical spec, or the text given when that was not a valid URL.
  const std::string& possibly_invalid_spec() const { return spec_; }
  const url::Parsed& parsed_for_possibly_invalid_spec() const { return parsed_; }

  // `lower_ascii_scheme` is compared with the canonical (lower-case) scheme.
  bool SchemeIs(const char* lower_ascii_scheme) const;
  bool SchemeIsHTTPOrHTTPS() const { return SchemeIs("http") || SchemeIs("https"); }
  bool SchemeIsFile() const { return SchemeIs("file"); }
  // Whether the scheme is one with hosts and paths (http, https, ws, wss, ftp, file).
  bool IsStandard() const;

  bool has_scheme() const { return parsed_.scheme.is_valid(); }
  bool has_username() const { return parsed_.username.is_valid(); }
  bool has_password() const { return parsed_.password.is_valid(); }
  bool has_host() const { return parsed_.host.is_nonempty(); }
  bool has_port() const { return parsed_.port.is_valid(); }
  bool has_path() const { return parsed_.path.is_nonempty(); }
  bool has_query() const { return parsed_.query.is_valid(); }
  bool has_ref() const { return parsed_.ref.is_valid(); }

  std::string scheme() const { return Component(parsed_.scheme); }
  std::string username() const { return Component(parsed_.username); }
  std::string password() const { return Component(parsed_.password); }
  std::string host() const { return Component(parsed_.host); }
  std::string port() const { return Component(parsed_.port); }
  std::string path() const { return Component(parsed_.path); }
  std::string query() const { return Component(parsed_.query); }
  std::string ref() const { return Component(parsed_.ref); }

  // The explicit port, or -1 when none is given (or it is the scheme's default).
  int IntPort() const;

  // Everything after "scheme:" and, when the URL has an authority, after the "//":
  // from the user name or host on, to the end.
  std::string GetContent() const;

  // A copy without the components that `replacements` clears; an invalid URL stays
  // invalid.
  GURL ReplaceComponents(const url::Replacements& replacements) const;

  bool operator==(const GURL& other) const { return spec_ == other.spec_; }
  bool operator!=(const GURL& other) const { return spec_ != other.spec_; }
  bool operator<(const GURL& other) const { return spec_ < other.spec_; }

 private:
  std::string Component(const url::Component& c) const;

  std::string spec_;
  bool is_valid_ = false;
  url::Parsed parsed_;
};

std::ostream& operator<<(std::ostream& out, const GURL& url);
