/*
 * Wraps file operations in calls that report failure by return value. Renames and deletes go
 * through OpenHolder, which opens the containing folder and then acts on the last name relative to
 * that descriptor. Reads, copies and writes take the path directly.
 */
#include "sdk/base/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"

namespace base {
namespace fs = std::filesystem;

// access() follows links, so a link whose target is gone counts as absent.
bool PathExists(const FilePath& path) { return access(path.value().c_str(), F_OK) == 0; }

bool DirectoryExists(const FilePath& path) {
  struct stat st;
  return stat(path.value().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The folder that holds the path, opened without following a link from the home down
// (sdk/foundation/own_folder.h), and the path's last name. False when there is none:
// *missing says whether nothing is there at all.
bool OpenHolder(const FilePath& path, std::unique_ptr<sdk::OwnFolder>* folder, std::string* name, bool* missing) {
  // The path is made absolute and its "." and ".." are folded as text before the folder is opened.
  // errno from that opening separates an absent path from other failures.
  std::error_code ec;
  *folder = sdk::OwnFolder::openHolding(fs::absolute(fs::path(path.value()), ec).lexically_normal().string(), name);
  *missing = !*folder && errno == ENOENT;
  return *folder != nullptr;
}

bool RenameThroughFolders(const FilePath& from, const FilePath& to) {
  std::unique_ptr<sdk::OwnFolder> fromFolder, toFolder;
  std::string fromName, toName;
  bool missing = false;
  if (!OpenHolder(from, &fromFolder, &fromName, &missing) || !OpenHolder(to, &toFolder, &toName, &missing))
    return false;
  // Both folders stay open until the rename is done, since the names mean something only relative
  // to their descriptors.
  return renameat(fromFolder->fd(), fromName.c_str(), toFolder->fd(), toName.c_str()) == 0;
}

}  // namespace

bool CreateDirectory(const FilePath& path) {
  std::error_code ec;
  return !path.empty() && sdk::OwnFolder::open(fs::absolute(fs::path(path.value()), ec).string()) != nullptr;
}

bool DeleteFile(const FilePath& path, bool recursive) {
  std::unique_ptr<sdk::OwnFolder> folder;
  std::string name;
  bool missing = false;
  // An absent holding folder means there is nothing to delete, which is success; other failures to
  // open it are not.
  if (!OpenHolder(path, &folder, &name, &missing)) return missing;
  sdk::OwnFolder::Kind kind;
  if (!folder->kindOf(name, &kind)) return true;
  if (kind != sdk::OwnFolder::Kind::kFolder) return folder->removeFile(name);
  // AT_REMOVEDIR removes only an empty folder, so a non-recursive delete fails when there is
  // content.
  if (!recursive) return unlinkat(folder->fd(), name.c_str(), AT_REMOVEDIR) == 0;
  return folder->removeFolder(name);
}

FilePath MakeAbsoluteFilePath(const FilePath& path) {
  char* resolved = realpath(path.value().c_str(), nullptr);
  // realpath needs the whole path to exist, so a missing file gives an empty path. Its result is
  // allocated with malloc and must be freed here.
  if (!resolved) return FilePath();
  FilePath result(resolved);
  free(resolved);
  return result;
}

// Unlike Move, this has no copy fallback across file systems; an existing target file is replaced
// by the rename.
bool ReplaceFile(const FilePath& from, const FilePath& to) { return RenameThroughFolders(from, to); }

bool CopyFile(const FilePath& from, const FilePath& to) {
  std::error_code ec;
  fs::copy_file(from.value(), to.value(), fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool Move(const FilePath& from, const FilePath& to) {
  if (from.ReferencesParent() || to.ReferencesParent()) return false;
  if (RenameThroughFolders(from, to)) return true;
  // A rename cannot cross file systems, so that case alone falls back to copying. The source is
  // deleted only once the copy has succeeded.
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
  // close() may overwrite errno, so the write's error is kept for the caller.
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok ? size : -1;
}

}  // namespace base
