/*
 * Walks a folder tree breadth first, holding one folder's entries in memory at a time. Next()
 * hands out the current entries and, when they run out, takes the oldest queued folder and has
 * ReadDirectory refill the list. A folder that cannot be opened simply contributes no entries.
 */
#include "sdk/base/file_enumerator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace base {

FileEnumerator::FileEnumerator(const FilePath& root_path, bool recursive, int file_type)
    : recursive_(recursive), file_type_(file_type) {
  pending_dirs_.push_back(root_path);
}

void FileEnumerator::ReadDirectory(const FilePath& dir) {
  entries_.clear();
  next_ = 0;
  DIR* d = opendir(dir.value().c_str());
  if (!d) return;
  while (dirent* ent = readdir(d)) {
    if (!std::strcmp(ent->d_name, ".") || !std::strcmp(ent->d_name, "..")) continue;
    FilePath path = dir.Append(ent->d_name);
    struct stat st;
    // Links are not followed, so a link to a folder cannot make the walk loop.
    if (lstat(path.value().c_str(), &st) != 0) continue;
    entries_.push_back({path, S_ISDIR(st.st_mode)});
  }
  closedir(d);
}

FilePath FileEnumerator::Next() {
  for (;;) {
    while (next_ < entries_.size()) {
      const Entry& entry = entries_[next_++];
      // Queued before the type filter, so a recursive walk asking only for FILES still descends
      // into folders.
      if (entry.is_directory && recursive_) pending_dirs_.push_back(entry.path);
      if ((entry.is_directory && (file_type_ & DIRECTORIES)) ||
          (!entry.is_directory && (file_type_ & FILES)))
        return entry.path;
    }
    if (pending_dirs_.empty()) return FilePath();
    FilePath dir = pending_dirs_.front();
    pending_dirs_.pop_front();
    ReadDirectory(dir);
  }
}

}  // namespace base
