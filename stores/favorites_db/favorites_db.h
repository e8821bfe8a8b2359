// FavoritesDB: the application's owner of the favorites stores. Made once by the Speed
// Dial view, it starts the threads "FavoritesDB::DB" (all SQL of "favorites.db" and
// "bookmarks.db") and "FavoritesDB::File" (thumbnails and saved page files), makes the
// favorites and bookmark collections over the Documents folder, configures the
// process's Speed Dial tree (thumbnail and saved pages folders, the program as its
// delegate, the bookmarks folder always shown, the collections), registers the favorites
// and bookmark suggestions with the program as native sources 0 and 1, and hands the
// favorites to the history suggestions of the history store it is given.
//
// Main thread only; the UI message loop (ChromiumThread::uiThread) must exist. The tree
// and its delegate outlive this object: going away, it saves what is unsaved and stops
// its threads once their queued work has run.
#pragma once

#include <chrono>
#include <memory>

#include "sdk/base/ref_counted.h"
#include "stores/bookmarks/bookmark_collection.h"
#include "stores/favorites/favorite_collection.h"

class ChromiumThread;
class HistoryDB;
class LegacyFavoritesMigration;
class NativeSuggestionProvider;

class FavoritesDB {
 public:
  static constexpr int kFavoriteSuggestionSource = 0;
  static constexpr int kBookmarkSuggestionSource = 1;
  // The bookmarks folder is always in the tree.
  static constexpr int kBookmarksFolderMode = 1;

  // Everything built and configured; null when a thread does not start (then nothing
  // else is made). `history`: the history store whose suggestions rank by these
  // favorites, handed them now and while it lives taken them back when this goes; none
  // (null) ranks nothing by them.
  static std::unique_ptr<FavoritesDB> init(std::weak_ptr<HistoryDB> history);

  ~FavoritesDB();  // out of line: LegacyFavoritesMigration is only declared here
  FavoritesDB(const FavoritesDB&) = delete;
  FavoritesDB& operator=(const FavoritesDB&) = delete;

  // Saves the favorites, then the bookmarks, now.
  void flush();
  // For the end of the process, which does not wait for the stores' threads: flush(), and
  // the saved pages' order when a change of it waits, then waits until the database thread
  // and after it the file thread have run everything queued, so that the saves are in
  // their files; at most `bound` in all, so that a stuck disk cannot hold the exit for
  // ever. False, logged, when the threads did not finish in time.
  bool flushAndWait(std::chrono::steady_clock::duration bound = kFlushTimeout);
  static constexpr std::chrono::seconds kFlushTimeout{5};

  scoped_refptr<zarvo::FavoriteCollection> collection() const { return _collection; }
  scoped_refptr<zarvo::BookmarkCollection> bookmarkCollection() const { return _bookmarkCollection; }
  const std::shared_ptr<ChromiumThread>& dbThread() const { return _dbThread; }
  const std::shared_ptr<ChromiumThread>& fileThread() const { return _fileThread; }
  const std::shared_ptr<NativeSuggestionProvider>& favoriteSuggestionProvider() const {
    return _favoriteSuggestionProvider;
  }
  const std::shared_ptr<NativeSuggestionProvider>& bookmarkSuggestionProvider() const {
    return _bookmarkSuggestionProvider;
  }

 private:
  FavoritesDB() = default;
  bool start();

  std::shared_ptr<ChromiumThread> _dbThread;
  std::shared_ptr<ChromiumThread> _fileThread;
  std::shared_ptr<NativeSuggestionProvider> _favoriteSuggestionProvider;
  std::shared_ptr<NativeSuggestionProvider> _bookmarkSuggestionProvider;
  scoped_refptr<zarvo::FavoriteCollection> _collection;
  scoped_refptr<zarvo::BookmarkCollection> _bookmarkCollection;
  std::unique_ptr<LegacyFavoritesMigration> _migration;
  std::weak_ptr<HistoryDB> _history;
};
