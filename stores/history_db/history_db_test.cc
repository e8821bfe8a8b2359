/*
 * Runs HistoryDB against a fake program and a real history.db in a temporary home, and checks the
 * load, the one-time import, the suggestions and the flush. A test fills the fake program, and
 * some first prepare the file; then Launch makes a HistoryDB and pumps its database thread and the
 * main loop until the import has had its turns. Results are read back through the collection as
 * text rows, and through the fake's counters of reads and clears. Launching again after
 * db_.reset() stands for the next start of the application, since the file and the user defaults
 * stay in place within one test.
 */
#include "stores/history_db/history_db.h"

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "sdk/base/file_util.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/sql/connection.h"
#include "services/threads/chromium_thread.h"
#include "stores/favorites/favorite_collection_impl.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/history/history_collection_impl.h"
#include "stores/history/history_database.h"
#include "stores/history/history_suggestion_provider.h"
#include "stores/history_db/dovra_history_program.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The program's older history, as its exports give it.
class FakeProgram : public DovraHistoryProgram {
 public:
  struct Entry {
    std::string url;
    int64_t timestamp_ms;
    int32_t interval_seconds;
    std::string typed_url;
    std::string title;
  };

  void addNativeSuggestionProvider(std::unique_ptr<zarvo::SuggestionProvider> p, int s) override {
    provider = std::move(p);
    source = s;
  }
  // Null until the first Add, which is how a program with no history list at all answers; an empty
  // list is a different answer and is tested apart. The counter shows whether a launch asked the
  // program at all.
  std::optional<std::vector<int32_t>> nativeui_history_api_getEntriesByTime() override {
    ++reads;
    return ids;
  }
  std::string nativeui_history_api_getURL(int32_t id) override { return Get(id).url; }
  int64_t nativeui_history_api_getTimestamp(int32_t id) override { return Get(id).timestamp_ms; }
  int32_t nativeui_history_api_getAverageInterval(int32_t id) override { return Get(id).interval_seconds; }
  std::string nativeui_history_api_getTypedURL(int32_t id) override { return Get(id).typed_url; }
  std::string nativeui_history_api_getTitle(int32_t id) override { return Get(id).title; }
  // Empties the list but leaves it non-null, so a launch after a clear sees a program with zero
  // entries.
  void nativeui_history_api_clearHistory() override {
    ++clears;
    ids = std::vector<int32_t>();
    entries.clear();
  }

  void Add(int32_t id, const Entry& entry) {
    if (!ids) ids = std::vector<int32_t>();
    ids->push_back(id);
    entries[id] = entry;
  }

  std::optional<std::vector<int32_t>> ids;
  std::map<int32_t, Entry> entries;
  int32_t failing_id = -1;  // reading this entry fails in the program
  int reads = 0;
  int clears = 0;
  std::unique_ptr<zarvo::SuggestionProvider> provider;
  int source = -1;

 private:
  // Each per-entry getter goes through here, so one failing id makes any read of that entry throw.
  // An id that was never added throws too, from at().
  const Entry& Get(int32_t id) {
    if (id == failing_id) throw std::runtime_error("the program failed");
    return entries.at(id);
  }
};

const int64_t kT0 = 1767225600000LL;  // 2026-01-01, in milliseconds

class HistoryDBTest : public ::testing::Test {
 protected:
  // The clock, the user defaults and the home are replaced before anything reads them, and the UI
  // thread exists before a HistoryDB needs it for its replies. The program is installed last but
  // still before Launch, where registration and import look for it.
  void SetUp() override {
    sdk::Clock::useVirtualTime();
    sdk::UserDefaults::resetStandard();
    ASSERT_FALSE(sdk::AppHome::setupTemporary().empty());
    ChromiumThread::setupUIThread();
    program_ = std::make_shared<FakeProgram>();
    DovraHistoryProgram::install(program_);
  }

  // The users of the stores go before the threads stop, and the main loop then runs the replies
  // still queued. The home folder is deleted only after that, when no database thread of the test
  // should still have a file open in it.
  void TearDown() override {
    if (program_) program_->provider.reset();
    favorites_ = nullptr;
    db_.reset();
    HistoryDB::resetSharedForTesting();
    favorites_thread_.Stop();
    sdk::RunLoop::main().runUntilIdle();
    DovraHistoryProgram::install(nullptr);
    sdk::UserDefaults::resetStandard();
    base::DeleteFile(base::FilePath(sdk::AppHome::home()), true);
    sdk::Clock::useRealTime();
  }

  base::FilePath documents() const { return base::FilePath(sdk::AppHome::documents()); }

  // Lets the database thread and the UI loop run until neither has work left.
  void Settle(const std::shared_ptr<HistoryDB>& db) {
    // Work bounces between the threads: a load's reply on the main loop queues merges on the
    // database thread, and their replies queue more. One round carries one such trip, so a longer
    // chain of replies would need more rounds.
    for (int round = 0; round < 8; ++round) {
      zarvo::FlushRunner(db->dbThread()->proxy());
      favorites_thread_.Flush();
      sdk::RunLoop::main().runUntilIdle();
    }
  }

  std::shared_ptr<HistoryDB> Launch() {
    std::shared_ptr<HistoryDB> db = HistoryDB::init();
    EXPECT_TRUE(db);
    if (db) Settle(db);
    return db;
  }

  // Every row: url, title, typed URL, last visit (ms), average interval (s).
  std::vector<std::string> Rows(const std::shared_ptr<HistoryDB>& db) {
    std::vector<std::string> rows;
    // The range runs from the null time to the largest one, so no row is left out whatever its
    // date.
    db->historyCollection()->GetEntriesBetweenDates(
        base::Time(), base::Time::FromInternalValue(std::numeric_limits<int64_t>::max()),
        base::Bind([&rows](const zarvo::HistoryCollection::EntryVector& entries) {
          for (const auto& e : entries) {
            // The visit time is printed as an offset from kT0: an entry visited at kT0 + 1000
            // shows 1000, and one visited at kT0 shows 0.
            rows.push_back(e->url.spec() + " " + e->title + " [" + e->typed_url + "] " +
                           std::to_string(HistoryDatabase::TimeToDatabase(e->last_visit) - kT0) + " " +
                           std::to_string(e->average_interval.InSeconds()));
          }
        }));
    // The callback writes into the local vector by reference, so it has to run before the function
    // returns.
    Settle(db);
    return rows;
  }

  static bool Migrated() { return sdk::UserDefaults::standard()->boolForKey(HistoryDB::kMigratedKey); }

  // Runs SQL on history.db before any HistoryDB opens it.
  void PrepareFile(const std::vector<std::string>& visits_then_sql, const std::string& sql) {
    // The collection itself creates the file and its tables, even with no visits to add, so the
    // SQL has a schema to work on. Every prepared visit is at kT0 with the title "Old " and its
    // address.
    zarvo::StoreTestDatabaseThread thread;
    {
      scoped_refptr<HistoryCollectionImpl> c(new HistoryCollectionImpl(0, documents(), thread.runner()));
      c->Load();
      for (const std::string& url : visits_then_sql) {
        c->AddVisit("", GURL(url), "Old " + url, base::Time::UnixEpoch() + base::TimeDelta::FromMilliseconds(kT0),
                    base::TimeDelta());
      }
      thread.Flush();
      sdk::RunLoop::main().runUntilIdle();
    }
    // The collection was released at the end of the block above. This flush lets the thread finish
    // what is left before it stops, so that the second connection does not meet one still open.
    thread.Flush();
    thread.Stop();
    if (!sql.empty()) {
      sql::Connection file;
      // A failed assertion leaves only this helper, not the test that called it; the test goes on
      // and fails later on its own checks.
      ASSERT_TRUE(file.Open(documents().Append("history.db")));
      ASSERT_TRUE(file.Execute(sql.c_str()));
    }
  }

  std::shared_ptr<FakeProgram> program_;
  std::shared_ptr<HistoryDB> db_;
  zarvo::StoreTestDatabaseThread favorites_thread_;
  scoped_refptr<FavoriteCollectionImpl> favorites_;
};

TEST_F(HistoryDBTest, TheFirstLaunchImportsTheProgramsHistoryOnceAndClearsIt) {
  PrepareFile({"http://c.example/"}, "");
  // The four entries cover a plain import, an address that does not parse, a negative interval and
  // an address the file already holds.
  program_->Add(1, {"http://a.example/", kT0 + 1000, 3600, "a.example", "A"});
  program_->Add(2, {"not a url", kT0 + 2000, 60, "", "Bad"});
  program_->Add(3, {"http://b.example/", kT0 + 3000, -5, "", "007"});
  program_->Add(4, {"http://c.example/", kT0 + 86400000, 7200, "", "C again"});

  db_ = Launch();
  EXPECT_EQ(program_->source, HistoryDB::kSuggestionSource);
  EXPECT_TRUE(program_->provider);
  // A new URL keeps its imported interval (a negative one is 0); a URL already stored
  // takes the import as a new visit: one day after a first visit gives 1 + 30 days.
  EXPECT_THAT(Rows(db_), ElementsAre("http://c.example/ C again [] 86400000 2678400", "http://b.example/ 007 [] 3000 0",
                                     "http://a.example/ A [a.example] 1000 3600"));
  EXPECT_EQ(program_->clears, 1);
  EXPECT_TRUE(Migrated());

  // The next launch asks the program for nothing.
  db_.reset();
  // Added after the import was marked done, so it must not show up: the read counter stays at 1
  // and the rows stay at the three of the first launch.
  program_->Add(5, {"http://late.example/", kT0, 0, "", "Late"});
  db_ = Launch();
  EXPECT_EQ(program_->reads, 1);
  EXPECT_EQ(Rows(db_).size(), 3u);
}

// Rows that are no visit (an empty address, about:blank, an error page's address) left by an
// earlier version go at the load, and the program's history brings none.
TEST_F(HistoryDBTest, RowsThatAreNoVisitGoAtTheLoadAndAreNotImported) {
  // Of these five addresses only the http and the https one are visits. The empty one, about:blank
  // and the error address go when the store loads.
  PrepareFile({"http://kept.example/", "", "about:blank", "zarvo-error://gone.example/", "https://also.example/x"}, "");
  program_->Add(1, {"about:blank", kT0 + 1000, 0, "", "Blank"});
  program_->Add(2, {"http://imported.example/", kT0 + 2000, 0, "", "Imported"});
  program_->Add(3, {"data:text/html,x", kT0 + 3000, 0, "", "Data"});
  db_ = Launch();
  // The two kept rows share the visit time kT0, so their order is not fixed and the comparison
  // ignores it.
  EXPECT_THAT(Rows(db_), UnorderedElementsAre("http://imported.example/ Imported [] 2000 0",
                                              "https://also.example/x Old https://also.example/x [] 0 0",
                                              "http://kept.example/ Old http://kept.example/ [] 0 0"));
  EXPECT_TRUE(Migrated());
}

TEST_F(HistoryDBTest, AProgramWithoutHistoryChangesNothing) {
  // Null, then an empty list: neither clears the program nor marks the import done.
  db_ = Launch();
  // The second launch now gets an empty list where the first got null.
  program_->ids = std::vector<int32_t>();
  db_.reset();
  db_ = Launch();
  // Both launches asked, since a program without entries leaves the migration open: history that
  // appears there later can still be imported.
  EXPECT_EQ(program_->reads, 2);
  EXPECT_EQ(program_->clears, 0);
  EXPECT_FALSE(Migrated());
  EXPECT_THAT(Rows(db_), IsEmpty());

  // Entries that are all unusable are dropped, and the program's copy goes all the same.
  program_->Add(1, {"::", kT0, 0, "", "Unparsable"});
  // One entry is enough to make this a real import, even though nothing of it can be stored. That
  // is what separates it from the empty list above.
  db_.reset();
  db_ = Launch();
  EXPECT_EQ(program_->clears, 1);
  EXPECT_TRUE(Migrated());
}

TEST_F(HistoryDBTest, AProgramFailingHalfWayKeepsBothHistoriesForTheNextLaunch) {
  program_->Add(1, {"http://a.example/", kT0, 0, "", "A"});
  program_->Add(2, {"http://b.example/", kT0, 0, "", "B"});
  // Entry 1 can be read and entry 2 throws, so the failure comes in the middle of the list.
  program_->failing_id = 2;
  db_ = Launch();
  // Not even the readable entry was stored: a failed read gives up the whole import, and the next
  // launch starts again from the full list.
  EXPECT_THAT(Rows(db_), IsEmpty());
  EXPECT_EQ(program_->clears, 0);
  EXPECT_FALSE(Migrated());

  program_->failing_id = -1;
  db_.reset();
  db_ = Launch();
  EXPECT_EQ(Rows(db_).size(), 2u);
  EXPECT_EQ(program_->clears, 1);
  EXPECT_TRUE(Migrated());
}

// A merge can fail in the file after the program was read without trouble. The trigger aborts the
// insert of b.example alone, so the import is partly written and the program must keep its copy.
// The cast to text lets the comparison match even if the address is stored as a blob.
TEST_F(HistoryDBTest, TheProgramsHistoryStaysUntilEveryMergeIsWritten) {
  // The file refuses one of the imported rows.
  PrepareFile({},
              "CREATE TRIGGER refuse BEFORE INSERT ON history WHEN CAST(NEW.url AS TEXT)='http://b.example/' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  program_->Add(1, {"http://a.example/", kT0, 0, "", "A"});
  program_->Add(2, {"http://b.example/", kT0, 0, "", "B"});
  db_ = Launch();
  EXPECT_THAT(Rows(db_), ElementsAre("http://a.example/ A [] 0 0"));
  EXPECT_EQ(program_->clears, 0);
  EXPECT_FALSE(Migrated());
}

// Changing the version in the meta table makes the load fail. The import waits for a successful
// load, so the program is not even asked and its history stays for another launch.
TEST_F(HistoryDBTest, AFailedLoadImportsNothing) {
  PrepareFile({}, "UPDATE meta SET value='2' WHERE key='last_compatible_version'");
  program_->Add(1, {"http://a.example/", kT0, 0, "", "A"});
  db_ = Launch();
  EXPECT_FALSE(db_->historyCollection()->IsLoaded());
  EXPECT_EQ(program_->reads, 0);
  EXPECT_FALSE(Migrated());
}

TEST_F(HistoryDBTest, SuggestionsRankFavoritesOnlyWhileTheyAreSet) {
  program_->Add(1, {"http://news.example/", kT0, 0, "", "Daily news"});
  db_ = Launch();
  favorites_ =
      new FavoriteCollectionImpl(ChromiumThread::uiThread()->proxy(),
                                 std::make_unique<FavoriteDBStorage>(documents(), favorites_thread_.runner()), nullptr);
  Settle(db_);
  ASSERT_TRUE(favorites_->IsLoaded());
  // The favorite has the same address as the imported history entry, which is what the ranking
  // compares.
  favorites_->AddSite(GURL("http://news.example/"), u"News", nullptr, -1, "", 1);

  // Asks the registered source and settles before returning, because the callback fills a local
  // vector. The same query gives 700 without favorites, 1000 while they are set and 700 again once
  // they are taken back.
  auto ask = [&] {
    std::vector<int> relevances;
    program_->provider->Query(SuggestionQuery("daily"), false, "",
                              base::Bind([&](const std::vector<zarvo::SuggestionItem>& items) {
                                for (const auto& item : items) relevances.push_back(item.relevance);
                              }));
    Settle(db_);
    return relevances;
  };
  EXPECT_THAT(ask(), ElementsAre(700));
  db_->setHistoryFavorites(favorites_.get());
  EXPECT_EQ(db_->historyFavorites(), favorites_.get());
  EXPECT_THAT(ask(), ElementsAre(1000));
  db_->setHistoryFavorites(nullptr);
  EXPECT_THAT(ask(), ElementsAre(700));
}

TEST_F(HistoryDBTest, WithoutAProgramTheStoreWorksAndImportsNothing) {
  DovraHistoryProgram::install(nullptr);
  // The fake holds an entry but is not installed, so a missing provider and an unset migration
  // flag show that nothing reached it.
  program_->Add(1, {"http://a.example/", kT0, 0, "", "A"});
  db_ = Launch();
  EXPECT_TRUE(db_->historyCollection()->IsLoaded());
  EXPECT_FALSE(program_->provider);
  EXPECT_FALSE(Migrated());
  db_->setHistoryFavorites(nullptr);  // the suggestions still exist, unregistered
}

// Each runtime has a program of its own: the store registers its suggestions with a program
// installed after it was made (setup() asks it to for the shared one), once, and they
// answer there.
TEST_F(HistoryDBTest, TheStoreRegistersItsSuggestionsWithEachNewProgram) {
  program_->Add(1, {"http://orchids.example/", kT0, 0, "", "Marsh orchids"});
  db_ = Launch();
  ASSERT_TRUE(program_->provider);
  auto next = std::make_shared<FakeProgram>();
  DovraHistoryProgram::install(next);
  db_->registerSuggestions();
  ASSERT_TRUE(next->provider) << "the new program has no history source";
  EXPECT_EQ(next->source, HistoryDB::kSuggestionSource);
  // The fake replaces its provider when it is given another. The old one is still alive while the
  // new one is handed over, so a second registration would show as a different address.
  zarvo::SuggestionProvider* registered = next->provider.get();
  db_->registerSuggestions();
  EXPECT_EQ(next->provider.get(), registered) << "registered twice";

  std::vector<std::string> urls;
  next->provider->Query(SuggestionQuery("marsh"), false, "",
                        base::Bind([&](const std::vector<zarvo::SuggestionItem>& items) {
                          for (const auto& item : items) urls.push_back(item.url);
                        }));
  Settle(db_);
  EXPECT_THAT(urls, ElementsAre("http://orchids.example/"));
  // The store gone, the program's source answers nothing.
  next->provider->Stop();
  // The program keeps its source after the store has gone. The source must then answer with
  // nothing rather than reach for the destroyed suggestions.
  db_.reset();
  urls.clear();
  next->provider->Query(SuggestionQuery("marsh"), false, "",
                        base::Bind([&](const std::vector<zarvo::SuggestionItem>& items) {
                          for (const auto& item : items) urls.push_back(item.url);
                        }));
  EXPECT_THAT(urls, IsEmpty());
  DovraHistoryProgram::install(program_);
}

TEST_F(HistoryDBTest, FlushReturnsOnceTheQueuedVisitsAreWritten) {
  db_ = Launch();
  // A database thread still busy with earlier work when the process is about to end.
  db_->dbThread()->proxy()->PostTask(FROM_HERE,
                                     base::Bind([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }));
  scoped_refptr<zarvo::HistoryCollection> collection = db_->historyCollection();
  collection->AddVisit("", GURL("http://late.example/"), "Late");
  collection->AddVisit("", GURL("http://later.example/"), "Later");
  // The thread first sleeps for 300 ms, far below the 5 second limit, so a true result means that
  // flush waited for the sleep and for both visits queued behind it.
  ASSERT_TRUE(db_->flush());
  // The merges ran on the database thread: their replies wait for the main loop alone.
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(collection->GetEntryCount(), 2);

  // A thread that no longer runs: nothing to wait for, and said so.
  db_->dbThread()->stop();
  EXPECT_FALSE(db_->flush());
}

// Uses the shared instance instead of init(), so it also covers setup() making it on demand.
// TearDown lets it go through resetSharedForTesting.
TEST_F(HistoryDBTest, TheSharedInstanceIsMadeOnFirstUseAndLoads) {
  scoped_refptr<zarvo::HistoryCollection> collection = HistoryDB::collection();
  ASSERT_TRUE(collection);
  EXPECT_EQ(HistoryDB::collection(), collection);  // made once
  // The load's reply comes through the main loop, which has not run yet, so this is false however
  // fast the database thread was.
  EXPECT_FALSE(collection->IsLoaded());
  bool loaded = false;
  // Asked before the load is done; the callback records whether the collection counted as loaded
  // when the answer came.
  collection->GetEntriesDateRange(
      base::Bind([&](const base::Time&, const base::Time&) { loaded = collection->IsLoaded(); }));
  // Each turn waits for the next reply from the database thread.
  while (!loaded) sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::kDistantFuture);
  EXPECT_TRUE(loaded);
}

}  // namespace
