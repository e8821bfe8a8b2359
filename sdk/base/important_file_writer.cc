/*
 * Gathers changes to one file behind a one-shot timer and hands the finished bytes to a task
 * runner. ScheduleWrite keeps the serializer and starts the timer; DoScheduledWrite asks that
 * serializer for the data and passes it to WriteNow, which posts the write. The timer and
 * serializer_ are set and cleared together, so a running timer means that a serializer is waiting.
 */
#include "sdk/base/important_file_writer.h"

#include "sdk/base/bind.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/file_util.h"

namespace base {
namespace {

const int kDefaultCommitIntervalSeconds = 10;

void WriteToDisk(const FilePath& path, const std::string& data) {
  ImportantFileWriter::WriteFileAtomically(path, data);
}

}  // namespace

bool ImportantFileWriter::WriteFileAtomically(const FilePath& path, const std::string& data) {
  // The stores' files are for the owner's eyes alone.
  if (!sdk::FileData::writeAtomically(path.value(), data.data(), data.size(), 0600)) {
    LOG(WARNING) << "cannot write " << path.value();
    return false;
  }
  return true;
}

ImportantFileWriter::ImportantFileWriter(const FilePath& path,
                                         scoped_refptr<SequencedTaskRunner> task_runner)
    : path_(path),
      task_runner_(std::move(task_runner)),
      commit_interval_(TimeDelta::FromSeconds(kDefaultCommitIntervalSeconds)) {}

ImportantFileWriter::~ImportantFileWriter() {
  if (HasPendingWrite()) DoScheduledWrite();
}

void ImportantFileWriter::WriteNow(const std::string& data) {
  if (HasPendingWrite()) timer_.Stop();
  serializer_ = nullptr;
  if (!task_runner_->PostTask(FROM_HERE, Bind(&WriteToDisk, path_, data))) {
    // The file thread is gone (shutting down): write here rather than lose the data.
    WriteFileAtomically(path_, data);
  }
}

void ImportantFileWriter::ScheduleWrite(DataSerializer* serializer) {
  DCHECK(serializer);
  serializer_ = serializer;
  // A running timer is left alone, so steady changes cannot put the write off: schedules at 0, 4
  // and 8 s are all written at 10 s.
  if (!timer_.IsRunning())
    timer_.Start(FROM_HERE, commit_interval_, this, &ImportantFileWriter::DoScheduledWrite);
}

void ImportantFileWriter::DoScheduledWrite() {
  DataSerializer* serializer = serializer_;
  timer_.Stop();
  serializer_ = nullptr;
  // A direct call with nothing scheduled ends here.
  if (!serializer) return;
  std::string data;
  if (serializer->SerializeData(&data)) {
    WriteNow(data);
  } else {
    LOG(WARNING) << "no data to write to " << path_.value();
  }
}

}  // namespace base
