#include "sdk/foundation/own_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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
// How many earlier things moved or kept aside may sit beside a name.
constexpr int kMaxAsideCopies = 100;

// Sets errno and answers `answer`: for failures whose log line was written first.
template <class T>
T Failing(int error, T answer) {
  errno = error;
  return answer;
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

// Renames the entry of the folder to the first free name of "<name><suffix>",
// "<name><suffix>-2", "-3"..., never replacing anything there; 0 when it went (*aside
// its new name), else the errno (EEXIST when every name was taken).
int RenameAside(int parent, const std::string& name, const std::string& suffix, std::string* aside) {
  int error = EEXIST;
  for (int copy = 1; copy <= kMaxAsideCopies && error == EEXIST; ++copy) {
    *aside = name + suffix + (copy == 1 ? std::string() : "-" + std::to_string(copy));
    error = renameat2(parent, name.c_str(), parent, aside->c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  }
  return error;
}

// Renames what stands in the place of a folder of ours to a free name beside it, without
// ever replacing anything there. What it is or leads to is not touched.
bool MoveAside(int parent, const std::string& parentPath, const std::string& name, mode_t mode,
               const char* instead = "a folder of its own is made in its place") {
  const std::string suffix = S_ISLNK(mode) ? ".link" : S_ISDIR(mode) ? ".aside" : ".damaged";
  const std::string path = Joined(parentPath, name);
  const std::string what = S_ISLNK(mode) ? "is a link to " + LinkText(parent, name) : std::string(KindWords(mode));
  std::string aside;
  const int error = RenameAside(parent, name, suffix, &aside);
  if (error == 0) {
    Log::write("%s %s, not the program's own: moved aside to %s; %s", path.c_str(), what.c_str(),
               Joined(parentPath, aside).c_str(), instead);
    return true;
  }
  Log::write("%s %s, not the program's own, and it could not be moved aside (%s); it is not used", path.c_str(),
             what.c_str(), error == EEXIST ? "too many moved aside beside it" : strerror(error));
  return Failing(error, false);
}

// Opens the folder `name` of `parent` without following a link; when `make` is set a
// missing one is made and a link or non-folder in its place moved aside first. -1, errno
// set, when there is none to open (logged, except a folder simply missing when not making).
int OpenStep(int parent, const std::string& parentPath, const std::string& name, bool make) {
  const std::string path = Joined(parentPath, name);
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = openat(parent, name.c_str(), kDirectoryFlags);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int missing = errno;
      if (missing != ENOENT) {
        Log::write("%s cannot be examined (%s)", path.c_str(), strerror(missing));
        return Failing(missing, -1);
      }
      if (!make) return Failing(ENOENT, -1);
      if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        const int refused = errno;
        Log::write("the folder %s cannot be made (%s)", path.c_str(), strerror(refused));
        return Failing(refused, -1);
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      Log::write("the folder %s cannot be opened (%s)", path.c_str(), strerror(error));
      return Failing(error, -1);
    }
    if (!make || !S_ISLNK(st.st_mode)) {
      // Only a link is put aside: anything else in a folder's place stays for the person
      // to look at, and the folder is not used.
      const std::string what =
          S_ISLNK(st.st_mode) ? "is a link to " + LinkText(parent, name) : std::string(KindWords(st.st_mode));
      Log::write("%s %s, not the program's own: left alone", path.c_str(), what.c_str());
      return Failing(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR, -1);
    }
    if (!MoveAside(parent, parentPath, name, st.st_mode)) return -1;
  }
  Log::write("the folder %s keeps changing while it is opened; it is not used", path.c_str());
  return Failing(EAGAIN, -1);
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
    return Failing(EINVAL, nullptr);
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
    return Failing(EINVAL, nullptr);
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT || make) Log::write("the folder %s cannot be opened (%s)", root.c_str(), strerror(error));
    return Failing(error, nullptr);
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
      return Failing(EINVAL, nullptr);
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

std::unique_ptr<OwnFolder> OwnFolder::openHolding(const std::string& path, std::string* name) {
  const size_t slash = path.rfind('/');
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!isPlainName(*name)) return Failing(EINVAL, nullptr);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return openExisting(folder);
}

bool OwnFolder::removeFileAt(const std::string& path) {
  std::string name;
  std::unique_ptr<OwnFolder> folder = openHolding(path, &name);
  // No folder, so no file; anything else there (a link) is not the program's to touch.
  if (!folder) return errno == ENOENT;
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

FileData::Status OwnFolder::openToRead(const std::string& name, int* fd, std::string* why) const {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return FileData::Status::kFailed;
  };
  *fd = -1;
  if (!isPlainName(name)) return fail("is no file name");
  *fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd >= 0) return FileData::Status::kRead;
  const int error = errno;
  struct stat st;
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return FileData::Status::kMissing;
    return fail(std::string("cannot be opened (") + strerror(error) + ")");
  }
  if (!S_ISREG(st.st_mode)) return fail(KindWords(st.st_mode));
  return fail(std::string("cannot be opened (") + strerror(error) + ")");
}

FileData::Status OwnFolder::read(const std::string& name, size_t maxLength, std::string* out, std::string* why) const {
  int fd;
  FileData::Status status = openToRead(name, &fd, why);
  if (status != FileData::Status::kRead) return status;
  status = FileData::readOpen(fd, maxLength, out, why);
  close(fd);
  return status;
}

FileData::Status OwnFolder::check(const std::string& name, uint64_t maxLength, std::string* why) const {
  int fd;
  FileData::Status status = openToRead(name, &fd, why);
  if (status != FileData::Status::kRead) return status;
  status = FileData::checkOpen(fd, maxLength, why);
  close(fd);
  return status;
}

int OwnFolder::openFile(const std::string& name, int flags, unsigned mode) const {
  if (!isPlainName(name)) return Failing(EINVAL, -1);
  return openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool OwnFolder::writeAtomically(const std::string& name, const void* bytes, size_t length, unsigned mode) const {
  AtomicFileWriter file;
  return file.open(*this, name, mode) && file.write(bytes, length) && file.commit();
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
  if (!isPlainName(from) || !isPlainName(to)) return Failing(EINVAL, false);
  Kind kind;
  if (kindOf(to, &kind) && kind == Kind::kFolder) return Failing(EISDIR, false);
  return renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool OwnFolder::keepAside(const std::string& name, const std::string& why) const {
  const std::string path = isPlainName(name) ? Joined(path_, name) : name;
  struct stat st {};
  int error = isPlainName(name) ? 0 : EINVAL;
  if (error == 0 && fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
  if (error == 0 && S_ISREG(st.st_mode)) {
    // A file its reader could not open may well read again once its permissions are
    // given back or the disk recovers: moving it would lose it for that later start, and
    // the defaults made meanwhile must not be written over it either.
    const int probe = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
      const int unreadable = errno;
      Log::write("%s %s: it is left as it is, and nothing is written over it until it can be read", path.c_str(),
                 why.c_str());
      return Failing(unreadable, false);
    }
    close(probe);
  }
  std::string aside;
  if (error == 0) error = RenameAside(fd_, name, ".damaged", &aside);
  if (error == 0) {
    Log::write("%s %s: kept aside as %s", path.c_str(), why.c_str(), Joined(path_, aside).c_str());
    return true;
  }
  Log::write("%s %s, and it could not be kept aside (%s)", path.c_str(), why.c_str(),
             error == EEXIST ? "too many damaged copies beside it" : strerror(error));
  return Failing(error, false);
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
