// Task runners: where closures are posted to run, now or after a delay, in posting order.
//
// TaskRunner: thread-safe, reference counted; posting answers false (and drops the task
// on the posting thread) when the target can no longer run tasks, for instance after its
// message loop ended. SequencedTaskRunner adds DeleteSoon/ReleaseSoon;
// SingleThreadTaskRunner runs everything on one thread. MessageLoopProxy
// (sdk/base/message_loop.h) is the one implementation.
#pragma once

#include <utility>

#include "sdk/base/bind.h"
#include "sdk/base/callback.h"
#include "sdk/base/location.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/time.h"

namespace base {

struct TaskRunnerTraits;

class TaskRunner : public RefCountedThreadSafe<TaskRunner, TaskRunnerTraits> {
 public:
  bool PostTask(const tracked_objects::Location& from_here, const Closure& task);
  virtual bool PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                               TimeDelta delay) = 0;
  virtual bool RunsTasksOnCurrentThread() const = 0;

  // Runs `task` here, then `reply` on the calling thread, whose message loop must be
  // running tasks. The reply, with its bound arguments, is always destroyed on the calling
  // thread, also when it is not run (a reply bound to an invalidated WeakPtr, or a task
  // that never ran because this runner stopped). Answers false when the task could not be
  // posted.
  bool PostTaskAndReply(const tracked_objects::Location& from_here, const Closure& task,
                        const Closure& reply);

 protected:
  friend struct TaskRunnerTraits;
  TaskRunner() = default;
  virtual ~TaskRunner() = default;
};

struct TaskRunnerTraits {
  static void Destruct(const TaskRunner* runner) { delete runner; }
};

class SequencedTaskRunner : public TaskRunner {
 public:
  // Deletes (or releases) the object on this runner's thread. When the task cannot be
  // posted the object is leaked rather than destroyed on the wrong thread.
  template <class T>
  bool DeleteSoon(const tracked_objects::Location& from_here, const T* object) {
    return PostTask(from_here, Bind(&DeleteObject<T>, Unretained(object)));
  }
  template <class T>
  bool ReleaseSoon(const tracked_objects::Location& from_here, const T* object) {
    return PostTask(from_here, Bind(&ReleaseObject<T>, Unretained(object)));
  }

 private:
  template <class T>
  static void DeleteObject(const T* object) { delete object; }
  template <class T>
  static void ReleaseObject(const T* object) { object->Release(); }
};

class SingleThreadTaskRunner : public SequencedTaskRunner {
 public:
  bool BelongsToCurrentThread() const { return RunsTasksOnCurrentThread(); }
};

namespace internal {

template <typename R>
void ReturnAsParamAdapter(const Callback<R()>& func, R* result) {
  *result = func.Run();
}

template <typename R, typename ReplyArg>
void ReplyAdapter(const Callback<void(ReplyArg)>& callback, R* result) {
  callback.Run(std::move(*result));
}

}  // namespace internal

// PostTaskAndReply that hands the task's result to the reply. The result lives with the
// reply and is destroyed with it on the calling thread.
template <typename R, typename ReplyArg>
bool PostTaskAndReplyWithResult(TaskRunner* task_runner,
                                const tracked_objects::Location& from_here,
                                const Callback<R()>& task,
                                const Callback<void(ReplyArg)>& reply) {
  R* result = new R();
  return task_runner->PostTaskAndReply(
      from_here, Bind(&internal::ReturnAsParamAdapter<R>, task, Unretained(result)),
      Bind(&internal::ReplyAdapter<R, ReplyArg>, reply, Owned(result)));
}

}  // namespace base
