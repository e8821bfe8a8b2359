#include "sdk/base/task_runner.h"

#include "sdk/base/logging.h"
#include "sdk/base/message_loop.h"

namespace base {
namespace {

// Carries a task to its runner and the reply back to the posting thread. It is deleted
// on the posting thread whenever that thread's loop can still take it, so that the reply
// and its bound arguments are released there.
class PostTaskAndReplyRelay {
 public:
  PostTaskAndReplyRelay(const tracked_objects::Location& from_here, const Closure& task,
                        const Closure& reply)
      : from_here_(from_here), origin_(MessageLoopProxy::current()), task_(task), reply_(reply) {}

  // On the target thread.
  void RunTaskAndPostReply();
  // The task was dropped without running (its runner stopped).
  void Abandon() {
    task_.Reset();
    if (origin_->BelongsToCurrentThread() || !origin_->DeleteSoon(from_here_, this)) delete this;
  }
  // On the posting thread.
  void RunReplyAndSelfDestruct() {
    reply_.Run();
    delete this;
  }

 private:
  tracked_objects::Location from_here_;
  scoped_refptr<MessageLoopProxy> origin_;
  Closure task_;
  Closure reply_;
};

// The two legs are bound states of their own so that a leg dropped without running still
// disposes of the relay in the right place.
class RelayTaskLeg : public internal::BindStateBase<void()> {
 public:
  explicit RelayTaskLeg(PostTaskAndReplyRelay* relay) : relay_(relay) {}
  ~RelayTaskLeg() override {
    if (relay_) relay_->Abandon();
  }
  void Run() override {
    PostTaskAndReplyRelay* relay = relay_;
    relay_ = nullptr;
    relay->RunTaskAndPostReply();
  }

 private:
  PostTaskAndReplyRelay* relay_;
};

class RelayReplyLeg : public internal::BindStateBase<void()> {
 public:
  explicit RelayReplyLeg(PostTaskAndReplyRelay* relay) : relay_(relay) {}
  // Dropped unrun: destroyed by the posting thread's loop as it ends, or on the target
  // thread when the posting thread's loop was already gone.
  ~RelayReplyLeg() override { delete relay_; }
  void Run() override {
    PostTaskAndReplyRelay* relay = relay_;
    relay_ = nullptr;
    relay->RunReplyAndSelfDestruct();
  }

 private:
  PostTaskAndReplyRelay* relay_;
};

void PostTaskAndReplyRelay::RunTaskAndPostReply() {
  task_.Run();
  task_.Reset();  // the task's bound arguments go on the target thread
  origin_->PostTask(from_here_, Closure(std::make_shared<RelayReplyLeg>(this)));
}

}  // namespace

bool TaskRunner::PostTask(const tracked_objects::Location& from_here, const Closure& task) {
  return PostDelayedTask(from_here, task, TimeDelta());
}

bool TaskRunner::PostTaskAndReply(const tracked_objects::Location& from_here,
                                  const Closure& task, const Closure& reply) {
  CHECK(MessageLoop::current()) << "PostTaskAndReply needs a message loop on the calling thread";
  auto* relay = new PostTaskAndReplyRelay(from_here, task, reply);
  return PostTask(from_here, Closure(std::make_shared<RelayTaskLeg>(relay)));
}

}  // namespace base
