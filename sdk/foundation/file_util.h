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
#include <string>

namespace sdk {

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
  // Like read without reading: for files that a library opens by itself.
  static Status check(const std::string& path, uint64_t maxLength, std::string* why);
  // The whole file, without a limit; false (errno set) when it cannot be opened or read or
  // is no regular file.
  static bool read(const std::string& path, std::string* out);

  // Writes the bytes to a new file beside `path` ("<path>.saving-" and six letters, made
  // with permissions `mode`, owner-only until complete), flushes it to the disk and
  // renames it over `path`. False on any failure, with the temporary file removed and
  // `path` untouched. The folder must exist.
  static bool writeAtomically(const std::string& path, const void* bytes, size_t length, unsigned mode = 0644);
  // Removes the temporary files that writeAtomically of `path` left behind when the
  // process ended in the middle of a write. Call it before the first write of a start.
  static void removeTemporaries(const std::string& path);

  // Moves a damaged file out of the way, so that nothing made afterwards can overwrite
  // it: renames it to `path` + ".damaged" (".damaged-2", "-3"... when that name is taken
  // by an earlier one) and logs one line naming the file, `why` and where it went. False
  // (logged too) when it could not be moved: it is then still at `path`.
  static bool keepAside(const std::string& path, const std::string& why);
  // Whether a damaged copy of `path` was kept aside.
  static bool hasKeptAside(const std::string& path);
};

}  // namespace sdk
