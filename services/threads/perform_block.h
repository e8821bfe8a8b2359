// NSThread(PerformBlock): runs a block on a given platform thread, at once when the
// caller is already on it (and then it may re-enter the caller), otherwise by queuing it
// on that thread's run loop in the given modes without waiting. The host-name resolver,
// the proxy connections and the URL-protocol client that re-posts callbacks use it.
#pragma once

#include <functional>
#include <memory>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"

// performBlock:inModes:
void performBlock(const std::shared_ptr<sdk::Thread>& thread, std::function<void()> block,
                  const sdk::RunLoopModes& modes);
// performBlock: in the default mode.
void performBlock(const std::shared_ptr<sdk::Thread>& thread, std::function<void()> block);
