// MessageLoop: runs the tasks posted to one thread, in posting order, and delayed tasks
// when they are due (by the process clock, so virtual time in tests). At most one loop
// per thread; MessageLoop::current() finds it. MessageLoopProxy is its thread-safe task
// runner, which outlives the loop: posting after the loop ended answers false.
//
// Every loop runs its tasks in the turns of its thread's run loop (MessagePumpRunLoop,
// sdk/base/message_pump.h), whatever its type; TYPE_UI is the loop of the main thread,
// attached to the main run loop (sdk/base/message_loop_ui.h).
//
// A loop is created, run and destroyed on its thread. Tasks still queued when it is
// destroyed are deleted there without running.
#pragma once

#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "sdk/base/callback.h"
#include "sdk/base/location.h"
#include "sdk/base/lock.h"
#include "sdk/base/message_pump.h"
#include "sdk/base/task_runner.h"
#include "sdk/base/time.h"

namespace base {

class MessageLoop;

namespace internal {

struct PendingTask {
  tracked_objects::Location posted_from;
  Closure task;
  TimeTicks delayed_run_time;  // null for an immediate task
  int sequence_num = 0;
  // For the delayed queue, a max-heap: the earliest time, then the earliest posting, wins.
  bool operator<(const PendingTask& other) const {
    if (delayed_run_time != other.delayed_run_time) return delayed_run_time > other.delayed_run_time;
    return sequence_num > other.sequence_num;
  }
};

// The queue between posting threads and the loop; it lives as long as a proxy does.
class IncomingTaskQueue : public RefCountedThreadSafe<IncomingTaskQueue> {
 public:
  explicit IncomingTaskQueue(MessageLoop* loop);

  bool AddToIncomingQueue(const tracked_objects::Location& from_here, const Closure& task,
                          TimeDelta delay);
  void ReloadWorkQueue(std::deque<PendingTask>* work_queue);
  void WillDestroyCurrentMessageLoop();
  bool IsLoopThread() const { return std::this_thread::get_id() == thread_id_; }

 private:
  friend class RefCountedThreadSafe<IncomingTaskQueue>;
  ~IncomingTaskQueue() = default;

  Lock lock_;
  MessageLoop* loop_;  // null once the loop is gone
  std::deque<PendingTask> incoming_;
  int next_sequence_num_ = 0;
  const std::thread::id thread_id_;
};

}  // namespace internal

class MessageLoopProxy : public SingleThreadTaskRunner {
 public:
  // The proxy of the calling thread's loop; null when the thread has none.
  static scoped_refptr<MessageLoopProxy> current();

  bool PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                       TimeDelta delay) override;
  bool RunsTasksOnCurrentThread() const override;

 private:
  friend class MessageLoop;
  explicit MessageLoopProxy(scoped_refptr<internal::IncomingTaskQueue> queue);
  ~MessageLoopProxy() override = default;

  scoped_refptr<internal::IncomingTaskQueue> queue_;
};

class MessageLoop : public MessagePump::Delegate {
 public:
  enum Type { TYPE_DEFAULT = 0, TYPE_UI = 1, TYPE_IO = 3 };

  explicit MessageLoop(Type type = TYPE_DEFAULT);
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  static MessageLoop* current();

  void PostTask(const tracked_objects::Location& from_here, const Closure& task);
  void PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                       TimeDelta delay);

  // Runs tasks until Quit (or, after QuitWhenIdle, until nothing is left to run now).
  // Runs may nest; Quit ends the innermost.
  void Run();
  // Runs the tasks that can run now, including delayed tasks already due, and returns.
  void RunUntilIdle();
  void Quit();
  void QuitWhenIdle();

  Type type() const { return type_; }
  const std::string& thread_name() const { return thread_name_; }
  void set_thread_name(const std::string& name) { thread_name_ = name; }
  scoped_refptr<MessageLoopProxy> message_loop_proxy() { return proxy_; }
  bool is_running() const { return run_state_ != nullptr; }

 protected:
  MessagePumpRunLoop* pump() { return pump_.get(); }

 private:
  friend class internal::IncomingTaskQueue;

  struct RunState {
    bool quit_when_idle_received = false;
  };

  bool DoWork() override;
  bool DoDelayedWork(TimeTicks* next_delayed_work_time) override;
  bool DoIdleWork() override;
  void RunWithState(RunState* state);
  void DeletePendingTasks();

  const Type type_;
  std::unique_ptr<MessagePumpRunLoop> pump_;
  scoped_refptr<internal::IncomingTaskQueue> incoming_;
  scoped_refptr<MessageLoopProxy> proxy_;
  std::deque<internal::PendingTask> work_queue_;
  std::priority_queue<internal::PendingTask> delayed_work_queue_;
  RunState* run_state_ = nullptr;
  std::string thread_name_;
};

}  // namespace base
