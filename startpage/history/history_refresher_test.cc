/*
 * Runs the refresher and the listener against a store, with a recording page in place of the real
 * one. Queries pass through CountingCollection to the store, and the results end in RecordingPage,
 * whose log keeps the order of calls and whose Sections() turns the delivered rows into text to
 * compare. A typical test loads the store, adds visits, makes the page with a fixed today and runs
 * a walk to its end. The fixture also swaps the process's time zone and locale, and TearDown
 * undoes that.
 */
#include "startpage/history/history_refresher.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/locale.h"
#include "services/shell/notification.h"
#include "startpage/history/history_list_model.h"
#include "startpage/history/history_listener.h"
#include "startpage/history/history_page_interface.h"
#include "stores/history/testing/history_test_support.h"

namespace {

// The page as the refresher and the listener see it, over the real list model; it writes
// down what it is told and counts the store's queries through a forwarding collection.
class RecordingPage : public HistoryPageInterface {
 public:
  explicit RecordingPage(zarvo::HistoryCollection* collection) : collection_(collection) {}

  void setDirty(bool dirty) override { dirty_ = dirty; }
  bool isDirty() const override { return dirty_; }
  void feedHistoryCollection() override {
    if (refresher_->IsRefreshing()) return;
    refresher_->Refresh();
  }
  // Only noted, with no walk started, so a test sees the listener's request alone.
  void refreshHistory(bool hard) override { log.push_back(hard ? "refresh hard" : "refresh soft"); }
  void finishRefresh(bool hard) override {
    log.push_back(hard ? "finish" : "cancelled");
    // A cancelled walk leaves the mark, since the page has not caught up with the store.
    if (hard) dirty_ = false;
  }
  void setHistorySectionArray(HistorySectionArray sections) override { sections_ = std::move(sections); }
  void showEmptyHistoryViews() override { log.push_back("empty"); }
  void hideEmptyHistoryViews() override { log.push_back("rows"); }
  zarvo::HistoryCollection* historyCollection() const override { return collection_; }
  void setHistoryCollection(zarvo::HistoryCollection* collection) override { collection_ = collection; }
  bool isInWindow() const override { return inWindow; }
  bool isShowing() const override { return showing; }
  std::string getSectionDateString(base::Time dayStart) override { return model.getSectionDateString(dayStart); }
  HistorySection::Rows getNewHistoryEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries,
                                            int64_t sectionID) override {
    return model.getNewHistoryEntries(entries, sectionID);
  }

  // "heading: ids" per section, groups as [ids].
  std::vector<std::string> Sections() const {
    std::vector<std::string> out;
    for (const auto& section : sections_) {
      std::string line = section->title() + ":";
      for (const auto& row : section->historyEntries()) {
        if (!row->isGroup()) {
          line += " " + std::to_string(row->index());
          continue;
        }
        line += " [";
        // Members 5 and 4 come out as "[5 4]": the last one closes the bracket, the others add a
        // space.
        for (const auto& member : std::static_pointer_cast<HistoryGroup>(row)->items())
          line += std::to_string(member->index()) +
                  (member == std::static_pointer_cast<HistoryGroup>(row)->items().back() ? "]" : " ");
      }
      out.push_back(line);
    }
    return out;
  }

  HistoryListModel model{"Today", "Yesterday"};
  // The page owns the refresher and the refresher holds the page weakly, so the two do not keep
  // each other alive.
  scoped_refptr<HistoryRefresher> refresher_;
  std::vector<std::string> log;
  bool inWindow = false;
  bool showing = false;

 private:
  bool dirty_ = false;
  zarvo::HistoryCollection* collection_;
  HistorySectionArray sections_;
};

// The store as the page holds it, counting the two queries a walk makes.
class CountingCollection : public zarvo::HistoryCollection {
 public:
  explicit CountingCollection(zarvo::HistoryCollection* real) : real_(real) {}

  void AddObserver(zarvo::HistoryCollectionObserver* o) override { real_->AddObserver(o); }
  void RemoveObserver(zarvo::HistoryCollectionObserver* o) override { real_->RemoveObserver(o); }
  void Load() override { real_->Load(); }
  bool IsLoaded() const override { return real_->IsLoaded(); }
  bool IsEmpty() const override { return real_->IsEmpty(); }
  void AddVisit(const std::string& t, const GURL& u, const std::string& title) override {
    real_->AddVisit(t, u, title);
  }
  void AddVisit(const std::string& t, const GURL& u, const std::string& title, base::Time last,
                base::TimeDelta average) override {
    real_->AddVisit(t, u, title, last, average);
  }
  void Clear() override { real_->Clear(); }
  void GetEntry(int64_t id, const EntryCallback& callback) override { real_->GetEntry(id, callback); }
  void GetEntryTexts(const std::vector<int64_t>& ids, const EntryTextsCallback& callback) override {
    real_->GetEntryTexts(ids, callback);
  }
  void GetEntriesBetweenDates(base::Time from, base::Time to, const EntriesCallback& callback) override {
    ++queries;
    real_->GetEntriesBetweenDates(from, to, callback);
  }
  void GetEntriesDateRange(const DateRangeCallback& callback) override {
    ++queries;
    real_->GetEntriesDateRange(callback);
  }
  void ForAllEntries(const WalkCallback& callback, const base::Closure& failure) override {
    real_->ForAllEntries(callback, failure);
  }
  void MergeEntry(const scoped_refptr<zarvo::HistoryEntry>& e, const MergeCallback& callback) override {
    real_->MergeEntry(e, callback);
  }
  void RemoveEntry(int64_t id) override { real_->RemoveEntry(id); }
  std::vector<int64_t> FindEntries(const std::vector<QueryNode*>& nodes, size_t max) override {
    return real_->FindEntries(nodes, max);
  }
  int GetEntryCount() const override { return real_->GetEntryCount(); }

  int queries = 0;

 private:
  zarvo::HistoryCollection* real_;
};

class HistoryRefresherTest : public zarvo::HistoryTestBase {
 protected:
  void SetUp() override {
    // An unset TZ is kept apart from one set to nothing, so that TearDown can unset it again.
    if (const char* tz = getenv("TZ")) savedTz_ = tz;
    UseZone("UTC");
    sdk::Locale::setCurrentLocaleIdentifier("en_US");
  }
  void TearDown() override {
    // The page holds a plain pointer to the wrapper and the wrapper one to the store, so they go
    // in that order, before the base class's own TearDown.
    page_.reset();
    counting_ = nullptr;
    if (savedTz_)
      setenv("TZ", savedTz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    sdk::Locale::reset();
    zarvo::HistoryTestBase::TearDown();
  }
  // Both the C library, which needs tzset to read TZ again, and the sdk's own zone have to change,
  // or midnight and headings could come from different zones.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    sdk::TimeZone::setSystemTimeZoneName(zone);
  }
  static base::Time At(const char* utc) {
    struct tm parts = {};
    strptime(utc, "%Y-%m-%d %H:%M:%S", &parts);
    // timegm reads the parts as UTC whatever UseZone has set, so the same text names the same
    // instant in each test.
    return base::Time::FromTimeT(timegm(&parts));
  }
  int64_t Add(const std::string& url, base::Time when) {
    return Merge(new zarvo::HistoryEntry(-1, url, GURL(url), "", when, base::TimeDelta())).entry->id;
  }
  // A page over the loaded store, with today starting at `today`; counts the queries.
  void MakePage(base::Time today) {
    counting_ = new CountingCollection(collection_.get());
    page_ = std::make_shared<RecordingPage>(counting_.get());
    // A fixed today keeps the headings from depending on the day the test runs.
    page_->model.setStartOfToday(today);
    page_->refresher_ = new HistoryRefresher(page_);
  }
  // Runs one walk to its end; answers the number of store queries it made.
  void Walk() {
    page_->feedHistoryCollection();
    SyncUntil([&] { return !page_->refresher_->IsRefreshing(); });
  }

  scoped_refptr<CountingCollection> counting_;
  std::shared_ptr<RecordingPage> page_;
  std::optional<std::string> savedTz_;
};

TEST_F(HistoryRefresherTest, DaysFarApartMakeOneSectionEachNewestFirst) {
  LoadCollection();
  const int64_t a = Add("https://a.test/1", At("2026-03-04 10:00:00"));
  const int64_t b = Add("https://www.a.test/2", At("2026-03-04 09:00:00"));
  const int64_t c = Add("https://b.test/", At("2026-03-03 23:59:59"));
  const int64_t d = Add("https://c.test/", At("2026-03-04 00:00:00"));  // midnight: the day it begins
  const int64_t e = Add("https://d.test/", At("2026-02-02 12:00:00"));
  const int64_t f = Add("https://e.test/", At("2025-01-30 08:00:00"));
  MakePage(At("2026-03-04 00:00:00"));
  Walk();
  EXPECT_EQ(page_->Sections(), (std::vector<std::string>{
                                   "Today: [" + std::to_string(a) + " " + std::to_string(b) + "] " + std::to_string(d),
                                   "Yesterday: " + std::to_string(c), "FEB 2, 2026: " + std::to_string(e),
                                   "JAN 30, 2025: " + std::to_string(f)}));
  EXPECT_EQ(page_->log, (std::vector<std::string>{"rows", "finish"}));
  // The range, the two days in a row, the empty day before them, and everything older.
  EXPECT_EQ(counting_->queries, 5);
}

TEST_F(HistoryRefresherTest, AnEmptyStoreShowsTheEmptyStateAfterAFewQueries) {
  LoadCollection();
  MakePage(At("2026-03-04 00:00:00"));
  Walk();
  EXPECT_TRUE(page_->Sections().empty());
  EXPECT_EQ(page_->log, (std::vector<std::string>{"empty", "finish"}));
  // A bound and not an exact count, because the number of windows asked depends on the range the
  // store names when it holds no visits.
  EXPECT_LE(counting_->queries, 3) << "the range and at most two empty windows";
}

// The second window runs from 22:00 UTC on March 28 to 22:00 on March 29 and holds the 22:30
// visit. The third starts at 22:00 UTC on March 27, which is 23:00 that day in Oslo, so the noon
// visit of the 28th is expected under MAR 27: a heading names the day its window begins in.
TEST_F(HistoryRefresherTest, WindowsAreExact24HourStepsAcrossADaylightSavingChange) {
  // Summer time begins in Oslo on 2026-03-29 at 01:00 UTC. Windows step back 24 hours from
  // the newest visit's local midnight (03-30 00:00 CEST = 03-29 22:00 UTC): the older windows
  // begin at 23:00 of the day before, local time.
  UseZone("Europe/Oslo");
  LoadCollection();
  const int64_t newest = Add("https://a.test/", At("2026-03-30 08:00:00"));
  const int64_t lateEvening = Add("https://b.test/", At("2026-03-28 22:30:00"));  // 23:30 CET on the 28th
  const int64_t noon = Add("https://c.test/", At("2026-03-28 11:00:00"));
  // A today far ahead, so that each heading is a date and not Today or Yesterday.
  MakePage(At("2027-01-01 00:00:00"));
  Walk();
  EXPECT_EQ(page_->Sections(), (std::vector<std::string>{"MAR 30, 2026: " + std::to_string(newest),
                                                         "MAR 28, 2026: " + std::to_string(lateEvening),
                                                         "MAR 27, 2026: " + std::to_string(noon)}));
}

TEST_F(HistoryRefresherTest, ARowAtAFarOffTimeEndsTheWalkInAFewQueries) {
  struct Case {
    const char* name;
    const char* damagedMilliseconds;
  } cases[] = {{"earliest", "-9223372036854775807"}, {"latest", "9223372036854775807"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCollection();
    // Rows left by the round before must not show up in this one.
    collection_->Clear();
    Sync();
    const int64_t today = Add("https://a.test/", At("2026-03-04 10:00:00"));
    // With March 3 empty, that day's start becomes the anchor; this visit lies 10 days and 14
    // hours before it, so it falls into window 11, which begins on February 20.
    const int64_t earlier = Add("https://b.test/", At("2026-02-20 10:00:00"));
    // The row is written straight into the file, past the store's own interface, so the store is
    // closed first and loaded again to read it.
    CloseCollection();
    ExecuteOnFile(std::string("INSERT INTO history (title,url,last_visit,average_interval) VALUES "
                              "('Damaged','https://damaged.test/',") +
                  c.damagedMilliseconds + ",0)");
    LoadCollection();
    MakePage(At("2026-03-04 00:00:00"));
    Walk();
    // The visits keep their days and the walk ends: the range, today's window, the empty
    // day after it, one question for everything older. The store cannot name a time that
    // far off in a query, so the damaged row itself is not shown.
    EXPECT_EQ(page_->Sections(), (std::vector<std::string>{"Today: " + std::to_string(today),
                                                           "FEB 20, 2026: " + std::to_string(earlier)}));
    EXPECT_EQ(page_->log.back(), "finish");
    EXPECT_LE(counting_->queries, 4);
    CloseCollection();
  }
}

TEST_F(HistoryRefresherTest, TheListenerMarksDirtyLoadsAndRefreshesOnlyOnScreen) {
  int loadedPosts = 0;
  sdk::NotificationCenter::defaultCenter().addObserver(this, ZARVO_kNotificationHistoryLoaded, nullptr,
                                                       [&](const sdk::Notification&) { ++loadedPosts; });
  LoadCollection();
  MakePage(At("2026-03-04 00:00:00"));
  HistoryListener listener(page_);

  listener.OnHistoryLoaded(false);
  EXPECT_FALSE(page_->isDirty());
  EXPECT_FALSE(page_->refresher_->IsRefreshing());
  EXPECT_EQ(loadedPosts, 0) << "a failed load is not announced";

  collection_->AddObserver(&listener);
  Add("https://a.test/", At("2026-03-04 10:00:00"));
  EXPECT_TRUE(page_->isDirty());
  EXPECT_TRUE(page_->log.empty()) << "a page nobody sees only waits for its next refresh";
  // Reset, so that the next mark can only come from the clear.
  page_->setDirty(false);

  // Cleared off screen: only dirty.
  collection_->Clear();
  Sync();
  EXPECT_TRUE(page_->isDirty());
  EXPECT_TRUE(page_->log.empty());
  // In a window but not showing: a clear refreshes on the window alone, while a stored visit needs
  // the page to be seen.
  page_->inWindow = true;
  collection_->Clear();
  Sync();
  EXPECT_EQ(page_->log, std::vector<std::string>{"refresh hard"});

  // On screen, a stored visit refreshes the page at once.
  page_->log.clear();
  page_->showing = true;
  // The listener posts this refresh to the main queue, so the check after it needs Add to have let
  // that queue run.
  Add("https://b.test/", At("2026-03-04 11:00:00"));
  EXPECT_EQ(page_->log, std::vector<std::string>{"refresh hard"});
  page_->showing = false;

  page_->log.clear();
  listener.OnHistoryLoaded(true);
  EXPECT_EQ(loadedPosts, 1);
  EXPECT_TRUE(page_->refresher_->IsRefreshing()) << "the load starts a walk";
  SyncUntil([&] { return !page_->refresher_->IsRefreshing(); });
  EXPECT_FALSE(page_->isDirty()) << "the finished walk cleans the page";
  // The listener is a local object and the store keeps a plain pointer to it.
  collection_->RemoveObserver(&listener);

  // The store going away: the page holds no collection and a refresh asks nothing.
  listener.OnHistoryCollectionDeleting();
  EXPECT_EQ(page_->historyCollection(), nullptr);
  page_->feedHistoryCollection();
  EXPECT_FALSE(page_->refresher_->IsRefreshing());
  // The block refers to loadedPosts on this stack frame, so it must not outlive the test.
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(HistoryRefresherTest, ACancelledWalkDropsItsAnswersAndANewOneStartsClean) {
  LoadCollection();
  const int64_t a = Add("https://a.test/", At("2026-03-04 10:00:00"));
  MakePage(At("2026-03-04 00:00:00"));
  page_->feedHistoryCollection();
  page_->refresher_->Cancel();
  // Lets the answer to the range question arrive, bound to a weak pointer that Cancel has
  // invalidated.
  Sync();
  EXPECT_EQ(page_->log, std::vector<std::string>{"cancelled"});
  EXPECT_TRUE(page_->Sections().empty()) << "the cancelled walk's answer was dropped";
  page_->log.clear();
  // The same refresher walks again: weak pointers made after a cancel are valid, and the array
  // starts empty.
  Walk();
  EXPECT_EQ(page_->Sections(), std::vector<std::string>{"Today: " + std::to_string(a)});
}

}  // namespace
