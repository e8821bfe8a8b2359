// File operations of the base library, on FilePath. Each call is synchronous and blocking
// (the stores run them on their IO threads); failures answer false (or -1) and leave
// errno set. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/base/file_path.h"

namespace base {

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);
// Creating, deleting and renaming go through the folders that hold the names, opened
// without following a link below the home (sdk/foundation/own_folder.h): nothing they do
// reaches where a link in the place of one of the program's folders leads.
//
// Creates the folder and any missing parents; true when it exists afterwards. A link in
// the place of one of them is moved aside (logged) and a folder made instead.
bool CreateDirectory(const FilePath& path);
// Deletes a file or an empty folder, or with `recursive` a whole tree (links inside
// removed as links, never followed). A missing path counts as deleted.
bool DeleteFile(const FilePath& path, bool recursive);
// Renames, or copies and deletes across file systems. Refuses paths with a ".."
// component.
bool Move(const FilePath& from, const FilePath& to);
// Renames over an existing file; both must be on one file system.
bool ReplaceFile(const FilePath& from, const FilePath& to);
bool CopyFile(const FilePath& from, const FilePath& to);
// The whole file; false when it cannot be read or is no regular file.
bool ReadFileToString(const FilePath& path, std::string* contents);
// Creates or truncates the file (mode 0666 less the umask) and writes the bytes; answers
// the number of bytes written, or -1 when it cannot be opened or written.
int WriteFile(const FilePath& path, const char* data, int size);
// The absolute path of an existing file or folder with every symbolic link, "." and ".."
// resolved; an empty path when it does not exist or cannot be resolved.
FilePath MakeAbsoluteFilePath(const FilePath& path);

}  // namespace base
