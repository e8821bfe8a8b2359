/*
 * Drives a cache of capacity 5 with entries of real tabs and checks which pictures stay in memory,
 * which move to files and which files remain. A test gives an entry a picture, then calls
 * updatePoint, in that order, as the cache expects the picture to be there. Moves finish on two
 * queues, so NavigationFixture::Settle comes before the results are looked at. Where a test must
 * act in the middle of a move, a QueueGate holds the render queue first. The HostTab values keep
 * their entries alive, which matters because the cache's tables are weak.
 */
#include "app/navigation/snapshot_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/navigation/snapshot_file_format.h"
#include "app/navigation/testing/navigation_fixture.h"
#include "app/navigation/ui_temporary_image_view.h"
#include "services/shell/notification.h"
#include "tabs/tabs.h"

namespace {

using namespace zarvo;
using navigation_testing::HostTab;
using navigation_testing::NavigationFixture;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

using Points = std::vector<std::shared_ptr<HistoryPoint>>;

class SnapshotCacheTest : public testing::Test {
 protected:
  std::shared_ptr<SnapshotCache> Cache() {
    auto cache = SnapshotCache::initWithCapacity(5);
    // Lets the folder cleaning queued by initWithCapacity finish before the test goes on.
    NavigationFixture::Settle(*cache);
    return cache;
  }
  // The file a moved entry's picture is shown from; "" when it is still in memory.
  static std::string FileOf(const std::shared_ptr<HistoryPoint>& point) {
    auto view = std::dynamic_pointer_cast<UITemporaryImageView>(point->historySnapshot());
    return view ? view->path() : std::string();
  }

  NavigationFixture fixture_;
};

// True only for exit status 0, so a machine without pngcheck fails the check instead of skipping
// it. The single quotes let the path hold spaces, but not a single quote.
bool PassesPngcheck(const std::string& path) {
  const std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(SnapshotCacheTest, ASixthEntryMovesExactlyTheWorstToAFile) {
  // Foreground tab A (present A3): distances 3 2 1 0 1 2 3. Background tab B (present
  // B2): scores -3 -2 -1. X belongs to no tab.
  HostTab b = fixture_.AddTab("b", 3, 2, false);
  HostTab a = fixture_.AddTab("a", 7, 3, true);
  ASSERT_EQ(Tabs::instance()->foregroundTab(), a.tab);
  auto x = std::make_shared<HistoryPoint>();
  const Points& A = a.points;
  const Points& B = b.points;
  // Five entries fill the budget and the sixth starts one move. "farthest of the background"
  // scores 0, -1, 1, -3, 2, -2, so B0 goes with -3; "the first met among equals" scores 0, 3, 1,
  // 1, 2, 3, so A0 goes and A6, equal but later, stays.
  struct Case {
    const char* name;
    Points order;
    std::shared_ptr<HistoryPoint> moved;
  } cases[] = {
      {"no tab first", {A[3], A[2], A[4], B[2], A[1], x}, x},
      {"background before foreground", {A[3], A[2], A[4], A[1], A[5], B[2]}, B[2]},
      {"farthest of the background", {A[3], B[2], A[4], B[0], A[1], B[1]}, B[0]},
      {"farthest of the foreground", {A[3], A[2], A[4], A[6], A[1], A[5]}, A[6]},
      {"the first met among equals", {A[3], A[0], A[2], A[4], A[1], A[6]}, A[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = Cache();
    // Kept to compare by identity: an entry that stays must show the very same view, not an equal
    // picture.
    std::map<HistoryPoint*, std::shared_ptr<sdk::ImageView>> pictures;
    for (const auto& point : c.order) {
      pictures[point.get()] = NavigationFixture::GivePicture(point);
      cache->updatePoint(point);
    }
    NavigationFixture::Settle(*cache);
    EXPECT_THAT(cache->lowPoints(), ElementsAre(c.moved));
    Points stay;
    for (const auto& point : c.order)
      if (point != c.moved) stay.push_back(point);
    EXPECT_THAT(cache->highPoints(), UnorderedElementsAreArray(stay));
    for (const auto& point : stay) EXPECT_EQ(point->historySnapshot(), pictures[point.get()]);
    const std::string file = FileOf(c.moved);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(PassesPngcheck(file)) << file;
    // The file's picture is the one that was in memory, at its size.
    {
      auto shown = std::dynamic_pointer_cast<UITemporaryImageView>(c.moved->historySnapshot());
      // Read from its file only once it is shown.
      EXPECT_FALSE(shown->image());
      // Being in a window makes the view read its file; leaving it below drops the image again, so
      // a moved picture costs memory only while shown.
      fixture_.scene.window()->addSubview(shown);
      ASSERT_TRUE(shown->image());
      EXPECT_EQ(navigation_testing::PixelOf(*shown->image(), 7, 5), 0xFF336699u);
      EXPECT_EQ(shown->bounds().size.width, 8);
      shown->removeFromSuperview();
      EXPECT_FALSE(shown->image());
    }
    // The block above has ended, so the test's own reference to the view is gone and clearing the
    // entry's picture can destroy it.
    for (const auto& point : c.order) point->setHistorySnapshot(nullptr);
    // The file goes with its view.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
  }
}

TEST_F(SnapshotCacheTest, AnEntryOfAClosedTabGoesFirst) {
  HostTab b = fixture_.AddTab("b", 2, 1, false);
  HostTab a = fixture_.AddTab("a", 6, 0, true);
  auto cache = Cache();
  // B1 is B's present entry: it would stay before every entry of A but A5.
  for (const auto& point : {a.points[0], a.points[1], b.points[1], a.points[2], a.points[3]}) {
    NavigationFixture::GivePicture(point);
    cache->updatePoint(point);
  }
  NavigationFixture::Settle(*cache);
  // Five entries are exactly the capacity, so nothing may have moved yet.
  ASSERT_TRUE(cache->lowPoints().empty());
  // The entry outlives its tab here: b.points still holds it, so its weak reference stays live and
  // it scores kScoreOfNoTab.
  Tabs::instance()->closeTab(b.tab);
  ASSERT_EQ(Tabs::instance()->tabs().size(), 1u);
  NavigationFixture::GivePicture(a.points[5]);
  cache->updatePoint(a.points[5]);
  NavigationFixture::Settle(*cache);
  EXPECT_THAT(cache->lowPoints(), ElementsAre(b.points[1]));
}

TEST_F(SnapshotCacheTest, DistanceCountsStepsFromThePresentEntry) {
  HostTab a = fixture_.AddTab("a", 5, 2, true);
  std::vector<int64_t> distances;
  for (const auto& point : a.points) distances.push_back(SnapshotCache::distanceFromPresent(point.get(), a.host.get()));
  EXPECT_THAT(distances, ElementsAre(2, 1, 0, 1, 2));
  // Entries are compared by address, so a fresh one is in no history, whatever it contains.
  HistoryPoint stranger;
  EXPECT_EQ(SnapshotCache::distanceFromPresent(&stranger, a.host.get()), -1);
}

// Holds the render queue until released, so that a test can act while a picture is being
// written.
class QueueGate {
 public:
  // The queued task uses this gate's members, so a test has to open the gate and settle the cache
  // before the gate goes out of scope.
  explicit QueueGate(const SnapshotCache& cache) {
    cache.renderQueue()->async([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The condition is tested before sleeping, so an open() that ran before the task started is
      // not missed.
      changed_.wait(lock, [this] { return open_; });
    });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST_F(SnapshotCacheTest, AnEntryRefreshedWhileItsPictureIsWrittenKeepsTheNewPicture) {
  HostTab a = fixture_.AddTab("a", 7, 6, true);
  auto cache = Cache();
  // With A6 present, A1 to A5 lie 5, 4, 3, 2 and 1 steps away. They fill the budget without a
  // move.
  for (int i = 1; i <= 5; ++i) {
    NavigationFixture::GivePicture(a.points[size_t(i)]);
    cache->updatePoint(a.points[size_t(i)]);
  }
  NavigationFixture::Settle(*cache);
  // Closed before the sixth entry comes, so the move it starts cannot write its file until the
  // gate opens.
  QueueGate gate(*cache);
  NavigationFixture::GivePicture(a.points[6]);
  cache->updatePoint(a.points[6]);
  // A1, the farthest, is on its way to a file...
  ASSERT_EQ(cache->queued(), a.points[1]);
  // ...when the user goes back to it and its picture is taken again.
  a.host->history()->setPresent(a.points[1]);
  auto fresh = NavigationFixture::GivePicture(a.points[1], 0xFF00FF00);
  // Disowns the running move and puts A1 back, which makes six entries again. Seen from A1, A6 is
  // now 5 steps away and the farthest, so its move is queued behind the stale one.
  cache->updatePoint(a.points[1]);
  gate.open();
  NavigationFixture::Settle(*cache);
  EXPECT_EQ(a.points[1]->historySnapshot(), fresh);
  EXPECT_THAT(cache->highPoints(), testing::Contains(a.points[1]));
  // The farthest from A1 moved instead, and the first file is gone: the only picture
  // file is that of the entry now in a file.
  EXPECT_THAT(cache->lowPoints(), ElementsAre(a.points[6]));
  EXPECT_THAT(NavigationFixture::TemporaryFiles(),
              ElementsAre(std::filesystem::path(FileOf(a.points[6])).filename().string()));
}

TEST_F(SnapshotCacheTest, AfterAMemoryWarningEveryPictureIsInAFile) {
  HostTab a = fixture_.AddTab("a", 5, 0, true);
  auto cache = Cache();
  for (const auto& point : a.points) {
    NavigationFixture::GivePicture(point);
    cache->updatePoint(point);
  }
  cache->cleanUpMemory();
  // Still set, because the flag falls only when checkCapacity finds high_ empty, and the five
  // moves before that each have to pass through the main queue.
  EXPECT_TRUE(cache->memoryCleanup());
  NavigationFixture::Settle(*cache);
  EXPECT_FALSE(cache->memoryCleanup());
  EXPECT_TRUE(cache->highPoints().empty());
  EXPECT_THAT(cache->lowPoints(), UnorderedElementsAreArray(a.points));
  // A set, so two entries sharing one file would show up as a smaller count, even when pictures
  // are written within the same millisecond.
  std::set<std::string> files;
  for (const auto& point : a.points) {
    ASSERT_FALSE(FileOf(point).empty());
    EXPECT_TRUE(PassesPngcheck(FileOf(point)));
    files.insert(FileOf(point));
  }
  EXPECT_EQ(files.size(), a.points.size());
  // A fresh picture brings an entry back to memory; its file goes with the old view.
  const std::string old = FileOf(a.points[2]);
  // Replaces the file-backed view, which takes its file along; updatePoint then moves the entry
  // from low_ to high_.
  NavigationFixture::GivePicture(a.points[2]);
  cache->updatePoint(a.points[2]);
  EXPECT_THAT(cache->highPoints(), ElementsAre(a.points[2]));
  EXPECT_NE(access(old.c_str(), F_OK), 0);
}

TEST_F(SnapshotCacheTest, RotationClearsEveryPictureAndAMoveUnderWayLeavesNothing) {
  HostTab a = fixture_.AddTab("a", 8, 7, true);
  auto cache = Cache();
  // A0 to A6 lie 7 down to 1 steps from the present A7. Two are over the budget, so A0 and then A1
  // go to files.
  for (int i = 0; i < 7; ++i) {
    NavigationFixture::GivePicture(a.points[size_t(i)]);
    cache->updatePoint(a.points[size_t(i)]);
  }
  NavigationFixture::Settle(*cache);
  ASSERT_EQ(cache->lowPoints().size(), 2u);
  QueueGate gate(*cache);
  NavigationFixture::GivePicture(a.points[7]);
  // A7 is the sixth in memory and A2, now the farthest at 5 steps, becomes the queued entry.
  cache->updatePoint(a.points[7]);
  ASSERT_TRUE(cache->queued());
  // The gate is still closed, so A2's file is written only after this; it comes back with a stale
  // generation and is removed.
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value());
  gate.open();
  NavigationFixture::Settle(*cache);
  EXPECT_TRUE(cache->highPoints().empty());
  EXPECT_TRUE(cache->lowPoints().empty());
  EXPECT_FALSE(cache->queued());
  for (const auto& point : a.points) EXPECT_FALSE(point->historySnapshot());
  EXPECT_TRUE(NavigationFixture::TemporaryFiles().empty());
}

TEST_F(SnapshotCacheTest, StartingRemovesOnlyItsOwnPicturesAtTheTopOfItsFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = SnapshotCache::temporaryDirectory();
  fs::create_directories(folder / "sub");
  const fs::path outside = fs::path(fixture_.home) / "kept.png";
  // "history.png" counts as a picture's name with nothing more in it, while "historyX.txt" fails
  // on the suffix and "other.png" on the prefix.
  for (const fs::path& file : {folder / "history1.png", folder / "history.png", folder / "other.png",
                               folder / "historyX.txt", folder / "sub" / "history2.png", outside})
    std::ofstream(file) << "x";
  // These two have a picture's name but are no regular files, so they stay. Following the link
  // would cost the file outside the folder.
  fs::create_directory(folder / "history-dir.png");
  fs::create_symlink(outside, folder / "history-link.png");
  auto cache = Cache();
  EXPECT_THAT(NavigationFixture::TemporaryFiles(),
              ElementsAre("history-dir.png", "history-link.png", "historyX.txt", "other.png", "sub"));
  EXPECT_TRUE(fs::exists(folder / "sub" / "history2.png"));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(SnapshotCacheTest, PicturesAreWrittenAsTheyAre) {
  struct Case {
    const char* name;
    uint32_t argb;
    int colorType;  // byte 25 of the file: 2 RGB, 6 RGBA
  } cases[] = {{"opaque", 0xFF204080, 2}, {"translucent", 0x80102040, 6}, {"clear", 0x00000000, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = navigation_testing::SolidImage(5, 3, c.argb, 2);
    std::string png = sdk::ImagePNGRepresentation(image.get(), kSnapshotPNG);
    // In a PNG the colour type follows the signature (8 bytes), the first chunk's length and type
    // (8), width and height (8) and bit depth (1): 8 + 8 + 8 + 1 = 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], c.colorType);
    auto back = sdk::Image::imageWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(navigation_testing::PixelOf(*back, 4, 2), c.argb);
    // The written file keeps the picture's scale through its view.
    const std::string path = SnapshotCache::temporaryDirectory() + "/picture.png";
    // This test starts no cache and moves no picture, so it makes the folder itself.
    std::filesystem::create_directories(SnapshotCache::temporaryDirectory());
    std::ofstream(path, std::ios::binary) << png;
    EXPECT_TRUE(PassesPngcheck(path));
    {
      // 5 by 3 pixels at scale 2 are 2.5 by 1.5 points. loadImage reads the file without a window.
      UITemporaryImageView view(path, 2, sdk::CGSizeMake(2.5, 1.5));
      view.loadImage();
      ASSERT_TRUE(view.image());
      EXPECT_EQ(view.image()->scale(), 2);
      EXPECT_EQ(view.image()->size().width, 2.5);
    }
    // The view went at the end of the block and took the file with it.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_TRUE(sdk::ImagePNGRepresentation(nullptr, kSnapshotPNG).empty());
}

}  // namespace
