// The history page's list model: HistoryItem (one visit, copied from one store entry),
// HistoryGroup (the visits of one host on one day, shown as one row that expands into its
// members) and HistorySection (one day's rows as shown).
//
// A day's rows may be made in one arena (a memory resource the list model keeps alive for
// as long as any of them lives): their texts and member lists are then allocated there,
// a few blocks for the whole day rather than several allocations per visit.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"

namespace zarvo {
class HistoryEntry;
}

class HistoryGroup;

// Group ids ("<section id> - <host>"), looked up by any text without a copy.
struct HistoryGroupIDHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
};
using HistoryGroupIDs = std::unordered_set<std::string, HistoryGroupIDHash, std::equal_to<>>;

class HistoryItem {
 public:
  // Copies what the row needs from the entry, its texts into `memory` (which must outlive
  // the item); the entry is not kept.
  explicit HistoryItem(const scoped_refptr<zarvo::HistoryEntry>& entry,
                       std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  // The same from the entry's parts, read beforehand (`url` empty for an invalid URL).
  HistoryItem(int64_t index, int64_t timestamp, std::string_view title, std::string_view url,
              std::pmr::memory_resource* memory);
  virtual ~HistoryItem();

  // A store time in whole milliseconds since 1970, truncated toward zero.
  static int64_t MillisecondsSince1970(base::Time time);
  // The entry's URL text as a row shows it: empty when it is not valid.
  static std::string_view URLText(const zarvo::HistoryEntry& entry);
  HistoryItem(const HistoryItem&) = delete;
  HistoryItem& operator=(const HistoryItem&) = delete;

  // The store id, what a removal names.
  virtual int64_t index() const { return index_; }
  virtual std::string title() const { return std::string(text_, titleSize_); }
  // The canonical URL; empty when the stored URL is not valid.
  virtual std::string url() const { return std::string(text_ + titleSize_, urlSize_); }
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
  int64_t timestamp_ = 0;
  // Weak: the group holds its members, and the section holds the group.
  std::weak_ptr<HistoryGroup> group_;
  // The title followed by the URL, in one block of `memory_`.
  std::pmr::memory_resource* memory_ = nullptr;
  char* text_ = nullptr;
  uint32_t titleSize_ = 0;
  uint32_t urlSize_ = 0;
};

class HistoryGroup : public HistoryItem, public std::enable_shared_from_this<HistoryGroup> {
 public:
  using Items = std::pmr::vector<std::shared_ptr<HistoryItem>>;

  // An empty group for the host key on the day of the section id; its id depends on these
  // two alone, so it stays the same across refreshes. Its texts and member list are
  // allocated in `memory`, which must outlive the group.
  HistoryGroup(std::string_view mergedURL, int64_t sectionID,
               std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  std::string_view mergedURL() const { return std::string_view(groupID_).substr(hostOffset_); }
  std::string_view groupID() const { return groupID_; }
  // Newest first, the order they were added in.
  const Items& items() const { return items_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded) { expanded_ = expanded; }

  // Appends the item and makes this its group.
  void addHistoryItem(const std::shared_ptr<HistoryItem>& item);
  // Removes the item; its group is left as it was.
  void removeHistoryItem(const std::shared_ptr<HistoryItem>& item);

  // The first member's id and newest visit, the host for title and URL, the last member's
  // visit as the oldest. An empty group answers 0 and the host.
  int64_t index() const override;
  std::string title() const override { return std::string(mergedURL()); }
  std::string url() const override { return std::string(mergedURL()); }
  int64_t timestamp() const override;
  int64_t oldestTimestamp() const;
  std::shared_ptr<HistoryGroup> group() const override;
  bool isPartOfGroup() const override { return false; }
  bool isGroup() const override { return true; }

 private:
  Items items_;
  bool expanded_ = false;
  // "<section id> - <host>"; the host starts at hostOffset_.
  std::pmr::string groupID_;
  size_t hostOffset_ = 0;
};

class HistorySection {
 public:
  using Rows = std::vector<std::shared_ptr<HistoryItem>>;

  explicit HistorySection(Rows entries);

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
  void findGroups();

  std::string title_;
  Rows historyEntries_;
  // The group rows in row order, so that applying the expanded state reads the groups
  // alone and not every visit.
  std::vector<HistoryGroup*> groups_;
};

using HistorySectionArray = std::vector<std::shared_ptr<HistorySection>>;
