#include "startpage/history/history_item.h"

#include <algorithm>

#include "stores/history/history_entry.h"

HistoryItem::HistoryItem(const scoped_refptr<zarvo::HistoryEntry>& entry) {
  if (!entry) return;
  index_ = entry->id;
  // Truncated toward zero, as a visit before 1970 would be.
  timestamp_ = (entry->last_visit - base::Time::UnixEpoch()).InMicroseconds() / 1000;
  title_ = entry->title;
  if (entry->url.is_valid()) url_ = entry->url.spec();
}

HistoryGroup::HistoryGroup(const std::string& mergedURL, int64_t sectionID)
    : mergedURL_(mergedURL), groupID_(std::to_string(sectionID) + " - " + mergedURL) {}

void HistoryGroup::addHistoryItem(const std::shared_ptr<HistoryItem>& item) {
  if (!item) return;
  if (items_.empty()) items_.reserve(2);
  items_.push_back(item);
  item->setGroup(weak_from_this());
}

void HistoryGroup::removeHistoryItem(const std::shared_ptr<HistoryItem>& item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

int64_t HistoryGroup::index() const { return items_.empty() ? 0 : items_.front()->index(); }

int64_t HistoryGroup::timestamp() const { return items_.empty() ? 0 : items_.front()->timestamp(); }

int64_t HistoryGroup::oldestTimestamp() const { return items_.empty() ? 0 : items_.back()->timestamp(); }

std::shared_ptr<HistoryGroup> HistoryGroup::group() const {
  return std::const_pointer_cast<HistoryGroup>(shared_from_this());
}

HistoryGroupIDs HistorySection::applyExpandedGroupState(const HistoryGroupIDs& expanded) {
  HistoryGroupIDs result;
  bool changes = false;
  for (const std::shared_ptr<HistoryItem>& row : historyEntries_) {
    if (!row || !row->isGroup()) continue;
    const auto* group = static_cast<const HistoryGroup*>(row.get());
    const bool wanted = expanded.count(group->groupID()) != 0;
    if (wanted) result.insert(group->groupID());
    changes = changes || wanted != group->isExpanded();
  }
  if (!changes) return result;
  // The members of an expanded group stand right after its row: they are dropped with it
  // and put back when the group stays or becomes expanded.
  Rows rows;
  rows.reserve(historyEntries_.size());
  for (size_t i = 0; i < historyEntries_.size(); ++i) {
    const std::shared_ptr<HistoryItem>& row = historyEntries_[i];
    rows.push_back(row);
    if (!row || !row->isGroup()) continue;
    auto* group = static_cast<HistoryGroup*>(row.get());
    const auto& members = group->items();
    if (group->isExpanded()) i += members.size();
    const bool wanted = result.count(group->groupID()) != 0;
    if (wanted) rows.insert(rows.end(), members.begin(), members.end());
    group->setExpanded(wanted);
  }
  historyEntries_ = std::move(rows);
  return result;
}

void HistorySection::insertRows(size_t at, std::span<const std::shared_ptr<HistoryItem>> rows) {
  at = std::min(at, historyEntries_.size());
  historyEntries_.insert(historyEntries_.begin() + ptrdiff_t(at), rows.begin(), rows.end());
}

void HistorySection::removeRows(size_t at, size_t count) {
  at = std::min(at, historyEntries_.size());
  count = std::min(count, historyEntries_.size() - at);
  historyEntries_.erase(historyEntries_.begin() + ptrdiff_t(at), historyEntries_.begin() + ptrdiff_t(at + count));
}
