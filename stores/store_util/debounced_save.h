// DebouncedSave: the save cycle of the favorites and bookmark collections, which rewrite
// their whole table at most once per 3 seconds after a change.
//
// - Request (after every change): when a save is in flight, marks that one more is
//   needed after it; otherwise schedules one save kDelay from now unless one is
//   scheduled already. While the client cannot save (nothing loaded, storage cancelled)
//   nothing is scheduled, but the change stays marked for SaveNow and the exit save.
// - The save hands the client's snapshot to the storage; its reply says whether the file
//   now holds it. A failed save leaves the changes marked unsaved and is retried like a
//   new change (and, when no retry can be scheduled, by the exit save).
// - SaveNow saves at once when there are changes; a save already scheduled is not
//   withdrawn and still runs when due.
// - SaveOnExit, as the collection goes away: when any change may not be in the file (a
//   save scheduled, in flight, requested or failed), hands the storage one last save that
//   no cancellation stops. Without it, a change of the last few seconds would be lost.
// - Shutdown: marks what may not be saved, drops the scheduled save and the reply of the
//   one in flight; only the exit save writes afterwards.
//
// UI thread only. The scheduled save and the reply are bound to weak pointers, so they
// are dropped once this object is gone.
#pragma once

#include "sdk/base/callback.h"
#include "sdk/base/task_runner.h"
#include "sdk/base/time.h"
#include "sdk/base/weak_ptr.h"

namespace zarvo {

class DebouncedSave {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    // False while no save may be scheduled (nothing loaded, storage cancelled).
    virtual bool CanScheduleSave() = 0;
    // Builds a snapshot and hands it to the storage; `reply` (null for the exit save, which
    // has none) must run with the outcome.
    virtual void WriteSnapshot(bool on_exit, const base::Callback<void(bool)>& reply) = 0;
  };

  // How long after a change its save runs.
  static constexpr base::TimeDelta kDelay = base::TimeDelta::FromSeconds(3);

  DebouncedSave(Client* client, const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner);
  DebouncedSave(const DebouncedSave&) = delete;
  DebouncedSave& operator=(const DebouncedSave&) = delete;

  void Request();
  // True when a save was started.
  bool SaveNow();
  void SaveOnExit();
  void Shutdown();

  bool is_scheduled() const { return !save_closure_.is_null(); }
  bool has_unsaved_changes() const { return is_scheduled() || saving_ || save_requested_; }

 private:
  void Save(bool on_exit);
  void OnSaved(bool ok);

  Client* const client_;
  scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner_;
  // The scheduled save; clearing it does not withdraw the posted task.
  base::Closure save_closure_;
  bool saving_ = false;
  // A change came during a save, or a save could not be written or scheduled.
  bool save_requested_ = false;
  base::WeakPtrFactory<DebouncedSave> weak_factory_{this};
};

}  // namespace zarvo
