#include "stores/bookmarks/bookmark_db_storage.h"

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/sql/statement.h"
#include "stores/store_util/store_text.h"

const char BookmarkDBStorage::kFileName[] = "bookmarks.db";

namespace {

const zarvo::StoreSchema kSchema = {
    "bookmarks",
    "CREATE TABLE bookmarks (guid STRING NOT NULL,idx INTEGER NOT NULL,name STRING NOT NULL,url STRING,"
    "type INTEGER NOT NULL,parent_guid STRING,PRIMARY KEY (guid))",
    "CREATE INDEX IF NOT EXISTS bookmarks_idx_index ON bookmarks(idx ASC)",
    BookmarkDBStorage::kVersion,
    BookmarkDBStorage::kCompatibleVersion,
    "Bookmarks database is too new.",
    nullptr,
};

enum Column { kGuid = 0, kIdx, kName, kUrl, kType, kParentGuid };

// One row as read ("SELECT *").
struct Row {
  explicit Row(const sql::Statement& s)
      : guid(s.ColumnString(kGuid)),
        name(s.ColumnString16(kName)),
        url(s.ColumnString(kUrl)),
        type(s.ColumnInt(kType)),
        parent_guid(s.ColumnString(kParentGuid)),
        has_parent(s.ColumnType(kParentGuid) != sql::COLUMN_TYPE_NULL) {}

  std::string guid;
  base::string16 name;
  std::string url;
  int type;
  std::string parent_guid;
  bool has_parent;
};

// Appends the row's item to the folder. Type 1 is a folder; every other type loads as a
// URL bookmark. Answers the new item.
zarvo::Bookmark* AddBookmarkRow(zarvo::RootBookmarkFolder* root, zarvo::BookmarkFolder* folder, const Row& row) {
  zarvo::Bookmark* item;
  if (row.type == 1) {
    item = new zarvo::BookmarkFolder(row.name, row.guid);
  } else {
    item = new zarvo::UrlBookmark(row.name, row.url, row.guid);
  }
  folder->InsertChild(item, folder->GetChildCount());
  if (folder == root) item->set_parent(nullptr);
  return item;
}

// Builds the tree from every row of the table, read in one pass in idx order: the rows
// without a parent at the top, then, breadth first, each loaded folder's children in idx
// order. A folder GUID repeated (only a file written by another program can hold one) has
// its children placed once, below the first folder loaded with it. Rows that this walk
// does not reach are then attached at the end of the root folder, with what lies below
// them: first every row whose parent is not one of them (a missing parent, a URL
// bookmark), then, for what is left (folders in cycles and what hangs below them), the
// first row of each cycle.
bool LoadTree(sql::Connection* db, zarvo::RootBookmarkFolder* root) {
  std::vector<Row> rows;
  sql::Statement all(db->GetCachedStatement(SQL_FROM_HERE, "SELECT * FROM bookmarks ORDER BY idx ASC"));
  while (all.Step()) rows.emplace_back(all);
  if (!all.Succeeded()) return false;

  std::unordered_map<std::string, std::vector<size_t>> children;  // by parent GUID bytes
  std::unordered_map<std::string, size_t> folders;                 // first folder row per GUID
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].has_parent) children[rows[i].parent_guid].push_back(i);
    if (rows[i].type == 1) folders.emplace(rows[i].guid, i);
  }

  std::vector<bool> placed(rows.size(), false);
  std::unordered_set<std::string> expanded;
  std::deque<std::pair<size_t, zarvo::BookmarkFolder*>> queue;
  size_t loaded = 0;
  // Loads the queued rows into their folders, queuing the children of each new folder.
  auto load_queued = [&]() {
    while (!queue.empty()) {
      auto [i, folder] = queue.front();
      queue.pop_front();
      zarvo::Bookmark* item = AddBookmarkRow(root, folder, rows[i]);
      ++loaded;
      if (item->GetType() != 1 || !expanded.insert(rows[i].guid).second) continue;
      auto it = children.find(rows[i].guid);
      if (it == children.end()) continue;
      for (size_t child : it->second) {
        if (placed[child]) continue;
        placed[child] = true;
        queue.emplace_back(child, static_cast<zarvo::BookmarkFolder*>(item));
      }
    }
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].has_parent) continue;
    placed[i] = true;
    queue.emplace_back(i, root);
  }
  load_queued();
  const size_t reached = loaded;

  auto attach = [&](size_t i) {
    placed[i] = true;
    queue.emplace_back(i, root);
    load_queued();
  };
  auto unplaced_parent = [&](size_t j) -> size_t {
    auto it = folders.find(rows[j].parent_guid);
    return rows[j].has_parent && it != folders.end() && !placed[it->second] ? it->second : rows.size();
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!placed[i] && unplaced_parent(i) == rows.size()) attach(i);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (placed[i]) continue;
    // Follow the parents into the cycle, then attach the cycle's first row.
    std::unordered_set<size_t> seen;
    size_t at = i;
    for (size_t up = unplaced_parent(at); up != rows.size() && seen.insert(at).second; up = unplaced_parent(at))
      at = up;
    size_t first = at;
    for (size_t j = unplaced_parent(at); j != rows.size() && j != at; j = unplaced_parent(j)) first = std::min(first, j);
    attach(first);
  }
  if (loaded != reached) {
    LOG(WARNING) << "SYNC: " << loaded - reached << " bookmark rows below no folder were attached to the root folder";
  }
  return true;
}

bool BindRow(const BookmarkSnapshot* snapshot, sql::Statement* s, size_t i) {
  const BookmarkData& row = snapshot->rows[i];
  bool ok = zarvo::BindStoreText(s, 0, row.guid) && s->BindInt(1, row.idx) &&
            zarvo::BindStoreText16(s, 2, row.name) && s->BindInt(4, row.type);
  if (!row.url.empty()) ok = ok && zarvo::BindStoreText(s, 3, row.url);
  if (!row.parent_guid.empty()) ok = ok && zarvo::BindStoreText(s, 5, row.parent_guid);
  return ok;
}

}  // namespace

BookmarkDBStorage::BookmarkDBStorage(const base::FilePath& directory,
                                     const scoped_refptr<base::SequencedTaskRunner>& db_task_runner)
    : host_(directory.Append(kFileName), db_task_runner) {}

BookmarkDBStorage::~BookmarkDBStorage() = default;

void BookmarkDBStorage::Load(const LoadCallback& callback) {
  if (host_.has_database()) {
    callback.Run(nullptr);
    return;
  }
  InitLoading(callback);
}

void BookmarkDBStorage::InitLoading(const LoadCallback& callback) {
  scoped_refptr<BookmarkLoadResult> result(new BookmarkLoadResult);
  // Bound to the host's weak pointer: a storage destroyed meanwhile gets no reply.
  host_.Load(FROM_HERE, base::Bind(&BookmarkDBStorage::OpenDatabase, result),
             base::Bind(&BookmarkDBStorage::OnDataLoaded, base::Unretained(this), callback, result));
}

void BookmarkDBStorage::OnDataLoaded(const LoadCallback& callback, scoped_refptr<BookmarkLoadResult> result,
                                     bool ok) {
  callback.Run(ok ? std::move(result->root) : nullptr);
}

void BookmarkDBStorage::SaveBookmarkData(const scoped_refptr<BookmarkSnapshot>& snapshot, const SaveCallback& reply) {
  host_.Save(FROM_HERE, base::Bind(&BookmarkDBStorage::WriteBookmarks, snapshot), reply);
}

void BookmarkDBStorage::SafeSaveBookmarkDataOnExit(const scoped_refptr<BookmarkSnapshot>& snapshot) {
  host_.SaveOnExit(FROM_HERE, base::Bind(&BookmarkDBStorage::WriteBookmarks, snapshot));
}

void BookmarkDBStorage::Cancel() { host_.Cancel(); }

bool BookmarkDBStorage::IsCancelled() const { return host_.IsCancelled(); }

bool BookmarkDBStorage::OpenDatabase(BookmarkLoadResult* result, BookmarkDatabase* database) {
  sql::Connection* db = &database->connection;
  if (db->is_open()) return true;
  if (!zarvo::OpenStoreDatabase(db, database->path, kSchema)) return false;
  if (!result->root) result->root.reset(new zarvo::RootBookmarkFolder);
  return LoadTree(db, result->root.get());
}

bool BookmarkDBStorage::WriteBookmarks(BookmarkSnapshot* snapshot, BookmarkDatabase* database) {
  return zarvo::RewriteStoreTable(
      database, "DELETE FROM bookmarks",
      "INSERT OR REPLACE INTO bookmarks (guid, idx, name, url, type, parent_guid) VALUES (?, ?, ?, ?, ?, ?)",
      snapshot->rows.size(), [snapshot](sql::Statement* s, size_t i) { return BindRow(snapshot, s, i); });
}
