#include "services/threads/chromium_thread.h"

#include <mutex>

namespace {

std::once_flag g_ui_thread_once;
// Made once and never released: the UI loop lasts as long as the process.
std::shared_ptr<ChromiumUIThread>* g_ui_thread = nullptr;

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

ChromiumThread::~ChromiumThread() = default;  // the thread stops as it goes

bool ChromiumThread::start() { return thread_ && thread_->StartWithOptions(options_); }

void ChromiumThread::stop() {
  if (thread_) thread_->Stop();
}

scoped_refptr<base::MessageLoopProxy> ChromiumThread::proxy() {
  return thread_ ? thread_->message_loop_proxy() : nullptr;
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
