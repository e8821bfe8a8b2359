#include "toolkit/themes/zip_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/relative_path.h"
#include "toolkit/themes/minizip_on_demand.h"

namespace themes {
namespace {

// Zip names are at most 65535 bytes (a 16-bit length).
constexpr size_t kNameBufferSize = 65536;
constexpr size_t kCopyBufferSize = 64 * 1024;
// The general-purpose flag bit that marks an encrypted entry.
constexpr unsigned long kEncryptedFlag = 1;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};

// The unix mode an entry's producer stored in the high half of its external attributes.
bool IsSymbolicLink(const unz_file_info64& info) { return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK; }

// The end-of-central-directory record: its signature, and where it keeps the entry counts
// (this disk, all), the directory's size and the comment's length.
constexpr char kEndRecordSignature[] = "PK\x05\x06";
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kEndRecordEntriesOnDisk = 8;
constexpr size_t kEndRecordEntries = 10;
constexpr size_t kEndRecordDirectoryBytes = 12;
constexpr size_t kEndRecordCommentLength = 20;

uint32_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// minizip looks for the end record everywhere but at the file's first byte, where an
// archive without entries (and without a directory) has it: such a file is recognised
// here, with its comment, and nothing else.
bool IsArchiveWithoutEntries(const std::string& path) {
  std::string bytes;
  if (sdk::FileData::read(path, kEndRecordBytes + 0xFFFF, &bytes, nullptr) != sdk::FileData::Status::kRead)
    return false;
  return bytes.size() >= kEndRecordBytes && bytes.compare(0, 4, kEndRecordSignature) == 0 &&
         LittleEndian(bytes, kEndRecordEntriesOnDisk, 2) == 0 && LittleEndian(bytes, kEndRecordEntries, 2) == 0 &&
         LittleEndian(bytes, kEndRecordDirectoryBytes, 4) == 0 &&
         LittleEndian(bytes, kEndRecordCommentLength, 2) == bytes.size() - kEndRecordBytes;
}

// One extraction: everything it makes is remembered, so a refused archive can be taken
// back out of the destination.
class Extraction {
 public:
  Extraction(int destination, const ZipExtractionLimits& limits) : destination_(destination), limits_(limits) {}

  ~Extraction() {
    if (succeeded_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      unlinkat(destination_, it->path.c_str(), it->folder ? AT_REMOVEDIR : 0);
  }

  void succeed() { succeeded_ = true; }

  bool extractCurrent(unzFile archive) {
    unz_file_info64 info;
    std::unique_ptr<char[]> nameBytes(new char[kNameBufferSize]);
    if (unzGetCurrentFileInfo64(archive, &info, nameBytes.get(), kNameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    std::string name(nameBytes.get(), info.size_filename);
    if (!ZipExtractor::entryNameAllowed(name) || IsSymbolicLink(info) || (info.flag & kEncryptedFlag)) return false;
    if (info.uncompressed_size > limits_.maxEntryBytes) return false;
    if (info.uncompressed_size > limits_.maxTotalBytes - totalBytes_) return false;
    if (info.uncompressed_size > limits_.ratioFloorBytes &&
        info.uncompressed_size / (info.compressed_size ? info.compressed_size : 1) > limits_.maxCompressionRatio)
      return false;

    std::vector<std::string> parts = split(name);
    bool folderEntry = name.back() == '/';
    if (!folderEntry && parts.empty()) return false;  // a name of only "." parts names no file
    size_t folderCount = folderEntry ? parts.size() : parts.size() - 1;

    Fd folder(dup(destination_));
    if (folder.get() < 0) return false;
    std::string relative;
    for (size_t i = 0; i < folderCount; ++i) {
      relative += parts[i];
      if (mkdirat(folder.get(), parts[i].c_str(), 0700) == 0)
        made_.push_back({relative, true});
      else if (errno != EEXIST)
        return false;
      // O_NOFOLLOW: a link standing where a folder is expected is refused, never followed.
      folder.reset(openat(folder.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (folder.get() < 0) return false;
      relative += '/';
    }
    if (folderEntry) return true;

    const std::string& leaf = parts.back();
    relative += leaf;
    Fd file(openat(folder.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() >= 0) {
      made_.push_back({relative, false});
    } else {
      if (errno != EEXIST) return false;
      // A file of an earlier extraction into the same folder is replaced; anything that is
      // not a plain file (a link, a FIFO, a folder) fails the entry.
      file.reset(openat(folder.get(), leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat st;
      if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(file.get(), 0) != 0)
        return false;
    }
    return copyCurrent(archive, file.get());
  }

 private:
  struct Made {
    std::string path;  // relative to the destination
    bool folder;
  };

  // The name's parts without empty and "." ones; the name rule has already refused "..".
  static std::vector<std::string> split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < name.size()) {
      size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      std::string part = name.substr(start, end - start);
      if (!part.empty() && part != ".") parts.push_back(std::move(part));
      start = end + 1;
    }
    return parts;
  }

  bool copyCurrent(unzFile archive, int fd) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
    uint64_t entryBytes = 0;
    bool ok = true;
    for (;;) {
      int n = unzReadCurrentFile(archive, buffer.get(), kCopyBufferSize);
      if (n == 0) break;
      // The sizes in the directory were checked above; the bytes actually inflated are
      // counted too, since the directory may lie.
      if (n < 0 || entryBytes + static_cast<uint64_t>(n) > limits_.maxEntryBytes ||
          totalBytes_ + static_cast<uint64_t>(n) > limits_.maxTotalBytes || !sdk::WriteAll(fd, buffer.get(), n)) {
        ok = false;
        break;
      }
      entryBytes += static_cast<uint64_t>(n);
      totalBytes_ += static_cast<uint64_t>(n);
    }
    // Closing reports a CRC that does not match the bytes read.
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;
    return ok;
  }

  int destination_;
  const ZipExtractionLimits& limits_;
  std::vector<Made> made_;
  uint64_t totalBytes_ = 0;
  bool succeeded_ = false;
};

}  // namespace

bool ZipExtractor::entryNameAllowed(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
  return sdk::RelativePathStaysInside(name);
}

bool ZipExtractor::unzipFileAtPath(const std::string& archivePath, const std::string& destination,
                                   const ZipExtractionLimits& limits) {
  std::unique_ptr<void, ArchiveCloser> archive(unzOpen64(archivePath.c_str()));
  if (!archive) return IsArchiveWithoutEntries(archivePath);
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) return false;
  if (global.number_entry > limits.maxEntries) return false;
  if (global.number_entry == 0) return true;

  Fd folder(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  Extraction extraction(folder.get(), limits);
  uint64_t entries = 0;
  int status = unzGoToFirstFile(archive.get());
  while (status == UNZ_OK) {
    if (++entries > limits.maxEntries || !extraction.extractCurrent(archive.get())) return false;
    status = unzGoToNextFile(archive.get());
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) return false;
  extraction.succeed();
  return true;
}

}  // namespace themes
