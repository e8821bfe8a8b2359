/*
 * Keeps a word index in step with a history collection: observer calls add, replace or drop single
 * entries, while Rebuild sends the stored rows through AddWalkedEntry. Both paths meet in
 * IndexEntry and change the shared words_ under its lock. Detach raises the generation, which a
 * walk compares with its own before adding a row.
 */
#include "stores/history/history_index.h"

#include "sdk/base/bind.h"
#include "sdk/base/utf_string_conversions.h"

using zarvo::HistoryEntry;

HistoryIndex::HistoryIndex() : words_(new Words()) {}

HistoryIndex::~HistoryIndex() {
  if (collection_) collection_->RemoveObserver(this);
  Detach();
}

void HistoryIndex::SetCollection(zarvo::HistoryCollection* collection) {
  if (collection == collection_) return;
  if (collection_) {
    collection_->RemoveObserver(this);
    Detach();
  }
  collection_ = collection;
  if (collection_) {
    // A collection still loading is indexed later, by OnHistoryLoaded.
    if (collection_->IsLoaded()) Rebuild();
    collection_->AddObserver(this);
  }
}

void HistoryIndex::Detach() {
  base::AutoLock lock(words_->lock);
  // Raised under the lock that AddWalkedEntry checks it under: a walk begun at generation 0 then
  // finds 1 and cannot refill the cleared index.
  ++words_->generation;
  if (!words_->index.IsEmpty()) words_->index.Clear();
}

std::vector<int64_t> HistoryIndex::Find(const std::vector<QueryNode*>& nodes, size_t max_count) {
  base::AutoLock lock(words_->lock);
  return words_->index.FindEntries(nodes, max_count);
}

void HistoryIndex::Rebuild() {
  if (!collection_) return;
  uint64_t generation;
  {
    base::AutoLock lock(words_->lock);
    generation = words_->generation;
  }
  collection_->ForAllEntries(base::Bind(&HistoryIndex::AddWalkedEntry, words_, generation), base::Closure());
}

void HistoryIndex::AddWalkedEntry(const scoped_refptr<Words>& words, uint64_t generation,
                                  const scoped_refptr<HistoryEntry>& entry, bool* continue_walk) {
  if (!entry) return;
  base::AutoLock lock(words->lock);
  // Returns without setting *continue_walk, which is set only after a row is indexed.
  if (words->generation != generation) return;
  IndexEntry(&words->index, *entry);
  *continue_walk = true;
}

void HistoryIndex::IndexEntry(UrlWordIndex* index, const HistoryEntry& entry) {
  index->AddEntry(entry.id, base::UTF8ToUTF16(entry.title), entry.url);
}

void HistoryIndex::OnHistoryLoaded(bool success) {
  if (success) Rebuild();
}

void HistoryIndex::OnHistoryCollectionDeleting() {
  // Nulled so that the destructor does not call RemoveObserver on a collection already gone.
  collection_ = nullptr;
  Detach();
}

void HistoryIndex::OnHistoryCleared() {
  base::AutoLock lock(words_->lock);
  words_->index.Clear();
}

void HistoryIndex::OnHistoryEntryAdded(const scoped_refptr<HistoryEntry>& entry) {
  base::AutoLock lock(words_->lock);
  IndexEntry(&words_->index, *entry);
}

void HistoryIndex::OnHistoryEntryChanged(const scoped_refptr<HistoryEntry>& entry) {
  base::AutoLock lock(words_->lock);
  // The old words must go first, or the entry would still be found by its former title.
  words_->index.RemoveEntry(entry->id);
  IndexEntry(&words_->index, *entry);
}

void HistoryIndex::OnHistoryEntryRemoved(const scoped_refptr<HistoryEntry>& entry) {
  base::AutoLock lock(words_->lock);
  words_->index.RemoveEntry(entry->id);
}
