#include "sdk/base/important_file_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "sdk/base/bind.h"
#include "sdk/base/file_util.h"
#include "sdk/base/logging.h"

namespace base {
namespace {

const int kDefaultCommitIntervalSeconds = 10;

void WriteToDisk(const FilePath& path, const std::string& data) {
  ImportantFileWriter::WriteFileAtomically(path, data);
}

}  // namespace

bool ImportantFileWriter::WriteFileAtomically(const FilePath& path, const std::string& data) {
  FilePath tmp;
  if (!CreateTemporaryFileInDir(path.DirName(), &tmp)) {
    LOG(WARNING) << "cannot create a temporary file to write " << path.value();
    return false;
  }
  const int fd = open(tmp.value().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0;
  const char* p = data.data();
  size_t left = data.size();
  while (ok && left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so that a crash of the machine cannot leave the new name
  // on data that never reached the disk.
  if (ok) ok = fdatasync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok) ok = ReplaceFile(tmp, path);
  if (!ok) {
    LOG(WARNING) << "cannot write " << path.value();
    DeleteFile(tmp, false);
  }
  return ok;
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
  if (!timer_.IsRunning())
    timer_.Start(FROM_HERE, commit_interval_, this, &ImportantFileWriter::DoScheduledWrite);
}

void ImportantFileWriter::DoScheduledWrite() {
  DataSerializer* serializer = serializer_;
  timer_.Stop();
  serializer_ = nullptr;
  if (!serializer) return;
  std::string data;
  if (serializer->SerializeData(&data)) {
    WriteNow(data);
  } else {
    LOG(WARNING) << "no data to write to " << path_.value();
  }
}

}  // namespace base
