// Test support for the stores: virtual time with the UI message loop attached to the
// main run loop, a database thread whose queue a test can drain or hold, and a fresh
// folder for the files. Tests include this header; it is not part of the library.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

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

// A database thread ("FavoritesDB::DB"), stopped with the object.
class StoreTestDatabaseThread {
 public:
  StoreTestDatabaseThread() : thread_("FavoritesDB::DB") {
    thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
  }

  scoped_refptr<base::SequencedTaskRunner> runner() { return thread_.message_loop_proxy(); }

  // Waits until the thread has run everything posted to it so far (so every reply of
  // that work is queued on the UI loop). A stopped thread has nothing left to run.
  void Flush() {
    scoped_refptr<base::SequencedTaskRunner> runner = thread_.message_loop_proxy();
    std::promise<void> done;
    if (!runner || !runner->PostTask(FROM_HERE, base::Bind([&done] { done.set_value(); }))) return;
    done.get_future().wait();
  }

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

// A new folder, deleted with its contents when the object goes.
class StoreTestDir {
 public:
  StoreTestDir() {
    char path[] = "/tmp/zarvo-store-XXXXXX";
    if (mkdtemp(path)) path_ = base::FilePath(path);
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

// Runs SQL on a file through the sqlite3 tool, so that old and foreign files are made by
// another writer than ours.
inline bool RunSqlite3(const base::FilePath& path, const std::string& sql) {
  const std::string command = "sqlite3 -bail '" + path.value() + "' > /dev/null";
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  fwrite(sql.data(), 1, sql.size(), pipe);
  return pclose(pipe) == 0;
}

// The rows of a query on a file that no store holds open, each as its columns' text
// joined by '|'.
inline std::vector<std::string> QueryRows(const base::FilePath& path, const std::string& sql) {
  std::vector<std::string> rows;
  sql::Connection db;
  if (!db.Open(path)) return rows;
  sql::Statement s(db.GetUniqueStatement(sql.c_str()));
  while (s.Step()) {
    std::string row;
    for (int i = 0; i < s.ColumnCount(); ++i) row += (i ? "|" : "") + s.ColumnString(i);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zarvo
