// Bundles: folders of files an application ships with. The main bundle is the
// application's bundle folder (sdk/foundation/app_home.h); other bundles (such as a
// language folder "de.lproj" inside it) are opened by path.
//
// A bundle's information dictionary is its "Info.plist" (XML or binary), read once when
// the bundle is opened; keys such as "CFBundleShortVersionString" (the release) and
// "CFBundleVersion" (the build) come from there. The main bundle's identifier is the one
// the application was launched with, whatever its Info.plist says.
//
// Strings tables ("<table>.strings", found like any resource, so in the user's language
// folder) are property-list dictionaries of key to text, read on first use and kept.
//
// Thread-safe: a bundle's information never changes once opened; its strings tables are
// read under a lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/foundation/value.h"

namespace sdk {

class Bundle {
 public:
  // The application's bundle. It follows the home's bundle folder: after AppHome is set
  // up again with another folder, main() gives a bundle for that folder.
  static std::shared_ptr<Bundle> main();
  // The bundle at the folder; null when the path is no folder.
  static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& bundlePath() const { return path_; }
  // "CFBundleIdentifier" of the information dictionary (for the main bundle, the launch
  // identifier); empty when none.
  const std::string& bundleIdentifier() const { return identifier_; }
  // A dictionary (empty when the bundle has no readable Info.plist).
  const Value& infoDictionary() const { return info_; }
  const Value& objectForInfoDictionaryKey(const std::string& key) const { return info_[key]; }

  // The path of the resource "<name>.<type>" (a file or a folder such as "de.lproj") (just "<name>" when the type is empty;
  // a type may be given with or without its dot), looked up in `directory` of the bundle
  // (empty: its top), then in the language folders of the user's preferred languages
  // ("<language>.lproj", most preferred first), then in "Base.lproj". Empty when there is
  // no such file or the name or folder would leave the bundle ("..").
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& directory = std::string()) const;

  // The text for `key` in the strings table `table` ("Localizable" when empty). A key the
  // table does not hold (or a missing table) gives `value` when that is not empty, else
  // the key itself.
  std::string localizedStringForKey(const std::string& key, const std::string& value = std::string(),
                                    const std::string& table = std::string()) const;

 private:
  Bundle(std::string path, std::string identifier, Value info);

  const std::string path_;
  const std::string identifier_;
  const Value info_;
  mutable std::mutex tablesMutex_;
  mutable std::map<std::string, Value> tables_;  // by table name; an empty value when unreadable
};

}  // namespace sdk
