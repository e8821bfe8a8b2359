/*
 * Runs a MessageLoop on a pthread and publishes it to other threads. The starter blocks until the
 * new thread has stored its loop and proxy under mutex_; Stop posts a quit task through that proxy
 * and joins. The loop lives on the new thread's stack, so its pointers are valid just while Run is
 * inside its block.
 */
#include "sdk/base/thread.h"

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"

namespace base {
namespace {

void QuitCurrentWhenIdle() { MessageLoop::current()->QuitWhenIdle(); }

}  // namespace

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithOptions(Options()); }

bool Thread::StartWithOptions(const Options& options) {
  if (started_) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (options.stack_size > 0) pthread_attr_setstacksize(&attr, options.stack_size);
  {
    // Set before pthread_create, as the new thread reads pending_type_ as soon as it runs.
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ready_ = false;
    pending_type_ = options.message_loop_type;
  }
  const int err = pthread_create(&thread_, &attr, &Thread::ThreadMain, this);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    LOG(ERROR) << "cannot create thread " << name_ << ": error " << err;
    return false;
  }
  started_ = true;
  std::unique_lock<std::mutex> lock(mutex_);
  // Testing loop_ready_ covers both a spurious wakeup and a notification sent before this wait
  // began.
  started_cv_.wait(lock, [this] { return loop_ready_; });
  return true;
}

void* Thread::ThreadMain(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  MessageLoop::Type type;
  {
    std::lock_guard<std::mutex> lock(thread->mutex_);
    type = thread->pending_type_;
  }
  thread->Run(type);
  return nullptr;
}

void Thread::Run(MessageLoop::Type type) {
  // The system limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  {
    MessageLoop loop(type);
    loop.set_thread_name(name_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      message_loop_ = &loop;
      proxy_ = loop.message_loop_proxy();
      loop_ready_ = true;
    }
    started_cv_.notify_all();
    loop.Run();
    // Declared after loop, so the pointers are cleared and the mutex freed before the loop is
    // destroyed.
    std::lock_guard<std::mutex> lock(mutex_);
    message_loop_ = nullptr;
    proxy_ = nullptr;
  }
}

void Thread::Stop() {
  if (!started_) return;
  // Null when the loop has already ended by itself; the join is still needed then.
  scoped_refptr<MessageLoopProxy> proxy = message_loop_proxy();
  if (proxy) proxy->PostTask(FROM_HERE, Bind(&QuitCurrentWhenIdle));
  pthread_join(thread_, nullptr);
  started_ = false;
}

scoped_refptr<MessageLoopProxy> Thread::message_loop_proxy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proxy_;
}

MessageLoop* Thread::message_loop() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_loop_;
}

bool Thread::IsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_loop_ != nullptr;
}

}  // namespace base
