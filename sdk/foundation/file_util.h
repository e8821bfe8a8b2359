// Whole-file reads and atomic whole-file writes, as the platform's data objects read and
// write files: a reader never sees a half-written file, and a failed write leaves the
// old file as it was.
//
// Thread-safe: any thread; concurrent writers of one path each write whole files, the
// last rename wins.
#pragma once

#include <cstddef>
#include <string>

namespace sdk {

class FileData {
 public:
  // The whole file; false (errno set) when it cannot be opened or read or is no regular
  // file.
  static bool read(const std::string& path, std::string* out);
  // Writes the bytes to a new file beside `path` (created with permissions `mode`,
  // owner-only until complete), flushes it to the disk and renames it over `path`.
  // False on any failure, with the temporary file removed and `path` untouched. The
  // folder must exist.
  static bool writeAtomically(const std::string& path, const void* bytes, size_t length, unsigned mode = 0644);
};

}  // namespace sdk
