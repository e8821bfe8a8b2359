/*
 * Keeps cleanup tasks on a stack in each manager, registers new ones with the innermost manager,
 * and runs them last in, first out when it ends.
 */
#include "sdk/base/at_exit.h"

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"

namespace base {
namespace {

AtExitManager* g_top_manager = nullptr;

}  // namespace

AtExitManager::AtExitManager() : next_manager_(g_top_manager) { g_top_manager = this; }

AtExitManager::~AtExitManager() {
  DCHECK(g_top_manager == this) << "at-exit managers must end in reverse order";
  // Works on g_top_manager, so it must come before the outer manager is put back.
  ProcessCallbacksNow();
  g_top_manager = next_manager_;
}

void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  RegisterTask(Bind(func, param));
}

void AtExitManager::RegisterTask(const Closure& task) {
  CHECK(g_top_manager) << "no AtExitManager";
  std::lock_guard<std::mutex> lock(g_top_manager->mutex_);
  g_top_manager->stack_.push_back(task);
}

void AtExitManager::ProcessCallbacksNow() {
  CHECK(g_top_manager) << "no AtExitManager";
  AtExitManager* manager = g_top_manager;
  for (;;) {
    Closure task;
    {
      std::lock_guard<std::mutex> lock(manager->mutex_);
      if (manager->stack_.empty()) return;
      task = manager->stack_.back();
      manager->stack_.pop_back();
    }
    // Runs with the mutex released, so a task can register another without deadlock; this loop
    // then runs that one too.
    task.Run();
  }
}

}  // namespace base
