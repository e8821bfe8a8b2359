// SnapshotCache: keeps the pictures of history entries that swipe navigation shows (each
// entry's historySnapshot) within a memory budget. At most `capacity` entries keep their
// picture as an image in memory (the `high` table); the others have it moved into a PNG
// file of the application's temporary folder and shown from there by a
// UITemporaryImageView (the `low` table), which removes the file when it goes.
//
// Which picture leaves memory first: those of entries no tab holds, then those of
// background tabs, farthest from their tab's present entry first, then those of the
// foreground tab, farthest first (removeWorst). Both tables hold their entries weakly: an
// entry the history drops leaves them by itself, its picture and file with it.
//
// Moves run one at a time: the picture is encoded and written on the serial queue
// "SnapshotCache-Render" and handed back to the main thread. Every move carries a
// generation number; a move whose entry was refreshed or cleared meanwhile finds its
// generation stale, touches no table and removes its file.
//
// Main thread only, but for the render queue's own work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/model/history_point.h"
#include "sdk/foundation/dispatch.h"

namespace zarvo {

class ContentBrowserView;

class SnapshotCache : public std::enable_shared_from_this<SnapshotCache> {
 public:
  using Table = std::vector<std::weak_ptr<HistoryPoint>>;
  // The score of an entry that no tab holds: it leaves memory first.
  static constexpr int64_t kScoreOfNoTab = -666;

  // initWithCapacity: empty tables, the render queue, the folder cleaned of earlier
  // runs' pictures; the cache empties itself when the device rotates.
  static std::shared_ptr<SnapshotCache> initWithCapacity(unsigned capacity);
  ~SnapshotCache();
  SnapshotCache(const SnapshotCache&) = delete;
  SnapshotCache& operator=(const SnapshotCache&) = delete;

  // The folder the pictures are written to: the application's own temporary folder.
  static std::string temporaryDirectory();

  // The entry has just been given a fresh in-memory picture.
  void updatePoint(const std::shared_ptr<HistoryPoint>& point);
  // Starts moving the worst entry of `high` to a file while it holds more than allowed
  // (none at all during a memory cleanup); nothing while a move runs.
  void checkCapacity();
  // Removes and returns the worst entry of the table when it holds more than `limit`
  // live entries; else null.
  std::shared_ptr<HistoryPoint> removeWorst(Table& table, size_t limit);
  // 0 for the browser's present entry, n for the entry n steps before or after it, -1 for
  // an entry not in its history (entries compared by identity).
  static int64_t distanceFromPresent(const HistoryPoint* point, const ContentBrowserView* browser);
  // Moves every in-memory picture to a file, one after the other.
  void cleanUpMemory();
  // Drops every picture, in memory and in files.
  void removeAll();
  void didRotate() { removeAll(); }
  // Removes, on the render queue, the regular files at the top of the temporary folder
  // whose names are those of pictures (snapshot_file_format.h).
  void cleanTempDirectory();

  unsigned capacity() const { return capacity_; }
  // The live entries of each table, in the order they entered it.
  std::vector<std::shared_ptr<HistoryPoint>> highPoints() const { return live(high_); }
  std::vector<std::shared_ptr<HistoryPoint>> lowPoints() const { return live(low_); }
  const std::shared_ptr<HistoryPoint>& queued() const { return queued_; }
  bool memoryCleanup() const { return memoryCleanup_; }
  const std::shared_ptr<sdk::DispatchQueue>& renderQueue() const { return renderQueue_; }

 private:
  explicit SnapshotCache(unsigned capacity);
  static std::vector<std::shared_ptr<HistoryPoint>> live(const Table& table);
  static void forget(Table& table, const HistoryPoint* point);
  static bool contains(const Table& table, const HistoryPoint* point);
  // The move of generation `generation` came back with the file it wrote ("" when none).
  void moveFinished(uint64_t generation, const std::weak_ptr<sdk::ImageView>& encoded, const std::string& path);

  Table high_;
  Table low_;
  unsigned capacity_;
  std::shared_ptr<HistoryPoint> queued_;
  // The generation of the move under way; any other that comes back is stale.
  uint64_t generation_ = 0;
  std::shared_ptr<sdk::DispatchQueue> renderQueue_;
  bool memoryCleanup_ = false;
};

}  // namespace zarvo
