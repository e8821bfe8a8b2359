/*
 * Builds URL loading errors and reads the failing URL and a readable description back out of an
 * error's user information.
 */
#include "sdk/foundation/error.h"

#include <memory>

namespace sdk {

Error Error::URLError(int64_t code, const URL& failingURL) {
  Value userInfo = Value::emptyDictionary();
  if (!failingURL.isNull()) {
    userInfo.set(kURLErrorFailingURLErrorKey, Value::withObject(std::make_shared<URL>(failingURL)));
    userInfo.set(kURLErrorFailingURLStringErrorKey, failingURL.absoluteString());
  }
  return Error(kURLErrorDomain, code, std::move(userInfo));
}

URL Error::failingURL() const {
  std::shared_ptr<URL> url = userInfo_[kURLErrorFailingURLErrorKey].object<URL>();
  return url ? *url : URL();
}

std::string Error::localizedDescription() const {
  const Value& own = userInfo_[kLocalizedDescriptionKey];
  // A string here wins over the table, even an empty one.
  if (own.isString()) return own.string();
  if (domain_ == kURLErrorDomain) {
    // The table expands to one case per code; a code without a case falls out of the switch to the
    // general text below.
    switch (code_) {
#define URL_ERROR(name, code, description) \
  case code:                               \
    return description;
#include "sdk/foundation/url_error_codes.def"
#undef URL_ERROR
    }
  }
  return "The operation could not be completed (" + domain_ + " error " + std::to_string(code_) + ").";
}

}  // namespace sdk
