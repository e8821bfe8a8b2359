// Any property list through the back/forward state coder, as a web view's list (twice: the
// second reading meets the first one's points): no input may crash it; a History it reads
// keeps its invariant (the present point is the timeline's point at the position, every
// point's index is its place), and the list it writes back reads as the same list.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "browser/webview/web_view_history_state.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/web_view.h"

namespace {

void CheckRead(const zarvo::WebViewHistoryState& coder) {
  const std::shared_ptr<zarvo::History>& history = coder.history();
  if (!history) return;
  if (history->isEmpty() || history->position() >= history->length() ||
      history->timeline()[history->position()] != history->present() || int64_t(coder.pos()) != history->position())
    std::abort();
  for (uint32_t i = 0; i < history->length(); ++i)
    if (history->timeline()[i]->internalIdx() != i) std::abort();
  if (coder.historyCapacity() == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  sdk::Value list;
  if (!sdk::PropertyList::parse(data, size, &list)) return 0;
  zarvo::WebViewHistoryState coder;
  // A URL the browser knows is shown, when the input names one.
  if (list["shown"].isString()) coder.setCurrentWebViewURL(sdk::URL::URLWithString(list["shown"].string()));
  coder.encodeObject(list, sdk::kBackForwardDictionaryKey);
  CheckRead(coder);
  coder.encodeObject(list, sdk::kBackForwardDictionaryKey);
  CheckRead(coder);
  if (!coder.history()) return 0;

  sdk::Value written = coder.decodeObjectForKey(sdk::kBackForwardDictionaryKey);
  zarvo::WebViewHistoryState reader;
  reader.encodeObject(written, sdk::kBackForwardDictionaryKey);
  CheckRead(reader);
  const zarvo::History& a = *coder.history();
  if (!reader.history() || reader.history()->length() != a.length() || reader.history()->position() != a.position() ||
      reader.historyCapacity() != coder.historyCapacity())
    std::abort();
  for (uint32_t i = 0; i < a.length(); ++i)
    if (reader.history()->timeline()[i]->ptitle() != a.timeline()[i]->ptitle()) std::abort();
  return 0;
}
