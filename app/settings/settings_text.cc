/*
 * Looks up localized strings and changes the case of UTF-8 text by way of UTF-16, under the locale
 * of the first preferred language.
 */
#include "app/settings/settings_text.h"

#include <vector>

#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/locale.h"
#include "sdk/text/string_tokenizer.h"

namespace zarvo {

namespace {

std::string CurrentLocale() {
  std::vector<std::string> languages = sdk::Locale::preferredLanguages();
  // Calling front() on an empty vector is undefined, so an empty list gives an empty locale name.
  return languages.empty() ? std::string() : languages.front();
}

}  // namespace

std::string LocalizedText(const char* key) { return NvxLocalization_getString(key, -1); }

std::string UppercasedText(const std::string& text) {
  return base::UTF16ToUTF8(sdk::UppercaseString(base::UTF8ToUTF16(text), CurrentLocale()));
}

std::string CapitalizedText(const std::string& text) {
  return base::UTF16ToUTF8(sdk::CapitalizedString(base::UTF8ToUTF16(text), CurrentLocale()));
}

}  // namespace zarvo
