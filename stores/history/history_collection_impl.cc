/*
 * Turns a collection call into a task on the database runner and a reply bound to a weak pointer,
 * which updates the row count, tells observers and runs the caller's callback. Results travel in a
 * reference counted holder that the task fills and the reply reads. The runner is sequenced, so a
 * call made right after Load() finds the open already done. The replies share entry_count_, and
 * the cap is checked against it rather than by counting rows again. Searches skip this path and
 * are answered at once from the word index.
 */
#include "stores/history/history_collection_impl.h"

#include <utility>

#include "sdk/base/bind.h"
#include "sdk/base/location.h"
#include "stores/history/history_index.h"
#include "stores/store_util/store_database.h"

namespace {

using zarvo::HistoryCollectionObserver;
using zarvo::HistoryEntry;

// Bound as the completion of a trimming chain, so that the merge that started the chain is
// reported when it ends. Success is fixed at true because the row was already stored before the
// trimming began.
void RunMergeCallback(const zarvo::HistoryCollection::MergeCallback& callback, const scoped_refptr<HistoryEntry>& entry,
                      bool added) {
  callback.Run(entry, true, added);
}

}  // namespace

HistoryCollectionImpl::HistoryCollectionImpl(uint32_t max_entries, const base::FilePath& folder,
                                             const scoped_refptr<base::SequencedTaskRunner>& db_task_runner)
    : database_(new HistoryDatabase(folder)),
      db_task_runner_(db_task_runner),
      history_index_(new HistoryIndex()),
      max_entries_(max_entries),
      weak_factory_(this) {}

HistoryCollectionImpl::~HistoryCollectionImpl() {
  // Cleared before the observers are told, so in OnHistoryCollectionDeleting() IsLoaded() is false
  // and IsEmpty() is true. Replies still on their way are dropped with the weak pointers, and
  // their callbacks never run.
  loaded_ = false;
  weak_factory_.InvalidateWeakPtrs();
  FOR_EACH_OBSERVER(HistoryCollectionObserver, observers_, OnHistoryCollectionDeleting());
  // The connection closes on the database thread, after every task already queued.
  zarvo::ReleaseOnRunner(db_task_runner_.get(), FROM_HERE_WITH_EXPLICIT_FUNCTION("~HistoryCollectionImpl"), &database_);
  history_index_.reset();
  db_task_runner_ = nullptr;
}

void HistoryCollectionImpl::AddObserver(HistoryCollectionObserver* observer) { observers_.AddObserver(observer); }

void HistoryCollectionImpl::RemoveObserver(HistoryCollectionObserver* observer) { observers_.RemoveObserver(observer); }

void HistoryCollectionImpl::Load() {
  history_index_->SetCollection(this);
  base::PostTaskAndReplyWithResult(db_task_runner_.get(), FROM_HERE,
                                   base::Bind(&HistoryDatabase::OpenDatabase, database_),
                                   base::Bind(&HistoryCollectionImpl::OnOpened, weak_factory_.GetWeakPtr()));
}

// A result of zero or more is the row count of the opened file; a negative one is a status.
// kOpenAlreadyOpen counts as success but carries no count, so a repeated Load() keeps the current
// one.
void HistoryCollectionImpl::OnOpened(int64_t result) {
  if (result >= 0) entry_count_ = result;
  const bool success = result >= 0 || result == HistoryDatabase::kOpenAlreadyOpen;
  FOR_EACH_OBSERVER(HistoryCollectionObserver, observers_, OnHistoryLoaded(success));
  // Set after the observers are told: during the first OnHistoryLoaded() IsLoaded() is still
  // false, and IsEmpty() true even for a file with rows.
  loaded_ = success;
  if (success && OverCap()) RemoveOldestEntries(base::Closure());
}

void HistoryCollectionImpl::AddVisit(const std::string& typed_url, const GURL& url, const std::string& title) {
  AddVisit(typed_url, url, title, base::Time::Now(), base::TimeDelta());
}

void HistoryCollectionImpl::AddVisit(const std::string& typed_url, const GURL& url, const std::string& title,
                                     base::Time last_visit, base::TimeDelta average_interval) {
  // Id -1 makes the merge look the row up by URL. The null callback leaves the observers as the
  // one place where the result is heard.
  MergeEntry(new HistoryEntry(-1, title, url, typed_url, last_visit, average_interval), MergeCallback());
}

void HistoryCollectionImpl::Clear() {
  base::PostTaskAndReplyWithResult(db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::Clear, database_),
                                   base::Bind(&HistoryCollectionImpl::OnCleared, weak_factory_.GetWeakPtr()));
}

void HistoryCollectionImpl::OnCleared(bool success) {
  if (!success) return;
  // Reset before the observers are told, so they already read a count of 0. A failed clear leaves
  // the count as it was and tells nobody.
  entry_count_ = 0;
  FOR_EACH_OBSERVER(HistoryCollectionObserver, observers_, OnHistoryCleared());
}

void HistoryCollectionImpl::GetEntry(int64_t id, const EntryCallback& callback) {
  // The task and its reply both hold the list. The reply runs only after the task has ended, so
  // the two threads never use it at once and it needs no lock.
  scoped_refptr<HistoryEntryList> list(new HistoryEntryList());
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::GetEntry, database_, id, list),
      base::Bind(&HistoryCollectionImpl::OnGotEntry, weak_factory_.GetWeakPtr(), list, callback));
}

void HistoryCollectionImpl::OnGotEntry(const scoped_refptr<HistoryEntryList>& list, const EntryCallback& callback,
                                       bool success) {
  if (callback.is_null()) return;
  // A failed read and an id with no row look the same to the caller: null.
  callback.Run(success && !list->entries.empty() ? list->entries.front() : nullptr);
}

void HistoryCollectionImpl::GetEntryTexts(const std::vector<int64_t>& ids, const EntryTextsCallback& callback) {
  scoped_refptr<zarvo::HistoryEntryTexts> texts(new zarvo::HistoryEntryTexts());
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::GetEntryTextsById, database_, ids, texts),
      base::Bind(&HistoryCollectionImpl::OnGotEntryTexts, weak_factory_.GetWeakPtr(), texts, callback));
}

void HistoryCollectionImpl::OnGotEntryTexts(const scoped_refptr<zarvo::HistoryEntryTexts>& texts,
                                            const EntryTextsCallback& callback, bool success) {
  if (callback.is_null()) return;
  callback.Run(success ? texts : scoped_refptr<zarvo::HistoryEntryTexts>(new zarvo::HistoryEntryTexts()));
}

void HistoryCollectionImpl::GetEntriesBetweenDates(base::Time from, base::Time to, const EntriesCallback& callback) {
  scoped_refptr<HistoryEntryList> list(new HistoryEntryList());
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::GetEntriesBetweenDates, database_, from, to, list),
      base::Bind(&HistoryCollectionImpl::OnGotEntries, weak_factory_.GetWeakPtr(), list, callback));
}

void HistoryCollectionImpl::OnGotEntries(const scoped_refptr<HistoryEntryList>& list, const EntriesCallback& callback,
                                         bool success) {
  if (callback.is_null()) return;
  callback.Run(success ? list->entries : EntryVector());
}

void HistoryCollectionImpl::GetEntriesDateRange(const DateRangeCallback& callback) {
  // Checked before posting because OnGotDateRange() runs the callback without a test of its own.
  if (callback.is_null()) return;
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::GetEntriesDateRange, database_),
      base::Bind(&HistoryCollectionImpl::OnGotDateRange, weak_factory_.GetWeakPtr(), callback));
}

void HistoryCollectionImpl::OnGotDateRange(const DateRangeCallback& callback, std::pair<base::Time, base::Time> range) {
  callback.Run(range.first, range.second);
}

void HistoryCollectionImpl::ForAllEntries(const WalkCallback& callback, const base::Closure& failure) {
  base::PostTaskAndReplyWithResult(db_task_runner_.get(), FROM_HERE,
                                   base::Bind(&HistoryDatabase::ForAllEntries, database_, callback),
                                   base::Bind(&HistoryCollectionImpl::OnWalked, weak_factory_.GetWeakPtr(), failure));
}

void HistoryCollectionImpl::OnWalked(const base::Closure& failure, bool success) {
  if (!success && !failure.is_null()) failure.Run();
}

void HistoryCollectionImpl::MergeEntry(const scoped_refptr<HistoryEntry>& entry, const MergeCallback& callback) {
  scoped_refptr<HistoryEntryList> list(new HistoryEntryList());
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::WriteMergedEntry, database_, entry, list),
      base::Bind(&HistoryCollectionImpl::OnMerged, weak_factory_.GetWeakPtr(), list, callback));
}

void HistoryCollectionImpl::OnMerged(const scoped_refptr<HistoryEntryList>& list, const MergeCallback& callback,
                                     int result) {
  if (result < 0) {
    if (!callback.is_null()) callback.Run(nullptr, false, false);
    return;
  }
  // Relies on the task having put the stored entry in the list whenever its result is not
  // negative.
  const scoped_refptr<HistoryEntry> entry = list->entries.front();
  const bool added = result == HistoryDatabase::kMergeAdded;
  if (added) {
    // Told before the count goes up: the first entry of an empty collection is announced while
    // GetEntryCount() is still 0. Removals work the other way round and lower the count first.
    FOR_EACH_OBSERVER(HistoryCollectionObserver, observers_, OnHistoryEntryAdded(entry));
    ++entry_count_;
    // With a cap of 300, a new row makes the count 301 and starts a removal. The callback then
    // travels with the chain, and the return keeps it from running here as well. Updates leave the
    // count alone and never get here.
    if (OverCap()) {
      RemoveOldestEntries(callback.is_null() ? base::Closure() : base::Bind(&RunMergeCallback, callback, entry, added));
      return;
    }
  } else {
    FOR_EACH_OBSERVER(HistoryCollectionObserver, observers_, OnHistoryEntryChanged(entry));
  }
  if (!callback.is_null()) callback.Run(entry, true, added);
}

void HistoryCollectionImpl::RemoveOldestEntries(const base::Closure& completion) {
  scoped_refptr<HistoryEntryList> list(new HistoryEntryList());
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::RemoveOldestEntry, database_, list),
      base::Bind(&HistoryCollectionImpl::OnOldestRemoved, weak_factory_.GetWeakPtr(), list, completion));
}

void HistoryCollectionImpl::OnOldestRemoved(const scoped_refptr<HistoryEntryList>& list,
                                            const base::Closure& completion, bool success) {
  // Goes on only after a row was really removed, so a failing delete or an empty table ends the
  // chain instead of repeating it. The completion runs in either case, since the merge behind it
  // did succeed.
  if (ReportRemoval(list, success) && OverCap()) {
    RemoveOldestEntries(completion);
    return;
  }
  if (!completion.is_null()) completion.Run();
}

void HistoryCollectionImpl::RemoveEntry(int64_t id) {
  scoped_refptr<HistoryEntryList> list(new HistoryEntryList());
  base::PostTaskAndReplyWithResult(
      db_task_runner_.get(), FROM_HERE, base::Bind(&HistoryDatabase::RemoveEntry, database_, id, list),
      base::Bind(&HistoryCollectionImpl::OnEntryRemoved, weak_factory_.GetWeakPtr(), list));
}

void HistoryCollectionImpl::OnEntryRemoved(const scoped_refptr<HistoryEntryList>& list, bool success) {
  ReportRemoval(list, success);
}

bool HistoryCollectionImpl::ReportRemoval(const scoped_refptr<HistoryEntryList>& list, bool success) {
  // An empty list with success means that no row had this id; neither the count nor the observers
  // may notice.
  if (!success || list->entries.empty()) return false;
  --entry_count_;
  FOR_EACH_OBSERVER(HistoryCollectionObserver, observers_, OnHistoryEntryRemoved(list->entries.front()));
  return true;
}

std::vector<int64_t> HistoryCollectionImpl::FindEntries(const std::vector<QueryNode*>& nodes, size_t max_count) {
  return history_index_->Find(nodes, max_count);
}

// A count below zero reads as 0, in line with IsEmpty().
int HistoryCollectionImpl::GetEntryCount() const { return entry_count_ > 0 ? static_cast<int>(entry_count_) : 0; }
