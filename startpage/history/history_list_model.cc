#include "startpage/history/history_list_model.h"

#include <unordered_map>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/date_formatter.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/label.h"
#include "stores/history/history_entry.h"
#include "toolkit/categories/font_zarvo.h"

HistoryListModel::HistoryListModel(std::string todayHeading, std::string yesterdayHeading)
    : timeIntervalsName_{std::move(todayHeading), std::move(yesterdayHeading)} {}

HistoryListModel::~HistoryListModel() = default;

std::string HistoryListModel::hostKey(const zarvo::HistoryEntry& entry) {
  std::string host = entry.url.host();
  if (host.compare(0, 4, "www.") == 0) host.erase(0, 4);
  return host;
}

HistorySection::Rows HistoryListModel::getNewHistoryEntries(
    const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries, int64_t sectionID) const {
  HistorySection::Rows result;
  std::unordered_map<std::string, size_t> positions;
  for (const scoped_refptr<zarvo::HistoryEntry>& entry : entries) {
    if (!entry) continue;
    auto item = std::make_shared<HistoryItem>(entry);
    std::string key = hostKey(*entry);
    auto [at, added] = positions.try_emplace(std::move(key), result.size());
    if (added) {
      result.push_back(std::move(item));
      continue;
    }
    std::shared_ptr<HistoryItem>& row = result[at->second];
    if (!row->isGroup()) {
      auto group = std::make_shared<HistoryGroup>(at->first, sectionID);
      group->addHistoryItem(row);
      row = group;
    }
    std::static_pointer_cast<HistoryGroup>(row)->addHistoryItem(item);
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
