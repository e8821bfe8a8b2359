#include "stores/history/history_index.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "services/query/query_parser.h"
#include "stores/history/testing/history_test_support.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HistoryIndexTest : public HistoryTestBase {
 protected:
  std::vector<int64_t> Find(const std::string& query) {
    std::vector<QueryNode*> nodes;
    QueryParser().ParseNodes(base::UTF8ToUTF16(query), &nodes);
    std::vector<int64_t> ids = collection_->FindEntries(nodes);
    for (QueryNode* node : nodes) delete node;
    return ids;
  }
};

TEST_F(HistoryIndexTest, FollowsAdditionsTitleChangesRemovalsAndClear) {
  LoadCollection();
  const int64_t a = Visit("http://www.news.example/daily", "Morning Edition").entry->id;
  const int64_t b = Visit("http://sports.example/daily", "Evening scores").entry->id;
  EXPECT_THAT(Find("morning"), ElementsAre(a));
  EXPECT_THAT(Find("news"), ElementsAre(a));  // from the URL, without "www."
  EXPECT_THAT(Find("www"), IsEmpty());
  EXPECT_THAT(Find("eve"), ElementsAre(b));  // a prefix of three units
  EXPECT_THAT(Find("ev"), IsEmpty());        // too short for a prefix
  EXPECT_THAT(Find("daily"), ElementsAre(a, b));
  EXPECT_THAT(Find("morning scores"), IsEmpty());  // every word must match one entry

  // A merge with a new title: found by the new words only.
  Visit("http://www.news.example/daily", "Late Bulletin");
  EXPECT_THAT(Find("bulletin"), ElementsAre(a));
  EXPECT_THAT(Find("morning"), IsEmpty());

  collection_->RemoveEntry(b);
  Sync();
  EXPECT_THAT(Find("scores"), IsEmpty());
  collection_->Clear();
  Sync();
  EXPECT_THAT(Find("bulletin"), IsEmpty());
  EXPECT_THAT(Find("daily"), IsEmpty());
}

TEST_F(HistoryIndexTest, ALoadRebuildsFromTheFile) {
  LoadCollection();
  const int64_t a = Visit("http://a.example/", "Stored before").entry->id;
  CloseCollection();
  EXPECT_THAT(QueryFile("SELECT COUNT(*) FROM history"), ElementsAre("1"));

  collection_ = MakeCollection(0);
  EXPECT_THAT(Find("stored"), IsEmpty());  // nothing before the load
  collection_->Load();
  Sync();  // the open's reply posts the walk
  Sync();
  EXPECT_THAT(Find("stored"), ElementsAre(a));
}

TEST_F(HistoryIndexTest, AWalkOfADetachedIndexAddsNothing) {
  LoadCollection();
  const int64_t a = Visit("http://a.example/", "Walked").entry->id;
  HistoryIndex* index = collection_->history_index();

  // Re-attaching starts a walk; detaching again before it runs must leave the index
  // empty, also when the walk runs afterwards on the database thread.
  db_thread_.Hold();
  index->SetCollection(nullptr);
  index->SetCollection(collection_.get());
  index->SetCollection(nullptr);
  db_thread_.Release();
  Sync();
  EXPECT_THAT(Find("walked"), IsEmpty());

  // Attached again, the next walk fills it.
  index->SetCollection(collection_.get());
  Sync();
  EXPECT_THAT(Find("walked"), ElementsAre(a));
}

TEST_F(HistoryIndexTest, DestroyingTheCollectionDuringARebuildIsSafe) {
  {
    LoadCollection();
    std::string sql = "BEGIN;";
    CloseCollection();
    for (int i = 0; i < 3000; ++i) {
      sql += "INSERT INTO history (title,url,last_visit,average_interval) VALUES ('Title " + std::to_string(i) +
             " words','http://host" + std::to_string(i) + ".example/path'," + std::to_string(i) + ",0);";
    }
    ExecuteOnFile(sql + "COMMIT;");
  }
  for (int round = 0; round < 5; ++round) {
    collection_ = MakeCollection(0);
    collection_->Load();
    // Wait for the open's reply, which posts the walk, then drop the collection (and its
    // index) while the walk runs on the database thread.
    SyncUntil([&] { return collection_->IsLoaded(); });
    collection_ = nullptr;
    Sync();
  }
  // The cut walks left the file whole and free: a new load indexes every row.
  collection_ = MakeCollection(0);
  collection_->Load();
  SyncUntil([&] { return collection_->IsLoaded(); });
  Sync();
  EXPECT_EQ(Find("words").size(), 3000u);
  EXPECT_EQ(Find("host2999").size(), 1u);
}

}  // namespace
}  // namespace zarvo
