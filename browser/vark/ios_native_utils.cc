/*
 * Splits text into offset pairs, lower-cases it and lists saved pages for the program. Text
 * arrives as UTF-8 and is converted to UTF-16 first, since the tokenizer's ranges and the offsets
 * handed back count UTF-16 units. Failures come back as empty results: a null text, a missing
 * tokenizer or an unreadable folder.
 */
#include "browser/vark/ios_native_utils.h"

#include <filesystem>
#include <system_error>

#include "bindings/vm_utilities.h"
#include "browser/content/content_browser_view.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/locale.h"

namespace zarvo {

namespace {

// A tokenizer without a locale follows the root rules, whatever the user's language.
constexpr char kNoLocale[] = "root";

// The list of preferred languages must hold at least one entry.
std::string CurrentLocale() { return sdk::Locale::preferredLanguages().front(); }

}  // namespace

// ---- IOSNativeUtils ----

void IOSNativeUtils::load() { VMUtilities::replaceClassMethodsOfSuperClass<IOSNativeUtils>(); }

// Each of these characters is a single UTF-16 unit, which is why addQuotesFrom can end a match at
// its start plus one.
const std::u16string& IOSNativeUtils::quoteCharacterSet() {
  static const std::u16string quotes = u"\u0022\u00AB\u00BB\u201C\u201D\u201E";
  return quotes;
}

void IOSNativeUtils::addQuotesFrom(const std::u16string& text, sdk::TextRange range, std::vector<int32_t>& array) {
  const size_t end = std::min<size_t>(text.size(), range.location + range.length);
  for (size_t at = range.location; at < end; at++) {
    at = text.find_first_of(quoteCharacterSet(), at);
    // The search runs on to the end of the text, so a match past the range has to be dropped. In
    // Hi, "you" with a range at 2 of length 3, the end is 5: the quote at 4 adds 4 and 5, and the
    // one at 8 is not reached.
    if (at == std::u16string::npos || at >= end) return;
    array.push_back(int32_t(at));
    array.push_back(int32_t(at + 1));
  }
}

VMIntArray IOSNativeUtils::wordBoundaries(const VMString& text, bool quotes) {
  std::vector<int32_t> boundaries;
  if (!text) return boundaries;
  const std::u16string text16 = base::UTF8ToUTF16(*text);
  std::unique_ptr<sdk::CFStringTokenizer> tokenizer =
      quotes ? sdk::CFStringTokenizer::create(text16, sdk::kCFStringTokenizerUnitWordBoundary, CurrentLocale())
             : sdk::CFStringTokenizer::create(text16, sdk::kCFStringTokenizerUnitWord, kNoLocale);
  if (!tokenizer) return boundaries;
  for (uint32_t type = tokenizer->advanceToNextToken(); type != sdk::kCFStringTokenizerTokenNone;
       type = tokenizer->advanceToNextToken()) {
    const sdk::TextRange range = tokenizer->currentTokenRange();
    // For Hi "you", with the space and the quotes flagged as non-letters, the list is 0,2, 3,4,
    // 4,7, 7,8; the space adds nothing. Without the quote flag it is 0,2, 4,7.
    if (quotes && (type & sdk::kCFStringTokenizerTokenHasNonLettersMask)) {
      addQuotesFrom(text16, range, boundaries);
    } else {
      boundaries.push_back(int32_t(range.location));
      boundaries.push_back(int32_t(range.location + range.length));
    }
  }
  return boundaries;
}

VMString IOSNativeUtils::stringToLower(const VMString& text) {
  if (!text) return std::nullopt;
  return base::UTF16ToUTF8(sdk::LowercaseString(base::UTF8ToUTF16(*text), CurrentLocale()));
}

// ---- IOSNativeUI ----

void IOSNativeUI::load() { VMUtilities::replaceClassMethodsOfSuperClass<IOSNativeUI>(); }

std::vector<std::string> IOSNativeUI::webArchivesInFolder(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return paths;
  // Entries are judged by name alone, so a directory with this extension is listed too, while a
  // file named just ".webarchive" counts as having no extension and is left out.
  for (const auto& entry : entries) {
    // Exactly "webarchive": another case is another kind of file.
    if (entry.path().extension() == ".webarchive")
      paths.push_back((std::filesystem::path(folder) / entry.path().filename()).string());
  }
  return paths;
}

VMStringArray IOSNativeUI::getNativeSavedPagePaths() {
  return webArchivesInFolder(ContentBrowserView::savePageDirectoryPath());
}

}  // namespace zarvo
