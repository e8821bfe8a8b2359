#include "sdk/foundation/file_util.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/foundation/file_rename_seam.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"

namespace sdk {
namespace {

// A temporary file is the name, this tag and six letters or digits: the tag keeps a file
// of the user's own, such as "x.backup", from ever being taken for one.
constexpr char kTemporaryTag[] = ".saving-";
constexpr size_t kTemporaryLetters = 6;
constexpr char kTemporaryAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How many taken temporary names a writer tries before it gives up.
constexpr int kTemporaryAttempts = 100;
constexpr char kAsideSuffix[] = ".damaged";

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path made absolute (from the working folder) and without "." or "x/.." parts,
// without ever throwing.
std::string Normalized(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ignored;
  std::string normal =
      (path[0] == '/' ? std::filesystem::path(path) : std::filesystem::absolute(path, ignored)).lexically_normal();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// The path whose commits fail at their rename, and with which errno (FailRenamesForTesting).
std::mutex gFailedRenameLock;
std::string gFailedRenamePath;
int gFailedRenameError = 0;

// Renames the temporary over the name in the folder; false with errno set when it cannot.
bool RenameOver(const OwnFolder& folder, const std::string& temporary, const std::string& name) {
  {
    std::lock_guard<std::mutex> hold(gFailedRenameLock);
    if (!gFailedRenamePath.empty() && gFailedRenamePath == folder.pathOf(name)) {
      errno = gFailedRenameError;
      return false;
    }
  }
  return renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) == 0;
}

// A new name for a temporary of `name`; false (errno set) when no random letters come.
bool TemporaryNameOf(const std::string& name, std::string* temporary) {
  unsigned char random[kTemporaryLetters];
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
  *temporary = name + kTemporaryTag;
  for (unsigned char r : random) temporary->push_back(kTemporaryAlphabet[r % (sizeof kTemporaryAlphabet - 1)]);
  return true;
}

// Removes the regular files of the folder that are temporaries of the atomic writer of a
// name `wanted` accepts. Only files: a crashed write leaves nothing else, and a copy of
// deleted secrets must not outlive the start after the crash. The folder is not followed
// through a link: what a link there leads to is not the program's.
void RemoveTemporariesOf(const std::string& folder, const std::function<bool(const std::string&)>& wanted) {
  std::unique_ptr<OwnFolder> own = OwnFolder::openExisting(folder);
  if (!own) return;
  for (const OwnFolder::Entry& entry : own->list()) {
    const std::string target = FileData::targetOfTemporary(entry.name);
    if (entry.kind == OwnFolder::Kind::kFile && !target.empty() && wanted(target)) own->removeFile(entry.name);
  }
}

void Set(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Whether the descriptor is of a regular file of at most maxLength bytes; its size.
FileData::Status CheckRegular(int fd, uint64_t maxLength, uint64_t* outSize, std::string* why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Set(why, std::string("cannot be examined (") + strerror(errno) + ")");
    return FileData::Status::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    Set(why, KindWords(st.st_mode));
    return FileData::Status::kFailed;
  }
  if (uint64_t(st.st_size) > maxLength) {
    Set(why, "is larger than " + std::to_string(maxLength) + " bytes");
    return FileData::Status::kFailed;
  }
  *outSize = uint64_t(st.st_size);
  return FileData::Status::kRead;
}

// Opens a regular file of at most maxLength bytes for reading. Never blocks: a FIFO opens
// at once in non-blocking mode and is refused by its type before anything reads it.
FileData::Status OpenRegular(const std::string& path, uint64_t maxLength, int* outFd, uint64_t* outSize,
                             std::string* why) {
  *outFd = -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int error = errno;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT && (error == ENOENT || error == ENOTDIR)) return FileData::Status::kMissing;
    } else if (S_ISLNK(st.st_mode) && (error == ENOENT || error == ELOOP)) {
      Set(why, error == ELOOP ? "is a link that leads round in a loop" : "is a link to nothing");
      return FileData::Status::kFailed;
    } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      Set(why, KindWords(st.st_mode));
      return FileData::Status::kFailed;
    }
    Set(why, std::string("cannot be opened (") + strerror(error) + ")");
    return FileData::Status::kFailed;
  }
  FileData::Status status = CheckRegular(fd, maxLength, outSize, why);
  if (status != FileData::Status::kRead) {
    close(fd);
    return status;
  }
  *outFd = fd;
  return status;
}

// Reads the open regular file to its end, expecting `size` bytes: the limit holds for
// what arrives, as the file may grow while it is read.
FileData::Status ReadToEnd(int fd, uint64_t size, size_t maxLength, std::string* out, std::string* why) {
  std::string bytes;
  bytes.reserve(size_t(size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Set(why, std::string("cannot be read (") + strerror(errno) + ")");
      return FileData::Status::kFailed;
    }
    if (n == 0) break;
    if (bytes.size() + size_t(n) > maxLength) {
      Set(why, "is larger than " + std::to_string(maxLength) + " bytes");
      return FileData::Status::kFailed;
    }
    bytes.append(buffer, size_t(n));
  }
  if (out) *out = std::move(bytes);
  return FileData::Status::kRead;
}

}  // namespace

const char* KindWords(unsigned mode) {
  if (S_ISREG(mode)) return "is a file";
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISLNK(mode)) return "is a link";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  return "is of a kind that is no file";
}

bool IsRegularFile(const std::string& path, LinkRule links) {
  struct stat status;
  if (path.empty()) return false;
  int result = links == LinkRule::kFollow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  return result == 0 && S_ISREG(status.st_mode);
}

bool WriteAll(int fd, const void* bytes, size_t length) {
  const auto* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    p += n;
    length -= size_t(n);
  }
  return true;
}

FileData::Status FileData::read(const std::string& path, size_t maxLength, std::string* out, std::string* why) {
  int fd = -1;
  uint64_t size = 0;
  Status status = OpenRegular(path, maxLength, &fd, &size, why);
  if (status != Status::kRead) return status;
  status = ReadToEnd(fd, size, maxLength, out, why);
  close(fd);
  return status;
}

FileData::Status FileData::readOpen(int fd, size_t maxLength, std::string* out, std::string* why) {
  uint64_t size = 0;
  Status status = CheckRegular(fd, maxLength, &size, why);
  if (status != Status::kRead) return status;
  return ReadToEnd(fd, size, maxLength, out, why);
}

FileData::Status FileData::checkOpen(int fd, uint64_t maxLength, std::string* why) {
  uint64_t size = 0;
  return CheckRegular(fd, maxLength, &size, why);
}

FileData::Status FileData::check(const std::string& path, uint64_t maxLength, std::string* why) {
  int fd = -1;
  uint64_t size = 0;
  Status status = OpenRegular(path, maxLength, &fd, &size, why);
  if (fd >= 0) close(fd);
  return status;
}

bool FileData::read(const std::string& path, std::string* out) {
  std::string why;
  Status status = read(path, SIZE_MAX, out, &why);
  if (status == Status::kRead) return true;
  if (status == Status::kMissing)
    errno = ENOENT;
  else if (errno == 0)
    errno = EINVAL;
  return false;
}

bool FileData::writeAtomically(const std::string& path, const void* bytes, size_t length, unsigned mode) {
  AtomicFileWriter file;
  return file.open(path, mode) && file.write(bytes, length) && file.commit();
}

std::string FileData::targetOfTemporary(const std::string& name) {
  const size_t tag = name.rfind(kTemporaryTag);
  if (tag == std::string::npos || tag == 0 || name.size() != tag + strlen(kTemporaryTag) + kTemporaryLetters)
    return std::string();
  for (size_t i = tag + strlen(kTemporaryTag); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::string();
  }
  return name.substr(0, tag);
}

void FileData::removeTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string target = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!target.empty()) RemoveTemporariesOf(FolderOf(path), [&target](const std::string& of) { return of == target; });
}

void FileData::removeTemporariesIn(const std::string& folder) {
  RemoveTemporariesOf(folder, [](const std::string&) { return true; });
}

bool FileData::hasKeptAside(const std::string& path) {
  struct stat st;
  return lstat((path + kAsideSuffix).c_str(), &st) == 0;
}

bool FileData::keepAside(const std::string& path, const std::string& why) {
  std::string name;
  std::unique_ptr<OwnFolder> folder = OwnFolder::openHolding(path, &name);
  if (folder) return folder->keepAside(name, why);
  const int error = errno;
  Log::write("%s %s, and it could not be kept aside (%s)", path.c_str(), why.c_str(), strerror(error));
  errno = error;
  return false;
}

AtomicFileWriter::AtomicFileWriter() = default;

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

bool AtomicFileWriter::failWith(int error) {
  error_ = error;
  errno = error;
  return false;
}

bool AtomicFileWriter::open(const std::string& path, unsigned mode) {
  abandon();
  error_ = 0;
  std::string name;
  std::unique_ptr<OwnFolder> folder = OwnFolder::openHolding(path, &name);
  if (!folder) return failWith(errno ? errno : ENOENT);
  if (!open(*folder, name, mode)) return false;
  openedFolder_ = std::move(folder);
  return true;
}

bool AtomicFileWriter::open(const OwnFolder& folder, const std::string& name, unsigned mode) {
  abandon();
  error_ = 0;
  if (!OwnFolder::isPlainName(name)) return failWith(EINVAL);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
    if (!TemporaryNameOf(name, &temp)) return failWith(errno ? errno : EIO);
    fd = openat(folder.fd(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return failWith(errno);
  }
  if (fd < 0) return failWith(EEXIST);
  folder_ = &folder;
  name_ = name;
  temp_ = std::move(temp);
  tempPath_ = folder.pathOf(temp_);
  mode_ = mode;
  fd_ = fd;
  return true;
}

bool AtomicFileWriter::write(const void* bytes, size_t length) {
  if (fd_ < 0) return failWith(error_ ? error_ : EBADF);
  if (!WriteAll(fd_, bytes, length)) {
    fail();
    return false;
  }
  return true;
}

bool AtomicFileWriter::restart() {
  if (fd_ < 0) return failWith(error_ ? error_ : EBADF);
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) {
    fail();
    return false;
  }
  return true;
}

bool AtomicFileWriter::commit() {
  if (fd_ < 0) return failWith(error_ ? error_ : EBADF);
  if (fsync(fd_) != 0 || fchmod(fd_, static_cast<mode_t>(mode_ & 07777)) != 0) {
    fail();
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 || !RenameOver(*folder_, temp_, name_)) {
    fail();
    return false;
  }
  temp_.clear();
  tempPath_.clear();
  // The rename itself reaches the disk with the folder.
  fsync(folder_->fd());
  folder_ = nullptr;
  openedFolder_.reset();
  return true;
}

void FailRenamesForTesting(const std::string& path, int error) {
  std::lock_guard<std::mutex> hold(gFailedRenameLock);
  gFailedRenamePath = Normalized(path);
  gFailedRenameError = error;
}

void AtomicFileWriter::fail() {
  const int error = errno ? errno : EIO;
  abandon();
  failWith(error);
}

void AtomicFileWriter::abandon() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty() && folder_) unlinkat(folder_->fd(), temp_.c_str(), 0);
  temp_.clear();
  tempPath_.clear();
  folder_ = nullptr;
  openedFolder_.reset();
}

}  // namespace sdk
