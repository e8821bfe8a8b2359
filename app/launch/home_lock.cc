#include "app/launch/home_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"

namespace {

// Opens the lock file for reading and writing, made when missing; on a home that takes no
// writes, an existing one for reading alone, which locks as well. -1 with errno when
// neither opens. Never follows a link, and never blocks on a FIFO.
int OpenLockFile(const sdk::OwnFolder& folder) {
  int fd = folder.openFile(HomeLock::kFileName, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
  if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
    fd = folder.openFile(HomeLock::kFileName, O_RDONLY | O_NONBLOCK);
  return fd;
}

// The process number the holder wrote, when that process is there; 0 otherwise.
pid_t WrittenHolder(int fd) {
  char text[32];
  ssize_t length = pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return 0;
  long number = 0;
  const char* end = text + length;
  std::from_chars_result read = std::from_chars(text, end, number);
  if (read.ec != std::errc() || read.ptr == text || number <= 0 || number != pid_t(number)) return 0;
  // A number left by an earlier holder that could not write its own is no process now.
  if (kill(pid_t(number), 0) != 0 && errno == ESRCH) return 0;
  return pid_t(number);
}

}  // namespace

HomeLock::HomeLock(const std::string& home) : path_(home + "/" + kFileName) {
  std::unique_ptr<sdk::OwnFolder> folder = sdk::OwnFolder::open(home);
  if (!folder) {
    why_ = "the home " + home + " cannot be opened";
    return;
  }
  // Twice at most: once more after something that is no lock file was moved aside.
  for (int attempt = 0; attempt < 2 && fd_ < 0; attempt++) {
    int fd = OpenLockFile(*folder);
    if (fd < 0) {
      const int error = errno;
      if ((error == ELOOP || error == EISDIR) && attempt == 0 && folder->moveAside(kFileName)) continue;
      why_ = path_ + " cannot be opened (" + std::strerror(error) + ")";
      return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      if (attempt == 0 && folder->moveAside(kFileName)) continue;
      why_ = path_ + " is no regular file";
      return;
    }
    fd_ = fd;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      state_ = State::kInUse;
      holder_ = WrittenHolder(fd_);
    } else {
      why_ = path_ + " cannot be locked (" + std::strerror(error) + ")";
    }
    close(fd_);
    fd_ = -1;
    return;
  }
  state_ = State::kHeld;
  // The number is only for the message of a launch that finds the home in use: the lock
  // holds without it.
  const std::string number = std::to_string(getpid()) + "\n";
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, number.data(), number.size(), 0) != ssize_t(number.size()))
    sdk::Log::write("launch: %s is locked, but this process's number could not be written into it (%s)", path_.c_str(),
                    std::strerror(errno));
}

HomeLock::~HomeLock() {
  if (fd_ >= 0) close(fd_);
}
