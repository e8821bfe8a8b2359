// AtExitManager: callbacks to run when the process's manager (kept by main) goes away, in
// the reverse order of registration. Registering without a manager is an error. Managers
// nest: a test may make its own, which takes the registrations until it is destroyed.
#pragma once

#include <mutex>
#include <vector>

#include "sdk/base/callback.h"

namespace base {

class AtExitManager {
 public:
  typedef void (*AtExitCallbackType)(void*);

  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // Thread-safe.
  static void RegisterCallback(AtExitCallbackType func, void* param);
  static void RegisterTask(const Closure& task);
  // Runs and forgets the callbacks registered so far.
  static void ProcessCallbacksNow();

 private:
  std::mutex mutex_;
  std::vector<Closure> stack_;
  AtExitManager* next_manager_;
};

}  // namespace base
