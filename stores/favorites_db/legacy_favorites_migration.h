// The one-time move of the program's older bookmarks and favorites into the bookmark
// collection and the Speed Dial tree. When the favorites have loaded and
// "Settings_DovraFavoritesMigrated" is not set, the bookmark layer's importer (when one
// is installed) copies the program's bookmarks, then the tree has its delegate walk the
// program's favorites into it; the flag is set only once both succeeded and what they
// made is on disk: the favorites and bookmarks are saved at once, and the flag waits
// until the database thread and then the file thread (thumbnail moves, page rewrites)
// have run everything queued before it. An import that fails leaves the flag unset, so
// the next start tries again.
//
// Each load first removes the untitled sites without an address at the top level: an
// earlier import made one from a program that had nothing to hand over. Such a site is a
// blank tile that opens nothing, never worth keeping.
//
// UI thread only.
#pragma once

#include <memory>

#include "sdk/base/task_runner.h"
#include "sdk/base/weak_ptr.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/favorites/favorite_collection.h"
#include "stores/mobile_favorites/mobile_favorites.h"

namespace sdk {
class UserDefaults;
}

// The bookmark layer's copy of the program's older bookmarks into the bookmark
// collection. That layer sits above this one and installs its importer at start-up.
class DovraBookmarksImporter {
 public:
  virtual ~DovraBookmarksImporter() = default;
  // Appends the program's bookmarks to the loaded bookmark collection. Raises
  // DovraException when a call into the program fails; what was copied until then stays.
  virtual void importDovraBookmarks() = 0;
};

class LegacyFavoritesMigration : public mobile::FavoritesObserver {
 public:
  static const char kMigratedKey[];  // "Settings_DovraFavoritesMigrated"

  // The importer every migration calls first; null (the default) imports no bookmarks.
  // Not owned: it stays installed until it is replaced, and must outlive that.
  static void SetDovraBookmarksImporter(DovraBookmarksImporter* importer);

  LegacyFavoritesMigration(mobile::Favorites* favorites, scoped_refptr<zarvo::FavoriteCollection> collection,
                           scoped_refptr<zarvo::BookmarkCollection> bookmarks,
                           scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner,
                           scoped_refptr<base::SequencedTaskRunner> db_task_runner,
                           scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                           std::shared_ptr<sdk::UserDefaults> defaults);
  ~LegacyFavoritesMigration() override;
  LegacyFavoritesMigration(const LegacyFavoritesMigration&) = delete;
  LegacyFavoritesMigration& operator=(const LegacyFavoritesMigration&) = delete;

  // mobile::FavoritesObserver
  void Ready() override;

 private:
  void RemoveBlankSites();
  // The import's changes are saved now; the flag follows once the threads are through.
  void SaveImport();
  void DatabaseDone();
  void FilesDone();

  mobile::Favorites* const favorites_;
  const scoped_refptr<zarvo::FavoriteCollection> collection_;
  const scoped_refptr<zarvo::BookmarkCollection> bookmarks_;
  const scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner_;
  const scoped_refptr<base::SequencedTaskRunner> db_task_runner_;
  const scoped_refptr<base::SequencedTaskRunner> file_task_runner_;
  const std::shared_ptr<sdk::UserDefaults> defaults_;
  // An import ran and its flag is not set yet: a second Ready meanwhile imports nothing.
  bool saving_ = false;
  base::WeakPtrFactory<LegacyFavoritesMigration> weak_factory_{this};
};
