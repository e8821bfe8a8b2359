// Test support for the history store: the stores' test loop, database thread and folder,
// a collection with an observer that writes down what it hears, and short forms of the
// collection's operations that wait for their outcome.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "sdk/foundation/clock.h"
#include "sdk/sql/connection.h"
#include "stores/history/history_collection_impl.h"
#include "stores/store_util/testing/store_test_util.h"

namespace zarvo {

// Writes every observer call as a line; counts are taken as the call arrives.
class RecordingObserver : public HistoryCollectionObserver {
 public:
  explicit RecordingObserver(HistoryCollection* collection = nullptr) : collection_(collection) {}

  void OnHistoryLoaded(bool success) override {
    events.push_back(std::string("loaded ") + (success ? "1" : "0") + " isloaded " +
                     (collection_ && collection_->IsLoaded() ? "1" : "0"));
  }
  void OnHistoryCollectionDeleting() override { events.push_back("deleting"); }
  void OnHistoryCleared() override { events.push_back("cleared"); }
  void OnHistoryEntryAdded(const scoped_refptr<HistoryEntry>& entry) override {
    events.push_back("added " + entry->url.spec() + Count());
  }
  void OnHistoryEntryChanged(const scoped_refptr<HistoryEntry>& entry) override {
    events.push_back("changed " + entry->url.spec() + Count());
  }
  void OnHistoryEntryRemoved(const scoped_refptr<HistoryEntry>& entry) override {
    events.push_back("removed " + entry->url.spec() + Count());
  }

  std::vector<std::string> events;

 private:
  std::string Count() const {
    return collection_ ? " count " + std::to_string(collection_->GetEntryCount()) : "";
  }
  HistoryCollection* collection_;
};

class HistoryTestBase : public ::testing::Test {
 protected:
  // The virtual clock's start: 2026-01-01T00:00:00Z.
  static constexpr double kStart = 1767225600.0;

  void TearDown() override {
    collection_ = nullptr;
    Sync();
    db_thread_.Stop();
  }

  scoped_refptr<base::SequencedTaskRunner> db_runner() { return db_thread_.runner(); }

  scoped_refptr<HistoryCollectionImpl> MakeCollection(uint32_t max_entries) {
    return new HistoryCollectionImpl(max_entries, dir_, db_runner());
  }

  // A loaded collection in collection_, observed by observer_.
  void LoadCollection(uint32_t max_entries = 0) {
    collection_ = MakeCollection(max_entries);
    observer_ = std::make_unique<RecordingObserver>(collection_.get());
    collection_->AddObserver(observer_.get());
    collection_->Load();
    Sync();
  }

  // Returns once every task posted to the database thread so far has run and the replies
  // they posted have run here.
  void Sync() {
    db_thread_.Flush();
    loop_.RunUntilIdle();
  }
  // Syncs until the condition holds (for chains of tasks that post further tasks).
  void SyncUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 10000 && !done(); ++round) Sync();
    ASSERT_TRUE(done());
  }

  // Releases the collection and waits until its connection has closed.
  void CloseCollection() {
    if (collection_) collection_->RemoveObserver(observer_.get());
    collection_ = nullptr;
    Sync();
  }

  base::FilePath db_path() const { return dir_.Append("history.db"); }

  // Runs SQL on the file directly (the collection must be closed).
  void ExecuteOnFile(const std::string& sql) {
    sql::Connection db;
    ASSERT_TRUE(db.Open(db_path()));
    ASSERT_TRUE(db.Execute(sql.c_str())) << sql;
  }
  // Every row, as text (the collection must be closed).
  std::vector<std::string> QueryFile(const std::string& sql) { return QueryRows(db_path(), sql); }

  // Rows with URLs http://site<i>.example/ and titles "Site <i>", visited i minutes after
  // the virtual clock's start, written straight into a new file in one transaction (the
  // collection must be closed).
  void WriteRows(int count) {
    {
      scoped_refptr<HistoryCollectionImpl> creator = MakeCollection(0);
      creator->Load();
      Sync();
    }
    Sync();
    std::string sql = "BEGIN;";
    const int64_t start_ms = static_cast<int64_t>(kStart) * 1000;
    for (int i = 0; i < count; ++i) {
      sql += "INSERT INTO history (title,url,last_visit,average_interval) VALUES ('Site " + std::to_string(i) +
             "','http://site" + std::to_string(i) + ".example/'," + std::to_string(start_ms + i * 60000) + ",0);";
    }
    ExecuteOnFile(sql + "COMMIT;");
  }

  // Merges and waits for the outcome.
  struct MergeOutcome {
    scoped_refptr<HistoryEntry> entry;
    bool success = false;
    bool added = false;
  };
  MergeOutcome Merge(const scoped_refptr<HistoryEntry>& entry) {
    MergeOutcome outcome;
    bool done = false;
    collection_->MergeEntry(entry, base::Bind([&](scoped_refptr<HistoryEntry> e, bool success, bool added) {
      outcome = {e, success, added};
      done = true;
    }));
    SyncUntil([&] { return done; });
    return outcome;
  }
  MergeOutcome Visit(const std::string& url, const std::string& title) {
    return Merge(new HistoryEntry(-1, title, GURL(url), "", base::Time::Now(), base::TimeDelta()));
  }

  scoped_refptr<HistoryEntry> Get(int64_t id) {
    scoped_refptr<HistoryEntry> got;
    bool done = false;
    collection_->GetEntry(id, base::Bind([&](scoped_refptr<HistoryEntry> e) {
      got = e;
      done = true;
    }));
    SyncUntil([&] { return done; });
    return got;
  }

  static void AdvanceDays(double days) { sdk::Clock::advance(days * 86400.0); }

  StoreTestLoop loop_;
  StoreTestDatabaseThread db_thread_;
  StoreTestDir test_dir_;
  const base::FilePath dir_ = test_dir_.path();
  scoped_refptr<HistoryCollectionImpl> collection_;
  std::unique_ptr<RecordingObserver> observer_;
};

}  // namespace zarvo
