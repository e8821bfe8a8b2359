// WebViewHistoryState: the coder the web view writes its restorable state into and reads
// it back from (sdk::WebView::encodeRestorableStateWithCoder). It turns the web view's own
// back/forward list into a History of plain points (title, URL, index in the list) and a
// History back into the list: how the web-view browser reads the list the page engine
// keeps, and how a restored tab gives its list back to a new web view.
//
// The list, under sdk::kBackForwardDictionaryKey, as the page engine lays it out:
//   "current"   integer: index of the current entry
//   "entries"   array of entries, oldest first; each a dictionary with the URL's text
//               under the empty key and its title under "title" (absent when the page
//               gave none); no other key of an entry is read or written
//   "capacity"  integer: the most entries the list keeps
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/model/history.h"
#include "browser/webview/page_bridge.h"
#include "sdk/foundation/coder.h"
#include "sdk/foundation/url.h"

namespace zarvo {

inline constexpr char kBackForwardCurrentKey[] = "current";
inline constexpr char kBackForwardEntriesKey[] = "entries";
inline constexpr char kBackForwardCapacityKey[] = "capacity";
inline constexpr char kBackForwardEntryURLKey[] = "";
inline constexpr char kBackForwardEntryTitleKey[] = "title";
// The capacity until the web view reports one.
inline constexpr uint32_t kWebViewHistoryDefaultCapacity = 100;
// The most of a page's title (UTF-16 units) the browser takes in, from the page and from the
// list alike: more than any bar, list or history entry shows. A page may set a title of
// megabytes many times a second; each read of the page's facts is kept until the delegate
// call it was read for runs, and each title goes on to the tab's list and the visits, so a
// whole one would be copied and kept once for every event waiting behind a busy main thread.
inline constexpr size_t kPageTitleLength = kZVBridgeTitleLength;

class WebViewHistoryState : public sdk::Coder {
 public:
  // Reads the web view's list into `history`: a new History of plain points, their
  // internal indexes their places in the list, the current entry present (its index
  // clamped into the list). An entry without a title whose URL equals that of the entry at
  // the same place in the previous reading keeps the previous title. When no entry's URL
  // is equivalent to `currentWebViewURL` (when set), the present point takes that URL: the
  // browser knows better what is shown. An empty list leaves `history` as it was; a list
  // that is not well formed (no entries array, an entry that is no dictionary, a current
  // index that is no number) changes nothing. Other keys are ignored. A title is cut to its
  // first kPageTitleLength units.
  void encodeObject(const sdk::Value& value, std::string_view key) override;
  // The list made from `history` (every point's URL text, "" without one, and title, ""
  // without one; the present point current), for the web view to take; null for any
  // other key.
  sdk::Value decodeObjectForKey(std::string_view key) override;

  const std::shared_ptr<History>& history() const { return history_; }
  void setHistory(std::shared_ptr<History> history) { history_ = std::move(history); }
  // The web view's current index as it last wrote it.
  int32_t pos() const { return pos_; }
  void setPos(int32_t pos) { pos_ = pos; }
  uint32_t historyCapacity() const { return historyCapacity_; }
  void setHistoryCapacity(uint32_t capacity) { historyCapacity_ = capacity; }
  // The URL the browser knows is shown now.
  const sdk::URL& currentWebViewURL() const { return currentWebViewURL_; }
  void setCurrentWebViewURL(const sdk::URL& url) { currentWebViewURL_ = url; }

 private:
  // An entry's URL text as the last reading met it at its place, and what it gave: an
  // unchanged entry is not parsed and folded again (its URL keeps what was attached to
  // it since).
  struct ParsedEntry {
    std::string text;
    sdk::URL url;
    std::string equivalenceKey;
  };

  std::vector<ParsedEntry> parsed_;
  std::shared_ptr<History> history_;
  int32_t pos_ = 0;
  uint32_t historyCapacity_ = kWebViewHistoryDefaultCapacity;
  sdk::URL currentWebViewURL_;
};

}  // namespace zarvo
