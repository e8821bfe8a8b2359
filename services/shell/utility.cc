#include "services/shell/utility.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "sdk/base/guid.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/device.h"

namespace fs = std::filesystem;

std::string Utility::appBasePath() { return sdk::AppHome::applicationSupport(); }

std::string Utility::documentsDirectory() { return sdk::AppHome::documents(); }

std::string Utility::tmpDownloadsDir() { return documentsDirectory() + "/tmp_downloads"; }

int Utility::systemMajorVersion() {
  const std::string version = sdk::Device::current().systemVersion;
  return int(std::strtol(version.substr(0, version.find('.')).c_str(), nullptr, 10));
}

int Utility::automaticTableViewRowAnimation() { return systemMajorVersion() < 5 ? 0 : 100; }

std::string Utility::uniqueFileName(const std::string& folder, const std::string& suffix) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return "";
  for (;;) {
    std::string candidate = folder + "/" + base::GenerateGUID() + (suffix.empty() ? "" : "." + suffix);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

void Utility::deleteContentsOf(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  // Every path below the folder, parents before their contents, without entering linked
  // folders; a folder that cannot be read is skipped.
  std::vector<fs::path> entries;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const fs::path& entry : entries) fs::remove_all(entry, ec);
}
