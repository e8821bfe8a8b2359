// A hook on the waits of the main run loop (sdk/foundation/run_loop.h), for measuring the
// main thread's busy stretches from inside: it is told, on the main thread, just before
// each wait of a turn (`waiting` true) and just after it (false); a turn that does not wait
// tells neither. The time between a wait's end and the next wait's start is one stretch of
// the thread's own work (sdk/uikit/turn_trace.h records them).
#pragma once

#include <functional>

namespace sdk {

// Replaces the hook; null removes it. Main thread only.
void SetMainRunLoopWaitHook(std::function<void(bool waiting)> hook);

}  // namespace sdk
