/*
 * Both overloads reach one choice, calling the block inline or queuing it; a null thread or empty
 * block is silently dropped.
 */
#include "services/threads/perform_block.h"

void performBlock(const std::shared_ptr<sdk::Thread>& thread, std::function<void()> block,
                  const sdk::RunLoopModes& modes) {
  if (!thread || !block) return;
  if (thread == sdk::Thread::current()) {
    block();
    return;
  }
  thread->perform(std::move(block), false, modes);
}

void performBlock(const std::shared_ptr<sdk::Thread>& thread, std::function<void()> block) {
  performBlock(thread, std::move(block), {sdk::kDefaultRunLoopMode});
}
