/*
 * Derives the application's folder paths from its home, reads the major system version, and offers
 * two folder helpers, one finding a free name and one emptying a folder. Both helpers go through
 * sdk::OwnFolder::open, whose null result ends the work quietly: an empty name, or nothing
 * removed.
 */
#include "services/shell/utility.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "sdk/base/guid.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/uikit/device.h"

namespace fs = std::filesystem;

std::string Utility::appBasePath() { return sdk::AppHome::applicationSupport(); }

std::string Utility::documentsDirectory() { return sdk::AppHome::documents(); }

std::string Utility::tmpDownloadsDir() { return documentsDirectory() + "/tmp_downloads"; }

int Utility::systemMajorVersion() {
  const std::string version = sdk::Device::current().systemVersion;
  // Without a dot, find gives npos and substr keeps the whole text, so "5" gives 5; strtol answers
  // 0 for "" and "beta".
  return int(std::strtol(version.substr(0, version.find('.')).c_str(), nullptr, 10));
}

int Utility::automaticTableViewRowAnimation() { return systemMajorVersion() < 5 ? 0 : 100; }

std::string Utility::uniqueFileName(const std::string& folder, const std::string& suffix) {
  if (!sdk::OwnFolder::open(folder)) return "";
  std::error_code ec;
  for (;;) {
    std::string candidate = folder + "/" + base::GenerateGUID() + (suffix.empty() ? "" : "." + suffix);
    // symlink_status looks at the link itself, so a dangling link also counts as a taken name. The
    // name is not reserved: the caller still has to create the file.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

void Utility::deleteContentsOf(const std::string& folder) {
  struct stat st;
  // This check must come before open, which would make a missing folder.
  if (folder.empty() || lstat(folder.c_str(), &st) != 0) return;
  // A link in the folder's place is put aside, never entered: the folder made instead is
  // empty already.
  if (std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::open(folder)) own->removeEntries();
}
