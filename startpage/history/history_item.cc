#include "startpage/history/history_item.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "stores/history/history_entry.h"

HistoryItem::HistoryItem(const scoped_refptr<zarvo::HistoryEntry>& entry, std::pmr::memory_resource* memory)
    : HistoryItem(entry ? entry->id : 0, entry ? MillisecondsSince1970(entry->last_visit) : 0,
                  entry ? std::string_view(entry->title) : std::string_view(),
                  entry ? URLText(*entry) : std::string_view(), memory) {}

HistoryItem::HistoryItem(int64_t index, int64_t timestamp, std::string_view title, std::string_view url,
                         std::pmr::memory_resource* memory)
    : index_(index), timestamp_(timestamp), memory_(memory) {
  title = title.substr(0, UINT32_MAX);
  url = url.substr(0, UINT32_MAX);
  titleSize_ = uint32_t(title.size());
  urlSize_ = uint32_t(url.size());
  if (title.empty() && url.empty()) return;
  text_ = static_cast<char*>(memory_->allocate(title.size() + url.size(), 1));
  // An empty view may hold no pointer at all, which memcpy must not be given.
  if (!title.empty()) std::memcpy(text_, title.data(), title.size());
  if (!url.empty()) std::memcpy(text_ + title.size(), url.data(), url.size());
}

int64_t HistoryItem::MillisecondsSince1970(base::Time time) {
  // Truncated toward zero, as a visit before 1970 would be.
  return (time - base::Time::UnixEpoch()).InMicroseconds() / 1000;
}

std::string_view HistoryItem::URLText(const zarvo::HistoryEntry& entry) {
  return entry.url.is_valid() ? std::string_view(entry.url.spec()) : std::string_view();
}

HistoryItem::~HistoryItem() {
  if (text_) memory_->deallocate(text_, size_t(titleSize_) + urlSize_, 1);
}

HistoryGroup::HistoryGroup(std::string_view mergedURL, int64_t sectionID, std::pmr::memory_resource* memory)
    : items_(memory), groupID_(memory) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, sectionID).ptr;
  groupID_.reserve(size_t(end - digits) + 3 + mergedURL.size());
  groupID_.append(digits, end).append(" - ");
  hostOffset_ = groupID_.size();
  groupID_.append(mergedURL);
}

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

HistorySection::HistorySection(Rows entries) : historyEntries_(std::move(entries)) { findGroups(); }

void HistorySection::findGroups() {
  groups_.clear();
  for (const std::shared_ptr<HistoryItem>& row : historyEntries_) {
    if (row && row->isGroup()) groups_.push_back(static_cast<HistoryGroup*>(row.get()));
  }
}

HistoryGroupIDs HistorySection::applyExpandedGroupState(const HistoryGroupIDs& expanded) {
  HistoryGroupIDs result;
  // Whether each group is wanted open, in row order: the rebuild below asks no set again.
  std::vector<bool> wanted(groups_.size());
  bool changes = false;
  for (size_t g = 0; g < groups_.size(); ++g) {
    // The groups were made long before and lie apart: each is asked for ahead of its turn,
    // and its id's text once the group itself has arrived.
    if (g + 8 < groups_.size()) __builtin_prefetch(groups_[g + 8]);
    if (g + 4 < groups_.size()) __builtin_prefetch(groups_[g + 4]->groupID().data());
    const HistoryGroup* group = groups_[g];
    const bool open = expanded.find(group->groupID()) != expanded.end();
    if (open) result.emplace(group->groupID());
    wanted[g] = open;
    changes = changes || open != group->isExpanded();
  }
  if (!changes) return result;
  // The members of an expanded group stand right after its row: they are dropped with it
  // and put back when the group stays or becomes expanded.
  Rows rows;
  rows.reserve(historyEntries_.size());
  size_t g = 0;
  for (size_t i = 0; i < historyEntries_.size(); ++i) {
    // The old rows are dropped below: each is moved, not copied.
    rows.push_back(std::move(historyEntries_[i]));
    if (g == groups_.size() || rows.back().get() != groups_[g]) continue;
    HistoryGroup* group = groups_[g];
    const bool open = wanted[g++];
    const auto& members = group->items();
    if (group->isExpanded()) i += members.size();
    if (open) rows.insert(rows.end(), members.begin(), members.end());
    group->setExpanded(open);
  }
  historyEntries_ = std::move(rows);
  return result;
}

void HistorySection::insertRows(size_t at, std::span<const std::shared_ptr<HistoryItem>> rows) {
  at = std::min(at, historyEntries_.size());
  historyEntries_.insert(historyEntries_.begin() + ptrdiff_t(at), rows.begin(), rows.end());
  const bool groups = std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row && row->isGroup(); });
  if (groups) findGroups();
}

void HistorySection::removeRows(size_t at, size_t count) {
  at = std::min(at, historyEntries_.size());
  count = std::min(count, historyEntries_.size() - at);
  const auto first = historyEntries_.begin() + ptrdiff_t(at);
  const bool groups = std::any_of(first, first + ptrdiff_t(count), [](const auto& row) { return row && row->isGroup(); });
  historyEntries_.erase(first, first + ptrdiff_t(count));
  if (groups) findGroups();
}
