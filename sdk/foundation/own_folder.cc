#include "sdk/foundation/own_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"

namespace sdk {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// How many earlier things moved aside may sit beside a folder.
constexpr int kMaxAsideCopies = 100;
// The temporary files of an atomic write: the name, this tag and six letters or digits,
// as FileData's own writer names them.
constexpr char kTemporaryTag[] = ".saving-";
constexpr size_t kTemporaryLetters = 6;

const char* KindWords(mode_t mode) {
  if (S_ISLNK(mode)) return "is a link";
  if (S_ISREG(mode)) return "is a file";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  return "is not a folder";
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// What a link leads to, as it is written, for the log line that names it.
std::string LinkText(int parent, const std::string& name) {
  char buffer[4096];
  ssize_t n = readlinkat(parent, name.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string("?");
}

// Renames what stands in the place of a folder of ours to a free name beside it, without
// ever replacing anything there. What it is or leads to is not touched.
bool MoveAside(int parent, const std::string& parentPath, const std::string& name, mode_t mode,
               const char* instead = "a folder of its own is made in its place") {
  const std::string suffix = S_ISLNK(mode) ? ".link" : S_ISDIR(mode) ? ".aside" : ".damaged";
  const std::string path = Joined(parentPath, name);
  const std::string what = S_ISLNK(mode)   ? "is a link to " + LinkText(parent, name)
                           : S_ISDIR(mode) ? std::string("is a folder")
                                           : std::string(KindWords(mode));
  int error = EEXIST;
  std::string aside;
  for (int copy = 1; copy <= kMaxAsideCopies && error == EEXIST; ++copy) {
    aside = name + suffix + (copy == 1 ? std::string() : "-" + std::to_string(copy));
    error = renameat2(parent, name.c_str(), parent, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  }
  if (error == 0) {
    Log::write("%s %s, not the program's own: moved aside to %s; %s", path.c_str(), what.c_str(),
               Joined(parentPath, aside).c_str(), instead);
    return true;
  }
  Log::write("%s %s, not the program's own, and it could not be moved aside (%s); it is not used", path.c_str(),
             what.c_str(), error == EEXIST ? "too many moved aside beside it" : strerror(error));
  return false;
}

// Opens the folder `name` of `parent` without following a link; when `make` is set a
// missing one is made and a link or non-folder in its place moved aside first. -1 when
// there is none to open (logged, except a folder simply missing when not making).
int OpenStep(int parent, const std::string& parentPath, const std::string& name, bool make) {
  const std::string path = Joined(parentPath, name);
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = openat(parent, name.c_str(), kDirectoryFlags);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        Log::write("%s cannot be examined (%s)", path.c_str(), strerror(errno));
        return -1;
      }
      if (!make) return -1;
      if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        Log::write("the folder %s cannot be made (%s)", path.c_str(), strerror(errno));
        return -1;
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      Log::write("the folder %s cannot be opened (%s)", path.c_str(), strerror(error));
      return -1;
    }
    if (!make || !S_ISLNK(st.st_mode)) {
      // Only a link is put aside: anything else in a folder's place stays for the person
      // to look at, and the folder is not used.
      const std::string what =
          S_ISLNK(st.st_mode) ? "is a link to " + LinkText(parent, name) : std::string(KindWords(st.st_mode));
      Log::write("%s %s, not the program's own: left alone", path.c_str(), what.c_str());
      return -1;
    }
    if (!MoveAside(parent, parentPath, name, st.st_mode)) return -1;
  }
  Log::write("the folder %s keeps changing while it is opened; it is not used", path.c_str());
  return -1;
}

bool IsTemporaryName(const std::string& name) { return !FileData::targetOfTemporary(name).empty(); }

std::vector<OwnFolder::Entry> ListDescriptor(int fd) {
  std::vector<OwnFolder::Entry> entries;
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return entries;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return entries;
  }
  // The copy shares its position with the folder's own descriptor: start from the top.
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    OwnFolder::Kind kind = OwnFolder::Kind::kOther;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_REG) kind = OwnFolder::Kind::kFile;
    if (type == DT_DIR) kind = OwnFolder::Kind::kFolder;
    if (type == DT_LNK) kind = OwnFolder::Kind::kLink;
    entries.push_back({std::move(name), kind});
  }
  closedir(dir);
  return entries;
}

// Removes the entry and, for a folder, everything in it, through descriptors opened without
// following links; true when nothing of it is left.
bool RemoveTree(int parent, const std::string& parentPath, const std::string& name, int depth) {
  struct stat st;
  if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
  const std::string path = Joined(parentPath, name);
  if (depth >= OwnFolder::kMaxDepth) {
    Log::write("the folder %s is nested deeper than %d folders; what lies deeper is left", path.c_str(),
               OwnFolder::kMaxDepth);
    return false;
  }
  int fd = openat(parent, name.c_str(), kDirectoryFlags);
  if (fd < 0) return false;
  bool all = true;
  for (const OwnFolder::Entry& entry : ListDescriptor(fd)) all = RemoveTree(fd, path, entry.name, depth + 1) && all;
  close(fd);
  return all && (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

std::string Normal(const std::string& path) {
  std::string p = std::filesystem::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

bool OwnFolder::isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::unique_ptr<OwnFolder> OwnFolder::walkFromHome(const std::string& given, bool make) {
  std::error_code error;
  const std::string absolute =
      given.empty() || given[0] == '/' ? given : std::filesystem::absolute(given, error).string();
  if (absolute.empty() || absolute[0] != '/') {
    Log::write("the folder \"%s\" names no place; it is not used", given.c_str());
    return nullptr;
  }
  const std::string path = Normal(absolute);
  const std::string& home = AppHome::home();
  // Taken as it is: the home (or, outside it, the folder above the path).
  if (!home.empty() && (path == home || path.compare(0, home.size() + 1, home + "/") == 0))
    return walk(home, path, make);
  // Outside the home the folders the walk makes are the program's; the deepest one that is
  // there already is taken as it is.
  std::string root = path == "/" ? "/" : std::filesystem::path(path).parent_path().string();
  struct stat st;
  while (make && root != "/" && stat(root.c_str(), &st) != 0 && errno == ENOENT)
    root = std::filesystem::path(root).parent_path().string();
  return walk(root, path, make);
}

std::unique_ptr<OwnFolder> OwnFolder::walk(const std::string& givenRoot, const std::string& givenPath, bool make) {
  const std::string root = Normal(givenRoot), path = Normal(givenPath);
  if (root.empty() || path.empty() || root[0] != '/' || path[0] != '/' ||
      !(path == root || root == "/" || path.compare(0, root.size() + 1, root + "/") == 0)) {
    Log::write("the folder %s does not lie in %s; it is not used", givenPath.c_str(), givenRoot.c_str());
    return nullptr;
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT || make) Log::write("the folder %s cannot be opened (%s)", root.c_str(), strerror(errno));
    return nullptr;
  }
  std::string at = root;
  const std::string rest = path == root ? std::string() : path.substr(root == "/" ? 1 : root.size() + 1);
  size_t start = 0;
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    const std::string name = rest.substr(start, slash - start);
    start = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      close(fd);
      return nullptr;
    }
    int next = OpenStep(fd, at, name, make);
    close(fd);
    if (next < 0) return nullptr;
    fd = next;
    at = Joined(at, name);
  }
  return std::unique_ptr<OwnFolder>(new OwnFolder(path, fd));
}

std::unique_ptr<OwnFolder> OwnFolder::open(const std::string& path) { return walkFromHome(path, true); }

std::unique_ptr<OwnFolder> OwnFolder::openExisting(const std::string& path) { return walkFromHome(path, false); }

std::unique_ptr<OwnFolder> OwnFolder::openUnder(const std::string& root, const std::string& path) {
  return walk(root, path, true);
}

bool OwnFolder::removeFileAt(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  if (!isPlainName(name)) return false;
  std::unique_ptr<OwnFolder> folder = openExisting(p.parent_path().string());
  if (!folder) {
    // No folder, so no file; anything else there (a link) is not the program's to touch.
    struct stat st;
    return lstat(p.parent_path().c_str(), &st) != 0 && errno == ENOENT;
  }
  return folder->removeFile(name);
}

OwnFolder::~OwnFolder() {
  if (fd_ >= 0) close(fd_);
}

std::string OwnFolder::pathOf(const std::string& name) const {
  return isPlainName(name) ? Joined(path_, name) : std::string();
}

std::vector<OwnFolder::Entry> OwnFolder::list() const { return ListDescriptor(fd_); }

bool OwnFolder::kindOf(const std::string& name, Kind* kind) const {
  struct stat st;
  if (!isPlainName(name) || fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (kind)
    *kind = S_ISREG(st.st_mode)   ? Kind::kFile
            : S_ISDIR(st.st_mode) ? Kind::kFolder
            : S_ISLNK(st.st_mode) ? Kind::kLink
                                  : Kind::kOther;
  return true;
}

bool OwnFolder::hasFile(const std::string& name) const {
  Kind kind;
  return kindOf(name, &kind) && kind == Kind::kFile;
}

FileData::Status OwnFolder::read(const std::string& name, size_t maxLength, std::string* out, std::string* why) const {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return FileData::Status::kFailed;
  };
  if (!isPlainName(name)) return fail("is no file name");
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return FileData::Status::kMissing;
      return fail(std::string("cannot be opened (") + strerror(error) + ")");
    }
    if (S_ISLNK(st.st_mode)) return fail("is a link");
    if (S_ISDIR(st.st_mode)) return fail("is a folder");
    return fail(std::string("cannot be opened (") + strerror(error) + ")");
  }
  const FileData::Status status = FileData::readOpen(fd, maxLength, out, why);
  close(fd);
  return status;
}

int OwnFolder::openFile(const std::string& name, int flags, unsigned mode) const {
  if (!isPlainName(name)) {
    errno = EINVAL;
    return -1;
  }
  return openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool OwnFolder::writeAtomically(const std::string& name, const void* bytes, size_t length, unsigned mode) const {
  if (!isPlainName(name)) {
    errno = EINVAL;
    return false;
  }
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    unsigned char random[kTemporaryLetters];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
    temp = name + kTemporaryTag;
    for (unsigned char r : random) temp.push_back(kLetters[r % (sizeof kLetters - 1)]);
    fd = openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes, length) && fsync(fd) == 0 && fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlinkat(fd_, temp.c_str(), 0);
    errno = error;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  fsync(fd_);
  return true;
}

bool OwnFolder::removeFile(const std::string& name) const {
  if (!isPlainName(name)) return false;
  struct stat st;
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  return unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool OwnFolder::removeFolder(const std::string& name) const {
  return isPlainName(name) && RemoveTree(fd_, path_, name, 0);
}

void OwnFolder::removeEntries(const std::function<bool(const Entry&)>& wanted) const {
  for (const Entry& entry : list())
    if (!wanted || wanted(entry)) RemoveTree(fd_, path_, entry.name, 0);
}

void OwnFolder::removeTemporaries() const {
  for (const Entry& entry : list())
    if (entry.kind == Kind::kFile && IsTemporaryName(entry.name)) unlinkat(fd_, entry.name.c_str(), 0);
}

bool OwnFolder::rename(const std::string& from, const std::string& to) const {
  if (!isPlainName(from) || !isPlainName(to)) {
    errno = EINVAL;
    return false;
  }
  Kind kind;
  if (kindOf(to, &kind) && kind == Kind::kFolder) {
    errno = EISDIR;
    return false;
  }
  return renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool OwnFolder::moveAside(const std::string& name) const {
  struct stat st;
  if (!isPlainName(name)) return false;
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return MoveAside(fd_, path_, name, st.st_mode, "it is left as it is there");
}

bool OwnFolder::setMode(unsigned mode) const { return fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0; }

std::unique_ptr<OwnFolder> OwnFolder::folder(const std::string& name, bool make) const {
  if (!isPlainName(name)) return nullptr;
  int fd = OpenStep(fd_, path_, name, make);
  if (fd < 0) return nullptr;
  return std::unique_ptr<OwnFolder>(new OwnFolder(Joined(path_, name), fd));
}

}  // namespace sdk
