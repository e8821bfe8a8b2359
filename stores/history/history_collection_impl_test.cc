/*
 * Tests the history collection against a real file, from the schema of a new one to the release of
 * the last reference. Work is done on the database thread, so a test waits with Sync() or
 * SyncUntil(), or uses Visit(), Merge() and Get(), which hand back the outcome. Observer calls are
 * recorded as strings holding the count or loaded flag read during the call, which pins the order
 * of state changes and notifications. SQL checks on the file come after the collection has gone,
 * because an open connection holds an exclusive lock on it.
 */
#include "stores/history/history_collection_impl.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/base/logging.h"
#include "stores/history/testing/history_test_support.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;

const int64_t kDay = 86400LL * 1000000;  // microseconds

class HistoryCollectionTest : public HistoryTestBase {};

// The event shows that observers hear of the load before IsLoaded() turns true. The schema is
// compared as text, spaces included, since sqlite_master keeps the statement's wording.
TEST_F(HistoryCollectionTest, ANewFileHasTheExactSchemaAndVersions) {
  LoadCollection();
  EXPECT_THAT(observer_->events, ElementsAre("loaded 1 isloaded 0"));
  EXPECT_TRUE(collection_->IsLoaded());
  CloseCollection();
  EXPECT_THAT(QueryFile("SELECT sql FROM sqlite_master WHERE name='history'"),
              ElementsAre("CREATE TABLE history (id INTEGER NOT NULL,title STRING NOT NULL,url STRING NOT NULL "
                          "UNIQUE,typed_url STRING,last_visit INTEGER,average_interval INTEGER,PRIMARY KEY (id))"));
  EXPECT_THAT(QueryFile("SELECT key || '=' || value FROM meta ORDER BY key"),
              ElementsAre("last_compatible_version=1", "version=1"));
  EXPECT_THAT(QueryFile("PRAGMA page_size"), ElementsAre("32768"));
}

// Follows one URL through three visits, then checks that the average comes from the stored row and
// not from the entry passed in.
TEST_F(HistoryCollectionTest, AverageIntervalsFollowTheVisits) {
  LoadCollection();
  MergeOutcome first = Visit("http://a.example/", "A");
  ASSERT_TRUE(first.success);
  EXPECT_TRUE(first.added);
  EXPECT_GE(first.entry->id, 0);
  EXPECT_EQ(first.entry->average_interval.InMicroseconds(), 0);
  // The count of 0 is the one read inside the call; it goes up to 1 only after the observers were
  // told.
  EXPECT_THAT(observer_->events, ElementsAre("loaded 1 isloaded 0", "added http://a.example/ count 0"));
  EXPECT_EQ(collection_->GetEntryCount(), 1);

  // Visits one day apart, then two days later: 1 + 30 days, then (2 + 4 * 31) / 5 days.
  AdvanceDays(1);
  MergeOutcome second = Visit("http://a.example/", "A");
  EXPECT_FALSE(second.added);
  EXPECT_EQ(second.entry->id, first.entry->id);
  EXPECT_EQ(second.entry->average_interval.InMicroseconds(), 31 * kDay);
  AdvanceDays(2);
  // 126 / 5 is 25.2 days, or exactly 2177280 seconds, so the comparison loses nothing to rounding.
  // The next check reads the same value back through the database.
  EXPECT_EQ(Visit("http://a.example/", "A").entry->average_interval.InMicroseconds(), (2 + 4 * 31) * kDay / 5);
  EXPECT_EQ(Get(first.entry->id)->average_interval.InMicroseconds(), (2 + 4 * 31) * kDay / 5);
  EXPECT_EQ(observer_->events.back(), "changed http://a.example/ count 1");
  EXPECT_EQ(collection_->GetEntryCount(), 1);

  // A stored average of 5 days and a visit 10 days after the last one: (10 + 9 * 5) / 10.
  const base::Time then = base::Time::Now();
  // The first merge adds the row, so its 5 days are stored as given. The 77 days of the second
  // entry play no part: the gap of 10 days and the stored 5 give 55 / 10 = 5.5 days.
  Merge(new HistoryEntry(-1, "B", GURL("http://b.example/"), "", then, base::TimeDelta::FromDays(5)));
  EXPECT_EQ(Merge(new HistoryEntry(-1, "B", GURL("http://b.example/"), "", then + base::TimeDelta::FromDays(10),
                                   base::TimeDelta::FromDays(77)))
                .entry->average_interval.InMicroseconds(),
            55 * kDay / 10);
}

TEST_F(HistoryCollectionTest, EntryComputations) {
  const base::Time now = base::Time::Now();
  // With an average of 0 the result is the gap plus 30 days: 1 + 30 = 31, and -40 + 30 = -10. An
  // average of 31 days weighs the old value 4 to 1, one of 5 days 9 to 1. A visit exactly on time
  // changes nothing: (5 + 9 * 5) / 10 = 5.
  struct Case {
    int64_t average_days;
    int64_t gap_days;
    int64_t expected_us;
  } cases[] = {
      {0, 1, 31 * kDay},    {31, 2, (2 + 4 * 31) * kDay / 5}, {5, 10, 55 * kDay / 10}, {5, 5, 5 * kDay},
      {0, -40, -10 * kDay},  // a visit before the stored one
  };
  for (const Case& c : cases) {
    scoped_refptr<HistoryEntry> e(new HistoryEntry(1, "", GURL(), "", now - base::TimeDelta::FromDays(c.gap_days),
                                                   base::TimeDelta::FromDays(c.average_days)));
    EXPECT_EQ(e->UpdatedAverageInterval(now).InMicroseconds(), c.expected_us) << c.average_days << " " << c.gap_days;
    // The static form takes the fields without an entry, gives whole seconds and drops the sign:
    // -10 days becomes 864000.
    EXPECT_EQ(HistoryEntry::IntervalSecondsIfVisitedAt(e->last_visit, e->average_interval, base::Time::Now()),
              std::abs(c.expected_us / 1000000));
  }

  // Times from a damaged file or the program's older history stay defined at the limits.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  // The gap between these two times is about twice what an int64_t holds, so plain subtraction
  // would overflow; the result has to stop at the largest value.
  scoped_refptr<HistoryEntry> ancient(new HistoryEntry(1, "", GURL(), "", base::Time::FromInternalValue(-kMax),
                                                       base::TimeDelta::FromMicroseconds(kMax)));
  EXPECT_EQ(ancient->UpdatedAverageInterval(base::Time::FromInternalValue(kMax)).InMicroseconds(), kMax);
  // An average of 0 takes the other branch, where 30 days are added to a gap that is already at
  // the limit.
  ancient->average_interval = base::TimeDelta();
  EXPECT_EQ(ancient->UpdatedAverageInterval(base::Time::FromInternalValue(kMax)).InMicroseconds(), kMax);
  // Stored times are milliseconds and have to be multiplied by 1000, which overflows for both of
  // these values. Each stops at its own end of the range, the negative one at the minimum and not
  // at -kMax.
  EXPECT_EQ(HistoryDatabase::TimeFromDatabase(kMax), base::Time::FromInternalValue(kMax));
  EXPECT_EQ(HistoryDatabase::TimeFromDatabase(-kMax),
            base::Time::FromInternalValue(std::numeric_limits<int64_t>::min()));
}

// A column declared STRING has NUMERIC affinity in SQLite, which turns text that looks like a
// number into one: bound as plain text, "007" would come back as 7, "1.50" as 1.5 and "1e5" as
// 100000. The last title needs its explicit length of 8, as it would otherwise end at the zero
// byte.
TEST_F(HistoryCollectionTest, TextsRoundTripExactly) {
  LoadCollection();
  const std::vector<std::string> titles = {
      "007", "1.50", "1e5", " 42 ", "-0", "0x1F", "", "Ünïcödé 日本語", std::string("nul\0byte", 8)};
  std::vector<int64_t> ids;
  for (size_t i = 0; i < titles.size(); ++i) {
    // Even rows get typed URLs that also look like numbers, such as "000" and "002". Odd rows get
    // none; among nine titles these are 1, 3, 5 and 7, hence the four NULLs counted at the end.
    const std::string typed = i % 2 ? "" : "00" + std::to_string(i);
    MergeOutcome out = Merge(new HistoryEntry(-1, titles[i], GURL("http://t" + std::to_string(i) + ".example/"), typed,
                                              base::Time::Now(), base::TimeDelta()));
    ASSERT_TRUE(out.success) << i;
    ids.push_back(out.entry->id);
  }
  for (size_t i = 0; i < titles.size(); ++i) {
    scoped_refptr<HistoryEntry> e = Get(ids[i]);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title, titles[i]);
    EXPECT_EQ(e->typed_url, i % 2 ? "" : "00" + std::to_string(i));
  }
  CloseCollection();
  // Empty typed URLs are stored as NULL.
  EXPECT_THAT(QueryFile("SELECT COUNT(*) FROM history WHERE typed_url IS NULL"), ElementsAre("4"));
}

// In SQLite a TEXT value never equals a BLOB of the same bytes, and UNIQUE does not see the two as
// duplicates. The URL lookup must therefore match rows stored as text, or the visit would add a
// second row for site1.
TEST_F(HistoryCollectionTest, RowsWrittenAsTextByOlderFilesAreFoundAndUpdated) {
  WriteRows(2);
  LoadCollection();
  ASSERT_EQ(collection_->GetEntryCount(), 2);
  AdvanceDays(1);
  MergeOutcome out = Visit("http://site1.example/", "New title");
  ASSERT_TRUE(out.success);
  EXPECT_FALSE(out.added);
  EXPECT_EQ(out.entry->title, "New title");
  EXPECT_EQ(collection_->GetEntryCount(), 2);
  CloseCollection();
  // Counts the rows in the file itself, so a duplicate would show even if the collection's own
  // count missed it.
  EXPECT_THAT(QueryFile("SELECT COUNT(*) FROM history"), ElementsAre("2"));
}

// An empty title must not wipe a stored one, while the visit itself is still recorded.
TEST_F(HistoryCollectionTest, AVisitWithoutATitleKeepsTheStoredOne) {
  LoadCollection();
  const int64_t id = Visit("http://a.example/", "Stored").entry->id;
  AdvanceDays(1);
  MergeOutcome out = Visit("http://a.example/", "");
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.entry->title, "Stored");
  EXPECT_EQ(Get(id)->title, "Stored");
  // Exact equality needs a clock that stands still between the visit and this check, and that
  // stands at a whole millisecond.
  EXPECT_EQ(Get(id)->last_visit, base::Time::Now());
  // A new title still replaces it.
  Visit("http://a.example/", "Renamed");
  EXPECT_EQ(Get(id)->title, "Renamed");
}

// The last 456 microseconds of the time are cut off on the way through the file, not rounded.
TEST_F(HistoryCollectionTest, VisitTimesAreKeptToTheMillisecond) {
  LoadCollection();
  const base::Time t = base::Time::UnixEpoch() + base::TimeDelta::FromMicroseconds(1767225600123456LL);
  const int64_t id = Merge(new HistoryEntry(-1, "T", GURL("http://a.example/"), "", t, base::TimeDelta())).entry->id;
  EXPECT_EQ(Get(id)->last_visit, base::Time::UnixEpoch() + base::TimeDelta::FromMicroseconds(1767225600123000LL));
  // Times before the epoch are cut towards zero: -1500 microseconds become -1 millisecond, not -2.
  EXPECT_EQ(HistoryDatabase::TimeToDatabase(base::Time::UnixEpoch() - base::TimeDelta::FromMicroseconds(1500)), -1);
  EXPECT_EQ(HistoryDatabase::TimeFromDatabase(-1), base::Time::UnixEpoch() - base::TimeDelta::FromMilliseconds(1));
}

TEST_F(HistoryCollectionTest, TheWriteAheadLogStaysSmall) {
  LoadCollection();
  bool done = false;
  for (int i = 0; i < 400; ++i) {
    // The 400 merges are queued without waiting. Replies come back in call order, so only the last
    // one can leave done true, and only if it succeeded.
    collection_->MergeEntry(
        new HistoryEntry(-1, "Visit", GURL("http://v" + std::to_string(i) + ".example/"), "", base::Time::Now(),
                         base::TimeDelta()),
        base::Bind([&done, i](scoped_refptr<HistoryEntry>, bool ok, bool) { done = ok && i == 399; }));
  }
  SyncUntil([&] { return done; });
  // Each visit adds a few 32 KB pages to the log; it is copied back into the file every 64.
  std::string log;
  // Read while the collection is still open, because SQLite deletes the log when the last
  // connection closes.
  ASSERT_TRUE(base::ReadFileToString(base::FilePath(db_path().value() + "-wal"), &log));
  // A log frame is one 32768-byte page plus a 24-byte header, 32792 bytes. The limit of 70 frames
  // leaves a little room above the 64 at which the log is copied back; 400 merges without that
  // would go far past it.
  EXPECT_LE(log.size(), 70u * 32792);
  EXPECT_GT(log.size(), 0u);
}

// The table starts exactly at its cap, so a single addition takes it to 301 and one removal brings
// it back to 300.
TEST_F(HistoryCollectionTest, TheCapRemovesTheOldestAfterTheAdditionAndBeforeTheCallback) {
  WriteRows(300);
  LoadCollection(300);
  ASSERT_EQ(collection_->GetEntryCount(), 300);
  observer_->events.clear();
  std::vector<std::string> order;
  collection_->MergeEntry(
      new HistoryEntry(-1, "New", GURL("http://new.example/"), "", base::Time::Now() + base::TimeDelta::FromDays(1),
                       base::TimeDelta()),
      base::Bind([&](scoped_refptr<HistoryEntry> e, bool success, bool added) {
        // Copies the events at the moment the callback runs, which proves that the addition and
        // the removal were both reported before it.
        order = observer_->events;
        order.push_back(std::string("callback ") + e->url.spec() + (success ? " 1" : " 0") + (added ? " 1" : " 0"));
      }));
  SyncUntil([&] { return !order.empty(); });
  EXPECT_THAT(order, ElementsAre("added http://new.example/ count 300", "removed http://site0.example/ count 300",
                                 "callback http://new.example/ 1 1"));
  EXPECT_EQ(collection_->GetEntryCount(), 300);
  CloseCollection();
  EXPECT_THAT(QueryFile("SELECT COUNT(*) FROM history"), ElementsAre("300"));
}

TEST_F(HistoryCollectionTest, LoadingAFileOverTheCapRemovesTheOldestOneByOne) {
  WriteRows(305);
  // Set up by hand instead of with LoadCollection(), so that the update can be queued before the
  // open has been answered.
  collection_ = MakeCollection(300);
  observer_ = std::make_unique<RecordingObserver>(collection_.get());
  collection_->AddObserver(observer_.get());
  collection_->Load();
  // An update posted behind the open: it never starts a removal of its own.
  collection_->AddVisit("", GURL("http://site304.example/"), "Updated",
                        base::Time::Now() + base::TimeDelta::FromDays(1), base::TimeDelta());
  // The first removal is posted only when the reply to the open arrives, by which time the update
  // is already queued. So the change is seen at 305, and the count then falls by one for each
  // removal.
  SyncUntil([&] { return collection_->GetEntryCount() == 300; });
  // Reaching 300 is not the end of the test: the extra rounds give a sixth removal, if there were
  // one, time to reach the observer.
  Sync();
  Sync();
  EXPECT_THAT(observer_->events,
              ElementsAre("loaded 1 isloaded 0", "changed http://site304.example/ count 305",
                          "removed http://site0.example/ count 304", "removed http://site1.example/ count 303",
                          "removed http://site2.example/ count 302", "removed http://site3.example/ count 301",
                          "removed http://site4.example/ count 300"));
}

TEST_F(HistoryCollectionTest, DateRanges) {
  LoadCollection();
  bool got = false;
  base::Time oldest, newest;
  auto range = base::Bind([&](const base::Time& o, const base::Time& n) {
    oldest = o;
    newest = n;
    got = true;
  });
  collection_->GetEntriesDateRange(range);
  SyncUntil([&] { return got; });
  // An empty table still answers, with the Unix epoch at both ends.
  EXPECT_EQ(oldest, base::Time::UnixEpoch());
  EXPECT_EQ(newest, base::Time::UnixEpoch());

  const base::Time t0 = base::Time::Now();
  for (int i = 0; i < 4; ++i) {
    Merge(new HistoryEntry(-1, "", GURL("http://d" + std::to_string(i) + ".example/"), "",
                           t0 + base::TimeDelta::FromHours(i), base::TimeDelta()));
  }
  // The same callback is used again, so the flag has to be cleared or the wait would end at once
  // with the old values.
  got = false;
  collection_->GetEntriesDateRange(range);
  SyncUntil([&] { return got; });
  EXPECT_EQ(oldest, t0);
  EXPECT_EQ(newest, t0 + base::TimeDelta::FromHours(3));

  // From hour 1 (included) to hour 3 (excluded), newest first.
  std::vector<std::string> urls;
  got = false;
  collection_->GetEntriesBetweenDates(t0 + base::TimeDelta::FromHours(1), t0 + base::TimeDelta::FromHours(3),
                                      base::Bind([&](const HistoryCollection::EntryVector& entries) {
                                        for (const auto& e : entries) urls.push_back(e->url.spec());
                                        got = true;
                                      }));
  SyncUntil([&] { return got; });
  EXPECT_THAT(urls, ElementsAre("http://d2.example/", "http://d1.example/"));
  collection_->GetEntriesDateRange(HistoryCollection::DateRangeCallback());  // does nothing
  Sync();
}

// Kept outside the test because the log handler is a plain function and cannot capture a local
// variable.
bool too_new_logged = false;
bool CatchTooNew(logging::LogSeverity severity, const std::string& message) {
  if (severity == logging::LOG_WARNING && message.find("History database is too new.") != std::string::npos) {
    too_new_logged = true;
  }
  return true;
}

TEST_F(HistoryCollectionTest, AFileOfANewerVersionIsRefusedAndLeftAlone) {
  WriteRows(3);
  // A new file has 1 here. Raising this value marks the file as one that only a newer reader may
  // open.
  ExecuteOnFile("UPDATE meta SET value='2' WHERE key='last_compatible_version'");
  std::string before;
  ASSERT_TRUE(base::ReadFileToString(db_path(), &before));
  logging::SetLogMessageHandler(&CatchTooNew);
  LoadCollection();
  // Taken off before the checks, so that it covers the load and nothing else.
  logging::SetLogMessageHandler(nullptr);
  EXPECT_TRUE(too_new_logged);
  EXPECT_THAT(observer_->events, ElementsAre("loaded 0 isloaded 0"));
  EXPECT_FALSE(collection_->IsLoaded());
  EXPECT_TRUE(collection_->IsEmpty());

  // Operations on a connection that did not open fail, and tell no observer.
  EXPECT_FALSE(Visit("http://a.example/", "A").success);
  EXPECT_FALSE(Get(1));
  bool failed = false;
  // The walk callback may be null; the failure closure alone tells that the walk could not be
  // made.
  collection_->ForAllEntries(HistoryCollection::WalkCallback(), base::Bind([&] { failed = true; }));
  collection_->Clear();
  collection_->RemoveEntry(1);
  SyncUntil([&] { return failed; });
  EXPECT_THAT(observer_->events, ElementsAre("loaded 0 isloaded 0"));
  CloseCollection();
  std::string after;
  ASSERT_TRUE(base::ReadFileToString(db_path(), &after));
  // Compared byte for byte: a refused open must not write to the file at all. A plain bool also
  // keeps a failure from printing the whole binary content.
  EXPECT_TRUE(before == after);
}

TEST_F(HistoryCollectionTest, StateBeforeTheLoadAndOperationsQueuedBehindIt) {
  collection_ = MakeCollection(0);
  observer_ = std::make_unique<RecordingObserver>(collection_.get());
  collection_->AddObserver(observer_.get());
  collection_->AddObserver(observer_.get());  // only once
  EXPECT_TRUE(collection_->IsEmpty());
  EXPECT_EQ(collection_->GetEntryCount(), 0);
  collection_->Load();
  collection_->AddVisit("", GURL("http://a.example/"), "A");
  // The reply to the open needs this thread, which has not waited yet, so the flag cannot have
  // changed.
  EXPECT_FALSE(collection_->IsLoaded());
  SyncUntil([&] { return collection_->GetEntryCount() == 1; });
  EXPECT_THAT(observer_->events, ElementsAre("loaded 1 isloaded 0", "added http://a.example/ count 0"));
  EXPECT_FALSE(collection_->IsEmpty());

  // A second load reopens nothing and keeps the count.
  collection_->Load();
  Sync();
  // The flag is still set from the first load, which is why this event differs from the first one.
  EXPECT_EQ(observer_->events.back(), "loaded 1 isloaded 1");
  EXPECT_EQ(collection_->GetEntryCount(), 1);
}

TEST_F(HistoryCollectionTest, RemovalAndClear) {
  LoadCollection();
  const int64_t a = Visit("http://a.example/", "A").entry->id;
  Visit("http://b.example/", "B");
  observer_->events.clear();
  // Deleting a row that does not exist is no error, but it must not lower the count or reach the
  // observers.
  collection_->RemoveEntry(a + 100);  // no such row
  Sync();
  EXPECT_TRUE(observer_->events.empty());
  collection_->RemoveEntry(a);
  Sync();
  EXPECT_THAT(observer_->events, ElementsAre("removed http://a.example/ count 1"));
  EXPECT_FALSE(Get(a));
  collection_->Clear();
  Sync();
  EXPECT_EQ(observer_->events.back(), "cleared");
  EXPECT_EQ(collection_->GetEntryCount(), 0);
  EXPECT_TRUE(collection_->IsEmpty());

  // A merge that names an id not in the table inserts nothing.
  MergeOutcome out =
      Merge(new HistoryEntry(12345, "X", GURL("http://x.example/"), "", base::Time::Now(), base::TimeDelta()));
  // The id alone decides here. The same URL with id -1 would have added a row.
  EXPECT_FALSE(out.success);
  EXPECT_FALSE(out.entry);
  EXPECT_EQ(collection_->GetEntryCount(), 0);
}

TEST_F(HistoryCollectionTest, ABatchOfIdsComesBackInIdOrderWithoutTheMissingOnes) {
  LoadCollection();
  std::vector<scoped_refptr<HistoryEntry>> visited;
  for (int i = 0; i < 5; ++i) {
    visited.push_back(Visit("http://b" + std::to_string(i) + ".example/", "B" + std::to_string(i)).entry);
    AdvanceDays(1);
  }
  // A second visit gives the first an interval.
  visited[0] = Visit("http://b0.example/", "B0 again").entry;
  std::vector<int64_t> ids;
  for (const auto& entry : visited) ids.push_back(entry->id);
  collection_->RemoveEntry(ids[2]);
  Sync();
  // Each row as "url title last-visit interval", checked against the entry it was read from.
  auto fetch = [&](const std::vector<int64_t>& asked) {
    std::vector<std::string> urls;
    bool replied = false;
    collection_->GetEntryTexts(asked, base::Bind([&](const scoped_refptr<HistoryEntryTexts>& texts) {
                                 replied = true;
                                 for (const HistoryEntryTexts::Row& row : texts->rows()) {
                                   urls.push_back(std::string(texts->url(row)));
                                   auto entry = std::find_if(visited.begin(), visited.end(),
                                                             [&](const auto& e) { return e->id == row.id; });
                                   // Leaves only the callback when it fails, not the test; it
                                   // keeps the lines below from dereferencing the end iterator.
                                   ASSERT_NE(entry, visited.end());
                                   EXPECT_EQ(texts->url(row), (*entry)->url.spec());
                                   EXPECT_EQ(texts->title(row), (*entry)->title);
                                   EXPECT_EQ(row.last_visit, (*entry)->last_visit);
                                   EXPECT_EQ(row.average_interval, (*entry)->average_interval);
                                 }
                               }));
    Sync();
    EXPECT_TRUE(replied);
    return urls;
  };
  EXPECT_NE(visited[0]->average_interval, base::TimeDelta());
  // Asked out of order, with a removed row, an id never used, a negative one and a repeat.
  EXPECT_THAT(fetch({ids[4], ids[2], ids[0], ids[4] + 1000, -7, ids[1], ids[0]}),
              ElementsAre("http://b0.example/", "http://b1.example/", "http://b4.example/"));
  // An empty request still gets its reply, with no rows.
  EXPECT_THAT(fetch({}), ElementsAre());
  // URLs stored in another form read as their entries would hold them: canonical, or
  // empty when they are not valid.
  CloseCollection();
  // Written with plain SQL because a GURL would have put the address into canonical form before it
  // was stored.
  ExecuteOnFile(
      "INSERT INTO history (id,title,url,last_visit,average_interval) VALUES "
      "(900,'Raw','HTTP://Raw.Example/a/../b',0,0),(901,'Bad','http://[bad',0,0);");
  LoadCollection();
  std::vector<std::string> raw;
  collection_->GetEntryTexts({900, 901}, base::Bind([&](const scoped_refptr<HistoryEntryTexts>& texts) {
                               for (const HistoryEntryTexts::Row& row : texts->rows())
                                 raw.push_back(std::string(texts->title(row)) + " " + std::string(texts->url(row)));
                             }));
  Sync();
  // The scheme and host are lowercased and "/a/../b" shortens to "/b". The invalid address reads
  // as empty, which leaves just the title and the joining space.
  EXPECT_THAT(raw, ElementsAre("Raw http://raw.example/b", "Bad "));
  // The ends of the int64_t range are ordinary ids with no row.
  EXPECT_THAT(fetch({std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}), ElementsAre());
}

TEST_F(HistoryCollectionTest, WalksGoNewestFirstAndStopWhenAsked) {
  LoadCollection();
  for (int i = 0; i < 5; ++i) {
    Visit("http://w" + std::to_string(i) + ".example/", "");
    AdvanceDays(1);
  }
  // The walk's callback runs on the database thread; the reply tells when it is over.
  std::vector<std::string> seen;
  // The flag stays true at sizes 1 and 2 and turns false at 3, so the entry that stops the walk is
  // still delivered.
  collection_->ForAllEntries(base::Bind([&](const scoped_refptr<HistoryEntry>& e, bool* go_on) {
                               seen.push_back(e->url.spec());
                               *go_on = seen.size() < 3;
                             }),
                             base::Closure());
  // The vector is filled on the database thread without a lock, so it may be read only after this
  // wait.
  Sync();
  EXPECT_THAT(seen, ElementsAre("http://w4.example/", "http://w3.example/", "http://w2.example/"));
}

// The task holds its own reference to the database and still writes the row. The reply is bound to
// a weak pointer that dies with the collection, so the callback is never called.
TEST_F(HistoryCollectionTest, ReleasingTheCollectionDropsRepliesButFinishesQueuedWrites) {
  LoadCollection();
  bool replied = false;
  collection_->MergeEntry(
      new HistoryEntry(-1, "Last", GURL("http://last.example/"), "", base::Time::Now(), base::TimeDelta()),
      base::Bind([&](scoped_refptr<HistoryEntry>, bool, bool) { replied = true; }));
  collection_ = nullptr;
  EXPECT_EQ(observer_->events.back(), "deleting");
  // Lets the queued write finish, and the closing of the connection behind it, before the file is
  // opened again below.
  Sync();
  EXPECT_FALSE(replied);
  EXPECT_THAT(QueryFile("SELECT title FROM history"), ElementsAre("Last"));
}

// With its thread stopped, the connection can no longer be closed by a task there. It must still
// close when the collection goes, or its lock would keep the query from reading the file.
TEST_F(HistoryCollectionTest, ACollectionOutlivingItsDatabaseThreadStillClosesItsFile) {
  LoadCollection();
  Visit("http://a.example/", "A");
  db_thread_.Stop();
  collection_->RemoveObserver(observer_.get());
  collection_ = nullptr;
  // The connection, and its exclusive lock on the file, went with the collection.
  EXPECT_THAT(QueryFile("SELECT title FROM history"), ElementsAre("A"));
}

}  // namespace
}  // namespace zarvo
