/*
 * Turns bursts of changes into single delayed saves, tracked by three marks: save_closure_ for a
 * save waiting out its delay, saving_ for one in flight and save_requested_ for changes still owed
 * a save. Request, SaveNow and the reply move between them; any mark still set makes SaveOnExit
 * write.
 */
#include "stores/store_util/debounced_save.h"

#include "sdk/base/bind.h"

namespace zarvo {

DebouncedSave::DebouncedSave(Client* client, const scoped_refptr<base::SingleThreadTaskRunner>& ui_task_runner)
    : client_(client), ui_task_runner_(ui_task_runner) {}

void DebouncedSave::Request() {
  if (!client_->CanScheduleSave()) {
    // Kept for SaveNow and the exit save.
    save_requested_ = true;
    return;
  }
  if (saving_) {
    save_requested_ = true;
    return;
  }
  if (!save_closure_.is_null()) return;
  save_closure_ = base::Bind(&DebouncedSave::Save, weak_factory_.GetWeakPtr(), false);
  ui_task_runner_->PostDelayedTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("UpdatePersistentStorage"), save_closure_,
                                   kDelay);
}

bool DebouncedSave::SaveNow() {
  if (!save_requested_ && save_closure_.is_null()) return false;
  Save(false);
  return true;
}

void DebouncedSave::SaveOnExit() {
  if (has_unsaved_changes()) Save(true);
}

void DebouncedSave::Shutdown() {
  if (is_scheduled() || saving_) save_requested_ = true;
  save_closure_.Reset();
  weak_factory_.InvalidateWeakPtrs();
}

void DebouncedSave::Save(bool on_exit) {
  save_closure_.Reset();
  // Set before the client is called, so that a reply run at once still clears it.
  saving_ = true;
  client_->WriteSnapshot(on_exit, on_exit ? base::Callback<void(bool)>()
                                          : base::Bind(&DebouncedSave::OnSaved, weak_factory_.GetWeakPtr()));
}

void DebouncedSave::OnSaved(bool ok) {
  saving_ = false;
  if (!save_requested_ && ok) return;
  // Cleared first, because Request sets it again when the client cannot schedule.
  save_requested_ = false;
  Request();
}

}  // namespace zarvo
