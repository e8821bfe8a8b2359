#include "sdk/foundation/dispatch.h"

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"

namespace sdk {

DispatchQueue::DispatchQueue(std::string label, std::shared_ptr<Thread> thread)
    : label_(std::move(label)), thread_(std::move(thread)) {}

DispatchQueue::~DispatchQueue() {
  if (!thread_) return;
  // Behind the blocks already queued, so that they all run before the thread ends. No
  // waiting here: a queued block may itself be waiting for the releasing thread.
  std::shared_ptr<Thread> thread = thread_;
  thread_->perform([thread] { thread->cancel(); });
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  static std::shared_ptr<DispatchQueue>* queue =
      new std::shared_ptr<DispatchQueue>(new DispatchQueue("main-thread", nullptr));
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const std::string& label, double priority) {
  std::shared_ptr<Thread> thread = Thread::create(label);
  thread->setPriority(priority);
  if (!thread->start()) return nullptr;
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(label, std::move(thread)));
}

bool DispatchQueue::isCurrent() const {
  return thread_ ? Thread::current() == thread_ : Thread::isMainThread();
}

void DispatchQueue::async(std::function<void()> block) {
  if (!thread_) {
    RunLoop::main().perform(std::move(block), {kCommonRunLoopModes});
    return;
  }
  thread_->perform(std::move(block));
}

void DispatchQueue::after(double seconds, std::function<void()> block) {
  if (!thread_) {
    RunLoop::main().performAfterDelay(seconds, std::move(block), nullptr, {kCommonRunLoopModes});
    return;
  }
  // The pending block keeps the queue (and so its thread) alive until it has run.
  thread_->runLoop().performAfterDelay(
      seconds, [self = shared_from_this(), block = std::move(block)] { block(); });
}

void DispatchQueue::sync(std::function<void()> block) {
  if (isCurrent()) {
    block();
    return;
  }
  if (!thread_) {
    Thread::mainThread()->perform(std::move(block), true, {kCommonRunLoopModes});
    return;
  }
  thread_->perform(std::move(block), true);
}

}  // namespace sdk
