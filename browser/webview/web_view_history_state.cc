/*
 * Translates between the web view's back/forward dictionary and a History, in both directions.
 * encodeObject validates the value before it touches a member, then takes the position and
 * capacity, builds a new History beside the old one and swaps it in last. Titles and parsed URLs
 * carry over from the previous reading by place, so one object has to serve successive readings.
 * decodeObjectForKey writes whatever History is held, read or set by the caller, and changes
 * nothing.
 */
#include "browser/webview/web_view_history_state.h"

#include <algorithm>
#include <optional>
#include <string>

#include "sdk/foundation/utf8.h"
#include "sdk/uikit/web_view.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

const std::string kNoText;

}  // namespace

void WebViewHistoryState::encodeObject(const sdk::Value& value, std::string_view key) {
  if (key != sdk::kBackForwardDictionaryKey || !value.isDictionary()) return;
  const sdk::Value& current = value[kBackForwardCurrentKey];
  const sdk::Value& entries = value[kBackForwardEntriesKey];
  if (!entries.isArray() || (current.type() != sdk::Value::Type::kInteger && current.type() != sdk::Value::Type::kReal))
    return;
  for (const sdk::Value& entry : entries.array())
    if (!entry.isDictionary()) return;

  // An empty list gives -1, raised to 0 so that clamp gets a valid range. With two entries a
  // current of 7 becomes 1 and -3 becomes 0.
  int64_t last = std::max<int64_t>(int64_t(entries.size()) - 1, 0);
  pos_ = int32_t(std::clamp<int64_t>(current.integerValue(), 0, last));
  int64_t capacity = value[kBackForwardCapacityKey].integerValue();
  if (capacity > 0) historyCapacity_ = uint32_t(std::min<int64_t>(capacity, UINT32_MAX));
  // An empty list has already set the position and capacity; history_ and parsed_ stay as they
  // were.
  if (entries.size() == 0) return;

  static const History::Points kNone;
  // Refers into history_, which therefore must not be replaced until the loop has finished.
  const History::Points& previous = history_ ? history_->timeline() : kNone;
  std::string shownKey = currentWebViewURL_.isNull() ? std::string() : equivalenceKey(currentWebViewURL_);
  parsed_.resize(entries.size());
  auto list = std::make_shared<History>();
  std::shared_ptr<HistoryPoint> shown;
  for (size_t i = 0; i < entries.size(); ++i) {
    const sdk::Value& entry = entries[i];
    const sdk::Value& urlText = entry[kBackForwardEntryURLKey];
    const sdk::Value& titleText = entry[kBackForwardEntryTitleKey];
    const std::string& text = urlText.isString() ? urlText.string() : kNoText;
    ParsedEntry& parsed = parsed_[i];
    // A new slot has empty text too, so the null check is what gets an entry without URL text
    // parsed.
    if (parsed.text != text || parsed.url.isNull()) {
      parsed.text = text;
      parsed.url = sdk::URL::URLWithString(text);
      parsed.equivalenceKey = parsed.url.isNull() ? std::string() : equivalenceKey(parsed.url);
    }
    const sdk::URL& url = parsed.url;
    auto point = std::make_shared<HistoryPoint>();
    point->initWithTitle(
        titleText.isString() ? sdk::FirstUTF16Units(titleText.string(), kPageTitleLength) : std::string(), url);
    if (!url.isNull() && !currentWebViewURL_.isNull() && parsed.equivalenceKey == shownKey) shown = point;
    // A title the web view has not learnt yet is kept from the previous reading.
    if (!titleText.isString() && !point->isInternal() && i < previous.size() && previous[i]->url() == url)
      point->setPtitle(previous[i]->ptitle());
    point->setInternalIdx(uint32_t(i));
    list->add(point);
  }
  list->setPresent(list->timeline()[size_t(pos_)]);
  if (!shown && !currentWebViewURL_.isNull()) list->present()->setUrl(currentWebViewURL_);
  history_ = std::move(list);
}

sdk::Value WebViewHistoryState::decodeObjectForKey(std::string_view key) {
  if (key != sdk::kBackForwardDictionaryKey) return sdk::Value();
  sdk::Value entries = sdk::Value::emptyArray();
  int64_t current = 0;
  if (history_) {
    for (const std::shared_ptr<HistoryPoint>& point : history_->timeline()) {
      sdk::Value entry = sdk::Value::emptyDictionary();
      entry.set(kBackForwardEntryURLKey,
                sdk::Value(point->url().isNull() ? std::string() : point->url().absoluteString()));
      entry.set(kBackForwardEntryTitleKey, sdk::Value(point->ptitle()));
      entries.append(std::move(entry));
    }
    // Taken from the History and not from pos_, which setHistory does not update. Without a
    // present point the index stays 0.
    if (history_->present()) current = history_->position();
  }
  sdk::Value list = sdk::Value::emptyDictionary();
  list.set(kBackForwardCapacityKey, sdk::Value(int64_t(historyCapacity_)));
  list.set(kBackForwardCurrentKey, sdk::Value(current));
  list.set(kBackForwardEntriesKey, std::move(entries));
  return list;
}

}  // namespace zarvo
