// FavoriteStorage: where the favorites collection loads its tree from and saves it to.
// The collection owns its storage and calls it on the UI thread; the storage does its
// file work elsewhere and answers on the UI thread.
//
// FavoriteSnapshot: the rows of one save, built by the collection on the UI thread and
// read by the storage's database thread (thread-safe reference count, made fresh for
// every save and never changed once handed over).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/callback.h"
#include "sdk/base/pickle.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/string16.h"
#include "stores/favorites/favorite_item.h"

// One row of the favorites table.
struct FavoriteData {
  std::string guid;
  int32_t idx = 0;  // position in the container, unsaved items counted
  base::string16 name;
  std::string url;          // the URL text; NULL in the file when empty
  int32_t type = 0;         // 0 site, 1 folder, 2 reference; anything else is stored as -1
  std::string parent_guid;  // empty (NULL in the file) at the top level
  base::Pickle serialized_data;  // favorite_data_format.h
};

class FavoriteSnapshot : public base::RefCountedThreadSafe<FavoriteSnapshot> {
 public:
  FavoriteSnapshot() = default;
  std::vector<FavoriteData> rows;

 private:
  friend class base::RefCountedThreadSafe<FavoriteSnapshot>;
  ~FavoriteSnapshot() = default;
};

class FavoriteStorage {
 public:
  // The loaded tree's root, or null when the load failed.
  typedef base::Callback<void(std::unique_ptr<FavoriteFolder>)> LoadCallback;
  // Whether the snapshot is in the file.
  typedef base::Callback<void(bool)> SaveCallback;

  virtual ~FavoriteStorage() = default;
  // Loads once; the callback runs on the UI thread unless the storage is destroyed first.
  virtual void Load(const LoadCallback& callback) = 0;
  // Writes the snapshot in place of what the file holds; `reply` runs afterwards on the UI
  // thread with the outcome. Ignored (no reply) unless a load succeeded.
  virtual void SaveFavoriteData(const scoped_refptr<FavoriteSnapshot>& snapshot,
                                const SaveCallback& reply) = 0;
  // The save made as the collection goes away: written even after Cancel; no reply.
  virtual void SafeSaveFavoriteDataOnExit(const scoped_refptr<FavoriteSnapshot>& snapshot) = 0;
  // Saves that have not begun are skipped; a running one stops and is rolled back.
  virtual void Cancel() = 0;
  virtual bool IsCancelled() const = 0;
  // Told after SaveNow started a save.
  virtual void SaveNowStarted() {}
};
