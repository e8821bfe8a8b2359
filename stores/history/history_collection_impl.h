// HistoryCollectionImpl: the history collection over "history.db". It lives on the UI
// thread and keeps only the loaded flag and the row count there; every read and write is
// a task on the database thread whose reply comes back to the UI thread, where observers
// are told. Replies that arrive after the collection is gone are dropped. It owns the
// history word index, which answers FindEntries.
//
// With a cap, every insert that takes the table over it removes the oldest rows, one at
// a time, before the merge is reported done; a load of a file over the cap does the same.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/file_path.h"
#include "sdk/base/observer_list.h"
#include "sdk/base/task_runner.h"
#include "sdk/base/weak_ptr.h"
#include "stores/history/history_collection.h"
#include "stores/history/history_database.h"

class HistoryIndex;

class HistoryCollectionImpl : public zarvo::HistoryCollection {
 public:
  // `max_entries` caps the row count (0: no cap); history.db is in `folder`; the SQL runs
  // on `db_task_runner`, which must outlive the collection's last task.
  HistoryCollectionImpl(uint32_t max_entries, const base::FilePath& folder,
                        const scoped_refptr<base::SequencedTaskRunner>& db_task_runner);

  void AddObserver(zarvo::HistoryCollectionObserver* observer) override;
  void RemoveObserver(zarvo::HistoryCollectionObserver* observer) override;
  void Load() override;
  bool IsLoaded() const override { return loaded_; }
  bool IsEmpty() const override { return !loaded_ || entry_count_ <= 0; }
  void AddVisit(const std::string& typed_url, const GURL& url, const std::string& title) override;
  void AddVisit(const std::string& typed_url, const GURL& url, const std::string& title, base::Time last_visit,
                base::TimeDelta average_interval) override;
  void Clear() override;
  void GetEntry(int64_t id, const EntryCallback& callback) override;
  void GetEntryTexts(const std::vector<int64_t>& ids, const EntryTextsCallback& callback) override;
  void GetEntriesBetweenDates(base::Time from, base::Time to, const EntriesCallback& callback) override;
  void GetEntriesDateRange(const DateRangeCallback& callback) override;
  void ForAllEntries(const WalkCallback& callback, const base::Closure& failure) override;
  void MergeEntry(const scoped_refptr<zarvo::HistoryEntry>& entry, const MergeCallback& callback) override;
  void RemoveEntry(int64_t id) override;
  using zarvo::HistoryCollection::FindEntries;
  std::vector<int64_t> FindEntries(const std::vector<QueryNode*>& nodes, size_t max_count) override;
  int GetEntryCount() const override;

  HistoryIndex* history_index() const { return history_index_.get(); }

 private:
  ~HistoryCollectionImpl() override;

  void OnOpened(int64_t result);
  void OnMerged(const scoped_refptr<HistoryEntryList>& list, const MergeCallback& callback, int result);
  void OnCleared(bool success);
  void OnGotEntry(const scoped_refptr<HistoryEntryList>& list, const EntryCallback& callback, bool success);
  void OnGotEntries(const scoped_refptr<HistoryEntryList>& list, const EntriesCallback& callback, bool success);
  void OnGotEntryTexts(const scoped_refptr<zarvo::HistoryEntryTexts>& texts, const EntryTextsCallback& callback,
                       bool success);
  void OnGotDateRange(const DateRangeCallback& callback, std::pair<base::Time, base::Time> range);
  void OnWalked(const base::Closure& failure, bool success);
  // One pass of the removal of the oldest rows; `completion` (may be null) runs when the
  // chain ends.
  void RemoveOldestEntries(const base::Closure& completion);
  void OnOldestRemoved(const scoped_refptr<HistoryEntryList>& list, const base::Closure& completion, bool success);
  void OnEntryRemoved(const scoped_refptr<HistoryEntryList>& list, bool success);
  // Count minus one and OnHistoryEntryRemoved when the task deleted the row in `list`.
  bool ReportRemoval(const scoped_refptr<HistoryEntryList>& list, bool success);
  bool OverCap() const { return max_entries_ != 0 && entry_count_ > static_cast<int64_t>(max_entries_); }

  base::ObserverList<zarvo::HistoryCollectionObserver> observers_;
  scoped_refptr<HistoryDatabase> database_;
  scoped_refptr<base::SequencedTaskRunner> db_task_runner_;
  std::unique_ptr<HistoryIndex> history_index_;
  bool loaded_ = false;
  int64_t entry_count_ = 0;
  uint32_t max_entries_;
  base::WeakPtrFactory<HistoryCollectionImpl> weak_factory_;
};
