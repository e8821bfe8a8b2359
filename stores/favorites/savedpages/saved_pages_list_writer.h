// Keeps "savedpages.db" in step with the saved pages folder: a change schedules a write,
// the folder's order is taken when the commit interval (10 seconds) has passed, so that a
// burst of changes is written once, and the file is replaced atomically on the file
// thread. A change still waiting when the writer goes is written at once.
//
// Owner's (UI) thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdk/base/file_path.h"
#include "sdk/base/important_file_writer.h"
#include "sdk/base/task_runner.h"

class SavedPagesListWriter : public base::ImportantFileWriter::DataSerializer {
 public:
  // The folder's page paths in order; called on the owner's thread when the data is due.
  using PathsSource = std::function<std::vector<base::FilePath>()>;

  SavedPagesListWriter(scoped_refptr<base::SequencedTaskRunner> file_task_runner, const base::FilePath& thumbnail_dir,
                       const base::FilePath& saved_pages_dir);
  ~SavedPagesListWriter() override;
  SavedPagesListWriter(const SavedPagesListWriter&) = delete;
  SavedPagesListWriter& operator=(const SavedPagesListWriter&) = delete;

  // The folder whose order is written; nothing is written without one.
  void set_paths_source(PathsSource source) { paths_source_ = std::move(source); }

  void ScheduleWrite() { writer_.ScheduleWrite(this); }
  bool HasPendingWrite() const { return writer_.HasPendingWrite(); }
  // A write waiting for the commit interval is made now.
  void WritePendingNow() {
    if (writer_.HasPendingWrite()) writer_.DoScheduledWrite();
  }

  // base::ImportantFileWriter::DataSerializer
  bool SerializeData(std::string* data) override;

 private:
  const base::FilePath saved_pages_dir_;
  PathsSource paths_source_;
  base::ImportantFileWriter writer_;
};
