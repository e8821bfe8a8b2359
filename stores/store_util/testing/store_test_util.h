// Test support for the stores: virtual time with the UI message loop attached to the
// main run loop, a database thread whose queue a test can drain or hold, a fresh folder
// for the files, a stand-in storage for the collections, reading and writing files past
// the stores, and the child processes of the crash tests. Tests include this header; it
// is not part of the library.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/message_loop_ui.h"
#include "sdk/base/thread.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/sql/connection.h"
#include "sdk/sql/statement.h"

namespace zarvo {

// Virtual time and the UI loop, for as long as the object lives (on the main thread).
class StoreTestLoop {
 public:
  StoreTestLoop() {
    sdk::Clock::useVirtualTime();
    loop_.Attach();
  }
  ~StoreTestLoop() {
    sdk::RunLoop::main().runUntilIdle();
    sdk::Clock::useRealTime();
  }

  scoped_refptr<base::SingleThreadTaskRunner> ui() { return loop_.message_loop_proxy(); }
  // Runs what the UI loop can run now.
  void RunUntilIdle() { sdk::RunLoop::main().runUntilIdle(); }
  // Moves virtual time, running the UI loop at every frame tick.
  void Advance(double seconds) { sdk::RunLoop::main().advance(seconds); }

 private:
  base::MessageLoopForUI loop_;
};

// Waits until `runner` has run everything posted to it so far; at once when it no longer
// runs tasks (a stopped thread has nothing left to run).
inline void FlushRunner(const scoped_refptr<base::SequencedTaskRunner>& runner) {
  std::promise<void> done;
  if (!runner || !runner->PostTask(FROM_HERE, base::Bind([&done] { done.set_value(); }))) return;
  done.get_future().wait();
}

// A database thread ("FavoritesDB::DB"), stopped with the object.
class StoreTestDatabaseThread {
 public:
  StoreTestDatabaseThread() : thread_("FavoritesDB::DB") {
    thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
  }

  scoped_refptr<base::SequencedTaskRunner> runner() { return thread_.message_loop_proxy(); }

  // Waits until the thread has run everything posted to it so far (so every reply of
  // that work is queued on the UI loop).
  void Flush() { FlushRunner(thread_.message_loop_proxy()); }

  // Holds the thread's queue until Release: work posted meanwhile waits, so a test can
  // act while a save is in flight.
  void Hold() {
    gate_ = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate_->get_future().share();
    thread_.message_loop_proxy()->PostTask(FROM_HERE, base::Bind([opened] { opened.wait(); }));
  }
  void Release() {
    if (gate_) gate_->set_value();
    gate_.reset();
  }

  void Stop() {
    Release();
    thread_.Stop();
  }

 private:
  base::Thread thread_;
  std::shared_ptr<std::promise<void>> gate_;
};

// Drains the database thread and the UI loop in turn until replies stop making work.
inline void RunStoresUntilIdle(StoreTestLoop* loop, StoreTestDatabaseThread* db) {
  for (int round = 0; round < 4; ++round) {
    db->Flush();
    loop->RunUntilIdle();
  }
}

// A new folder, deleted with its contents when the object goes. A crash test's folder is
// in memory where the system has one (/dev/shm): a killed process leaves what it wrote in
// the page cache on any file system, and the rounds need not wait for a disk.
class StoreTestDir {
 public:
  explicit StoreTestDir(bool in_memory = false) {
    const bool shm = in_memory && base::DirectoryExists(base::FilePath("/dev/shm"));
    std::string path = std::string(shm ? "/dev/shm" : "/tmp") + "/zarvo-store-XXXXXX";
    if (mkdtemp(path.data())) path_ = base::FilePath(path);
  }
  ~StoreTestDir() {
    if (!path_.empty()) base::DeleteFile(path_, true);
  }
  const base::FilePath& path() const { return path_; }
  base::FilePath Append(const std::string& name) const { return path_.Append(name); }

 private:
  base::FilePath path_;
};

// What a test's stand-in for a store's storage saw: the load callback (kept until the test
// runs it), every save with its reply (held until CompleteSave), the exit saves, and a
// cancellation flag the test may set.
template <class Storage, class Snapshot>
struct FakeStorageState {
  void CompleteSave(bool ok) {
    typename Storage::SaveCallback reply = pending_replies.front();
    pending_replies.erase(pending_replies.begin());
    reply.Run(ok);
  }

  typename Storage::LoadCallback load;
  std::vector<scoped_refptr<Snapshot>> saves;
  std::vector<typename Storage::SaveCallback> pending_replies;
  std::vector<scoped_refptr<Snapshot>> exit_saves;
  bool cancelled = false;
  int save_now_started = 0;
};

// A storage that writes down what it is asked into a FakeStorageState. A test derives
// from it and sends the two save methods of its store to RecordSave and RecordExitSave.
template <class Storage, class Snapshot>
class FakeStorageBase : public Storage {
 public:
  typedef FakeStorageState<Storage, Snapshot> State;

  explicit FakeStorageBase(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void Load(const typename Storage::LoadCallback& callback) override { state_->load = callback; }
  void Cancel() override { state_->cancelled = true; }
  bool IsCancelled() const override { return state_->cancelled; }
  void SaveNowStarted() override { ++state_->save_now_started; }

 protected:
  void RecordSave(const scoped_refptr<Snapshot>& snapshot, const typename Storage::SaveCallback& reply) {
    state_->saves.push_back(snapshot);
    state_->pending_replies.push_back(reply);
  }
  void RecordExitSave(const scoped_refptr<Snapshot>& snapshot) { state_->exit_saves.push_back(snapshot); }

 private:
  std::shared_ptr<State> state_;
};

// Runs SQL on a file through the sqlite3 tool, so that old and foreign files are made by
// another writer than ours.
inline bool RunSqlite3(const base::FilePath& path, const std::string& sql) {
  const std::string command = "sqlite3 -bail '" + path.value() + "' > /dev/null";
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  fwrite(sql.data(), 1, sql.size(), pipe);
  return pclose(pipe) == 0;
}

// SQL that fills a store file's meta table with its version and last compatible version.
inline std::string MetaVersionsSql(int version, int compatible) {
  return "INSERT INTO meta VALUES('version','" + std::to_string(version) +
         "');INSERT INTO meta VALUES('last_compatible_version','" + std::to_string(compatible) + "');";
}

// The rows of a query on a file that no store holds open, each as its columns' text
// joined by '|'.
inline std::vector<std::string> QueryRows(const base::FilePath& path, const std::string& sql) {
  std::vector<std::string> rows;
  sql::Connection db;
  if (!db.Open(path)) {
    ADD_FAILURE() << "cannot open " << path.value();
    return rows;
  }
  sql::Statement s(db.GetUniqueStatement(sql.c_str()));
  while (s.Step()) {
    std::string row;
    for (int i = 0; i < s.ColumnCount(); ++i) row += (i ? "|" : "") + s.ColumnString(i);
    rows.push_back(row);
  }
  EXPECT_TRUE(s.Succeeded()) << sql;
  return rows;
}

// The bytes of a file; empty when it cannot be read.
inline std::string FileBytes(const base::FilePath& path) {
  std::string bytes;
  base::ReadFileToString(path, &bytes);
  return bytes;
}

// A crash test's child process, which reports to its parent through a pipe.
struct ReportingChild {
  pid_t pid = -1;
  int fd = -1;  // the read end
};

// Forks a child that runs `run` with the write end of the pipe; `run` ends the process
// (_exit), or the child ends when it returns. pid -1 when the pipe or the fork failed.
inline ReportingChild ForkReportingChild(const std::function<void(int fd)>& run) {
  int fds[2];
  if (pipe(fds) != 0) return ReportingChild();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    run(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return ReportingChild();
  }
  ReportingChild child;
  child.pid = pid;
  child.fd = fds[0];
  return child;
}

// Reads exactly `size` bytes; false when the pipe ends first (a report cut short by a
// kill was never confirmed).
inline bool ReadWhole(int fd, void* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zarvo
