// BookmarkStorage: where the bookmark collection loads its tree from and saves it to.
// The collection owns its storage and calls it on the UI thread; the storage does its
// file work elsewhere and answers on the UI thread.
//
// BookmarkSnapshot: the rows of one save, built by the collection on the UI thread and
// read by the storage's database thread (thread-safe reference count, made fresh for
// every save and never changed once handed over).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/callback.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "stores/bookmarks/bookmark.h"

// One row of the bookmarks table.
struct BookmarkData {
  std::string guid;
  int32_t idx = 0;  // position in its folder
  base::string16 name;
  std::string url;          // NULL in the file when empty (folders)
  int32_t type = 0;         // 0 URL bookmark, 1 folder
  std::string parent_guid;  // empty (NULL in the file) directly in the root folder
};

class BookmarkSnapshot : public base::RefCountedThreadSafe<BookmarkSnapshot> {
 public:
  BookmarkSnapshot() = default;
  std::vector<BookmarkData> rows;

 private:
  friend class base::RefCountedThreadSafe<BookmarkSnapshot>;
  ~BookmarkSnapshot() = default;
};

class BookmarkStorage {
 public:
  // The loaded tree's root, or null when the load failed.
  typedef base::Callback<void(std::unique_ptr<zarvo::RootBookmarkFolder>)> LoadCallback;
  // Whether the snapshot is in the file.
  typedef base::Callback<void(bool)> SaveCallback;

  virtual ~BookmarkStorage() = default;
  // Loads once; the callback runs on the UI thread unless the storage is destroyed first.
  virtual void Load(const LoadCallback& callback) = 0;
  // Writes the snapshot in place of what the file holds; `reply` runs afterwards on the UI
  // thread with the outcome. Ignored (no reply) unless a load succeeded.
  virtual void SaveBookmarkData(const scoped_refptr<BookmarkSnapshot>& snapshot, const SaveCallback& reply) = 0;
  // The save made as the collection goes away: written even after Cancel; no reply.
  virtual void SafeSaveBookmarkDataOnExit(const scoped_refptr<BookmarkSnapshot>& snapshot) = 0;
  // Saves that have not begun are skipped; a running one stops and is rolled back.
  virtual void Cancel() = 0;
  virtual bool IsCancelled() const = 0;
  // Told after SaveNow started a save.
  virtual void SaveNowStarted() {}
};
