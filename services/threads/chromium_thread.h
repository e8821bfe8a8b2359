// ChromiumThread: the application's owner of one base-library message loop, through
// whose task runner (proxy) the native stores post work: a thread of its own with a
// named loop (the stores' IO threads "HistoryDB::DB", "FavoritesDB::DB",
// "FavoritesDB::File"), or, in ChromiumUIThread, the UI loop of the main thread, which
// the main run loop drives, so that the stores' replies come back to the main thread.
//
// Created and started on the main thread; the task runner may be used from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sdk/base/message_loop.h"
#include "sdk/base/message_loop_ui.h"
#include "sdk/base/thread.h"

class ChromiumUIThread;

class ChromiumThread {
 public:
  // Loop types, in the base library's numbering.
  static const int kTypeDefault = 0;
  static const int kTypeUI = 1;
  static const int kTypeIO = 3;

  // The designated initializer: a loop of `type` named `name`, with a thread of its own
  // (not yet running) when `thread` is true. Null for a null name.
  static std::shared_ptr<ChromiumThread> initWithType(int type, const std::optional<std::string>& name, bool thread);
  // Type 0 named "NONAME", with a thread.
  static std::shared_ptr<ChromiumThread> init();
  static std::shared_ptr<ChromiumThread> initWithName(const std::optional<std::string>& name);
  static std::shared_ptr<ChromiumThread> initForIOWithName(const std::optional<std::string>& name);

  // Makes the process's one ChromiumUIThread, once; later calls do nothing. Main thread,
  // before anything asks for the UI task runner.
  static void setupUIThread();
  // setupUIThread, then the process's ChromiumUIThread (kept until the process ends).
  static std::shared_ptr<ChromiumUIThread> uiThread();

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
  // Blocks the caller until the loop has run every task queued on it so far, or until
  // `deadline`; false when that passed first or nothing runs the loop. What those tasks
  // post back waits in its own queue. For the end of the process, when what is queued
  // must be written before it goes: a thread of the loop's own must not wait for itself.
  bool waitForQueuedTasks(std::chrono::steady_clock::time_point deadline);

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

// The UI message loop of the main thread, attached to the main run loop; it has no thread
// of its own.
class ChromiumUIThread : public ChromiumThread {
 public:
  // Type 1, named "UI": makes the UI message loop on the calling (main) thread and
  // attaches it to the main run loop.
  static std::shared_ptr<ChromiumUIThread> init();
  // A UI loop is never made with a name or as an IO loop.
  static std::shared_ptr<ChromiumThread> initWithName(const std::optional<std::string>&) { return nullptr; }
  static std::shared_ptr<ChromiumThread> initForIOWithName(const std::optional<std::string>&) { return nullptr; }

  ~ChromiumUIThread() override;

  // The loop lives as long as this object: start answers true and does nothing, stop
  // does nothing.
  bool start() override { return true; }
  void stop() override {}
  scoped_refptr<base::MessageLoopProxy> proxy() override;

 private:
  ChromiumUIThread();
  std::unique_ptr<base::MessageLoopForUI> message_loop_;
};
