// A child process merges visits into history.db and reports each one the collection says
// it wrote; the parent kills it at an arbitrary moment, 200 times over one file. After
// every kill the file must open, and hold every reported visit (or a later one of the
// same page) with the title written together with it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "sdk/base/message_loop.h"
#include "sdk/base/thread.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/sql/connection.h"
#include "sdk/sql/statement.h"
#include "services/query/url_word_index.h"
#include "stores/history/history_collection_impl.h"
#include "stores/history/history_database.h"
#include "stores/store_util/testing/store_test_util.h"

namespace zarvo {
namespace {

const int kRounds = 200;
const int kPages = 64;
const int kInFlight = 8;

struct Report {
  int32_t page;
  int64_t visit_ms;
};

std::string PageURL(int page) { return "http://page" + std::to_string(page) + ".example/"; }
std::string TitleFor(int64_t visit_ms) { return "visit " + std::to_string(visit_ms); }

// The child: merges visits with increasing times, kInFlight at a time, and writes a
// report for each merge confirmed written. Runs until it is killed.
class MergingChild {
 public:
  MergingChild(const base::FilePath& dir, int report_fd, int64_t first_ms, uint32_t seed)
      : dir_(dir), report_fd_(report_fd), next_ms_(first_ms), random_(seed) {}

  [[noreturn]] void Run() {
    base::MessageLoop ui;
    base::Thread db("HistoryDB::DB");
    if (!db.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) _exit(2);
    collection_ = new HistoryCollectionImpl(0, dir_, db.message_loop_proxy());
    collection_->Load();
    for (int i = 0; i < kInFlight; ++i) MergeNext();
    ui.Run();
    _exit(0);
  }

 private:
  void MergeNext() {
    const int page = static_cast<int>(random_() % kPages);
    const int64_t ms = next_ms_++;
    collection_->MergeEntry(
        new HistoryEntry(-1, TitleFor(ms), GURL(PageURL(page)), "",
                         base::Time::UnixEpoch() + base::TimeDelta::FromMilliseconds(ms), base::TimeDelta()),
        base::Bind(&MergingChild::OnMerged, base::Unretained(this), page, ms));
  }

  void OnMerged(int page, int64_t ms, scoped_refptr<HistoryEntry>, bool success, bool) {
    if (!success) _exit(3);
    const Report report = {page, ms};
    if (write(report_fd_, &report, sizeof(report)) != sizeof(report)) _exit(4);
    MergeNext();
  }

  base::FilePath dir_;
  int report_fd_;
  int64_t next_ms_;
  std::mt19937 random_;
  scoped_refptr<HistoryCollectionImpl> collection_;
};

// Reads whole reports until `count` have come (or the pipe ends, count < 0: to the end).
void ReadReports(int fd, int count, std::vector<Report>* reports) {
  Report report;
  while ((count < 0 || static_cast<int>(reports->size()) < count) && ReadWhole(fd, &report, sizeof(report)))
    reports->push_back(report);
}

TEST(HistoryCrashTest, EveryReportedVisitSurvivesAKillWhileMerging) {
  const StoreTestDir folder(/*in_memory=*/true);
  ASSERT_FALSE(folder.path().empty());
  const base::FilePath dir = folder.path();
  std::mt19937 random(20260101);
  // Each child indexes what it merges: load the text-breaking data once, here, so that the
  // children start with it.
  UrlWordIndex().AddEntry(0, base::ASCIIToUTF16("warm up"), GURL(PageURL(0)));
  std::map<int, int64_t> newest_reported;  // page -> newest visit confirmed so far

  for (int round = 0; round < kRounds; ++round) {
    const int64_t first_ms = 1767225600000LL + static_cast<int64_t>(round) * 1000000;
    const uint32_t seed = random();
    const ReportingChild child = ForkReportingChild([&](int fd) { MergingChild(dir, fd, first_ms, seed).Run(); });
    ASSERT_GE(child.pid, 0);
    std::vector<Report> reports;
    ReadReports(child.fd, static_cast<int>(random() % 24), &reports);
    kill(child.pid, SIGKILL);
    ReadReports(child.fd, -1, &reports);
    close(child.fd);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself, status " << status;
    for (const Report& r : reports) newest_reported[r.page] = std::max(newest_reported[r.page], r.visit_ms);

    // The file opens through the store, and every confirmed visit is there.
    scoped_refptr<HistoryDatabase> db(new HistoryDatabase(dir));
    ASSERT_GE(db->OpenDatabase(), 0) << "round " << round;
    std::map<std::string, scoped_refptr<HistoryEntry>> rows;
    ASSERT_TRUE(db->ForAllEntries(base::Bind([&rows](const scoped_refptr<HistoryEntry>& e, bool* go_on) {
      rows[e->url.spec()] = e;
      *go_on = true;
    })));
    db = nullptr;
    for (const auto& [page, ms] : newest_reported) {
      auto row = rows.find(PageURL(page));
      ASSERT_NE(row, rows.end()) << "round " << round << ": page " << page << " lost";
      const int64_t stored_ms = HistoryDatabase::TimeToDatabase(row->second->last_visit);
      ASSERT_GE(stored_ms, ms) << "round " << round << ": page " << page << " went back";
      ASSERT_EQ(row->second->title, TitleFor(stored_ms)) << "round " << round;
    }
  }

  sql::Connection check;
  ASSERT_TRUE(check.Open(dir.Append("history.db")));
  sql::Statement integrity(check.GetUniqueStatement("PRAGMA integrity_check"));
  ASSERT_TRUE(integrity.Step());
  EXPECT_EQ(integrity.ColumnString(0), "ok");
  check.Close();
}

}  // namespace
}  // namespace zarvo
