// Thread: a thread of its own running a message loop, reached through its task runner.
//
// Start* and Stop are called on the owning thread. Stop asks the loop to quit once the
// tasks already posted have run, waits for the thread to end, and is done at once when
// the thread is not running; the destructor stops the thread. Delayed tasks that are not
// yet due when the loop quits are deleted without running.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>
#include <string>

#include "sdk/base/message_loop.h"

namespace base {

class Thread {
 public:
  struct Options {
    Options() = default;
    Options(MessageLoop::Type type, size_t size) : message_loop_type(type), stack_size(size) {}
    MessageLoop::Type message_loop_type = MessageLoop::TYPE_DEFAULT;
    size_t stack_size = 0;  // 0: the system's default
  };

  explicit Thread(const std::string& name);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread and waits until its loop exists. False when the thread cannot be
  // made, or when it already runs.
  bool Start();
  bool StartWithOptions(const Options& options);
  void Stop();

  // The task runner of the thread's loop; null unless the thread runs.
  scoped_refptr<MessageLoopProxy> message_loop_proxy() const;
  // The loop itself, for its own thread's use; null unless the thread runs.
  MessageLoop* message_loop() const;
  bool IsRunning() const;
  const std::string& thread_name() const { return name_; }

 private:
  static void* ThreadMain(void* self);
  void Run(MessageLoop::Type type);

  const std::string name_;
  bool started_ = false;
  pthread_t thread_{};

  mutable std::mutex mutex_;
  std::condition_variable started_cv_;
  bool loop_ready_ = false;
  MessageLoop* message_loop_ = nullptr;
  scoped_refptr<MessageLoopProxy> proxy_;
  MessageLoop::Type pending_type_ = MessageLoop::TYPE_DEFAULT;
};

}  // namespace base
