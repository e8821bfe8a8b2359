#include "services/threads/chromium_thread.h"

#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "sdk/base/bind.h"
#include "sdk/base/location.h"

namespace {

std::once_flag g_ui_thread_once;
// Made once and never released: the UI loop lasts as long as the process.
std::shared_ptr<ChromiumUIThread>* g_ui_thread = nullptr;

// The threads that run. The stores' shared instances live until the process ends, and a
// thread of theirs that still ran while the process's statics were destroyed would post
// its replies through destroyed loops. Every running thread is stopped, its queued work
// run, when the process exits: the handler is registered on the first start, so it runs
// before anything made earlier is destroyed.
std::mutex& RunningLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::set<ChromiumThread*>& Running() {
  static auto* running = new std::set<ChromiumThread*>;
  return *running;
}

void StopRunningThreadsAtExit() {
  std::vector<ChromiumThread*> running;
  {
    std::lock_guard<std::mutex> lock(RunningLock());
    running.assign(Running().begin(), Running().end());
  }
  for (ChromiumThread* thread : running) thread->stop();
}

}  // namespace

std::shared_ptr<ChromiumThread> ChromiumThread::initWithType(int type, const std::optional<std::string>& name,
                                                             bool thread) {
  if (!name) return nullptr;
  return std::shared_ptr<ChromiumThread>(new ChromiumThread(type, *name, thread));
}

std::shared_ptr<ChromiumThread> ChromiumThread::init() {
  return initWithType(kTypeDefault, std::string("NONAME"), true);
}

std::shared_ptr<ChromiumThread> ChromiumThread::initWithName(const std::optional<std::string>& name) {
  return initWithType(kTypeDefault, name, true);
}

std::shared_ptr<ChromiumThread> ChromiumThread::initForIOWithName(const std::optional<std::string>& name) {
  return initWithType(kTypeIO, name, true);
}

ChromiumThread::ChromiumThread(int type, const std::string& name, bool thread) : name_(name), internal_name_(name) {
  options_.message_loop_type = static_cast<base::MessageLoop::Type>(type);
  if (thread) thread_ = std::make_unique<base::Thread>(internal_name_);
}

ChromiumThread::~ChromiumThread() {
  // The thread stops as it goes.
  std::lock_guard<std::mutex> lock(RunningLock());
  Running().erase(this);
}

bool ChromiumThread::start() {
  if (!thread_ || !thread_->StartWithOptions(options_)) return false;
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(StopRunningThreadsAtExit); });
  std::lock_guard<std::mutex> lock(RunningLock());
  Running().insert(this);
  return true;
}

void ChromiumThread::stop() {
  if (!thread_) return;
  thread_->Stop();
  std::lock_guard<std::mutex> lock(RunningLock());
  Running().erase(this);
}

scoped_refptr<base::MessageLoopProxy> ChromiumThread::proxy() {
  return thread_ ? thread_->message_loop_proxy() : nullptr;
}

bool ChromiumThread::waitForQueuedTasks(std::chrono::steady_clock::time_point deadline) {
  scoped_refptr<base::MessageLoopProxy> runner = proxy();
  // Shared with the task: a wait that gives up leaves the task a promise to keep.
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  return runner && runner->PostTask(FROM_HERE, base::Bind([ran] { ran->set_value(); })) &&
         done.wait_until(deadline) == std::future_status::ready;
}

void ChromiumThread::setupUIThread() {
  std::call_once(g_ui_thread_once,
                 [] { g_ui_thread = new std::shared_ptr<ChromiumUIThread>(ChromiumUIThread::init()); });
}

std::shared_ptr<ChromiumUIThread> ChromiumThread::uiThread() {
  setupUIThread();
  return *g_ui_thread;
}

std::shared_ptr<ChromiumUIThread> ChromiumUIThread::init() {
  std::shared_ptr<ChromiumUIThread> thread(new ChromiumUIThread());
  thread->message_loop_ = std::make_unique<base::MessageLoopForUI>();
  thread->message_loop_->Attach();
  return thread;
}

ChromiumUIThread::ChromiumUIThread() : ChromiumThread(kTypeUI, "UI", false) {}

ChromiumUIThread::~ChromiumUIThread() = default;

scoped_refptr<base::MessageLoopProxy> ChromiumUIThread::proxy() {
  return message_loop_ ? message_loop_->message_loop_proxy() : nullptr;
}
