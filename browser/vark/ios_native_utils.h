// The program's native services that need the platform: word boundaries and lower-casing
// of text (IOSNativeUtils), and the pages the web-view browser saved (IOSNativeUI). Each
// puts its class methods in place of its binding class's defaults with load(), once at
// start-up, so that the native dispatcher, which calls the binding class, reaches them.
//
// Main thread only, like every native call.
#pragma once

#include <string>
#include <vector>

#include "bindings/vm_native_ui.h"
#include "bindings/vm_native_utils.h"
#include "sdk/text/string_tokenizer.h"

namespace zarvo {

class IOSNativeUtils : public VMNativeUtils {
 public:
  static void load();

  // A flat list of start and end offsets (UTF-16 units), two per unit, in text order.
  // With the quote flag the text is tiled into words and the runs between them (in the
  // user's locale); a run that holds no letter contributes only the quote characters
  // inside it, each as a unit of its own. Without the flag the list holds the words.
  // Empty for a null text or when no tokenizer can be made.
  static VMIntArray wordBoundaries(const VMString& text, bool quotes);
  // The text lower-cased for the user's locale.
  static VMString stringToLower(const VMString& text);

  // The six quote characters: " « » “ ” „.
  static const std::u16string& quoteCharacterSet();
  // Appends the start and end of every quote character within the range.
  static void addQuotesFrom(const std::u16string& text, sdk::TextRange range, std::vector<int32_t>& array);
};

class IOSNativeUI : public VMNativeUI {
 public:
  static void load();

  // The full paths of the pages saved by the web-view browser: the saved-pages folder's
  // entries whose extension is exactly "webarchive", in the order the folder lists them;
  // empty for a missing or unreadable folder.
  static VMStringArray getNativeSavedPagePaths();
  // The same over any folder.
  static std::vector<std::string> webArchivesInFolder(const std::string& folder);
};

}  // namespace zarvo
