// The history page's list model: HistoryItem (one visit, copied from one store entry),
// HistoryGroup (the visits of one host on one day, shown as one row that expands into its
// members) and HistorySection (one day's rows as shown).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"

namespace zarvo {
class HistoryEntry;
}

class HistoryGroup;

// Group ids ("<section id> - <host>").
using HistoryGroupIDs = std::unordered_set<std::string>;

class HistoryItem {
 public:
  // Copies what the row needs from the entry; the entry is not kept.
  explicit HistoryItem(const scoped_refptr<zarvo::HistoryEntry>& entry);
  virtual ~HistoryItem() = default;

  // The store id, what a removal names.
  virtual int64_t index() const { return index_; }
  virtual std::string title() const { return title_; }
  // The canonical URL; empty when the stored URL is not valid.
  virtual std::string url() const { return url_; }
  // Last visit in whole milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t timestamp() const { return timestamp_; }
  // The group the visit belongs to; null for a visit on a row of its own.
  virtual std::shared_ptr<HistoryGroup> group() const { return group_.lock(); }
  void setGroup(const std::shared_ptr<HistoryGroup>& group) { group_ = group; }
  void setGroup(std::weak_ptr<HistoryGroup> group) { group_ = std::move(group); }
  virtual bool isPartOfGroup() const { return group() != nullptr; }
  virtual bool isGroup() const { return false; }

 protected:
  HistoryItem() = default;

 private:
  int64_t index_ = 0;
  std::string title_;
  std::string url_;
  // Weak: the group holds its members, and the section holds the group.
  std::weak_ptr<HistoryGroup> group_;
  int64_t timestamp_ = 0;
};

class HistoryGroup : public HistoryItem, public std::enable_shared_from_this<HistoryGroup> {
 public:
  // An empty group for the host key on the day of the section id; its id depends on these
  // two alone, so it stays the same across refreshes.
  HistoryGroup(const std::string& mergedURL, int64_t sectionID);

  const std::string& mergedURL() const { return mergedURL_; }
  const std::string& groupID() const { return groupID_; }
  // Newest first, the order they were added in.
  const std::vector<std::shared_ptr<HistoryItem>>& items() const { return items_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded) { expanded_ = expanded; }

  // Appends the item and makes this its group.
  void addHistoryItem(const std::shared_ptr<HistoryItem>& item);
  // Removes the item; its group is left as it was.
  void removeHistoryItem(const std::shared_ptr<HistoryItem>& item);

  // The first member's id and newest visit, the host for title and URL, the last member's
  // visit as the oldest. An empty group answers 0 and the host.
  int64_t index() const override;
  std::string title() const override { return mergedURL_; }
  std::string url() const override { return mergedURL_; }
  int64_t timestamp() const override;
  int64_t oldestTimestamp() const;
  std::shared_ptr<HistoryGroup> group() const override;
  bool isPartOfGroup() const override { return false; }
  bool isGroup() const override { return true; }

 private:
  std::vector<std::shared_ptr<HistoryItem>> items_;
  bool expanded_ = false;
  std::string mergedURL_;
  std::string groupID_;
};

class HistorySection {
 public:
  using Rows = std::vector<std::shared_ptr<HistoryItem>>;

  explicit HistorySection(Rows entries) : historyEntries_(std::move(entries)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // The rows as shown: the members of each expanded group follow its row.
  const Rows& historyEntries() const { return historyEntries_; }
  // Null past the last row.
  std::shared_ptr<HistoryItem> itemOnRow(size_t row) const {
    return row < historyEntries_.size() ? historyEntries_[row] : nullptr;
  }

  // Expands exactly the groups whose ids are in `expanded` and collapses the others;
  // answers the ids of this section's groups expanded afterwards. The rows are rebuilt in
  // one pass, and only when some group changes.
  HistoryGroupIDs applyExpandedGroupState(const HistoryGroupIDs& expanded);
  // A group's members shown or hidden right after its row, as it expands or collapses;
  // positions past the end are clipped.
  void insertRows(size_t at, std::span<const std::shared_ptr<HistoryItem>> rows);
  void removeRows(size_t at, size_t count);

 private:
  std::string title_;
  Rows historyEntries_;
};

using HistorySectionArray = std::vector<std::shared_ptr<HistorySection>>;
