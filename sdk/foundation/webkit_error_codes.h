// The page engine's errors as the web view reports them (sdk/uikit/web_view.h): their
// domain, and the codes of webkit_error_codes.def with what each says of itself. Below the
// web view, so that the error pages, which show a page of their own for some of these codes,
// read the same numbers without the views. Constants only; any thread.
#pragma once

#include <cstdint>

namespace sdk {

inline constexpr char kWebKitErrorDomain[] = "WebKitErrorDomain";

enum WebKitErrorCode : int64_t {
#define WEBKIT_ERROR(name, code, description) name = code,
#include "sdk/foundation/webkit_error_codes.def"
#undef WEBKIT_ERROR
};

// The description a code's row gives its errors; null for a row without one and for a code
// without a row.
constexpr const char* WebKitErrorDescription(int64_t code) {
  switch (code) {
#define WEBKIT_ERROR(name, code, description) \
  case code:                                  \
    return description;
#include "sdk/foundation/webkit_error_codes.def"
#undef WEBKIT_ERROR
  }
  return nullptr;
}

}  // namespace sdk
