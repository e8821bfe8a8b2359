/*
 * Keeps favorites in an SQLite file, with the database work bound as functions that a host object
 * runs. A load opens the file, migrates it from version 2 if needed, and builds the tree in two
 * passes: top-level rows first, so that folders exist when the child rows look for them. A save
 * rewrites the whole table from a snapshot. The database functions use just their arguments, and a
 * loaded tree travels to the reply in a result object that both share.
 */
#include "stores/favorites/favorite_db_storage.h"

#include <utility>

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/sql/meta_table.h"
#include "sdk/sql/statement.h"
#include "stores/favorites/favorite_data_format.h"
#include "stores/store_util/store_text.h"

const char FavoriteDBStorage::kFileName[] = "favorites.db";
// SQLite gives a column declared STRING numeric affinity, so a title such as "007" bound as text
// would be stored as the number 7. Values bound as blobs are kept unchanged.
const char FavoriteDBStorage::kCreateTableSql[] =
    "CREATE TABLE favorites (guid STRING NOT NULL,idx INTEGER NOT NULL,name STRING NOT NULL,url STRING,"
    "type INTEGER NOT NULL,parent_guid STRING,serialized_data BLOB,PRIMARY KEY (guid))";

namespace {

// Rows of an older file may hold text where this store writes blobs; reading both as
// bytes and comparing them as bytes keeps the two alike (store_text.h).
const char kSelectTopLevel[] = "SELECT * FROM favorites WHERE parent_guid IS NULL ORDER BY idx ASC";
// SQLite sorts text before blobs. Without the cast, a parent whose GUID is stored as text in some
// rows and as a blob in others would have its children split into two runs, each with its own idx
// order.
const char kSelectChildren[] =
    "SELECT * FROM favorites WHERE parent_guid IS NOT NULL ORDER BY CAST(parent_guid AS BLOB) ASC, idx ASC";

// Matches the column order of the CREATE TABLE statement, which the SELECT * queries rely on.
enum Column { kGuid = 0, kIdx, kName, kUrl, kType, kParentGuid, kSerializedData };

base::Pickle ReadPickle(const sql::Statement& s, int col) {
  std::string bytes;
  s.ColumnBlobAsString(col, &bytes);
  return base::Pickle(bytes.data(), bytes.size());
}

// Deletes the top-level folders without children, then rewrites every row's properties in
// the version-3 layout, with the system flag of version 2 dropped.
bool MigrateFromVersion2(sql::Connection* db) {
  // Collected in full before anything is deleted, so that no row is removed while the select is
  // still stepping through the table.
  std::vector<std::string> folders;
  {
    sql::Statement s(db->GetUniqueStatement("SELECT guid FROM favorites WHERE parent_guid IS NULL AND type = 1"));
    while (s.Step()) folders.push_back(s.ColumnString(0));
    // Step returns false both at the end and on an error; this tells the two apart.
    if (!s.Succeeded()) return false;
  }
  for (const std::string& guid : folders) {
    sql::Statement count(db->GetUniqueStatement("SELECT COUNT(*) FROM favorites WHERE " STORE_TEXT_EQUALS("parent_guid")));
    zarvo::BindStoreText(&count, 0, guid);
    if (!count.Step()) return false;
    if (count.ColumnInt64(0) != 0) continue;
    sql::Statement remove(db->GetUniqueStatement("DELETE FROM favorites WHERE " STORE_TEXT_EQUALS("guid")));
    zarvo::BindStoreText(&remove, 0, guid);
    if (!remove.Run()) return false;
  }

  // Read in full before the first update, for the same reason as the folder list above.
  std::vector<std::pair<std::string, base::Pickle>> rows;
  {
    sql::Statement s(db->GetUniqueStatement("SELECT * FROM favorites"));
    while (s.Step()) rows.emplace_back(s.ColumnString(kGuid), ReadPickle(s, kSerializedData));
    if (!s.Succeeded()) return false;
  }
  for (const auto& row : rows) {
    FavoriteItemData data;
    // The result is not checked: a payload that breaks off keeps the fields read so far, and the
    // others are written back with their defaults.
    DeserializeFavoriteDataVersion2(&data, row.second);
    data.system_flag = false;
    const base::Pickle pickle = SerializeFavoriteData(data);
    sql::Statement update(db->GetUniqueStatement(
        "UPDATE favorites SET serialized_data = ? WHERE " STORE_TEXT_EQUALS("guid")));
    // With its length: the pickle holds zero bytes.
    update.BindBlob(0, pickle.data(), static_cast<int>(pickle.size()));
    zarvo::BindStoreText(&update, 1, row.first);
    if (!update.Run()) return false;
  }
  return true;
}

// Leaves any version but 2 alone. The new number is set last, so a failed migration returns before
// the file is marked as version 3.
bool Migrate(sql::Connection* db, sql::MetaTable* meta) {
  if (meta->GetVersionNumber() != 2) return true;
  if (!MigrateFromVersion2(db)) return false;
  meta->SetVersionNumber(FavoriteDBStorage::kVersion);
  return true;
}

const zarvo::StoreSchema kSchema = {
    "favorites", FavoriteDBStorage::kCreateTableSql, nullptr,   FavoriteDBStorage::kVersion,
    FavoriteDBStorage::kCompatibleVersion, "Favorites database is too new.", &Migrate,
};

// The folder a parent_guid names, looked up once for a run of rows with the same one
// (the children are read in parent_guid order).
struct ParentCache {
  std::string guid;
  // Null means nothing has been looked up yet. A parent that was not found is remembered as the
  // root, so its other rows need no second search.
  FavoriteFolder* folder = nullptr;
};

// Places one row's item: below the top-level folder its parent_guid names, or at the end
// of the top level when it names none (a missing parent, a site, an item deeper down).
void AddRowItem(FavoriteFolder* root, const sql::Statement& s, ParentCache* cache) {
  FavoriteItemData data;
  data.title = s.ColumnString16(kName);
  data.url = GURL(s.ColumnString(kUrl));
  DeserializeFavoriteData(&data, ReadPickle(s, kSerializedData));
  const std::string guid = s.ColumnString(kGuid);
  FavoriteItem* item;
  switch (s.ColumnInt(kType)) {
    case 1:
      item = new FavoriteFolder(guid, data);
      break;
    case 2:
      item = new FavoriteReference(guid, data, false);
      break;
    default:  // 0, and any kind this store does not know, is a site
      item = new FavoriteSite(guid, data);
      break;
  }
  FavoriteFolder* folder = root;
  const std::string parent_guid = s.ColumnString(kParentGuid);
  if (!parent_guid.empty()) {
    // Rows with parents F, F, G cause two searches, one for each change of GUID.
    if (!cache->folder || cache->guid != parent_guid) {
      FavoriteItem* parent = root->FindChild(parent_guid);
      cache->guid = parent_guid;
      cache->folder = parent && parent->GetType() == 1 ? static_cast<FavoriteFolder*>(parent) : root;
    }
    folder = cache->folder;
  }
  // The stored idx decides the order of the rows but not the final place. Children saved with 0, 2
  // and 3, as happens when a skipped reference took place 1, end up at 0, 1 and 2.
  folder->InsertChild(item, folder->child_count());
  // Top-level items have a null parent, not the root folder.
  if (folder == root) item->set_parent(nullptr);
}

bool LoadRows(sql::Connection* db, FavoriteFolder* root, const char* sql) {
  sql::Statement s(db->GetUniqueStatement(sql));
  ParentCache cache;
  while (s.Step()) AddRowItem(root, s, &cache);
  return s.Succeeded();
}

bool BindRow(const FavoriteSnapshot* snapshot, sql::Statement* s, size_t i) {
  const FavoriteData& row = snapshot->rows[i];
  // Any other type is stored as -1, which a later load turns into a site.
  const int type = row.type == 0 || row.type == 1 || row.type == 2 ? row.type : -1;
  bool ok = zarvo::BindStoreText(s, 0, row.guid) && s->BindInt(1, row.idx) &&
            zarvo::BindStoreText16(s, 2, row.name) && s->BindInt(4, type);
  if (!row.url.empty()) ok = ok && zarvo::BindStoreText(s, 3, row.url);
  // Left unbound when empty, so the column is NULL. The top-level query selects by that NULL; an
  // empty string would put the row among the children.
  if (!row.parent_guid.empty()) ok = ok && zarvo::BindStoreText(s, 5, row.parent_guid);
  const base::Pickle& pickle = row.serialized_data;
  if (pickle.payload_size() > 0) ok = ok && s->BindBlob(6, pickle.data(), static_cast<int>(pickle.size()));
  return ok;
}

}  // namespace

FavoriteDBStorage::FavoriteDBStorage(const base::FilePath& directory,
                                     const scoped_refptr<base::SequencedTaskRunner>& db_task_runner)
    : host_(directory.Append(kFileName), db_task_runner) {}

FavoriteDBStorage::~FavoriteDBStorage() = default;

void FavoriteDBStorage::Load(const LoadCallback& callback) {
  VLOG(3) << "SYNC: FavoriteDBStorage::Load";
  // Once there is a database, a further load is answered with null at once and does not read the
  // file again.
  if (host_.has_database()) {
    callback.Run(nullptr);
    return;
  }
  InitLoading(callback);
}

void FavoriteDBStorage::InitLoading(const LoadCallback& callback) {
  // Bound to both the database task and the reply, so the tree lives until the reply moves it out.
  scoped_refptr<FavoriteLoadResult> result(new FavoriteLoadResult);
  // Bound to the host's weak pointer: a storage destroyed meanwhile gets no reply.
  host_.Load(FROM_HERE, base::Bind(&FavoriteDBStorage::OpenDatabase, result),
             base::Bind(&FavoriteDBStorage::OnDataLoaded, base::Unretained(this), callback, result));
}

void FavoriteDBStorage::OnDataLoaded(const LoadCallback& callback, scoped_refptr<FavoriteLoadResult> result,
                                     bool ok) {
  VLOG(3) << "SYNC: FavoriteDBStorage::OnDataLoaded";
  // A failure gives null even if some rows were already placed in the tree, so the caller never
  // sees part of the favorites.
  callback.Run(ok ? std::move(result->root) : nullptr);
}

void FavoriteDBStorage::SaveFavoriteData(const scoped_refptr<FavoriteSnapshot>& snapshot,
                                         const SaveCallback& reply) {
  host_.Save(FROM_HERE, base::Bind(&FavoriteDBStorage::WriteFavorites, snapshot), reply);
}

void FavoriteDBStorage::SafeSaveFavoriteDataOnExit(const scoped_refptr<FavoriteSnapshot>& snapshot) {
  host_.SaveOnExit(FROM_HERE, base::Bind(&FavoriteDBStorage::WriteFavorites, snapshot));
}

void FavoriteDBStorage::Cancel() { host_.Cancel(); }

bool FavoriteDBStorage::IsCancelled() const { return host_.IsCancelled(); }

bool FavoriteDBStorage::OpenDatabase(FavoriteLoadResult* result, FavoriteDatabase* database) {
  sql::Connection* db = &database->connection;
  if (db->is_open()) return true;
  if (!zarvo::OpenStoreDatabase(db, database->path, kSchema)) return false;
  if (!result->root) result->root.reset(new FavoriteFolder(std::string(), FavoriteItemData()));
  return LoadRows(db, result->root.get(), kSelectTopLevel) && LoadRows(db, result->root.get(), kSelectChildren);
}

bool FavoriteDBStorage::WriteFavorites(FavoriteSnapshot* snapshot, FavoriteDatabase* database) {
  // The GUID is the primary key, but a reference may repeat one. With OR REPLACE the later row
  // then takes the earlier one's place, where a plain INSERT would fail.
  return zarvo::RewriteStoreTable(
      database, "DELETE FROM favorites",
      "INSERT OR REPLACE INTO favorites (guid, idx, name, url, type, parent_guid, serialized_data) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      snapshot->rows.size(), [snapshot](sql::Statement* s, size_t i) { return BindRow(snapshot, s, i); });
}
