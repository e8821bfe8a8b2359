// The favorites and the bookmark collections save through the same debounced cycle: one
// table of timings runs against both, each over a stand-in storage.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "stores/bookmarks/bookmark_collection_impl.h"
#include "stores/bookmarks/testing/bookmark_test_util.h"
#include "stores/favorites/favorite_collection_impl.h"
#include "stores/favorites/testing/favorite_test_util.h"
#include "stores/store_util/testing/save_cycle_test_util.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

using zarvo::SaveCycleCase;
using zarvo::SaveCycleDriver;

// Reduces each snapshot to its number of rows, in the order given, which is the form the scripts
// compare: saves of three and then five items become 3,5. No snapshots give an empty list, written
// as "saves=".
template <class Snapshot>
std::vector<size_t> RowCounts(const std::vector<scoped_refptr<Snapshot>>& snapshots) {
  std::vector<size_t> rows;
  for (const auto& snapshot : snapshots) rows.push_back(snapshot->rows.size());
  return rows;
}

// What the two drivers share: the loop, the storage's state, the loaded collection.
template <class Collection, class Storage, class Snapshot>
class CollectionDriver : public SaveCycleDriver {
 public:
  void Wait(double seconds) override { loop_.Advance(seconds); }
  // The assertion comes first so that a script replying with no save in flight fails here, rather
  // than completing a reply that isn't pending.
  void Reply(bool ok) override {
    ASSERT_FALSE(state_->pending_replies.empty()) << "no save in flight";
    state_->CompleteSave(ok);
  }
  void SaveNow() override {
    // The collection is null once Release has run.
    if (collection_) collection_->SaveNow();
  }
  void Cancel() override { state_->cancelled = true; }
  // Drops the driver's reference, which the scripts use as the application's exit. The driver
  // keeps its own hold on state_, so ExitSaves can still be read afterwards.
  void Release() override { collection_ = nullptr; }
  std::vector<size_t> Saves() override { return RowCounts(state_->saves); }
  std::vector<size_t> ExitSaves() override { return RowCounts(state_->exit_saves); }
  int SaveNowStarted() override { return state_->save_now_started; }

 protected:
  typedef zarvo::FakeStorageState<Storage, Snapshot> State;

  // Numbers the titles from item1 up, so each change adds an item with a title and URL of its own
  // and the row count grows by one.
  std::string NextTitle() { return "item" + std::to_string(++changes_); }

  zarvo::StoreTestLoop loop_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Declared after loop_ and state_, so it is destroyed before them.
  scoped_refptr<Collection> collection_;
  int changes_ = 0;
};

class FavoritesDriver : public CollectionDriver<FavoriteCollectionImpl, FavoriteStorage, FavoriteSnapshot> {
 public:
  FavoritesDriver() {
    collection_ = new FavoriteCollectionImpl(loop_.ui(), std::make_unique<FakeFavoriteStorage>(state_), nullptr);
    // Answers the load with an empty root, so the first change gives a snapshot of one row.
    state_->load.Run(std::make_unique<FavoriteFolder>("ROOT", FavoriteItemData()));
  }
  void Change() override {
    const std::string title = NextTitle();
    ASSERT_NE(
        collection_->AddSite(GURL("http://" + title + ".example/"), base::ASCIIToUTF16(title), nullptr, -1, "", 1),
        nullptr);
  }
};

class BookmarksDriver : public CollectionDriver<BookmarkCollectionImpl, BookmarkStorage, BookmarkSnapshot> {
 public:
  BookmarksDriver() {
    collection_ = new BookmarkCollectionImpl(std::make_unique<FakeBookmarkStorage>(state_), loop_.ui());
    state_->load.Run(std::make_unique<zarvo::RootBookmarkFolder>());
  }
  void Change() override {
    const std::string title = NextTitle();
    ASSERT_NE(collection_->AddBookmark("http://" + title + "/", base::UTF8ToUTF16(title), nullptr, -1, "", 1), nullptr);
  }
};

// Changes at 0, 1 and 2 seconds are saved together 3 seconds after the first: nothing at 2.9,
// three rows at 3.1. Later changes don't restart the delay. Two more during the save wait for its
// reply, then 3 seconds more, giving 3,5. In the SaveNow case the immediate save at 1 second
// leaves the scheduled one standing, hence 1,1 with no further change.
const SaveCycleCase kCases[] = {
    {"SavesAreDebouncedAndChangesDuringASaveGiveOneMore",
     "change wait=1 change wait=1 change wait=0.9 saves= wait=0.2 saves=3 "
     "change change wait=5 saves=3 reply=ok wait=2.9 saves=3 wait=0.2 saves=3,5 reply=ok wait=10 saves=3,5"},
    {"AChangeDuringASaveIsSavedTheDelayAfterTheReply",
     "change wait=1 change wait=1 change wait=1.1 saves=3 change wait=5 saves=3 reply=ok wait=3.1 saves=3,4 "
     "reply=ok wait=10 saves=3,4"},
    {"SaveNowSavesAtOnceAndTheScheduledSaveStillFollows",
     "now saves= started=0 change wait=1 now saves=1 started=1 reply=ok wait=1.9 saves=1 wait=0.2 saves=1,1"},
    {"AFailedSaveIsRetriedTheDelayAfterItsReply",
     "change wait=3.1 saves=1 reply=fail wait=2.9 saves=1 wait=0.2 saves=1,1 reply=ok wait=10 saves=1,1"},
    {"AFailedSaveThatCannotBeRetriedIsLeftForSaveNowAndTheExitSave",
     "change wait=3.1 cancel reply=fail wait=10 saves=1 now saves=1,1 reply=fail release exits=1"},
    {"TheExitSaveWritesAScheduledSave", "change wait=1 release saves= exits=1 wait=5 saves="},
    {"NoExitSaveWithoutChanges", "change wait=3.1 reply=ok release exits="},
};

template <class Driver>
void RunCases() {
  for (const SaveCycleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case starts the loop, the item numbers and the recorded saves afresh.
    Driver driver;
    zarvo::RunSaveCycleScript(&driver, c.script);
  }
}

TEST(CollectionSaveTest, Favorites) { RunCases<FavoritesDriver>(); }
TEST(CollectionSaveTest, Bookmarks) { RunCases<BookmarksDriver>(); }

}  // namespace
