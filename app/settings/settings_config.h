// What the settings and help pages take from the build's configuration: the addresses of
// the maker's synchronisation service, its questions-and-answers page and the online help,
// and the version and build number the about section shows. Tests set loopback addresses.
//
// Main thread only.
#pragma once

#include <string>

namespace zarvo {

struct SettingsConfig {
  std::string syncURL;
  std::string faqURL;
  std::string helpURL;
  std::string version;
  std::string buildNumber;

  // The build's values until set.
  static const SettingsConfig& current();
  static void set(SettingsConfig config);
  static void reset();
};

}  // namespace zarvo
