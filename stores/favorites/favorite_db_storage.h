// FavoriteDBStorage: the favorites collection kept in "favorites.db", a SQLite file in the
// given folder. It opens, creates or migrates the file and builds the item tree on the
// database thread, hands the tree to the collection on the UI thread, and writes each
// snapshot by rewriting the whole table in one transaction, so the file always holds one
// whole save: the last one that committed.
//
// The storage object is used on the UI thread. All SQL runs on the database thread, in
// posting order; replies are bound to weak pointers and run on the UI thread. The
// connection is closed on the database thread.
//
// Text columns are declared STRING and their values bound as blobs (store_text.h).
#pragma once

#include "sdk/base/file_path.h"
#include "sdk/base/task_runner.h"
#include "stores/favorites/favorite_storage.h"
#include "stores/store_util/store_database.h"

typedef zarvo::StoreDatabase FavoriteDatabase;
typedef zarvo::StoreLoadResult<FavoriteFolder> FavoriteLoadResult;

class FavoriteDBStorage : public FavoriteStorage {
 public:
  static const char kFileName[];          // "favorites.db"
  static const char kCreateTableSql[];
  static const int kVersion = 3;
  static const int kCompatibleVersion = 1;

  FavoriteDBStorage(const base::FilePath& directory,
                    const scoped_refptr<base::SequencedTaskRunner>& db_task_runner);
  ~FavoriteDBStorage() override;

  void Load(const LoadCallback& callback) override;
  void SaveFavoriteData(const scoped_refptr<FavoriteSnapshot>& snapshot,
                        const SaveCallback& reply) override;
  void SafeSaveFavoriteDataOnExit(const scoped_refptr<FavoriteSnapshot>& snapshot) override;
  void Cancel() override;
  bool IsCancelled() const override;

  // Database thread: opens (creating or migrating) the file and builds the tree into
  // `result`; false when the file cannot be used.
  static bool OpenDatabase(FavoriteLoadResult* result, FavoriteDatabase* database);
  // Database thread: replaces the table's rows by the snapshot's; true when committed.
  static bool WriteFavorites(FavoriteSnapshot* snapshot, FavoriteDatabase* database);

 private:
  void InitLoading(const LoadCallback& callback);
  void OnDataLoaded(const LoadCallback& callback, scoped_refptr<FavoriteLoadResult> result, bool ok);

  zarvo::StoreDatabaseHost host_;
};
