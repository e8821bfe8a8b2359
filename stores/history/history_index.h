// HistoryIndex: the in-memory word index of the history collection (the words of every
// entry's title and URL, mapped to entry ids), kept current by observing the collection
// and rebuilt by one walk of the table after each successful load. The collection owns it
// and answers FindEntries through it.
//
// Thread rules: the index lives on the UI thread, except the rebuild's walk, which adds
// entries on the database thread. The word index is guarded by the index's lock, held
// for one entry or one lookup. The walk does not reach the index object itself: it holds
// a reference to the locked word store, and under the lock it sees whether the walk has
// been cancelled (index detached or destroyed), so nothing of a detached index is
// touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/base/lock.h"
#include "sdk/base/ref_counted.h"
#include "services/query/url_word_index.h"
#include "stores/history/history_collection.h"

class HistoryIndex : public zarvo::HistoryCollectionObserver {
 public:
  HistoryIndex();
  ~HistoryIndex() override;
  HistoryIndex(const HistoryIndex&) = delete;
  HistoryIndex& operator=(const HistoryIndex&) = delete;

  // Attaches to `collection` (rebuilding at once when it is loaded) or, with null,
  // detaches and empties the index.
  void SetCollection(zarvo::HistoryCollection* collection);
  // The ids of the entries holding every distinct word of the query, ascending, the first
  // `max_count` of them.
  std::vector<int64_t> Find(const std::vector<QueryNode*>& nodes, size_t max_count);

  void OnHistoryLoaded(bool success) override;
  void OnHistoryCollectionDeleting() override;
  void OnHistoryCleared() override;
  void OnHistoryEntryAdded(const scoped_refptr<zarvo::HistoryEntry>& entry) override;
  void OnHistoryEntryChanged(const scoped_refptr<zarvo::HistoryEntry>& entry) override;
  void OnHistoryEntryRemoved(const scoped_refptr<zarvo::HistoryEntry>& entry) override;

 private:
  // The word index with its lock, shared with the walks of rebuilds. `generation` changes
  // (under the lock) whenever the index is detached; a walk started in an older
  // generation stops at its next row.
  struct Words : public base::RefCountedThreadSafe<Words> {
    base::Lock lock;
    UrlWordIndex index;
    uint64_t generation = 0;

   private:
    friend class base::RefCountedThreadSafe<Words>;
    ~Words() = default;
  };

  void Rebuild();
  // Empties the index and ends the walks in flight.
  void Detach();
  // Database thread, for each row of a rebuild's walk.
  static void AddWalkedEntry(const scoped_refptr<Words>& words, uint64_t generation,
                             const scoped_refptr<zarvo::HistoryEntry>& entry, bool* continue_walk);
  // Lock held.
  static void IndexEntry(UrlWordIndex* index, const zarvo::HistoryEntry& entry);

  zarvo::HistoryCollection* collection_ = nullptr;
  scoped_refptr<Words> words_;
};
