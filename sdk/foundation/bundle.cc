/*
 * Opens application folders as bundles and looks up files and texts in them. Both ways of opening
 * read Info.plist once through ReadInfo(); main() keeps its bundle until the home's folder or
 * identifier changes, while bundleWithPath() makes a new one on each call. Lookups build an
 * ordered list of folders from the current preferred languages and take the first hit. Strings
 * tables are found through that same lookup, then kept in the bundle under a lock.
 */
#include "sdk/foundation/bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/relative_path.h"

namespace sdk {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives a dictionary in every case: a missing file, an unreadable one and one whose top is no
// dictionary all end as an empty dictionary.
Value ReadInfo(const std::string& folder) {
  Value info;
  if (PropertyList::readFile(folder + "/Info.plist", &info) && info.isDictionary()) return info;
  return Value::emptyDictionary();
}

}  // namespace

Bundle::Bundle(std::string path, std::string identifier, Value info)
    : path_(std::move(path)), identifier_(std::move(identifier)), info_(std::move(info)) {}

std::shared_ptr<Bundle> Bundle::main() {
  // Allocated and never freed, so main() still works while static objects are being destroyed at
  // exit.
  static std::mutex* mutex = new std::mutex;
  static auto* cached = new std::shared_ptr<Bundle>;
  std::lock_guard<std::mutex> lock(*mutex);
  const std::string& path = AppHome::bundle();
  const std::string& identifier = AppHome::bundleIdentifier();
  if (!*cached || (*cached)->path_ != path || (*cached)->identifier_ != identifier) {
    // A folder that does not exist still gives a bundle here, with empty information, where
    // bundleWithPath() gives null.
    Value info = IsFolder(path) ? ReadInfo(path) : Value::emptyDictionary();
    cached->reset(new Bundle(path, identifier, std::move(info)));
  }
  return *cached;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
  if (!IsFolder(path)) return nullptr;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Value info = ReadInfo(folder);
  // Read before the next line moves the dictionary away.
  std::string identifier = info["CFBundleIdentifier"].string();
  return std::shared_ptr<Bundle>(new Bundle(folder, std::move(identifier), std::move(info)));
}

std::string Bundle::pathForResource(const std::string& name, const std::string& type,
                                    const std::string& directory) const {
  if (path_.empty() || name.empty()) return std::string();
  std::string file = name;
  if (!type.empty()) file += type.front() == '.' ? type : "." + type;
  std::string sub = directory;
  while (!sub.empty() && sub.back() == '/') sub.pop_back();
  // Name and folder are checked separately, so "../Info" in "fonts" is refused although the joined
  // path would still end inside the bundle.
  if (!RelativePathStaysInside(file) || !RelativePathStaysInside(sub)) return std::string();
  std::string relative = sub.empty() ? file : sub + "/" + file;

  // The order is the search order: a file at the bundle's top wins over a localized one.
  std::vector<std::string> folders = {path_};
  auto addFolder = [&folders, this](const std::string& language) {
    std::string folder = path_ + "/" + language + ".lproj";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  // "pt-PT" is looked for as "pt-PT", "pt_PT" and then "pt".
  for (const std::string& language : Locale::preferredLanguages()) {
    if (language.empty() || !RelativePathStaysInside(language) || language.find('/') != std::string::npos) continue;
    addFolder(language);
    std::string underscored = language;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    addFolder(underscored);
    // For "de" all three forms are the same folder, which addFolder keeps once.
    addFolder(language.substr(0, language.find_first_of("-_")));
  }
  addFolder("Base");
  for (const std::string& folder : folders) {
    std::string candidate = folder + "/" + relative;
    if (IsRegularFile(candidate, LinkRule::kFollow) || IsFolder(candidate)) return candidate;
  }
  return std::string();
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value,
                                          const std::string& table) const {
  const std::string name = table.empty() ? "Localizable" : table;
  std::lock_guard<std::mutex> lock(tablesMutex_);
  auto it = tables_.find(name);
  // Kept by table name only, so a table already read stays in its language when the preferred
  // languages change.
  if (it == tables_.end()) {
    Value strings;
    std::string path = pathForResource(name, "strings");
    // A failure is kept as a null value, so the file is not tried again.
    if (path.empty() || !PropertyList::readFile(path, &strings) || !strings.isDictionary()) strings = Value();
    it = tables_.emplace(name, std::move(strings)).first;
  }
  const Value& text = it->second[key];
  if (text.isString()) return text.string();
  return value.empty() ? key : value;
}

}  // namespace sdk
