#include "stores/history/history_database.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "sdk/sql/statement.h"
#include "sdk/url/url_canon.h"
#include "stores/store_util/store_database.h"
#include "stores/store_util/store_text.h"

namespace {

using zarvo::HistoryEntry;

const char kHistoryFileName[] = "history.db";

const zarvo::StoreSchema kHistorySchema = {
    "history",
    "CREATE TABLE history (id INTEGER NOT NULL,title STRING NOT NULL,url STRING NOT NULL UNIQUE,"
    "typed_url STRING,last_visit INTEGER,average_interval INTEGER,PRIMARY KEY (id))",
    nullptr,
    1,
    1,
    "History database is too new.",
    nullptr,
};

const char kSelectById[] = "SELECT * FROM history WHERE id=?";
// The ids come as one bound JSON array, so that any number of them is one cached
// statement. The array drives the loop (CROSS JOIN keeps it outside), each id a seek on the
// primary key: an IN over the array would first copy it into a temporary index, which
// costs more than the lookups.
const char kSelectTextsByIds[] =
    "SELECT h.id,h.title,h.url,h.last_visit,h.average_interval FROM json_each(?) AS j CROSS JOIN history AS h "
    "ON h.id = j.value";
// Through the url column's index: a comparison of the column cast to a blob would read
// the whole table on every visit.
const char kSelectByUrl[] = "SELECT * FROM history WHERE " STORE_TEXT_EQUALS_INDEXED("url");
const char kUpdate[] = "UPDATE history SET title=?, last_visit=?, average_interval=? WHERE id=?";
const char kInsert[] =
    "INSERT INTO history (title, url, typed_url, last_visit, average_interval) VALUES (?, ?, ?, ?, ?)";
const char kDeleteById[] = "DELETE FROM history WHERE id=?";
const char kSelectOldest[] = "SELECT * FROM history ORDER BY last_visit LIMIT 1";
const char kSelectBetween[] = "SELECT * FROM history WHERE last_visit >= ? AND last_visit < ? ORDER BY last_visit DESC";

scoped_refptr<HistoryEntry> EntryFromRow(const sql::Statement& row) {
  return new HistoryEntry(row.ColumnInt64(0), row.ColumnString(1), GURL(row.ColumnString(2)), row.ColumnString(3),
                          HistoryDatabase::TimeFromDatabase(row.ColumnInt64(4)),
                          base::TimeDelta::FromMicroseconds(row.ColumnInt64(5)));
}

}  // namespace

int64_t HistoryDatabase::TimeToDatabase(base::Time time) {
  return (static_cast<__int128>(time.ToInternalValue()) - base::Time::UnixEpoch().ToInternalValue()) / 1000;
}

base::Time HistoryDatabase::TimeFromDatabase(int64_t milliseconds) {
  // A value no time can hold (a damaged row) gives the earliest or latest time.
  const __int128 us = static_cast<__int128>(milliseconds) * 1000 + base::Time::UnixEpoch().ToInternalValue();
  return base::Time::FromInternalValue(static_cast<int64_t>(
      std::clamp<__int128>(us, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())));
}

HistoryDatabase::HistoryDatabase(const base::FilePath& folder) : path_(folder.Append(kHistoryFileName)) {}

HistoryDatabase::~HistoryDatabase() = default;

int64_t HistoryDatabase::OpenDatabase() {
  if (db_.is_open()) return kOpenAlreadyOpen;
  if (!zarvo::OpenStoreDatabase(&db_, path_, kHistorySchema)) return kOpenFailed;
  // Every visit is a transaction of its own. With a write-ahead log it commits without
  // waiting for the disk: a visit reported written survives a crash of the application,
  // and a power failure can drop only the last visits, never damage the file. The log is
  // copied back every 64 pages (2 MB at this page size) so that it stays small. (Set after
  // the version check, so that a refused file is left as it was.)
  db_.Execute("PRAGMA journal_mode=WAL");
  db_.Execute("PRAGMA synchronous=NORMAL");
  db_.Execute("PRAGMA wal_autocheckpoint=64");
  // Suggestions read a few hundred rows scattered over the table, far more pages than the
  // store's small page cache holds: mapped, the pages are read in place from the system's
  // file cache instead of being copied in 32 KB at a time.
  db_.Execute("PRAGMA mmap_size=268435456");
  // Prepared now, so that the first suggestions the user types for do not wait for it.
  db_.GetCachedStatement(sql::StatementID(kSelectTextsByIds), kSelectTextsByIds);

  sql::Statement count(db_.GetUniqueStatement("SELECT COUNT(*) FROM history"));
  if (!count.Step()) return kOpenFailed;
  return count.ColumnInt64(0);
}

bool HistoryDatabase::ReadEntries(sql::Statement* statement, const scoped_refptr<HistoryEntryList>& list) {
  while (statement->Step()) list->entries.push_back(EntryFromRow(*statement));
  return statement->Succeeded();
}

int HistoryDatabase::WriteMergedEntry(const scoped_refptr<HistoryEntry>& entry,
                                      const scoped_refptr<HistoryEntryList>& list) {
  sql::Statement select;
  if (entry->id < 0) {
    select.Assign(db_.GetCachedStatement(sql::StatementID(kSelectByUrl), kSelectByUrl));
    zarvo::BindStoreText(&select, 0, entry->url.spec());
  } else {
    select.Assign(db_.GetCachedStatement(sql::StatementID(kSelectById), kSelectById));
    select.BindInt64(0, entry->id);
  }
  if (!ReadEntries(&select, list)) return kMergeFailed;

  if (!list->entries.empty()) {
    HistoryEntry* existing = list->entries.front().get();
    const base::TimeDelta average = existing->UpdatedAverageInterval(entry->last_visit);
    // A visit that brings no title (a page still loading, one without a title element)
    // keeps the title already known.
    const std::string& title = entry->title.empty() ? existing->title : entry->title;
    sql::Statement update(db_.GetCachedStatement(sql::StatementID(kUpdate), kUpdate));
    zarvo::BindStoreText(&update, 0, title);
    update.BindInt64(1, TimeToDatabase(entry->last_visit));
    update.BindInt64(2, average.InMicroseconds());
    update.BindInt64(3, existing->id);
    if (!update.Run()) return kMergeFailed;
    existing->title = title;
    existing->last_visit = entry->last_visit;
    existing->average_interval = average;
    return kMergeUpdated;
  }
  if (entry->id >= 0) return kMergeUnknownId;

  sql::Statement insert(db_.GetCachedStatement(sql::StatementID(kInsert), kInsert));
  zarvo::BindStoreText(&insert, 0, entry->title);
  zarvo::BindStoreText(&insert, 1, entry->url.spec());
  if (!entry->typed_url.empty()) zarvo::BindStoreText(&insert, 2, entry->typed_url);
  insert.BindInt64(3, TimeToDatabase(entry->last_visit));
  insert.BindInt64(4, entry->average_interval.InMicroseconds());
  if (!insert.Run()) return kMergeFailed;
  entry->id = db_.GetLastInsertRowId();
  list->entries.push_back(entry);
  return kMergeAdded;
}

bool HistoryDatabase::DeleteRow(int64_t id) {
  sql::Statement del(db_.GetCachedStatement(sql::StatementID(kDeleteById), kDeleteById));
  del.BindInt64(0, id);
  return del.Run();
}

bool HistoryDatabase::RemoveOldestEntry(const scoped_refptr<HistoryEntryList>& list) {
  sql::Statement select(db_.GetCachedStatement(sql::StatementID(kSelectOldest), kSelectOldest));
  if (!ReadEntries(&select, list)) return false;
  if (list->entries.empty()) return true;
  return DeleteRow(list->entries.front()->id);
}

bool HistoryDatabase::RemoveEntry(int64_t id, const scoped_refptr<HistoryEntryList>& list) {
  if (!GetEntry(id, list)) return false;
  if (list->entries.empty()) return true;
  return DeleteRow(id);
}

bool HistoryDatabase::Clear() { return db_.Execute("DELETE FROM history"); }

bool HistoryDatabase::GetEntry(int64_t id, const scoped_refptr<HistoryEntryList>& list) {
  sql::Statement select(db_.GetCachedStatement(sql::StatementID(kSelectById), kSelectById));
  select.BindInt64(0, id);
  return ReadEntries(&select, list);
}

namespace {

// The ids as a JSON array to bind, ascending and without repeats: the rows come in the
// order of the array.
std::string IdArray(const std::vector<int64_t>& ids) {
  std::vector<int64_t> sorted;
  const std::vector<int64_t>* asked = &ids;
  if (!std::is_sorted(ids.begin(), ids.end()) || std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    asked = &sorted;
  }
  std::string array;
  array.reserve(asked->size() * 8 + 2);
  array += '[';
  char digits[24];
  for (size_t i = 0; i < asked->size(); ++i) {
    if (i) array += ',';
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), (*asked)[i]);
    array.append(digits, end.ptr);
  }
  array += ']';
  return array;
}

}  // namespace

bool HistoryDatabase::GetEntryTextsById(const std::vector<int64_t>& ids,
                                        const scoped_refptr<zarvo::HistoryEntryTexts>& texts) {
  if (ids.empty()) return true;
  // A title and a URL take about a hundred bytes.
  texts->Reserve(ids.size(), ids.size() * 128);
  sql::Statement select(db_.GetCachedStatement(sql::StatementID(kSelectTextsByIds), kSelectTextsByIds));
  select.BindString(0, IdArray(ids));
  // The URL as an entry read from the row would give it: its canonical spec, empty when it
  // is not a valid URL. Stored URLs are canonical already, which the check sees quickly.
  std::string url;
  url::Parsed parsed;
  while (select.Step()) {
    url.assign(select.ColumnStringView(2));
    if (!url::CanonicalizeInPlace(&url, &parsed)) url.clear();
    if (!texts->Add(select.ColumnInt64(0), select.ColumnStringView(1), url, TimeFromDatabase(select.ColumnInt64(3)),
                    base::TimeDelta::FromMicroseconds(select.ColumnInt64(4))))
      return false;
  }
  if (!select.Succeeded()) return false;
  texts->SortById();
  return true;
}

bool HistoryDatabase::GetEntriesBetweenDates(base::Time from, base::Time to,
                                             const scoped_refptr<HistoryEntryList>& list) {
  sql::Statement select(db_.GetCachedStatement(sql::StatementID(kSelectBetween), kSelectBetween));
  select.BindInt64(0, TimeToDatabase(from));
  select.BindInt64(1, TimeToDatabase(to));
  return ReadEntries(&select, list);
}

std::pair<base::Time, base::Time> HistoryDatabase::GetEntriesDateRange() {
  sql::Statement select(db_.GetUniqueStatement("SELECT MIN(last_visit), MAX(last_visit) FROM history"));
  if (!select.Step()) return {base::Time(), base::Time()};
  return {TimeFromDatabase(select.ColumnInt64(0)), TimeFromDatabase(select.ColumnInt64(1))};
}

bool HistoryDatabase::ForAllEntries(const zarvo::HistoryCollection::WalkCallback& callback) {
  sql::Statement select(db_.GetUniqueStatement("SELECT * FROM history ORDER BY last_visit DESC"));
  while (select.Step()) {
    bool continue_walk = false;
    if (!callback.is_null()) callback.Run(EntryFromRow(select), &continue_walk);
    if (!continue_walk) return true;
  }
  return select.Succeeded();
}
