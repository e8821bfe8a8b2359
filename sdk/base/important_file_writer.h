// ImportantFileWriter: keeps one file whose contents must survive crashes whole. A write
// goes to a temporary file in the same folder, is flushed to disk and then renamed over
// the file, so a reader sees the old contents or the new, never a mix.
//
// Writes can be scheduled: the serializer is asked for the data once the commit interval
// (10 seconds unless set) has passed after the first scheduled change, and changes within
// that interval are written together. The data is produced on the owner's thread and
// written on the given task runner. Destroying the writer writes a pending change at once.
//
// Owner's thread only (it needs a message loop for the schedule).
#pragma once

#include <string>

#include "sdk/base/file_path.h"
#include "sdk/base/task_runner.h"
#include "sdk/base/time.h"
#include "sdk/base/timer.h"

namespace base {

class ImportantFileWriter {
 public:
  class DataSerializer {
   public:
    // Fills *data with the file's contents; false to skip this write.
    virtual bool SerializeData(std::string* data) = 0;

   protected:
    virtual ~DataSerializer() = default;
  };

  // Writes `data` to `path` atomically, on the calling thread. False (with the old file
  // left as it was) when any step fails.
  static bool WriteFileAtomically(const FilePath& path, const std::string& data);

  ImportantFileWriter(const FilePath& path, scoped_refptr<SequencedTaskRunner> task_runner);
  ~ImportantFileWriter();
  ImportantFileWriter(const ImportantFileWriter&) = delete;
  ImportantFileWriter& operator=(const ImportantFileWriter&) = delete;

  const FilePath& path() const { return path_; }
  bool HasPendingWrite() const { return timer_.IsRunning(); }

  // Posts an atomic write of `data` to the task runner at once, dropping a scheduled one.
  void WriteNow(const std::string& data);
  // Asks `serializer` for the data when the commit interval has passed; a schedule while
  // one is pending only replaces the serializer. The serializer must stay alive until the
  // write happens or the writer is destroyed.
  void ScheduleWrite(DataSerializer* serializer);
  // Serializes and writes a scheduled change now.
  void DoScheduledWrite();

  TimeDelta commit_interval() const { return commit_interval_; }
  void set_commit_interval(TimeDelta interval) { commit_interval_ = interval; }

 private:
  const FilePath path_;
  const scoped_refptr<SequencedTaskRunner> task_runner_;
  OneShotTimer timer_;
  DataSerializer* serializer_ = nullptr;
  TimeDelta commit_interval_;
};

}  // namespace base
