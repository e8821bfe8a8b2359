// zarvo::HistoryCollection: the browser's store of visited pages, one entry per URL with
// its title, last visit and the moving average of the interval between visits; and
// zarvo::HistoryCollectionObserver, told of every change.
//
// The collection lives on the UI thread: every operation is called there, and callbacks
// and observer calls run there, except the ForAllEntries entry callback, which runs on the
// database thread. Operations that touch the file complete later; an operation always sees
// the effects of every operation called before it. Reference counted on the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/base/callback.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"
#include "sdk/url/gurl.h"
#include "stores/history/history_entry.h"

class QueryNode;

namespace zarvo {

class HistoryCollectionObserver {
 public:
  virtual ~HistoryCollectionObserver() = default;
  // The open ended; `success` false when the file could not be used.
  virtual void OnHistoryLoaded(bool success) = 0;
  virtual void OnHistoryCollectionDeleting() = 0;
  virtual void OnHistoryCleared() = 0;
  // A merge inserted a new row.
  virtual void OnHistoryEntryAdded(const scoped_refptr<HistoryEntry>& entry) = 0;
  // A merge updated an existing row.
  virtual void OnHistoryEntryChanged(const scoped_refptr<HistoryEntry>& entry) = 0;
  virtual void OnHistoryEntryRemoved(const scoped_refptr<HistoryEntry>& entry) = 0;
};

class HistoryCollection : public base::RefCounted<HistoryCollection> {
 public:
  typedef std::vector<scoped_refptr<HistoryEntry>> EntryVector;
  // The entry read, or null when there was none.
  typedef base::Callback<void(scoped_refptr<HistoryEntry>)> EntryCallback;
  typedef base::Callback<void(const EntryVector&)> EntriesCallback;
  typedef base::Callback<void(const scoped_refptr<HistoryEntryTexts>&)> EntryTextsCallback;
  typedef base::Callback<void(const base::Time& oldest, const base::Time& newest)> DateRangeCallback;
  // Runs on the database thread for each entry, newest first; the walk goes on only when
  // the callback sets *continue_walk (false on entry).
  typedef base::Callback<void(const scoped_refptr<HistoryEntry>&, bool* continue_walk)> WalkCallback;
  // (the stored entry, success, whether a row was added); (null, false, false) on failure.
  typedef base::Callback<void(scoped_refptr<HistoryEntry>, bool success, bool added)> MergeCallback;

  virtual void AddObserver(HistoryCollectionObserver* observer) = 0;
  virtual void RemoveObserver(HistoryCollectionObserver* observer) = 0;
  // Opens the file; observers hear OnHistoryLoaded. Operations called before the open has
  // ended are queued behind it.
  virtual void Load() = 0;
  virtual bool IsLoaded() const = 0;
  virtual bool IsEmpty() const = 0;
  // Records a visit now (merged by URL).
  virtual void AddVisit(const std::string& typed_url, const GURL& url, const std::string& title) = 0;
  virtual void AddVisit(const std::string& typed_url, const GURL& url, const std::string& title, base::Time last_visit,
                        base::TimeDelta average_interval) = 0;
  virtual void Clear() = 0;
  virtual void GetEntry(int64_t id, const EntryCallback& callback) = 0;
  // The titles, URL specs and visit times of the entries with these ids (what their
  // entries would hold), in ascending id order, read in one statement; ids with no row are
  // left out. No rows also on failure.
  virtual void GetEntryTexts(const std::vector<int64_t>& ids, const EntryTextsCallback& callback) = 0;
  // Entries with from <= last visit < to, newest first.
  virtual void GetEntriesBetweenDates(base::Time from, base::Time to, const EntriesCallback& callback) = 0;
  // The oldest and newest last visits; nothing happens for a null callback.
  virtual void GetEntriesDateRange(const DateRangeCallback& callback) = 0;
  // Walks every entry on the database thread; `failure` runs on the UI thread when the
  // walk could not be made. Either may be null.
  virtual void ForAllEntries(const WalkCallback& callback, const base::Closure& failure) = 0;
  // Inserts the entry (id -1: looked up by URL; a new URL adds a row) or records a new
  // visit of the stored one (by id, or by URL).
  virtual void MergeEntry(const scoped_refptr<HistoryEntry>& entry, const MergeCallback& callback) = 0;
  virtual void RemoveEntry(int64_t id) = 0;
  // The ids of the entries whose indexed words match every word of the parsed query,
  // ascending, each once; the first `max_count` of them.
  virtual std::vector<int64_t> FindEntries(const std::vector<QueryNode*>& nodes, size_t max_count) = 0;
  std::vector<int64_t> FindEntries(const std::vector<QueryNode*>& nodes) { return FindEntries(nodes, SIZE_MAX); }
  virtual int GetEntryCount() const = 0;

 protected:
  friend class base::RefCounted<HistoryCollection>;
  HistoryCollection() = default;
  virtual ~HistoryCollection() = default;
};

}  // namespace zarvo
