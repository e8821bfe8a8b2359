// Utility: the application's fixed folders and a few small helpers every part uses.
//
// The folders are those of the application's home (sdk/foundation/app_home.h), read from
// it on every call so that they follow the home it was set up with; nothing here makes a
// folder except uniqueFileName.
//
// Folder paths and versions may be read from any thread; uniqueFileName and
// deleteContentsOf are called on the main thread.
#pragma once

#include <string>

class Utility {
 public:
  Utility() = delete;

  // Library/Application Support/<bundle identifier>: the session files, the images the
  // runtime keeps, the clean launch.
  static std::string appBasePath();
  // The Documents folder: the stores, the clean launch.
  static std::string documentsDirectory();
  // Documents/tmp_downloads: downloads while they run.
  static std::string tmpDownloadsDir();
  // The number before the first "." of the device's system version ("7.1.2": 7); 0 when
  // it does not start with a number.
  static int systemMajorVersion();
  // What a table row animates with when it is left to the system: 0 (none) before
  // version 5, else the platform's automatic animation, 100.
  static int automaticTableViewRowAnimation();
  // A path in `folder` that names no existing file: a fresh random identifier (36
  // characters, as base::GenerateGUID makes them), with "." and `suffix` appended when a
  // suffix is given. The folder is made (with the folders above it) first, as a folder of
  // the program's own; "" when it cannot be made.
  static std::string uniqueFileName(const std::string& folder, const std::string& suffix = std::string());
  // Removes everything inside the folder at any depth, leaving the folder; errors are
  // ignored (what cannot be removed stays). Symbolic links inside are removed as links,
  // never followed; a link in the folder's own place is moved aside, logged, and an empty
  // folder made instead (sdk/foundation/own_folder.h). An empty path or a missing folder
  // does nothing.
  static void deleteContentsOf(const std::string& folder);
};
