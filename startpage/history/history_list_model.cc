#include "startpage/history/history_list_model.h"

#include <string_view>
#include <cstdint>
#include <functional>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/label.h"
#include "stores/history/history_entry.h"
#include "toolkit/categories/font_zarvo.h"

HistoryListModel::HistoryListModel(std::string todayHeading, std::string yesterdayHeading)
    : timeIntervalsName_{std::move(todayHeading), std::move(yesterdayHeading)} {}

HistoryListModel::~HistoryListModel() = default;

namespace {

// The host less a leading "www.", as a view into the entry's URL text.
std::string_view HostKeyView(const zarvo::HistoryEntry& entry) {
  const url::Component host = entry.url.parsed_for_possibly_invalid_spec().host;
  if (!host.is_nonempty()) return {};
  std::string_view key = std::string_view(entry.url.possibly_invalid_spec()).substr(size_t(host.begin), size_t(host.len));
  if (key.substr(0, 4) == "www.") key.remove_prefix(4);
  return key;
}

}  // namespace

std::string HistoryListModel::hostKey(const zarvo::HistoryEntry& entry) { return std::string(HostKeyView(entry)); }

HistorySection::Rows HistoryListModel::getNewHistoryEntries(
    const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries, int64_t sectionID) const {
  HistorySection::Rows result;
  result.reserve(entries.size());
  // Host key to row position, open addressing over a table at least twice the day's
  // visits: one allocation per day rather than one per host. Keys view the entries' URL
  // texts, which outlive the call.
  struct Slot {
    std::string_view key;
    size_t position = SIZE_MAX;
  };
  size_t capacity = 16;
  while (capacity < entries.size() * 2) capacity *= 2;
  std::vector<Slot> positions(capacity);
  const std::hash<std::string_view> hash;
  for (const scoped_refptr<zarvo::HistoryEntry>& entry : entries) {
    if (!entry) continue;
    auto item = std::make_shared<HistoryItem>(entry);
    const std::string_view key = HostKeyView(*entry);
    size_t at = hash(key) & (capacity - 1);
    while (positions[at].position != SIZE_MAX && positions[at].key != key) at = (at + 1) & (capacity - 1);
    Slot& slot = positions[at];
    if (slot.position == SIZE_MAX) {
      slot = {key, result.size()};
      result.push_back(std::move(item));
      continue;
    }
    std::shared_ptr<HistoryItem>& row = result[slot.position];
    if (!row->isGroup()) {
      auto group = std::make_shared<HistoryGroup>(std::string(key), sectionID);
      group->addHistoryItem(row);
      row = group;
    }
    static_cast<HistoryGroup*>(row.get())->addHistoryItem(item);
  }
  return result;
}

std::string HistoryListModel::getSectionDateString(base::Time dayStart) {
  const int64_t days = (startOfToday_ - dayStart).InMicroseconds() / base::TimeDelta::FromDays(1).InMicroseconds();
  if (days >= 0 && days < 2) return timeIntervalsName_[days];
  if (!dateFormatter_) {
    dateFormatter_ = std::make_unique<sdk::DateFormatter>();
    dateFormatter_->setDateStyle(sdk::DateFormatter::Style::kMedium);
    dateFormatter_->setTimeStyle(sdk::DateFormatter::Style::kNone);
  }
  const std::string text = dateFormatter_->stringFromDate((dayStart - base::Time::UnixEpoch()).InSecondsF());
  return base::UTF16ToUTF8(sdk::UppercaseString(base::UTF8ToUTF16(text)));
}

std::string HistoryListModel::timeStringFromDate(double secondsSince1970) {
  if (!timeFormatter_) {
    timeFormatter_ = std::make_unique<sdk::DateFormatter>();
    timeFormatter_->setDateStyle(sdk::DateFormatter::Style::kNone);
    timeFormatter_->setTimeStyle(sdk::DateFormatter::Style::kShort);
  }
  return timeFormatter_->stringFromDate(secondsSince1970);
}

std::string HistoryListModel::stringFromTime(int64_t millisecondsSince1970) {
  return timeStringFromDate(static_cast<double>(millisecondsSince1970 / 1000));
}

int64_t HistoryListModel::timestampWidth() {
  if (timestampWidth_ <= 0) calculateTimestampWidth();
  return timestampWidth_;
}

void HistoryListModel::calculateTimestampWidth() {
  sdk::DateFormatter samples;
  samples.setDateFormat("HH:mm");
  double widest = 0;
  for (const char* sample : {"10:33", "22:33"}) {
    const std::optional<double> date = samples.dateFromString(sample);
    sdk::Label label;
    label.setFont(FontZarvo::openSansWithSize(11));
    label.setText(date ? timeStringFromDate(*date) : std::string(sample));
    label.sizeToFit();
    widest = std::max(widest, label.frame().size.width);
  }
  timestampWidth_ = static_cast<int64_t>(widest);
}

void HistoryListModel::localeDidChange() {
  dateFormatter_.reset();
  timeFormatter_.reset();
  timestampWidth_ = 0;
}
