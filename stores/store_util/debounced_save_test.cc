/*
 * Checks the timing of DebouncedSave without real storage. The driver is both the script's target
 * and the saver's client: it records the change count at each snapshot and holds the replies until
 * the script answers them. A table of scripts covers the ordinary cycle, and two separate tests
 * add Shutdown, which the scripts do not call.
 */
#include "stores/store_util/debounced_save.h"

#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "stores/store_util/testing/save_cycle_test_util.h"
#include "stores/store_util/testing/store_test_util.h"

namespace zarvo {
namespace {

// The save cycle alone: a client whose snapshot is the number of changes so far.
class DebouncedSaveDriver : public SaveCycleDriver, public DebouncedSave::Client {
 public:
  DebouncedSaveDriver() : saver_(std::make_unique<DebouncedSave>(this, loop_.ui())) {}

  void Change() override {
    ++changes_;
    if (saver_) saver_->Request();
  }
  void Wait(double seconds) override { loop_.Advance(seconds); }
  // Answers the oldest save first; the reply leaves the queue before it runs, so the queue holds
  // only unanswered saves.
  void Reply(bool ok) override {
    ASSERT_FALSE(replies_.empty()) << "no save in flight";
    base::Callback<void(bool)> reply = replies_.front();
    replies_.pop_front();
    reply.Run(ok);
  }
  void SaveNow() override {
    if (saver_ && saver_->SaveNow()) ++started_;
  }
  // Stops scheduling only: SaveNow and the exit save never ask CanScheduleSave, so they still
  // write afterwards.
  void Cancel() override { can_schedule_ = false; }
  // The exit save must come before the reset, which also drops the posted save and any reply still
  // queued here, as both hold weak pointers. A second call does nothing.
  void Release() override {
    if (!saver_) return;
    saver_->SaveOnExit();
    saver_.reset();
  }
  std::vector<size_t> Saves() override { return saves_; }
  std::vector<size_t> ExitSaves() override { return exits_; }
  int SaveNowStarted() override { return started_; }

  // Needs a live saver, so it must come before Release.
  void Shutdown() { saver_->Shutdown(); }

  // DebouncedSave::Client
  bool CanScheduleSave() override { return can_schedule_; }
  void WriteSnapshot(bool on_exit, const base::Callback<void(bool)>& reply) override {
    (on_exit ? exits_ : saves_).push_back(changes_);
    // The exit save's reply is null and must not be queued, or a later Reply would run it.
    if (!on_exit) replies_.push_back(reply);
  }

 private:
  // Declared before saver_, which takes its task runner in the constructor and is destroyed before
  // the loop.
  StoreTestLoop loop_;
  std::unique_ptr<DebouncedSave> saver_;
  size_t changes_ = 0;
  bool can_schedule_ = true;
  std::vector<size_t> saves_;
  std::vector<size_t> exits_;
  std::deque<base::Callback<void(bool)>> replies_;
  int started_ = 0;
};

const SaveCycleCase kCases[] = {
    {"ChangesWithinTheDelayShareOneSaveThreeSecondsAfterTheFirst",
     "change wait=1 change wait=1 change wait=0.9 saves= wait=0.2 saves=3 reply=ok wait=10 saves=3"},
    {"ChangesDuringASaveGiveExactlyOneMoreTheDelayAfterItsReply",
     "change wait=3.1 saves=1 change change wait=5 saves=1 reply=ok wait=2.9 saves=1 wait=0.2 saves=1,3 "
     "reply=ok wait=10 saves=1,3"},
    {"AFailedSaveIsRetriedTheDelayAfterItsReply",
     "change wait=3.1 reply=fail wait=2.9 saves=1 wait=0.2 saves=1,1 reply=ok wait=10 saves=1,1"},
    {"WhileNoSaveMayBeScheduledAChangeWaitsForSaveNow", "cancel change wait=10 saves= now saves=1 started=1"},
    {"AFailedSaveThatCannotBeRetriedIsLeftForSaveNowAndTheExitSave",
     "change wait=3.1 cancel reply=fail wait=10 saves=1 now saves=1,1 reply=fail release exits=1"},
    {"SaveNowWithoutChangesDoesNothing", "now saves= started=0 change wait=3.1 reply=ok now saves=1 started=0"},
    {"SaveNowSavesAtOnceAndTheScheduledSaveStillRuns",
     "change wait=1 now saves=1 started=1 reply=ok wait=1.9 saves=1 wait=0.2 saves=1,1"},
    {"SaveNowDuringASaveWithoutNewerChangesDoesNothing", "change wait=3.1 now saves=1 started=0"},
    {"TheExitSaveWritesAScheduledSaveWhoseTaskThenFindsNothing", "change wait=1 release exits=1 wait=5 saves="},
    {"TheExitSaveCoversASaveInFlight", "change wait=3.1 release saves=1 exits=1"},
    {"TheExitSaveCoversAChangeDuringASave", "change wait=3.1 change release saves=1 exits=2"},
    {"TheExitSaveCoversAFailedSave", "change wait=3.1 reply=fail release exits=1"},
    {"NoExitSaveWithoutChanges", "release exits="},
    {"NoExitSaveOnceEveryChangeIsSaved", "change wait=3.1 reply=ok release exits="},
};

TEST(DebouncedSaveTest, Cases) {
  for (const SaveCycleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case, so that clock, counts and saver start afresh.
    DebouncedSaveDriver driver;
    RunSaveCycleScript(&driver, c.script);
  }
}

// The save due at 3 s is dropped at 1 s, yet Shutdown has marked the change as requested, which is
// what makes the exit save write. Both scripts share one driver, so the second carries on from the
// first.
TEST(DebouncedSaveTest, ShutdownDropsTheScheduledSaveAndTheExitSaveWritesIt) {
  DebouncedSaveDriver driver;
  RunSaveCycleScript(&driver, "change wait=1");
  driver.Shutdown();
  RunSaveCycleScript(&driver, "wait=5 saves= release exits=1");
}

// The ok reply is run but reaches no saver, its weak pointer being invalid. The change therefore
// still counts as unsaved, and the exit save writes it once more.
TEST(DebouncedSaveTest, ShutdownDuringASaveDropsItsReplyAndMarksTheChange) {
  DebouncedSaveDriver driver;
  RunSaveCycleScript(&driver, "change wait=3.1 saves=1");
  driver.Shutdown();
  RunSaveCycleScript(&driver, "reply=ok wait=10 saves=1 release exits=1");
}

}  // namespace
}  // namespace zarvo
