#include "sdk/base/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "sdk/foundation/file_util.h"

namespace base {
namespace fs = std::filesystem;

bool PathExists(const FilePath& path) { return access(path.value().c_str(), F_OK) == 0; }

bool DirectoryExists(const FilePath& path) {
  struct stat st;
  return stat(path.value().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const FilePath& path) {
  std::error_code ec;
  fs::create_directories(path.value(), ec);
  return DirectoryExists(path);
}

bool DeleteFile(const FilePath& path, bool recursive) {
  struct stat st;
  if (lstat(path.value().c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISDIR(st.st_mode)) return unlink(path.value().c_str()) == 0;
  if (!recursive) return rmdir(path.value().c_str()) == 0;
  std::error_code ec;
  fs::remove_all(path.value(), ec);
  return !ec;
}

FilePath MakeAbsoluteFilePath(const FilePath& path) {
  char* resolved = realpath(path.value().c_str(), nullptr);
  if (!resolved) return FilePath();
  FilePath result(resolved);
  free(resolved);
  return result;
}

bool ReplaceFile(const FilePath& from, const FilePath& to) {
  return rename(from.value().c_str(), to.value().c_str()) == 0;
}

bool CopyFile(const FilePath& from, const FilePath& to) {
  std::error_code ec;
  fs::copy_file(from.value(), to.value(), fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool Move(const FilePath& from, const FilePath& to) {
  if (from.ReferencesParent() || to.ReferencesParent()) return false;
  if (rename(from.value().c_str(), to.value().c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  return CopyFile(from, to) && DeleteFile(from, false);
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return sdk::FileData::read(path.value(), contents);
}

int WriteFile(const FilePath& path, const char* data, int size) {
  if (size < 0) return -1;
  const int fd = open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const bool ok = sdk::WriteAll(fd, data, static_cast<size_t>(size));
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok ? size : -1;
}

}  // namespace base
