// The login-form records pages hand Clavo as JSON, with the page addresses in them. No
// crash, no leak; a record written out reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/clavo/clavo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zarvo::Clavo::parseJavaScriptURL(text);
  std::shared_ptr<zarvo::ZVClavoLoginForm> form = zarvo::Clavo::parseClavoFormJson(text);
  if (!form) return 0;
  std::string written = zarvo::Clavo::jsonSerializeClavoForm(*form);
  std::shared_ptr<zarvo::ZVClavoLoginForm> again = zarvo::Clavo::parseClavoFormJson(written);
  if (!again || zarvo::Clavo::jsonSerializeClavoForm(*again) != written) std::abort();
  return 0;
}
