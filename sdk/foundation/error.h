// Error: a failure as the platform reports it: a domain (a name), a code within it and a
// user-information dictionary. The URL loading system's errors are in kURLErrorDomain
// with the codes of sdk/foundation/url_error_codes.def; their user information names the
// failing URL.
//
// Errors are plain values; any thread may use them.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"

namespace sdk {

inline constexpr char kURLErrorDomain[] = "NSURLErrorDomain";
// User-information keys: the failing URL (a URL object, Value::withObject<URL>), its text,
// and a description of the failure meant for a person.
inline constexpr char kURLErrorFailingURLErrorKey[] = "NSErrorFailingURLKey";
inline constexpr char kURLErrorFailingURLStringErrorKey[] = "NSErrorFailingURLStringKey";
inline constexpr char kLocalizedDescriptionKey[] = "NSLocalizedDescription";

enum URLErrorCode : int64_t {
#define URL_ERROR(name, code, description) name = code,
#include "sdk/foundation/url_error_codes.def"
#undef URL_ERROR
};

class Error {
 public:
  // The empty error: no domain, code 0.
  Error() = default;
  Error(std::string domain, int64_t code, Value userInfo = Value())
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

  // An error of kURLErrorDomain whose user information names the failing URL (when not
  // null) by object and by text.
  static Error URLError(int64_t code, const URL& failingURL);

  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  // A dictionary, or null.
  const Value& userInfo() const { return userInfo_; }

  // The failing URL of the user information; the null URL when there is none.
  URL failingURL() const;
  // The user information's description, else the table's for URL errors, else a text
  // naming the domain and the code.
  std::string localizedDescription() const;

  bool operator==(const Error& other) const {
    return domain_ == other.domain_ && code_ == other.code_ && userInfo_ == other.userInfo_;
  }

 private:
  std::string domain_;
  int64_t code_ = 0;
  Value userInfo_;
};

}  // namespace sdk
