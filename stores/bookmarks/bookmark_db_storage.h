// BookmarkDBStorage: the bookmark collection kept in "bookmarks.db", a SQLite file in the
// given folder. It opens or creates the file and builds the tree on the database thread,
// hands the tree to the collection on the UI thread, and writes each snapshot by
// rewriting the whole table in one transaction, so the file always holds one whole save:
// the last one that committed.
//
// The tree is built breadth first from the top: each loaded folder's children in `idx`
// order. Rows that hang below no loaded folder (a parent that is missing or is not a
// folder, or folders that name each other in a cycle) are attached at the end of the
// root folder, each with what lies below it, so that the next save keeps them.
//
// The storage object is used on the UI thread. All SQL runs on the database thread, in
// posting order; replies are bound to weak pointers and run on the UI thread. Text
// columns are declared STRING and their values bound as blobs (store_text.h).
#pragma once

#include "sdk/base/file_path.h"
#include "sdk/base/task_runner.h"
#include "stores/bookmarks/bookmark_storage.h"
#include "stores/store_util/store_database.h"

typedef zarvo::StoreDatabase BookmarkDatabase;
typedef zarvo::StoreLoadResult<zarvo::RootBookmarkFolder> BookmarkLoadResult;

class BookmarkDBStorage : public BookmarkStorage {
 public:
  static const char kFileName[];  // "bookmarks.db"
  static const int kVersion = 1;
  static const int kCompatibleVersion = 1;

  BookmarkDBStorage(const base::FilePath& directory, const scoped_refptr<base::SequencedTaskRunner>& db_task_runner);
  ~BookmarkDBStorage() override;

  void Load(const LoadCallback& callback) override;
  void SaveBookmarkData(const scoped_refptr<BookmarkSnapshot>& snapshot, const SaveCallback& reply) override;
  void SafeSaveBookmarkDataOnExit(const scoped_refptr<BookmarkSnapshot>& snapshot) override;
  void Cancel() override;
  bool IsCancelled() const override;

  // Database thread: opens (creating) the file and builds the tree into `result`; false
  // when the file cannot be used.
  static bool OpenDatabase(BookmarkLoadResult* result, BookmarkDatabase* database);
  // Database thread: replaces the table's rows by the snapshot's; true when committed.
  static bool WriteBookmarks(BookmarkSnapshot* snapshot, BookmarkDatabase* database);

 private:
  void InitLoading(const LoadCallback& callback);
  void OnDataLoaded(const LoadCallback& callback, scoped_refptr<BookmarkLoadResult> result, bool ok);

  zarvo::StoreDatabaseHost host_;
};
