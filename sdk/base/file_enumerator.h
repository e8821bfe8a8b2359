// FileEnumerator: the entries of a folder (and, when recursive, of its subfolders), as
// paths joined to the root, in the order the file system lists them; "." and ".." are
// never listed. One thread.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sdk/base/file_path.h"

namespace base {

class FileEnumerator {
 public:
  enum FileType { FILES = 1 << 0, DIRECTORIES = 1 << 1 };

  FileEnumerator(const FilePath& root_path, bool recursive, int file_type);
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;

  // The next entry, or an empty path when there is none left.
  FilePath Next();

 private:
  struct Entry {
    FilePath path;
    bool is_directory;
  };
  void ReadDirectory(const FilePath& dir);

  const bool recursive_;
  const int file_type_;
  std::deque<FilePath> pending_dirs_;
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

}  // namespace base
