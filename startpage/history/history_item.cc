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
  items_.push_back(item);
  item->setGroup(shared_from_this());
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

std::set<std::string> HistorySection::applyExpandedGroupState(const std::set<std::string>& expanded) {
  std::set<std::string> result;
  for (size_t i = historyEntries_.size(); i-- > 0;) {
    const std::shared_ptr<HistoryItem>& row = historyEntries_[i];
    if (!row || !row->isGroup()) continue;
    auto group = std::static_pointer_cast<HistoryGroup>(row);
    const auto& members = group->items();
    if (expanded.count(group->groupID())) {
      result.insert(group->groupID());
      if (!group->isExpanded()) {
        historyEntries_.insert(historyEntries_.begin() + ptrdiff_t(i) + 1, members.begin(), members.end());
        group->setExpanded(true);
      }
    } else if (group->isExpanded()) {
      const size_t end = std::min(historyEntries_.size(), i + 1 + members.size());
      historyEntries_.erase(historyEntries_.begin() + ptrdiff_t(i) + 1, historyEntries_.begin() + ptrdiff_t(end));
      group->setExpanded(false);
    }
  }
  return result;
}
