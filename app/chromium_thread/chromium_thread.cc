/*
 * Wraps a base::Thread that is made idle, runs once started and is reached by posting to its
 * proxy. The factories all end in initWithType, which refuses a missing name before anything is
 * built. The loop type is only stored at construction and takes effect in start(); an object made
 * without a thread answers start() with false and proxy() with null.
 */
#include "app/chromium_thread/chromium_thread.h"

std::shared_ptr<ChromiumThread> ChromiumThread::initWithType(int type,
                                                             const std::optional<std::string>& name,
                                                             bool thread) {
  if (!name) return nullptr;
  // The constructor is protected, so std::make_shared could not call it.
  return std::shared_ptr<ChromiumThread>(new ChromiumThread(type, *name, thread));
}

std::shared_ptr<ChromiumThread> ChromiumThread::init() {
  return initWithType(kTypeDefault, std::string("NONAME"), true);
}

std::shared_ptr<ChromiumThread> ChromiumThread::initWithName(const std::optional<std::string>& name) {
  return initWithType(kTypeDefault, name, true);
}

std::shared_ptr<ChromiumThread> ChromiumThread::initForIOWithName(
    const std::optional<std::string>& name) {
  return initWithType(kTypeIO, name, true);
}

ChromiumThread::ChromiumThread(int type, const std::string& name, bool thread)
    : name_(name), internal_name_(name) {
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
