// Dispatch queues: the main queue, whose blocks run on the main run loop, and named
// serial queues, each running its blocks one at a time, in order, on a thread of its own.
//
// The main queue's blocks run in the common modes of the main loop (default and
// tracking), in the order they were queued from any thread.
//
// Thread rules: every method may be called from any thread. A serial queue stays alive
// while blocks queued with after() are pending; when the last reference goes, the blocks
// already queued with async() still run, then its thread ends (the release itself does
// not wait).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sdk {

class Thread;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  // The main queue; it lives for the whole process.
  static std::shared_ptr<DispatchQueue> main();
  // A new serial queue with its own thread, named after the label, at the scheduling
  // priority given (as Thread::setPriority: 0.5 normal, below for work nobody waits on,
  // which then leaves the processors to the user interface when both want them). Null
  // when the system refuses to make a thread.
  static std::shared_ptr<DispatchQueue> createSerial(const std::string& label, double priority = 0.5);

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;
  ~DispatchQueue();

  const std::string& label() const { return label_; }
  bool isMain() const { return !thread_; }
  // Whether the calling thread is the one that runs this queue's blocks.
  bool isCurrent() const;

  // Queues the block and returns at once.
  void async(std::function<void()> block);
  // Queues the block after `seconds` (on the process clock).
  void after(double seconds, std::function<void()> block);
  // Runs the block on the queue and returns when it has run. Called on the queue's own
  // thread it runs the block at once instead of waiting for itself for ever.
  void sync(std::function<void()> block);

 private:
  DispatchQueue(std::string label, std::shared_ptr<Thread> thread);

  const std::string label_;
  const std::shared_ptr<Thread> thread_;  // null for the main queue
};

}  // namespace sdk
