#include "sdk/uikit/main_thread.h"

#include <cstdio>
#include <cstdlib>

#include "sdk/foundation/thread.h"

namespace sdk {

void CheckMainThread(const char* what) {
  // Asked once per thread: the answer never changes.
  thread_local const bool onMain = Thread::isMainThread();
  if (onMain) return;
  std::fprintf(stderr, "%s called off the main thread; the interface is main-thread only\n", what);
  std::abort();
}

}  // namespace sdk
