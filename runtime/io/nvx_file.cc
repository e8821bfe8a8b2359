/*
 * Maps runtime paths to file-system paths inside the program's home, documents and bundle folders,
 * and does file work there. NvxPlatformFile_resolvePath is the gate: it picks a root from the
 * path's form, decodes and normalizes the rest, and refuses a result outside the allowed folders.
 * Callers given a runtime path usually hold the result in a Mapped for the length of one call,
 * while the functions ending in At expect a path already mapped. Removing, renaming and making
 * folders go through OpenHolder, so they act on a folder descriptor and a last name. The line,
 * whole-file and listing helpers are built on the platform calls or on sdk::FileData, and turn
 * their results into status codes.
 */
#include "runtime/io/nvx_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_time.h"
#include "runtime/io/nvx_path_impl.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/relative_path.h"

namespace {

// Counts the terminator: resolvePath accepts at most 4095 bytes of root, slash and rest, measured
// before percent-decoding.
constexpr size_t kMaxMappedPath = 4096;
constexpr const char kBundlePrefix[] = "~/Zarvo Vesk.app/";
constexpr size_t kBundlePrefixLength = sizeof(kBundlePrefix) - 1;  // 17

// The opaque handle is the FILE pointer itself under another type, so there is no wrapper to
// allocate or free.
FILE* AsFile(NvxPlatformFile* file) { return reinterpret_cast<FILE*>(file); }

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF), as the platform's
// file names must be.
bool IsUtf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the number of continuation bytes and the top bits of the code point. E2
    // 82 AC has need = 2 and starts at 2; the loop below takes it to 0x82 and then to 0x20AC.
    size_t need;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      need = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      need = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      need = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + need, which must be below n. A lone C3 at the end of
    // a one-byte string gives 0 + 1 >= 1 and is refused before anything past the end is read.
    if (i + need >= n) return false;  // cut short
    for (size_t k = 1; k <= need; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point that needs each length, indexed by need. C0 80 decodes to 0, below
    // 0x80, so it is refused as overlong. Index 0 is not reached, since ASCII bytes were handled
    // above.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

bool IsInside(const char* path, const std::string& folder) {
  return NvxPathImpl_isInside(path, folder.c_str(), folder.size());
}

// The folder that holds a mapped path, opened without following a link from the home down
// (sdk/foundation/own_folder.h), and the path's last name; false when there is none.
bool OpenHolder(const char* mapped, std::unique_ptr<sdk::OwnFolder>* folder, std::string* name) {
  const char* slash = mapped ? strrchr(mapped, '/') : nullptr;
  // A path directly under the file-system root is refused too: its holder would be the empty
  // string. "/h/a/b.txt" splits into holder "/h/a" and name "b.txt".
  if (!slash || slash == mapped) return false;
  *name = slash + 1;
  if (!sdk::OwnFolder::isPlainName(*name)) {
    errno = EINVAL;
    return false;
  }
  const std::string holder(mapped, size_t(slash - mapped));
  *folder = sdk::OwnFolder::openExisting(holder);
  if (*folder) return true;
  struct stat st;
  // The folder did not open, so errno is set here for the caller: ENOENT when nothing is at the
  // holder's path, ENOTDIR for everything else, a link or a plain file included.
  errno = lstat(holder.c_str(), &st) != 0 && errno == ENOENT ? ENOENT : ENOTDIR;
  return false;
}

// The parent folder of a mapped path, made when missing (one level only), as a folder of
// the program's own: a link in its place is moved aside, not written into.
void MakeParentFolder(const char* mapped) {
  std::unique_ptr<sdk::OwnFolder> above;
  std::string parent;
  const char* slash = strrchr(mapped, '/');
  if (!slash || slash == mapped) return;
  std::string folder(mapped, size_t(slash - mapped));
  // The split is done twice. For "/h/a/b.txt" the folder is "/h/a", and OpenHolder then opens "/h"
  // and yields "a" to be made in it. If "/h" is missing nothing is made, and the caller learns of
  // it when its own open or write fails.
  if (OpenHolder(folder.c_str(), &above, &parent)) above->folder(parent, true);
}

// Maps a runtime path for one call and frees the mapping when it goes out of scope.
class Mapped {
 public:
  explicit Mapped(const char* path) {
    // The status can be dropped because resolvePath leaves null in mapped_ on each failure.
    // Callers test the object itself, and a null path gives the same false result.
    if (path) NvxPlatformFile_resolvePath(path, &mapped_);
  }
  ~Mapped() { NvxMemory_free(mapped_); }
  // Each object owns its buffer and frees it once; a copy would free it twice.
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  char* get() const { return mapped_; }
  explicit operator bool() const { return mapped_ != nullptr; }

 private:
  char* mapped_ = nullptr;
};

}  // namespace

// Gives the caller a buffer to release with NvxMemory_free, or null in *outMapped on every
// failure. The work runs in a fixed order: choose the root, join, decode, check the bytes,
// normalize, and only then test that the result is inside.
int NvxPlatformFile_resolvePath(const char* path, char** outMapped) {
  if (!outMapped) return NVX_INVALID_ARGUMENT;
  *outMapped = nullptr;
  if (!path) return NVX_INVALID_ARGUMENT;
  // "/~/a" is taken as "~/a". The slash must go before the tests below, which look for '~' in
  // first place.
  if (path[0] == '/' && path[1] == '~') ++path;

  // Which folder the path's form names, and the rest of the path below it.
  const std::string* root = nullptr;
  const char* rest = path;
  // Tested before the plain '~' case, because the bundle prefix also starts with "~/" and would
  // otherwise be looked up in the home.
  if (strncmp(path, kBundlePrefix, kBundlePrefixLength) == 0) {
    root = &sdk::AppHome::bundle();
    rest = path + kBundlePrefixLength;
  } else if (path[0] == '~') {
    // "~" alone or "~/...": the home. "~name" (another user's home) is refused.
    if (path[1] != 0 && path[1] != '/') return NVX_FAILED;
    root = &sdk::AppHome::home();
    // The rest keeps its own slash, so "~/a" joins as the home, a slash and "/a"; the doubled
    // slash is still there when the path is normalized.
    rest = path + 1;
  } else if (path[0] != '/') {
    root = &sdk::AppHome::documents();
  }
  // An empty root would turn a path meant for that folder into one counted from "/".
  if (root && root->empty()) return NVX_FAILED;

  size_t restLength = strlen(rest);
  size_t rootLength = root ? root->size() : 0;
  // The rest is bounded alone first, so the sum after it cannot wrap around.
  if (restLength >= kMaxMappedPath || rootLength + 1 + restLength >= kMaxMappedPath) return NVX_FAILED;
  // Sized for the undecoded rest, which is enough because decoding turns the three characters of
  // "%41" into one. The two extra bytes are the joining slash and the terminator.
  char* out = static_cast<char*>(NvxMemory_alloc(rootLength + 1 + restLength + 1));
  if (!out) return NVX_NO_MEMORY;
  size_t n = 0;
  if (root) {
    memcpy(out, root->c_str(), rootLength);
    n = rootLength;
    out[n++] = '/';
  }
  // Only the runtime's part is decoded: the folder names of the sdk are file-system paths.
  size_t decoded = NvxPathImpl_percentDecode(rest, out + n);
  // A decoded "%00" would end the string early for the C calls that follow, so a zero byte among
  // the decoded bytes is refused, as is text that is not UTF-8.
  if (memchr(out + n, 0, decoded) || !IsUtf8(reinterpret_cast<uint8_t*>(out + n), decoded)) {
    NvxMemory_free(out);
    return NVX_FAILED;
  }
  NvxPathImpl_normalize(out);
  // Must come after decoding and normalizing, since "%2e%2e" only becomes ".." there. A path with
  // a root has to stay in that very root; an absolute path may lie in either the home or the
  // bundle.
  bool inside =
      root ? IsInside(out, *root) : IsInside(out, sdk::AppHome::home()) || IsInside(out, sdk::AppHome::bundle());
  if (!inside) {
    NvxMemory_free(out);
    return NVX_FAILED;
  }
  *outMapped = out;
  return NVX_OK;
}

// Resolves a percent-encoded path of the given length below a runtime folder, and returns the real
// path of something that exists. Apart from a null outPath and lack of memory, every refusal is
// NVX_NOT_FOUND, so the caller cannot tell a malformed path from a missing file.
int NvxPlatformFile_resolveInside(const char* folder, const char* path, uint32_t length, char** outPath) {
  if (!outPath) return NVX_INVALID_ARGUMENT;
  *outPath = nullptr;
  if (!folder || !path || length == 0) return NVX_NOT_FOUND;
  // One byte more than the encoded length: decoding does not lengthen the text, and the extra byte
  // leaves room for a terminator.
  std::vector<char> decoded(size_t(length) + 1);
  long n = NvxPathImpl_percentDecodeStrict(path, length, decoded.data());
  // The path must start with a slash and must not end with one, so "/" alone is refused as well.
  // Dot segments are looked for after decoding, where an encoded one shows.
  if (n <= 0 || decoded[0] != '/' || decoded[size_t(n) - 1] == '/' || NvxPathImpl_hasDotSegment(decoded.data()))
    return NVX_NOT_FOUND;
  char* mapped = nullptr;
  int status = NvxPlatformFile_resolvePath(folder, &mapped);
  if (status == NVX_NO_MEMORY) return status;
  if (status != NVX_OK) return NVX_NOT_FOUND;
  std::optional<sdk::PathInside> inside =
      sdk::ResolvePathInside(mapped, decoded.data(), sdk::PathExistence::kMustExist);
  NvxMemory_free(mapped);
  if (!inside) return NVX_NOT_FOUND;
  *outPath = NvxString_duplicate(inside->real.c_str());
  return *outPath ? NVX_OK : NVX_NO_MEMORY;
}

NvxPlatformFile* NvxPlatformFile_open(const char* path, int mode) {
  const char* how;
  int flags;
  switch (mode) {
    case NVX_FILE_READ:
      how = "rb";
      flags = O_RDONLY;
      break;
    case NVX_FILE_WRITE:
      how = "wb";
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case NVX_FILE_READ_WRITE_CREATE:
      how = "w+b";
      flags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    case NVX_FILE_APPEND:
      how = "ab";
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    case NVX_FILE_READ_WRITE:
      how = "r+b";
      flags = O_RDWR;
      break;
    default: return nullptr;
  }
  Mapped mapped(path);
  if (!mapped) return nullptr;
  MakeParentFolder(mapped.get());
  // Non-blocking, so that a FIFO or device in the file's place is refused by its type
  // rather than waited on for ever. Files are made for the owner alone: they hold the
  // user's data.
  // A write never goes through a link at the name into a file that is not the program's.
  const int noFollow = (flags & (O_WRONLY | O_RDWR)) ? O_NOFOLLOW : 0;
  int fd = open(mapped.get(), flags | noFollow | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  // F_SETFL replaces the status flags, which drops the O_NONBLOCK used for opening and keeps
  // O_APPEND for the append mode. This waits until fstat has shown a regular file.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    close(fd);
    return nullptr;
  }
  // The descriptor belongs to the FILE only if fdopen succeeds; otherwise it must be closed here.
  // Truncation was already done by open, as fdopen does not truncate for "wb" or "w+b".
  FILE* file = fdopen(fd, how);
  if (!file) close(fd);
  return reinterpret_cast<NvxPlatformFile*>(file);
}

// The handle is gone after this call even when it reports -1, which can mean that the last
// buffered bytes were not written.
int NvxPlatformFile_close(NvxPlatformFile* file) {
  if (!file) return 0;
  return fclose(AsFile(file)) == 0 ? 0 : -1;
}

// Zero stands for the end of the file, a failed read and unusable arguments alike; a short count
// is possible too.
int32_t NvxPlatformFile_read(void* buffer, int32_t n, NvxPlatformFile* file) {
  if (!file || !buffer || n <= 0) return 0;
  return int32_t(fread(buffer, 1, size_t(n), AsFile(file)));
}

int32_t NvxPlatformFile_write(const void* bytes, int32_t n, NvxPlatformFile* file) {
  if (!file || !bytes || n <= 0) return 0;
  return int32_t(fwrite(bytes, 1, size_t(n), AsFile(file)));
}

// A null handle counts as ended, so a loop that reads until the end stops. For a real file this
// turns true only after a read has run into the end, not on reaching the last byte.
bool NvxPlatformFile_isEof(NvxPlatformFile* file) { return !file || feof(AsFile(file)); }

int64_t NvxPlatformFile_tell(NvxPlatformFile* file) { return file ? int64_t(ftello(AsFile(file))) : -1; }

// Failure is 1 here, not the -1 of the neighbouring calls. The whence values 0, 1 and 2 count from
// the start, the current position and the end.
int NvxPlatformFile_seek(NvxPlatformFile* file, int64_t offset, int whence) {
  if (!file) return 1;
  int how;
  switch (whence) {
    case 0: how = SEEK_SET; break;
    case 1: how = SEEK_CUR; break;
    case 2: how = SEEK_END; break;
    default: return 1;
  }
  return fseeko(AsFile(file), off_t(offset), how) == 0 ? 0 : 1;
}

int NvxPlatformFile_sync(NvxPlatformFile* file) {
  if (!file) return -1;
  // The order matters: fsync covers only what the kernel already has, so the stdio buffer must be
  // flushed first.
  if (fflush(AsFile(file)) != 0) return -1;
  return fsync(fileno(AsFile(file))) == 0 ? 0 : -1;
}

// Takes the path of a file and syncs the folder that holds it. Syncing a file does not by itself
// make its directory entry durable, so this is the step after making or renaming one.
int NvxPlatformFile_syncFolder(const char* path) {
  Mapped mapped(path);
  if (!mapped) return -1;
  char* slash = strrchr(mapped.get(), '/');
  if (!slash || slash == mapped.get()) return -1;
  *slash = 0;
  int fd = open(mapped.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = fsync(fd) == 0 ? 0 : -1;
  close(fd);
  return result;
}

int NvxPlatformFile_remove(const char* path) {
  Mapped mapped(path);
  return mapped ? NvxPlatformFile_removeAt(mapped.get()) : -1;
}

// Both paths are mapped before anything is touched, so a bad target leaves the source as it was.
int NvxPlatformFile_rename(const char* from, const char* to) {
  Mapped a(from), b(to);
  return a && b ? NvxPlatformFile_renameAt(a.get(), b.get()) : -1;
}

// Removes, renames and makes through the descriptors of the folders that hold the names,
// so that a link on the way leads nowhere outside the program's folders.
int NvxPlatformFile_removeAt(const char* path) {
  std::unique_ptr<sdk::OwnFolder> folder;
  std::string name;
  if (!OpenHolder(path, &folder, &name)) return -1;
  sdk::OwnFolder::Kind kind;
  // The kind is needed first because unlinkat removes a folder only with AT_REMOVEDIR and refuses
  // a file with it.
  if (!folder->kindOf(name, &kind)) {
    errno = ENOENT;
    return -1;
  }
  // As remove(3): a file, or a folder only when it is empty.
  return unlinkat(folder->fd(), name.c_str(), kind == sdk::OwnFolder::Kind::kFolder ? AT_REMOVEDIR : 0) == 0 ? 0 : -1;
}

int NvxPlatformFile_renameAt(const char* from, const char* to) {
  std::unique_ptr<sdk::OwnFolder> fromFolder, toFolder;
  std::string fromName, toName;
  if (!OpenHolder(from, &fromFolder, &fromName) || !OpenHolder(to, &toFolder, &toName)) return -1;
  // As with rename(2), an existing file at the target is replaced in one step, and a move to
  // another file system fails.
  return renameat(fromFolder->fd(), fromName.c_str(), toFolder->fd(), toName.c_str()) == 0 ? 0 : -1;
}

int NvxPlatformFile_makeDirectory(const char* path) {
  Mapped mapped(path);
  std::unique_ptr<sdk::OwnFolder> folder;
  std::string name;
  if (!mapped || !OpenHolder(mapped.get(), &folder, &name)) return -1;
  // Makes one level only and fails if the name is taken. Mode 0700 keeps the folder to its owner.
  return mkdirat(folder->fd(), name.c_str(), 0700) == 0 ? 0 : -1;
}

// Asks for read permission and follows links, so a file that exists but cannot be read gives -1,
// as does a link that leads nowhere.
int NvxPlatformFile_access(const char* path) {
  Mapped mapped(path);
  return mapped && access(mapped.get(), R_OK) == 0 ? 0 : -1;
}

// ---- Folder listings ----

struct NvxPlatformDir {
  // Owned by the listing, like each string in names and the array itself; NvxPlatformDir_close
  // frees them all.
  char* folder;  // mapped
  char** names;  // sorted
  uint32_t count;
  // Index of the name the next read describes; the listing is finished when it equals count.
  uint32_t next;
};

namespace {

int CompareNames(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// lstat of folder/name into the entry's attributes and full path.
bool Describe(const char* folder, const char* name, NvxPlatformDirEntry* entry) {
  size_t folderLength = strlen(folder), nameLength = strlen(name);
  // Both bounds are checked before any copying into the entry. The second counts folder, slash and
  // name, without the terminator.
  if (nameLength > 255 || folderLength + 1 + nameLength > 2048) return false;
  memcpy(entry->path, folder, folderLength);
  entry->path[folderLength] = '/';
  memcpy(entry->path + folderLength + 1, name, nameLength + 1);
  memcpy(entry->name, name, nameLength + 1);
  struct statx st;
  // A link is described as itself, not as its target. By now path and name are already filled in,
  // so after a failure the entry holds only part of its data.
  if (statx(AT_FDCWD, entry->path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  entry->flags = 0;
  if (S_ISDIR(st.stx_mode)) entry->flags |= NVX_DIR_ENTRY_FOLDER;
  // Read-only means that no write bit is set for owner, group or others; it does not say whether
  // this process could write.
  if (!(st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) entry->flags |= NVX_DIR_ENTRY_READ_ONLY;
  // The birth time where the file system records it, else the last modification.
  entry->creationTime = uint32_t((st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec);
  entry->size = uint32_t(st.stx_size);
  return true;
}

bool Keep(const char* folder, const char* name, int flags) {
  // Room for the longest case: a folder of 4095 bytes, a slash, a name of 255 and the terminator
  // make 4352, which is 4096 + 256.
  char path[kMaxMappedPath + 256];
  if (snprintf(path, sizeof(path), "%s/%s", folder, name) >= int(sizeof(path))) return false;
  struct stat st;
  if (lstat(path, &st) != 0) return true;  // listed; its read reports the failure
  // A link counts as a file whatever it points to, even a folder. Types that are neither file,
  // link nor folder pass with any flags.
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return flags & NVX_DIR_FILES;
  if (S_ISDIR(st.st_mode)) return flags & NVX_DIR_FOLDERS;
  return true;
}

}  // namespace

// Reads all the names at once and sorts them, so the reads that follow work from a snapshot. Names
// that appear later are not seen, and a name removed meanwhile fails when it is described.
NvxPlatformDir* NvxPlatformDir_open(const char* path, int flags) {
  char* folder = nullptr;
  if (!path || NvxPlatformFile_resolvePath(path, &folder) != NVX_OK) return nullptr;
  DIR* d = opendir(folder);
  if (!d) {
    NvxMemory_free(folder);
    return nullptr;
  }
  // The zeroed fields matter: with count 0 and names null, NvxPlatformDir_close works on a listing
  // that is only partly built.
  auto* dir = static_cast<NvxPlatformDir*>(NvxMemory_calloc(1, sizeof(NvxPlatformDir)));
  if (!dir) {
    closedir(d);
    NvxMemory_free(folder);
    return nullptr;
  }
  // From here the listing owns the mapped folder, so later failures go through
  // NvxPlatformDir_close instead of freeing it by hand.
  dir->folder = folder;
  uint32_t capacity = 0;
  bool failed = false;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!Keep(folder, e->d_name, flags)) continue;
    if (dir->count == capacity) {
      // Room grows 16, 32, 64 and so on. The result goes into a separate pointer because a failed
      // realloc leaves the old array in place, and close must still free it.
      capacity = capacity ? capacity * 2 : 16;
      auto* grown = static_cast<char**>(NvxMemory_realloc(dir->names, capacity * sizeof(char*)));
      if (!grown) {
        failed = true;
        break;
      }
      dir->names = grown;
    }
    size_t n = strlen(e->d_name);
    char* copy = static_cast<char*>(NvxMemory_alloc(n + 1));
    if (!copy) {
      failed = true;
      break;
    }
    memcpy(copy, e->d_name, n + 1);
    // The count rises only once the copy is stored, so the entries below count are valid strings
    // if a later step fails.
    dir->names[dir->count++] = copy;
  }
  closedir(d);
  if (failed) {
    NvxPlatformDir_close(dir);
    return nullptr;
  }
  // readdir gives no fixed order; sorting by bytes makes the listing repeatable. An empty listing
  // has a null array, which the test keeps away from qsort.
  if (dir->count > 1) qsort(dir->names, dir->count, sizeof(char*), CompareNames);
  return dir;
}

int NvxPlatformDir_read(NvxPlatformDir* dir, NvxPlatformDirEntry* entry) {
  if (!dir || !entry || dir->next >= dir->count) return 1;
  // The index moves on before the entry is described. A result of 1 therefore means either the end
  // or an entry that could not be described, and in the second case another call goes on with the
  // next name.
  const char* name = dir->names[dir->next++];
  return Describe(dir->folder, name, entry) ? 0 : 1;
}

void NvxPlatformDir_close(NvxPlatformDir* dir) {
  if (!dir) return;
  for (uint32_t i = 0; i < dir->count; ++i) NvxMemory_free(dir->names[i]);
  NvxMemory_free(dir->names);
  NvxMemory_free(dir->folder);
  NvxMemory_free(dir);
}

// ---- Line and whole-file helpers ----

int NvxFile_readLineEx(NvxPlatformFile* file, char* buffer, int32_t size, int32_t* outLength, bool* outEndedByLF) {
  if (outLength) *outLength = 0;
  if (outEndedByLF) *outEndedByLF = false;
  if (!file) return NVX_FAILED;
  if (size <= 0 || !buffer) return NVX_OK;
  buffer[0] = 0;
  // There is room only for the terminator, so an empty string is returned and the file position
  // does not move.
  if (size == 1) return NVX_OK;
  // Reads a whole block and looks for the newline in it, leaving one byte for the terminator. A
  // line longer than the block comes back in pieces, with outEndedByLF false until the piece that
  // holds the newline.
  int32_t got = NvxPlatformFile_read(buffer, size - 1, file);
  if (got <= 0) return NVX_END_OF_STREAM;
  char* lf = static_cast<char*>(memchr(buffer, '\n', size_t(got)));
  // consumed counts the bytes taken from the file, length those kept for the caller. For
  // "ab\r\ncd" got is 6, consumed 4 and length 2.
  int32_t consumed = got, length = got;
  if (lf) {
    length = int32_t(lf - buffer);
    consumed = length + 1;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    if (outEndedByLF) *outEndedByLF = true;
  }
  buffer[length] = 0;
  // Gives back what was read past the newline, 2 bytes in that example, so the next call starts at
  // "cd". This needs a seekable file. A successful seek also clears the end-of-file mark, so
  // NvxPlatformFile_isEof does not report the end while lines remain.
  if (consumed < got) NvxPlatformFile_seek(file, -int64_t(got - consumed), 1);
  if (outLength) *outLength = length;
  return NVX_OK;
}

int NvxFile_readLine(NvxPlatformFile* file, char* buffer, int32_t size, int32_t* outLength) {
  return NvxFile_readLineEx(file, buffer, size, outLength, nullptr);
}

int NvxFile_readLine2(NvxPlatformFile* file, char* buffer, int32_t size, int32_t* outLength) {
  return NvxFile_readLineEx(file, buffer, size, outLength, nullptr);
}

// A negative length means that text is terminated and gets measured. Null text writes just the
// newline, and the bytes may stay in the stdio buffer until a flush or close.
int NvxFile_writeLine(NvxPlatformFile* file, const char* text, int32_t length) {
  if (!file) return NVX_FAILED;
  if (text) {
    if (length < 0) length = int32_t(strlen(text));
    if (NvxPlatformFile_write(text, length, file) != length && length > 0) return NVX_WRITE_FAILED;
  }
  return NvxPlatformFile_write("\n", 1, file) == 1 ? NVX_OK : NVX_WRITE_FAILED;
}

// On success the caller owns *outData and frees it with NvxMemory_free. An empty file is a success
// with null data and length 0, and the data carries no terminator. Any failure to open is reported
// as NVX_NOT_FOUND.
int NvxFile_readAll(const char* path, uint8_t** outData, int32_t* outLength) {
  if (!outData || !outLength) return NVX_INVALID_ARGUMENT;
  *outData = nullptr;
  *outLength = 0;
  NvxPlatformFile* file = NvxPlatformFile_open(path, NVX_FILE_READ);
  if (!file) return NVX_NOT_FOUND;
  int64_t size = -1;
  // Measures the file by seeking to its end; size stays -1 if that fails. The result must fit the
  // int32_t length, and the position goes back to the start before reading.
  if (NvxPlatformFile_seek(file, 0, 2) == 0) size = NvxPlatformFile_tell(file);
  if (size < 0 || size > INT32_MAX || NvxPlatformFile_seek(file, 0, 0) != 0) {
    NvxPlatformFile_close(file);
    return NVX_SHORT_READ;
  }
  if (size == 0) {
    NvxPlatformFile_close(file);
    return NVX_OK;
  }
  auto* data = static_cast<uint8_t*>(NvxMemory_alloc(size_t(size)));
  if (!data) {
    NvxPlatformFile_close(file);
    return NVX_NO_MEMORY;
  }
  int32_t got = NvxPlatformFile_read(data, int32_t(size), file);
  NvxPlatformFile_close(file);
  // The file may have become shorter since it was measured, or a read may have failed; partial
  // data is not handed out.
  if (got != size) {
    NvxMemory_free(data);
    return NVX_SHORT_READ;
  }
  *outData = data;
  *outLength = got;
  return NVX_OK;
}

// Opening truncates the file, so the old content is lost even when the write then fails;
// NvxFile_writeAtomically is the call for replacing a file as a whole. With deleteOnFailure the
// partial file is removed. Null data is refused even for length 0.
int NvxFile_writeAll(const char* path, const void* data, int32_t length, bool deleteOnFailure) {
  if (!data || length < 0) return NVX_INVALID_ARGUMENT;
  NvxPlatformFile* file = NvxPlatformFile_open(path, NVX_FILE_WRITE);
  if (!file) return NVX_WRITE_FAILED;
  bool ok = NvxPlatformFile_write(data, length, file) == length || length == 0;
  // A full disk shows only when the buffered bytes are flushed: a close that fails is a
  // failed write too.
  if (NvxPlatformFile_close(file) != 0) ok = false;
  if (!ok) {
    if (deleteOnFailure) NvxPlatformFile_remove(path);
    return NVX_WRITE_FAILED;
  }
  return NVX_OK;
}

namespace {

// Runs an sdk file check on the mapped path and turns its answer into a status, with the
// reason copied into the caller's buffer.
template <typename Call>
int CheckedCall(const char* path, char* why, size_t whySize, Call call) {
  if (why && whySize) why[0] = 0;
  Mapped mapped(path);
  // This text stands when the path cannot be mapped and the call is not made; otherwise the call
  // may replace it.
  std::string reason = "cannot be named in the home";
  sdk::FileData::Status status = mapped ? call(mapped.get(), &reason) : sdk::FileData::Status::kFailed;
  // On success the caller's buffer stays the empty string set at the top, so a non-empty reason
  // means failure.
  if (status == sdk::FileData::Status::kRead) return NVX_OK;
  if (why && whySize) snprintf(why, whySize, "%s", reason.c_str());
  return status == sdk::FileData::Status::kMissing ? NVX_NOT_FOUND : NVX_FAILED;
}

}  // namespace

int NvxFile_readAllLimited(const char* path, int32_t maxLength, uint8_t** outData, int32_t* outLength, char* why,
                           size_t whySize) {
  if (!outData || !outLength || maxLength < 0) return NVX_INVALID_ARGUMENT;
  *outData = nullptr;
  *outLength = 0;
  std::string bytes;
  int status = CheckedCall(path, why, whySize, [&](const char* mapped, std::string* reason) {
    return sdk::FileData::read(mapped, size_t(maxLength), &bytes, reason);
  });
  // An empty file ends here with NVX_OK, null data and length 0, the same result as
  // NvxFile_readAll gives.
  if (status != NVX_OK || bytes.empty()) return status;
  auto* data = static_cast<uint8_t*>(NvxMemory_alloc(bytes.size()));
  if (!data) return NVX_NO_MEMORY;
  memcpy(data, bytes.data(), bytes.size());
  *outData = data;
  *outLength = int32_t(bytes.size());
  return NVX_OK;
}

int NvxFile_check(const char* path, int64_t maxLength, char* why, size_t whySize) {
  if (maxLength < 0) return NVX_INVALID_ARGUMENT;
  return CheckedCall(path, why, whySize, [maxLength](const char* mapped, std::string* reason) {
    return sdk::FileData::check(mapped, uint64_t(maxLength), reason);
  });
}

int NvxFile_keepAside(const char* path, const char* why) {
  Mapped mapped(path);
  if (!mapped) return NVX_INVALID_ARGUMENT;
  return sdk::FileData::keepAside(mapped.get(), why ? why : "is damaged") ? NVX_OK : NVX_FAILED;
}

bool NvxFile_hasKeptAside(const char* path) {
  Mapped mapped(path);
  return mapped && sdk::FileData::hasKeptAside(mapped.get());
}

bool NvxFile_exists(const char* path) { return path && NvxPlatformFile_access(path) == 0; }

// Missing, unreadable and empty files all give 0, so this cannot serve as a test for existence.
int64_t NvxFile_size(const char* path) {
  NvxPlatformFile* file = NvxPlatformFile_open(path, NVX_FILE_READ);
  if (!file) return 0;
  int64_t size = NvxPlatformFile_seek(file, 0, 2) == 0 ? NvxPlatformFile_tell(file) : 0;
  NvxPlatformFile_close(file);
  return size < 0 ? 0 : size;
}

int NvxFile_delete(const char* path) {
  if (!path) return NVX_INVALID_ARGUMENT;
  return NvxPlatformFile_remove(path) == 0 ? NVX_OK : NVX_FAILED;
}

// With deleteOnFailure it is the source that is removed, not the target: the data meant to be
// moved is then gone.
int NvxFile_rename(const char* from, const char* to, bool deleteOnFailure) {
  if (!from || !to) return NVX_INVALID_ARGUMENT;
  if (NvxPlatformFile_rename(from, to) == 0) return NVX_OK;
  if (deleteOnFailure) NvxPlatformFile_remove(from);
  return NVX_FAILED;
}

int NvxFile_writeAtomically(const char* path, const void* bytes, int32_t length) {
  // Null bytes are allowed only with length 0, which writes an empty file.
  if (!path || length < 0 || (!bytes && length > 0)) return NVX_INVALID_ARGUMENT;
  Mapped mapped(path);
  if (!mapped) return NVX_WRITE_FAILED;
  // Comes first because the write needs a folder to put the file in.
  MakeParentFolder(mapped.get());
  return sdk::FileData::writeAtomically(mapped.get(), bytes, size_t(length), 0600) ? NVX_OK : NVX_WRITE_FAILED;
}

int NvxFile_composeName(const char* prefix, char** outPath, int32_t number) {
  if (!outPath) return NVX_INVALID_ARGUMENT;
  *outPath = nullptr;
  if (!prefix) return NVX_INVALID_ARGUMENT;
  size_t size = strlen(prefix) + 16;  // "file", up to 11 digits and sign, the terminator
  char* path = static_cast<char*>(NvxMemory_alloc(size));
  if (!path) return NVX_NO_MEMORY;
  // The prefix is joined as it is, so it must bring its own slash: "~/d/" with 7 gives
  // "~/d/file7". The longest number, -2147483648, takes 11 characters, and 4 + 11 + 1 fills the 16
  // bytes exactly.
  snprintf(path, size, "%sfile%d", prefix, int(number));
  *outPath = path;
  return NVX_OK;
}

// Returns a runtime path, not a mapped one, which the caller owns. No file is made, so the name is
// not reserved: it stays free for others until the caller creates the file.
int NvxFile_makeUniqueNameEx(const char* prefix, char** outPath, int32_t* outNumber) {
  if (!outPath) return NVX_INVALID_ARGUMENT;
  *outPath = nullptr;
  if (!prefix) return NVX_INVALID_ARGUMENT;
  // Counting up from the tick count rather than reading the clock again: two names asked
  // for within one millisecond (or under a stopped test clock) must still differ.
  int32_t number = int32_t(NvxTime_getTickCount());
  // The step goes through uint32_t because signed overflow is undefined; after 2147483647 comes
  // -2147483648. The continue below still runs this step, so number 0 is passed over.
  for (;; number = int32_t(uint32_t(number) + 1)) {
    // Readers of these names take number 0 for none.
    if (number == 0) continue;
    char* path = nullptr;
    int status = NvxFile_composeName(prefix, &path, number);
    if (status != NVX_OK) return status;
    Mapped mapped(path);
    if (!mapped) {
      NvxMemory_free(path);
      return NVX_FAILED;
    }
    // Anything at all at the path takes the name, a file that cannot be read included:
    // the new file would replace it.
    struct stat st;
    if (lstat(mapped.get(), &st) != 0) {
      // Only ENOENT proves the name free. Any other error would most likely recur for the next
      // number too, so the search stops instead of counting on.
      if (errno != ENOENT) {
        NvxMemory_free(path);
        return NVX_FAILED;
      }
      *outPath = path;
      if (outNumber) *outNumber = number;
      return NVX_OK;
    }
    NvxMemory_free(path);
  }
}

int NvxFile_makeUniqueName(const char* prefix, char** outPath) {
  return NvxFile_makeUniqueNameEx(prefix, outPath, nullptr);
}

// Reads the number back from a name made by NvxFile_composeName. It expects the last name alone,
// since the text must begin with "file"; "file" with nothing after it is refused. A negative
// length means the name is terminated.
int NvxFile_parseNameNumber(const char* name, int32_t length, int32_t* outNumber) {
  if (!name || !outNumber) return NVX_INVALID_ARGUMENT;
  size_t n = length < 0 ? strlen(name) : size_t(length);
  if (n <= 4 || strncmp(name, "file", 4) != 0) return NVX_FAILED;
  // A bounded copy: the name need not be terminated after `length` bytes. Digits past 31
  // overflow either way.
  char digits[32];
  // For "file42" n is 6, so two characters are copied. Longer tails are cut at 31 to leave room
  // for the terminator.
  size_t count = n - 4 < sizeof(digits) - 1 ? n - 4 : sizeof(digits) - 1;
  memcpy(digits, name + 4, count);
  digits[count] = 0;
  *outNumber = NvxString_toInt(digits);
  return NVX_OK;
}

// Lists a folder in two passes, one to count and one to fill, so the result is a single block that
// one NvxMemory_free releases. No flags set, or nothing to list, gives NVX_OK with a null list.
int NvxFile_listDirectory(const char* path, int flags, NvxFileListEntry** outList, int32_t* outCount) {
  if (!outList || !outCount) return NVX_INVALID_ARGUMENT;
  *outList = nullptr;
  *outCount = 0;
  int platformFlags = 0;
  if (flags & NVX_LIST_FOLDERS) platformFlags |= NVX_DIR_FOLDERS;
  if (flags & NVX_LIST_FILES) platformFlags |= NVX_DIR_FILES;
  if (!platformFlags) return NVX_OK;

  NvxPlatformDirEntry* entry = static_cast<NvxPlatformDirEntry*>(NvxMemory_alloc(sizeof(NvxPlatformDirEntry)));
  if (!entry) return NVX_NO_MEMORY;
  NvxPlatformDir* dir = NvxPlatformDir_open(path, platformFlags);
  if (!dir) {
    NvxMemory_free(entry);
    return NVX_NOT_FOUND;
  }
  uint32_t count = 0;
  size_t nameBytes = 0;
  while (NvxPlatformDir_read(dir, entry) == 0) {
    ++count;
    nameBytes += strlen(entry->name) + 1;
  }
  NvxPlatformDir_close(dir);
  if (count == 0) {
    NvxMemory_free(entry);
    return NVX_OK;
  }
  // The entries come first and their names follow in the same block. Files "a" and "bcd" need two
  // entries plus 2 + 4 = 6 bytes of names.
  auto* list = static_cast<NvxFileListEntry*>(NvxMemory_alloc(count * sizeof(NvxFileListEntry) + nameBytes));
  if (!list) {
    NvxMemory_free(entry);
    return NVX_NO_MEMORY;
  }
  dir = NvxPlatformDir_open(path, platformFlags);
  if (!dir) {
    NvxMemory_free(list);
    NvxMemory_free(entry);
    return NVX_FAILED;
  }
  // The folder may have changed between the passes: fill only the room counted.
  char* names = reinterpret_cast<char*>(list + count);
  size_t room = nameBytes;
  uint32_t filled = 0;
  while (filled < count && NvxPlatformDir_read(dir, entry) == 0) {
    size_t n = strlen(entry->name);
    if (n > 255) n = 255;
    // A name that grew or was added since the count might not fit; the list then ends here with
    // the entries that did.
    if (n + 1 > room) break;
    memcpy(names, entry->name, n);
    names[n] = 0;
    // The name pointer leads into the same block, so an entry copied out of the list is valid only
    // while the block lives.
    list[filled] = NvxFileListEntry{entry->flags, entry->size, names, uint32_t(n)};
    names += n + 1;
    room -= n + 1;
    ++filled;
  }
  NvxPlatformDir_close(dir);
  NvxMemory_free(entry);
  *outList = list;
  *outCount = int32_t(filled);
  return NVX_OK;
}
