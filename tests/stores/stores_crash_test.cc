// A child process saves versions of 1,000 favorites and 1,000 bookmarks over and over,
// reporting each save that committed, and is killed at a random moment, 200 times over
// the same two files: while it opens them (then it saves nothing), while it saves, or
// after the test has seen a commit (so that every run kills in the middle of later saves,
// however fast or slow the machine is). After every kill both files must open through
// their stores and hold a whole version: the last one reported, or the one that was
// being written. Never a mixture, never less.
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/file_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/clock.h"
#include "sdk/sql/statement.h"
#include "stores/bookmarks/bookmark_db_storage.h"
#include "stores/favorites/favorite_data_format.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

const int kRounds = 200;
const int kItems = 1000;

// Favorites of version v: 40 folders of 15 sites and 360 sites at the top level, their
// order, titles and properties changing with v.
scoped_refptr<FavoriteSnapshot> FavoritesVersion(int v) {
  scoped_refptr<FavoriteSnapshot> snapshot(new FavoriteSnapshot);
  const std::string tag = "v" + std::to_string(v);
  for (int i = 0; i < 400; ++i) {
    const int top = (i + v) % 400;  // the order moves with the version
    FavoriteItemData data;
    data.keywords = {base::UTF8ToUTF16(tag)};
    data.push_id = v;
    FavoriteData row;
    row.idx = top;
    if (i < 40) {
      row.guid = "FOLDER-" + std::to_string(i);
      row.type = 1;
      row.name = base::UTF8ToUTF16(tag + " folder " + std::to_string(i));
      row.serialized_data = SerializeFavoriteData(data);
      snapshot->rows.push_back(row);
      for (int j = 0; j < 15; ++j) {
        FavoriteData child;
        child.guid = "SITE-" + std::to_string(i) + "-" + std::to_string(j);
        child.idx = (j + v) % 15;
        child.name = base::UTF8ToUTF16(tag + " site " + std::to_string(j));
        child.url = "http://" + std::to_string(i) + "-" + std::to_string(j) + ".example/" + tag;
        child.parent_guid = row.guid;
        child.serialized_data = SerializeFavoriteData(data);
        snapshot->rows.push_back(child);
      }
    } else {
      row.guid = "TOP-" + std::to_string(i);
      row.name = base::UTF8ToUTF16(tag + " top " + std::to_string(i));
      row.url = "http://top" + std::to_string(i) + ".example/" + tag;
      row.serialized_data = SerializeFavoriteData(data);
      snapshot->rows.push_back(row);
    }
  }
  return snapshot;
}

// Bookmarks of version v: 100 folders holding 3 bookmarks and a subfolder with 6 more.
scoped_refptr<BookmarkSnapshot> BookmarksVersion(int v) {
  scoped_refptr<BookmarkSnapshot> snapshot(new BookmarkSnapshot);
  const std::string tag = "v" + std::to_string(v);
  auto add = [&](const std::string& guid, int idx, const std::string& name, bool folder, const std::string& parent) {
    snapshot->rows.push_back(BookmarkData{guid, idx, base::UTF8ToUTF16(tag + " " + name),
                                          folder ? std::string() : "http://" + guid + ".example/" + tag, folder ? 1 : 0,
                                          parent});
  };
  for (int i = 0; i < 100; ++i) {
    const std::string folder = "BF-" + std::to_string(i);
    add(folder, (i + v) % 100, "folder", true, "");
    for (int j = 0; j < 3; ++j) add(folder + "-" + std::to_string(j), j, "bookmark", false, folder);
    const std::string sub = folder + "-sub";
    add(sub, 3, "subfolder", true, folder);
    for (int j = 0; j < 5; ++j) add(sub + "-" + std::to_string(j), (j + v) % 5, "deep", false, sub);
  }
  return snapshot;
}

struct Report {
  int32_t store;  // 0 favorites, 1 bookmarks
  int32_t version;
};

// When the child is killed, and what it reports.
enum ChildMode {
  kKillWhileOpening,  // the timer starts before the files are opened; nothing is saved
  kKillWhileSaving,   // the timer starts once they are open
  kKillAfterACommit,  // no timer: the test kills it a while after its first report
  kMeasure,           // no timer: after one version, report how long the work took, and end
};

void ArmKillTimer(int64_t after_us) {
  itimerval timer = {};
  timer.it_value.tv_sec = static_cast<time_t>(after_us / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(after_us % 1000000);
  signal(SIGALRM, SIG_DFL);
  if (setitimer(ITIMER_REAL, &timer, nullptr) != 0) _exit(2);
}

// Opens both files through their stores, then saves versions first, first + 1, ... of
// both, reporting each commit, until the timer kills it.
[[noreturn]] void RunChild(const base::FilePath& dir, int report_fd, int first, ChildMode mode, int64_t kill_after_us) {
  if (mode == kKillWhileOpening) ArmKillTimer(kill_after_us);
  const double start = sdk::Clock::monotonic();
  scoped_refptr<FavoriteDatabase> favorites(new FavoriteDatabase(dir.Append(FavoriteDBStorage::kFileName)));
  scoped_refptr<FavoriteLoadResult> favorites_tree(new FavoriteLoadResult);
  scoped_refptr<BookmarkDatabase> bookmarks(new BookmarkDatabase(dir.Append(BookmarkDBStorage::kFileName)));
  scoped_refptr<BookmarkLoadResult> bookmarks_tree(new BookmarkLoadResult);
  if (!FavoriteDBStorage::OpenDatabase(favorites_tree.get(), favorites.get()) ||
      !BookmarkDBStorage::OpenDatabase(bookmarks_tree.get(), bookmarks.get()))
    _exit(3);
  const double opened = sdk::Clock::monotonic();
  if (mode == kKillWhileOpening) {
    // The kill is to come while the files open (and a killed save rolls back): when the
    // opening was quicker, nothing more happens before it.
    for (;;) pause();
  }
  if (mode == kKillWhileSaving) ArmKillTimer(kill_after_us);
  for (int v = first;; ++v) {
    const Report reports[2] = {{0, v}, {1, v}};
    if (!FavoriteDBStorage::WriteFavorites(FavoritesVersion(v).get(), favorites.get())) _exit(4);
    if (write(report_fd, &reports[0], sizeof(Report)) != sizeof(Report)) _exit(5);
    if (!BookmarkDBStorage::WriteBookmarks(BookmarksVersion(v).get(), bookmarks.get())) _exit(4);
    if (write(report_fd, &reports[1], sizeof(Report)) != sizeof(Report)) _exit(5);
    if (mode == kMeasure) {
      const int64_t times[2] = {static_cast<int64_t>((opened - start) * 1e6),
                                static_cast<int64_t>((sdk::Clock::monotonic() - opened) * 1e6)};
      _exit(write(report_fd, times, sizeof(times)) == sizeof(times) ? 0 : 5);
    }
  }
}

// One item of a tree as text; a tree's text is its items' in depth-first order, each
// folder's children in order.
std::string Line(const std::string& guid, const base::string16& title, const std::string& url, int type,
                 const std::string& parent_guid) {
  return guid + "|" + base::UTF16ToUTF8(title) + "|" + url + "|" + std::to_string(type) + "|" + parent_guid + "\n";
}

// The text of the tree a version's rows make.
template <class Snapshot>
std::string ExpectedTreeText(const Snapshot& snapshot) {
  typedef typename std::remove_reference<decltype(snapshot.rows.front())>::type Row;
  std::map<std::string, std::vector<const Row*>> children;
  for (const Row& row : snapshot.rows) children[row.parent_guid].push_back(&row);
  for (auto& entry : children) {
    std::stable_sort(entry.second.begin(), entry.second.end(),
                     [](const Row* a, const Row* b) { return a->idx < b->idx; });
  }
  std::string text;
  std::function<void(const std::string&)> walk = [&](const std::string& parent) {
    auto it = children.find(parent);
    if (it == children.end()) return;
    for (const Row* row : it->second) {
      text += Line(row->guid, row->name, row->url, row->type, row->parent_guid);
      if (row->type == 1) walk(row->guid);
    }
  };
  walk("");
  return text;
}

std::string TreeText(const FavoriteFolder* folder) {
  std::string text;
  for (int i = 0; i < folder->child_count(); ++i) {
    const FavoriteItem* item = folder->GetChild(i);
    text += Line(item->guid(), item->title(), item->url().spec(), item->GetType(),
                 item->parent() ? item->parent()->guid() : "");
    if (item->GetType() == 1) text += TreeText(static_cast<const FavoriteFolder*>(item));
  }
  return text;
}

std::string TreeText(const zarvo::BookmarkFolder* folder) {
  std::string text;
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    const zarvo::Bookmark* item = folder->GetChild(i);
    text +=
        Line(item->guid(), item->title(), item->url(), item->GetType(), item->parent() ? item->parent()->guid() : "");
    if (item->GetType() == 1) text += TreeText(static_cast<const zarvo::BookmarkFolder*>(item));
  }
  return text;
}

// Which of the versions a store's file holds, loaded through the store as the application
// loads it; -1 when the tree is none of them whole (or no version at all), or the file does
// not open.
int VersionInFile(const base::FilePath& dir, int store, std::initializer_list<int> versions) {
  std::string text;
  if (store == 0) {
    scoped_refptr<FavoriteDatabase> db(new FavoriteDatabase(dir.Append(FavoriteDBStorage::kFileName)));
    scoped_refptr<FavoriteLoadResult> tree(new FavoriteLoadResult);
    if (!FavoriteDBStorage::OpenDatabase(tree.get(), db.get())) return -1;
    text = TreeText(tree->root.get());
  } else {
    scoped_refptr<BookmarkDatabase> db(new BookmarkDatabase(dir.Append(BookmarkDBStorage::kFileName)));
    scoped_refptr<BookmarkLoadResult> tree(new BookmarkLoadResult);
    if (!BookmarkDBStorage::OpenDatabase(tree.get(), db.get())) return -1;
    text = TreeText(tree->root.get());
  }
  // The texts of the versions asked for lately (a version is asked for in a few rounds).
  static std::map<std::pair<int, int>, std::string> texts;
  for (int v : versions) {
    if (v < 0) continue;
    auto it = texts.find({store, v});
    if (it == texts.end()) {
      it = texts
               .emplace(std::make_pair(store, v),
                        store == 0 ? ExpectedTreeText(*FavoritesVersion(v)) : ExpectedTreeText(*BookmarksVersion(v)))
               .first;
    }
    if (text == it->second) return v;
  }
  // Older versions are never asked for again.
  const int oldest = *std::min_element(versions.begin(), versions.end());
  for (auto it = texts.begin(); it != texts.end();)
    it = it->first.second < oldest - 1 ? texts.erase(it) : std::next(it);
  return -1;
}

TEST(StoresCrashTest, EveryKillLeavesAWholeVersionInBothFiles) {
  const zarvo::StoreTestDir folder(/*in_memory=*/true);
  ASSERT_FALSE(folder.path().empty());
  const base::FilePath dir = folder.path();

  // How long a child takes here to open the files and to save one version of both, so
  // that the kills spread over opening, rewriting and committing whatever the machine's
  // speed; the second pass opens files that hold a version, as in the rounds.
  int64_t open_us = 0, save_us = 0;
  const base::FilePath timing = dir.Append("timing");
  ASSERT_TRUE(base::CreateDirectory(timing));
  for (int pass = 0; pass < 2; ++pass) {
    const zarvo::ReportingChild child =
        zarvo::ForkReportingChild([&](int fd) { RunChild(timing, fd, 1, kMeasure, 0); });
    ASSERT_GE(child.pid, 0);
    Report reports[2];
    int64_t times[2] = {0, 0};
    ASSERT_TRUE(zarvo::ReadWhole(child.fd, reports, sizeof(reports)));
    ASSERT_TRUE(zarvo::ReadWhole(child.fd, times, sizeof(times)));
    close(child.fd);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    open_us = std::max<int64_t>(500, times[0]);
    save_us = std::max<int64_t>(500, times[1]);
  }
  ASSERT_TRUE(base::DeleteFile(timing, true));

  std::mt19937 random(20260101);
  int held[2] = {-1, -1};  // the version each file holds (-1: none yet, an empty table)
  int next = 1;
  for (int round = 0; round < kRounds; ++round) {
    // A quarter of the kills come while the files open (a killed save is rolled back
    // then), a quarter after a commit the test has seen, the others at any moment of a
    // save, the next one's included.
    const uint32_t draw = random() % 4;
    const ChildMode mode = draw == 0 ? kKillWhileOpening : draw == 1 ? kKillAfterACommit : kKillWhileSaving;
    const int64_t span_us = mode == kKillWhileOpening ? open_us + open_us / 4 : save_us + save_us / 2;
    const int64_t kill_after_us = 1 + static_cast<int64_t>(random() % static_cast<uint32_t>(span_us));
    const zarvo::ReportingChild child =
        zarvo::ForkReportingChild([&](int fd) { RunChild(dir, fd, next, mode, kill_after_us); });
    ASSERT_GE(child.pid, 0);
    int reported[2] = {held[0], held[1]};
    Report report;
    // A report cut short by the kill was never confirmed.
    bool killed = mode != kKillAfterACommit;
    while (zarvo::ReadWhole(child.fd, &report, sizeof(report))) {
      reported[report.store] = report.version;
      if (!killed) {
        // In the middle of the bookmarks' save, or of the next version's.
        usleep(static_cast<useconds_t>(kill_after_us));
        kill(child.pid, SIGALRM);
        killed = true;
      }
    }
    close(child.fd);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "round " << round << ": status " << status;

    for (int store = 0; store < 2; ++store) {
      // The last version committed, or the one whose commit may have been under way: the
      // first this child wrote, or the one after the last it reported.
      const int in_flight = reported[store] >= next ? reported[store] + 1 : next;
      const int found = VersionInFile(dir, store, {reported[store], in_flight});
      if (reported[store] < 0 && found < 0) {
        // Nothing committed yet: the table must still be empty.
        sql::Connection db;
        ASSERT_TRUE(db.Open(dir.Append(store == 0 ? "favorites.db" : "bookmarks.db")));
        sql::Statement count(
            db.GetUniqueStatement(store == 0 ? "SELECT COUNT(*) FROM favorites" : "SELECT COUNT(*) FROM bookmarks"));
        ASSERT_TRUE(count.Step()) << "round " << round;
        ASSERT_EQ(count.ColumnInt(0), 0) << "round " << round << " store " << store;
        continue;
      }
      ASSERT_GE(found, 0) << "round " << round << " store " << store << ": neither version " << reported[store]
                          << " nor " << in_flight << " whole";
      held[store] = found;
    }
    next = std::max(next, std::max(held[0], held[1]) + 1);
  }
}

}  // namespace
