// Whole-file reads and atomic whole-file writes, as the platform's data objects read and
// write files: a reader never sees a half-written file, and a failed write leaves the
// old file as it was.
//
// Files of the home may be damaged or replaced by anything (a folder, a FIFO, a link to
// nothing, a huge file): reads open only regular files, without ever blocking on a FIFO or
// device, and take at most a limit of bytes. A file that cannot be used is never taken for
// an empty one; its reader keeps it aside (keepAside) and goes on without it.
//
// Thread-safe: any thread; concurrent writers of one path each write whole files, the
// last rename wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sdk {

class OwnFolder;

// Writes all `length` bytes to the descriptor, writing again after an interrupted or a
// partial write. False when a write fails, errno saying why (ENOSPC for a write that took
// nothing); what was written before stays written.
bool WriteAll(int fd, const void* bytes, size_t length);

// What an entry of the file system of the mode (stat's st_mode) is, as the words that
// follow its path in a message: "is a folder", "is a link", "is a FIFO"...
const char* KindWords(unsigned mode);

// What a symbolic link at the path counts as for IsRegularFile.
enum class LinkRule {
  kFollow,  // what it leads to (a link to a regular file is one)
  kRefuse,  // itself: a link is never a regular file
};
// Whether a regular file is at the path, without opening it: false for an empty path,
// nothing there, a folder, a FIFO, a device or a socket.
bool IsRegularFile(const std::string& path, LinkRule links);

class FileData {
 public:
  enum class Status {
    kRead,     // the file was read (or, for check, is a regular file within the limit)
    kMissing,  // nothing is at the path
    kFailed,   // something is there that cannot be used; *why says what
  };

  // The whole regular file of at most maxLength bytes. kMissing only when nothing at all
  // is at the path (a link that leads nowhere is something); kFailed for a folder, a FIFO,
  // a device or socket, a link to nothing, a file that cannot be opened or read, or one
  // larger than maxLength. *why (may be null) receives the reason as a phrase that follows
  // the file's name ("is a folder", "is larger than 65536 bytes").
  static Status read(const std::string& path, size_t maxLength, std::string* out, std::string* why);
  // read for a file the caller has opened by its own rule (through a folder's descriptor,
  // refusing a link at the name) and closes itself: the regular file at `fd`, just opened,
  // read whole, at most maxLength bytes. kFailed for a descriptor of anything else, a
  // file larger than maxLength (or grown past it while it is read) or one that cannot be
  // read; never kMissing. Open it with O_NONBLOCK so that a FIFO cannot block the open.
  static Status readOpen(int fd, size_t maxLength, std::string* out, std::string* why);
  // Like read without reading: for files that a library opens by itself.
  static Status check(const std::string& path, uint64_t maxLength, std::string* why);
  // Like readOpen without reading.
  static Status checkOpen(int fd, uint64_t maxLength, std::string* why);
  // The whole file, without a limit; false (errno set) when it cannot be opened or read or
  // is no regular file.
  static bool read(const std::string& path, std::string* out);

  // Writes the bytes to a new file beside `path` ("<path>.saving-" and six letters or
  // digits, made with permissions `mode`, owner-only until complete), flushes it to the
  // disk and renames it over `path`, all through the descriptor of the folder, which is
  // opened as OwnFolder::openHolding opens it (never through a link). False, errno set, on
  // any failure, with the temporary file removed and `path` untouched. The folder must
  // exist.
  static bool writeAtomically(const std::string& path, const void* bytes, size_t length, unsigned mode = 0644);
  // Removes the temporary files that writeAtomically (or an AtomicFileWriter) of `path`
  // left behind when the process ended in the middle of a write. Call it before the first
  // write of a start. A folder that is a link is not entered (sdk/foundation/own_folder.h).
  static void removeTemporaries(const std::string& path);
  // Those of every file of the folder: for a folder whose files have names made at run time.
  static void removeTemporariesIn(const std::string& folder);
  // The name of the file that a temporary of writeAtomically was to replace ("a.png" for
  // "a.png.saving-Ab12Cd"); empty when `name` (a file name, no folder) is no such temporary.
  static std::string targetOfTemporary(const std::string& name);

  // OwnFolder::keepAside for the file at the path: a damaged file is renamed to `path` +
  // ".damaged" (".damaged-2", "-3"... when that name is taken by an earlier one), with one
  // log line naming the file, `why` and where it went; one that cannot be read now is left
  // as it is. False (logged too) when the file is still at `path`: nothing may then be
  // written over it.
  static bool keepAside(const std::string& path, const std::string& why);
  // Whether a damaged copy of `path` was kept aside.
  static bool hasKeptAside(const std::string& path);
};

// The one atomic writer of files, for a file written whole at once (writeAtomically) or
// too large to hold at once, whose bytes arrive in pieces. They go to a temporary file
// beside the name, made in the folder through its descriptor without following a link;
// commit flushes it to the disk, renames it over the name through the same descriptor and
// flushes the folder. A writer destroyed without a successful commit removes its temporary
// file and leaves the name untouched. One thread at a time.
class AtomicFileWriter {
 public:
  AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Creates the temporary file for `path`, whose folder must exist and is opened as
  // OwnFolder::openHolding opens it; the file gets the permissions `mode` at commit,
  // owner-only until then. False when it cannot be made.
  bool open(const std::string& path, unsigned mode = 0644);
  // The same for the file `name` of an open folder, which must outlive the writer's
  // commit or abandon.
  bool open(const OwnFolder& folder, const std::string& name, unsigned mode = 0644);
  // Appends the bytes. False once any write has failed: the file is then abandoned.
  bool write(const void* bytes, size_t length);
  // Empties what was written so far and goes on from the file's start (a body that begins
  // again). False when no file is open or it cannot be emptied: the file is then abandoned.
  bool restart();
  // Flushes, sets the permissions and renames the file over the path. False on any
  // failure, with the temporary file removed.
  bool commit();
  // Removes the temporary file, if any; the path is left as it was.
  void abandon();
  // The errno of the first failure, 0 when none failed.
  int error() const { return error_; }
  // Whether a temporary file is open for writing.
  bool isOpen() const { return fd_ >= 0; }
  // The temporary file written, while one is open (to read back what was written).
  const std::string& temporaryPath() const { return tempPath_; }

 private:
  bool failWith(int error);
  void fail();

  std::unique_ptr<OwnFolder> openedFolder_;  // the folder open(path) opened
  const OwnFolder* folder_ = nullptr;        // the folder written in, while a file is open
  std::string name_;
  std::string temp_;
  std::string tempPath_;
  unsigned mode_ = 0644;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace sdk
