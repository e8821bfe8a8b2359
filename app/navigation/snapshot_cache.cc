/*
 * Every change comes in on the main thread through updatePoint, cleanUpMemory or removeAll.
 * checkCapacity takes one entry out of high_, parks it in queued_ and posts the encoding and
 * writing to the render queue. The path comes back to the main thread in moveFinished, which puts
 * the file-backed view on the entry, records it in low_ and calls checkCapacity again, so one call
 * works off the whole excess. The members are touched on the main thread only, and the render task
 * gets copies. Raising generation_ is how a running move is disowned, since it cannot be stopped.
 */
#include "app/navigation/snapshot_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "browser/content/content_browser_view.h"
#include "app/navigation/snapshot_file_format.h"
#include "app/navigation/ui_temporary_image_view.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "services/shell/notification.h"
#include "tabs/tab.h"
#include "tabs/tabs.h"

namespace zarvo {

namespace {

// Counts the pictures written by this process, so that two of one millisecond get two
// names.
std::atomic<uint64_t> gFileCounter{0};

bool IsSnapshotFileName(const std::string& name) {
  const size_t prefix = sizeof(kSnapshotFilePrefix) - 1, suffix = sizeof(kSnapshotFileSuffix) - 1;
  // The length test comes first: it keeps prefix and suffix from sharing characters, and keeps
  // name.size() - suffix from wrapping on a short name.
  return name.size() >= prefix + suffix && name.compare(0, prefix, kSnapshotFilePrefix) == 0 &&
         name.compare(name.size() - suffix, suffix, kSnapshotFileSuffix) == 0;
}

// Writes the bytes into a new file of the folder named for now; the file's path, or ""
// (logged) when none could be written. An existing file is never overwritten.
std::string WriteSnapshotFile(const std::string& folder, const std::string& bytes) {
  std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::open(folder);
  if (!own) {
    sdk::Log::write("snapshot: the folder %s could not be made", folder.c_str());
    return std::string();
  }
  const double milliseconds = std::round((sdk::Clock::now() - kSnapshotTimeOrigin) * 1000);
  // Each try takes the next counter value, so a taken name is followed by a different one although
  // the milliseconds stay the same.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[96];
    snprintf(name, sizeof(name), "%s%.0f-%llu%s", kSnapshotFilePrefix, milliseconds,
             static_cast<unsigned long long>(++gFileCounter), kSnapshotFileSuffix);
    const std::string path = folder + "/" + name;
    int fd = own->openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      sdk::Log::write("snapshot: %s could not be made (%s)", path.c_str(), strerror(errno));
      return std::string();
    }
    bool ok = sdk::WriteAll(fd, bytes.data(), bytes.size());
    // Saved at once, because close may overwrite errno before the log line reads it.
    int error = errno;
    // Some file systems report a failed write only at close, so that counts as a failed write too;
    // an earlier write error is kept over this one.
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok) return path;
    sdk::Log::write("snapshot: %s could not be written (%s)", path.c_str(), strerror(error));
    // A partly written picture is taken away, so a returned path stands for a complete file.
    own->removeFile(name);
    return std::string();
  }
  sdk::Log::write("snapshot: no free file name in %s", folder.c_str());
  return std::string();
}

void RemoveFile(const std::string& path) {
  if (!path.empty() && !sdk::OwnFolder::removeFileAt(path))
    sdk::Log::write("snapshot: %s could not be removed (%s)", path.c_str(), strerror(errno));
}

// The content host of every tab, normal tabs first, and whether it is the foreground tab.
struct TabHost {
  // Borrowed: TabHosts drops its own reference to the view, so the pointer lasts only while
  // something else keeps the view. removeWorst builds a new list on each call for that reason.
  const ContentBrowserView* host;
  bool foreground;
};

std::vector<TabHost> TabHosts() {
  std::vector<TabHost> hosts;
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  if (!tabs) return hosts;
  std::shared_ptr<Tab> foreground = tabs->foregroundTab();
  for (const std::shared_ptr<Tab>& tab : tabs->tabs()) {
    if (!tab || !tab->browser()) continue;
    std::shared_ptr<sdk::View> view = tab->browser()->view();
    if (auto* host = dynamic_cast<const ContentBrowserView*>(view.get())) hosts.push_back({host, tab == foreground});
  }
  return hosts;
}

// The first tab that holds the entry decides. Foreground distances stay as they are (0, 1, 2);
// background ones become -1, -2, -3, the extra 1 keeping a background present entry apart from the
// foreground's 0.
int64_t Score(const HistoryPoint* point, const std::vector<TabHost>& hosts) {
  for (const TabHost& tab : hosts) {
    int64_t d = SnapshotCache::distanceFromPresent(point, tab.host);
    if (d >= 0) return tab.foreground ? d : -(d + 1);
  }
  return SnapshotCache::kScoreOfNoTab;
}

}  // namespace

std::shared_ptr<SnapshotCache> SnapshotCache::initWithCapacity(unsigned capacity) {
  std::shared_ptr<SnapshotCache> cache(new SnapshotCache(capacity));
  // Queued before any picture can be, and the queue is serial, so the cleaning cannot take away a
  // file this cache writes.
  cache->cleanTempDirectory();
  std::weak_ptr<SnapshotCache> weak = cache;
  Notification::addObserver(
      cache.get(),
      [weak](const sdk::Notification&) {
        // The observer holds the cache weakly; a strong reference here would keep it alive, and
        // its destructor would never remove the observer.
        if (std::shared_ptr<SnapshotCache> self = weak.lock()) self->didRotate();
      },
      ZARVO_kNotificationDidRotate);
  return cache;
}

SnapshotCache::SnapshotCache(unsigned capacity)
    : capacity_(capacity), renderQueue_(sdk::DispatchQueue::createSerial("SnapshotCache-Render")) {}

SnapshotCache::~SnapshotCache() { Notification::removeObserver(this); }

std::string SnapshotCache::temporaryDirectory() { return sdk::AppHome::tmp(); }

std::vector<std::shared_ptr<HistoryPoint>> SnapshotCache::live(const Table& table) {
  std::vector<std::shared_ptr<HistoryPoint>> points;
  for (const std::weak_ptr<HistoryPoint>& weak : table)
    if (std::shared_ptr<HistoryPoint> point = weak.lock()) points.push_back(std::move(point));
  return points;
}

// With a null point only the entries that are gone are dropped, since a live one never equals
// null.
void SnapshotCache::forget(Table& table, const HistoryPoint* point) {
  table.erase(std::remove_if(table.begin(), table.end(),
                             [point](const std::weak_ptr<HistoryPoint>& weak) {
                               std::shared_ptr<HistoryPoint> live = weak.lock();
                               return !live || live.get() == point;
                             }),
              table.end());
}

// A gone entry locks to null and would match a null point, so callers rule null out first.
bool SnapshotCache::contains(const Table& table, const HistoryPoint* point) {
  return std::any_of(table.begin(), table.end(),
                     [point](const std::weak_ptr<HistoryPoint>& weak) { return weak.lock().get() == point; });
}

int64_t SnapshotCache::distanceFromPresent(const HistoryPoint* point, const ContentBrowserView* browser) {
  if (!point || !browser) return -1;
  const std::shared_ptr<History>& history = browser->history();
  if (!history || history->isEmpty()) return -1;
  const History::Points& timeline = history->timeline();
  // Both sides are made signed before subtracting: index 1 with position 3 gives 2, where unsigned
  // values would wrap.
  for (size_t i = 0; i < timeline.size(); ++i)
    if (timeline[i].get() == point) return std::llabs(int64_t(i) - int64_t(history->position()));
  return -1;
}

void SnapshotCache::updatePoint(const std::shared_ptr<HistoryPoint>& point) {
  // An entry already in high_ keeps its place; its new picture replaces one that was already
  // counted.
  if (!point || contains(high_, point.get())) return;
  if (queued_ == point) {
    // Its file, once written, is thrown away: the fresh picture stays.
    queued_ = nullptr;
    ++generation_;
  }
  // Leaving low_ before joining high_ keeps an entry in one table at a time.
  forget(low_, point.get());
  high_.push_back(point);
  checkCapacity();
}

std::shared_ptr<HistoryPoint> SnapshotCache::removeWorst(Table& table, size_t limit) {
  forget(table, nullptr);  // drops the entries that are gone
  if (table.size() <= limit) return nullptr;
  const std::vector<TabHost> hosts = TabHosts();
  size_t worstIndex = 0;
  int64_t worst = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    std::shared_ptr<HistoryPoint> point = table[i].lock();
    const int64_t score = Score(point.get(), hosts);
    // A negative score beats any foreground score, the lowest negative wins, and among foreground
    // scores the highest does. Scores 3, -1, -3, 2 make the worst 3, then -1, then -3, where it
    // stays. The strict comparisons leave the first met among equals.
    if (i == 0 || (worst < 0 && score < worst) || (worst >= 0 && (score < 0 || score > worst))) {
      worst = score;
      worstIndex = i;
    }
  }
  std::shared_ptr<HistoryPoint> point = table[worstIndex].lock();
  table.erase(table.begin() + ptrdiff_t(worstIndex));
  return point;
}

void SnapshotCache::checkCapacity() {
  if (queued_) return;
  std::shared_ptr<HistoryPoint> worst = removeWorst(high_, memoryCleanup_ ? 0 : capacity_);
  if (!worst) {
    memoryCleanup_ = false;
    return;
  }
  // The tables are weak and the entry has just left high_, so this strong reference keeps it alive
  // until the move ends.
  queued_ = worst;
  const uint64_t generation = ++generation_;
  std::shared_ptr<sdk::ImageView> view = worst->historySnapshot();
  std::shared_ptr<sdk::Image> image = view ? view->image() : nullptr;
  // The task owns the image it encodes but only watches the view, so moveFinished can tell whether
  // the entry still shows the view that was encoded.
  std::weak_ptr<sdk::ImageView> encoded = view;
  std::weak_ptr<SnapshotCache> weak = weak_from_this();
  const std::string folder = temporaryDirectory();
  renderQueue_->async([weak, generation, encoded, image, folder] {
    std::string path;
    if (image) {
      std::string bytes = sdk::ImagePNGRepresentation(image.get(), kSnapshotPNG);
      if (!bytes.empty()) path = WriteSnapshotFile(folder, bytes);
    }
    sdk::DispatchQueue::main()->async([weak, generation, encoded, path] {
      if (std::shared_ptr<SnapshotCache> self = weak.lock())
        self->moveFinished(generation, encoded, path);
      else
        RemoveFile(path);
    });
  });
}

void SnapshotCache::moveFinished(uint64_t generation, const std::weak_ptr<sdk::ImageView>& encoded,
                                 const std::string& path) {
  if (generation != generation_) {
    // Refreshed or cleared meanwhile: whatever replaced the move owns the entry now.
    RemoveFile(path);
    // No checkCapacity here: updatePoint has already called it, and removeAll left nothing to
    // move.
    return;
  }
  // Emptying queued_ is what lets the checkCapacity at the end start the next move.
  std::shared_ptr<HistoryPoint> point = std::move(queued_);
  std::shared_ptr<sdk::ImageView> old = encoded.lock();
  if (point && old && point->historySnapshot() == old) {
    if (!path.empty()) {
      point->setHistorySnapshot(
          std::make_shared<UITemporaryImageView>(path, old->image() ? old->image()->scale() : 1.0, old->bounds().size));
      low_.push_back(point);
    } else {
      // Nothing could be written: the picture goes rather than stay in memory outside the
      // budget; a swipe to the entry shows the plain stand-in.
      point->setHistorySnapshot(nullptr);
    }
  } else {
    // The entry's picture was replaced or cleared without updatePoint being told; the file is of
    // no use and the entry stays out of both tables.
    RemoveFile(path);
  }
  checkCapacity();
}

void SnapshotCache::cleanUpMemory() {
  // When a move is under way the call below does nothing; moveFinished's own call then finds the
  // flag and goes on down to an empty high_.
  memoryCleanup_ = true;
  checkCapacity();
}

void SnapshotCache::removeAll() {
  // The entry on its way to a file is in neither table, so the loop below would miss it.
  if (queued_) {
    queued_->setHistorySnapshot(nullptr);
    queued_ = nullptr;
    ++generation_;
  }
  for (Table* table : {&high_, &low_}) {
    for (const std::shared_ptr<HistoryPoint>& point : live(*table)) point->setHistorySnapshot(nullptr);
    table->clear();
  }
}

void SnapshotCache::cleanTempDirectory() {
  const std::string folder = temporaryDirectory();
  // Captures the folder alone, so the task can outlive the cache.
  renderQueue_->async([folder] {
    std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::openExisting(folder);
    if (!own) return;  // no folder yet: nothing left behind
    // Links are not followed: only a regular file of the folder itself is one of ours.
    for (const sdk::OwnFolder::Entry& entry : own->list())
      if (entry.kind == sdk::OwnFolder::Kind::kFile && IsSnapshotFileName(entry.name)) own->removeFile(entry.name);
  });
}

}  // namespace zarvo
