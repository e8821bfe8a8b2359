/*
 * Parses and canonicalizes text once, at construction, and afterwards answers from spec_ by the
 * offsets in parsed_. A failed parse leaves parsed_ empty, so the component getters return empty
 * strings, while spec_ still holds text for possibly_invalid_spec. ReplaceComponents edits a copy
 * of the text and parses that anew, so the offsets match the new spec.
 */
#include "sdk/url/gurl.h"

#include <cstring>
#include <ostream>
#include <utility>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/url/url_canon.h"

GURL::GURL() = default;

GURL::GURL(const std::string& url_string) {
  is_valid_ = url::Canonicalize(url_string, &spec_, &parsed_);
  if (!is_valid_) {
    spec_ = url_string;
    parsed_ = url::Parsed();
  }
}

GURL::GURL(std::string&& url_string) : spec_(std::move(url_string)) {
  is_valid_ = url::CanonicalizeInPlace(&spec_, &parsed_);
  if (!is_valid_) parsed_ = url::Parsed();
}

GURL::GURL(const base::string16& url_string) {
  is_valid_ = url::Canonicalize(std::u16string_view(url_string), &spec_, &parsed_);
  if (!is_valid_) {
    spec_ = base::UTF16ToUTF8(url_string);
    parsed_ = url::Parsed();
  }
}

const std::string& GURL::spec() const {
  // Never freed, so the returned reference stays good even while static objects are destroyed at
  // exit.
  static const std::string* empty = new std::string;
  return is_valid_ ? spec_ : *empty;
}

std::string GURL::Component(const url::Component& c) const {
  // An absent component and one present but empty both give an empty string; has_query and has_ref
  // tell the two apart.
  if (!is_valid_ || c.len <= 0) return std::string();
  return spec_.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.len));
}

bool GURL::SchemeIs(const char* lower_ascii_scheme) const {
  // An invalid URL has no scheme here, so it matches only null or the empty string.
  if (!parsed_.scheme.is_valid()) return !lower_ascii_scheme || !*lower_ascii_scheme;
  return spec_.compare(static_cast<size_t>(parsed_.scheme.begin),
                       static_cast<size_t>(parsed_.scheme.len), lower_ascii_scheme) == 0;
}

bool GURL::IsStandard() const { return is_valid_ && url::IsSpecialScheme(scheme()); }

int GURL::IntPort() const {
  if (!is_valid_ || !parsed_.port.is_nonempty()) return -1;
  return std::stoi(port());
}

std::string GURL::GetContent() const {
  if (!is_valid_) return std::string();
  int begin = parsed_.path.begin;  // after "scheme:" when there is no authority
  if (parsed_.username.is_valid()) {
    begin = parsed_.username.begin;
  } else if (parsed_.host.is_valid()) {
    begin = parsed_.host.begin;
  }
  return spec_.substr(static_cast<size_t>(begin));
}

GURL GURL::ReplaceComponents(const url::Replacements& replacements) const {
  if (!is_valid_) return *this;
  const bool drop_user = replacements.clears_username() && parsed_.username.is_valid();
  const bool drop_pass = replacements.clears_password() && parsed_.password.is_valid();
  if (!drop_user && !drop_pass) return *this;
  // Rebuild "scheme://[user[:pass]@]host..." with the kept credentials.
  std::string user = drop_user ? std::string() : username();
  std::string pass = drop_pass ? std::string() : password();
  std::string text = spec_.substr(0, static_cast<size_t>(parsed_.scheme.end())) + "://";
  if (!user.empty() || !pass.empty()) text += user + (pass.empty() ? "" : ":" + pass) + "@";
  text += spec_.substr(static_cast<size_t>(parsed_.host.begin));
  return GURL(text);
}

std::ostream& operator<<(std::ostream& out, const GURL& url) {
  return out << url.possibly_invalid_spec();
}
