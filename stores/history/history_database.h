// HistoryDatabase: the "history.db" file of the history store and every statement run
// on it. Made on the UI thread, then used only on the database thread, one call at a
// time; the collection posts each call there and reads the outcome in its reply.
//
// Layout of the file: the table "history" (one row per URL: id, title, url, typed_url,
// last_visit in milliseconds since 1970-01-01 UTC, average_interval in microseconds) and
// the meta table with version 1, last compatible version 1. A file whose last compatible
// version is newer is refused and left untouched.
//
// Text columns are declared STRING, which gives them numeric affinity: a title such as
// "007" would be stored as the integer 7. Their values are therefore bound as blobs of
// their UTF-8 bytes and read back as text, and lookups also match the text rows of files
// written before.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/base/file_path.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"
#include "sdk/sql/connection.h"
#include "stores/history/history_collection.h"
#include "stores/history/history_entry.h"

class HistoryDatabase : public base::RefCountedThreadSafe<HistoryDatabase> {
 public:
  // Results of WriteMergedEntry.
  enum MergeResult {
    kMergeUnknownId = -3,  // the entry named a row id that is not in the table
    kMergeFailed = -1,
    kMergeUpdated = 0,
    kMergeAdded = 1,
  };
  // Results of OpenDatabase besides the row count.
  static constexpr int64_t kOpenFailed = -1;
  static constexpr int64_t kOpenAlreadyOpen = -2;

  // Times in the file: whole milliseconds since the Unix epoch (truncated toward zero).
  static int64_t TimeToDatabase(base::Time time);
  static base::Time TimeFromDatabase(int64_t milliseconds);

  // The file is `folder`/history.db; nothing is opened yet.
  explicit HistoryDatabase(const base::FilePath& folder);
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // Opens (creating when needed) the file and answers its row count, kOpenAlreadyOpen
  // when it is open already, or kOpenFailed (the connection is then closed).
  int64_t OpenDatabase();

  // Merges `entry` (see HistoryCollection::MergeEntry); the stored entry goes into
  // `list`: for an update the row read back with the new values, for an insert `entry`
  // itself with its new id.
  int WriteMergedEntry(const scoped_refptr<zarvo::HistoryEntry>& entry, const scoped_refptr<HistoryEntryList>& list);
  // Deletes the row with the smallest last visit, read into `list` first. True also when
  // the table is empty (and `list` stays empty).
  bool RemoveOldestEntry(const scoped_refptr<HistoryEntryList>& list);
  // Deletes the row `id`, read into `list` first. True also when there is no such row.
  bool RemoveEntry(int64_t id, const scoped_refptr<HistoryEntryList>& list);
  bool Clear();
  // Reads the row `id` into `list` (nothing when there is none); false on failure.
  bool GetEntry(int64_t id, const scoped_refptr<HistoryEntryList>& list);
  // Reads the titles, URLs and times of the rows with these ids into `texts`, in ascending
  // id order; false on failure.
  bool GetEntryTextsById(const std::vector<int64_t>& ids, const scoped_refptr<zarvo::HistoryEntryTexts>& texts);
  bool GetEntriesBetweenDates(base::Time from, base::Time to, const scoped_refptr<HistoryEntryList>& list);
  // (oldest, newest) last visit; the Unix epoch for an empty table, null times on failure.
  std::pair<base::Time, base::Time> GetEntriesDateRange();
  // Runs `callback` for every row, newest first, until it leaves its flag false. False
  // when the rows could not be read.
  bool ForAllEntries(const zarvo::HistoryCollection::WalkCallback& callback);

 private:
  friend class base::RefCountedThreadSafe<HistoryDatabase>;
  ~HistoryDatabase();

  // Steps through the statement, appending an entry per row; false on failure.
  bool ReadEntries(class sql::Statement* statement, const scoped_refptr<HistoryEntryList>& list);
  bool DeleteRow(int64_t id);

  const base::FilePath path_;
  sql::Connection db_;
};
