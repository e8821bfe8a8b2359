// ChromiumThread: the application's owner of one base-library message loop, through
// whose task runner (proxy) the native stores post work: a thread of its own with a
// named loop (the stores' IO threads "HistoryDB::DB", "FavoritesDB::DB",
// "FavoritesDB::File").
//
// Created and started on the main thread; the task runner may be used from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/base/message_loop.h"
#include "sdk/base/thread.h"

class ChromiumThread {
 public:
  // Loop types, in the base library's numbering.
  static const int kTypeDefault = 0;
  static const int kTypeUI = 1;
  static const int kTypeIO = 3;

  // The designated initializer: a loop of `type` named `name`, with a thread of its own
  // (not yet running) when `thread` is true. Null for a null name.
  static std::shared_ptr<ChromiumThread> initWithType(int type, const std::optional<std::string>& name,
                                                      bool thread);
  // Type 0 named "NONAME", with a thread.
  static std::shared_ptr<ChromiumThread> init();
  static std::shared_ptr<ChromiumThread> initWithName(const std::optional<std::string>& name);
  static std::shared_ptr<ChromiumThread> initForIOWithName(const std::optional<std::string>& name);

  virtual ~ChromiumThread();
  ChromiumThread(const ChromiumThread&) = delete;
  ChromiumThread& operator=(const ChromiumThread&) = delete;

  // Starts the thread with a loop of the stored type; true when it runs.
  virtual bool start();
  // Asks the loop to quit once the tasks already queued have run and waits for the thread
  // to end; nothing when it does not run.
  virtual void stop();
  // The loop's task runner; null when there is no thread or its loop does not run.
  virtual scoped_refptr<base::MessageLoopProxy> proxy();

  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  const char* internalName() const { return internal_name_.c_str(); }
  void setInternalName(const char* name) { internal_name_ = name ? name : ""; }

 protected:
  ChromiumThread(int type, const std::string& name, bool thread);

 private:
  base::Thread::Options options_;
  std::unique_ptr<base::Thread> thread_;
  std::string name_;
  std::string internal_name_;
};
