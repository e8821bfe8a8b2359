#include "sdk/base/message_loop.h"

#include "sdk/base/logging.h"

namespace base {
namespace {

thread_local MessageLoop* g_current_loop = nullptr;

// A delayed task counts as due this close to its time. Timers of the run loop that drives
// a loop fire within a microsecond of their deadline, computed in floating seconds,
// while task times are whole microseconds: without the slack such a timer could find its
// task not yet due and be set again for the same moment, for ever on virtual time.
const TimeDelta kDueSlack = TimeDelta::FromMicroseconds(2);

}  // namespace

namespace internal {

IncomingTaskQueue::IncomingTaskQueue(MessageLoop* loop)
    : loop_(loop), thread_id_(std::this_thread::get_id()) {}

bool IncomingTaskQueue::AddToIncomingQueue(const tracked_objects::Location& from_here,
                                           const Closure& task, TimeDelta delay) {
  DCHECK(!task.is_null()) << from_here.ToString();
  DCHECK(delay >= TimeDelta()) << "negative delay";
  PendingTask pending;
  pending.posted_from = from_here;
  pending.task = task;
  if (delay > TimeDelta()) pending.delayed_run_time = TimeTicks::Now() + delay;
  AutoLock lock(lock_);
  if (!loop_) return false;
  pending.sequence_num = next_sequence_num_++;
  incoming_.push_back(std::move(pending));
  // Under the lock, so that the loop (and its pump) cannot go away meanwhile.
  loop_->pump_->ScheduleWork();
  return true;
}

void IncomingTaskQueue::ReloadWorkQueue(std::deque<PendingTask>* work_queue) {
  AutoLock lock(lock_);
  work_queue->swap(incoming_);
}

void IncomingTaskQueue::WillDestroyCurrentMessageLoop() {
  AutoLock lock(lock_);
  loop_ = nullptr;
}

}  // namespace internal

MessageLoopProxy::MessageLoopProxy(scoped_refptr<internal::IncomingTaskQueue> queue)
    : queue_(std::move(queue)) {}

scoped_refptr<MessageLoopProxy> MessageLoopProxy::current() {
  MessageLoop* loop = MessageLoop::current();
  return loop ? loop->message_loop_proxy() : nullptr;
}

bool MessageLoopProxy::PostDelayedTask(const tracked_objects::Location& from_here,
                                       const Closure& task, TimeDelta delay) {
  return queue_->AddToIncomingQueue(from_here, task, delay);
}

bool MessageLoopProxy::RunsTasksOnCurrentThread() const { return queue_->IsLoopThread(); }

MessageLoop::MessageLoop(Type type) : type_(type), pump_(std::make_unique<MessagePumpRunLoop>()) {
  CHECK(!g_current_loop) << "a thread has at most one message loop";
  g_current_loop = this;
  incoming_ = new internal::IncomingTaskQueue(this);
  proxy_ = new MessageLoopProxy(incoming_);
}

MessageLoop::~MessageLoop() {
  DCHECK(g_current_loop == this);
  DCHECK(!run_state_) << "a message loop destroyed while running";
  incoming_->WillDestroyCurrentMessageLoop();
  DeletePendingTasks();
  g_current_loop = nullptr;
}

void MessageLoop::DeletePendingTasks() {
  // Deleting a task may destroy objects that post again; those posts are refused now, so
  // a few rounds empty everything.
  while (true) {
    incoming_->ReloadWorkQueue(&work_queue_);
    if (work_queue_.empty() && delayed_work_queue_.empty()) break;
    std::deque<internal::PendingTask> work;
    work.swap(work_queue_);
    work.clear();
    while (!delayed_work_queue_.empty()) delayed_work_queue_.pop();
  }
}

MessageLoop* MessageLoop::current() { return g_current_loop; }

void MessageLoop::PostTask(const tracked_objects::Location& from_here, const Closure& task) {
  incoming_->AddToIncomingQueue(from_here, task, TimeDelta());
}

void MessageLoop::PostDelayedTask(const tracked_objects::Location& from_here,
                                  const Closure& task, TimeDelta delay) {
  incoming_->AddToIncomingQueue(from_here, task, delay);
}

void MessageLoop::RunWithState(RunState* state) {
  DCHECK(g_current_loop == this);
  RunState* previous = run_state_;
  run_state_ = state;
  pump_->Run(this);
  run_state_ = previous;
}

void MessageLoop::Run() {
  RunState state;
  RunWithState(&state);
}

void MessageLoop::RunUntilIdle() {
  RunState state;
  state.quit_when_idle_received = true;
  RunWithState(&state);
}

void MessageLoop::Quit() {
  if (run_state_) pump_->Quit();
}

void MessageLoop::QuitWhenIdle() {
  if (run_state_) run_state_->quit_when_idle_received = true;
}

bool MessageLoop::DoWork() {
  for (;;) {
    if (work_queue_.empty()) {
      incoming_->ReloadWorkQueue(&work_queue_);
      if (work_queue_.empty()) return false;
    }
    internal::PendingTask pending = std::move(work_queue_.front());
    work_queue_.pop_front();
    if (!pending.delayed_run_time.is_null()) {
      const TimeTicks run_time = pending.delayed_run_time;
      delayed_work_queue_.push(std::move(pending));
      if (delayed_work_queue_.top().delayed_run_time == run_time) pump_->ScheduleDelayedWork(run_time);
      continue;
    }
    pending.task.Run();
    return true;
  }
}

bool MessageLoop::DoDelayedWork(TimeTicks* next_delayed_work_time) {
  if (delayed_work_queue_.empty()) {
    *next_delayed_work_time = TimeTicks();
    return false;
  }
  const TimeTicks next_run_time = delayed_work_queue_.top().delayed_run_time;
  if (next_run_time > TimeTicks::Now() + kDueSlack) {
    *next_delayed_work_time = next_run_time;
    return false;
  }
  internal::PendingTask pending = delayed_work_queue_.top();
  delayed_work_queue_.pop();
  *next_delayed_work_time =
      delayed_work_queue_.empty() ? TimeTicks() : delayed_work_queue_.top().delayed_run_time;
  pending.task.Run();
  return true;
}

bool MessageLoop::DoIdleWork() {
  // Outside Run, a loop driven by its pump (the attached UI loop) has no run to end.
  if (run_state_ && run_state_->quit_when_idle_received) pump_->Quit();
  return false;
}

}  // namespace base
