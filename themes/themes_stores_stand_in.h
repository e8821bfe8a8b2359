// Stand-ins for the two stores of installed themes, until theme packages can be installed:
// the themes database (the installed themes and their lookup by name) and the themes
// folder (where the packages are kept). The application's stand-ins are empty, so the
// model offers the built-in themes alone; tests give the database stand-in themes to see
// how the model places installed themes among the built-in ones.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "themes/theme.h"

class ThemesMetadataDatabaseStandIn {
 public:
  explicit ThemesMetadataDatabaseStandIn(std::vector<std::shared_ptr<Theme>> installed = {})
      : installed_(std::move(installed)) {}

  // The database of the file at `path`. The stand-in keeps no file: it is always there,
  // and empty.
  static std::shared_ptr<ThemesMetadataDatabaseStandIn> open(const std::string& path);

  // Tests: what the stand-in holds from now on, as if packages had come and gone.
  void setInstalledThemes(std::vector<std::shared_ptr<Theme>> installed) { installed_ = std::move(installed); }

  // The installed themes, in the database's order.
  const std::vector<std::shared_ptr<Theme>>& installedThemes() const { return installed_; }
  // The installed theme of that name, ignoring the case of ASCII letters; null when none.
  std::shared_ptr<Theme> findThemeNamed(const std::string& name) const;

 private:
  std::vector<std::shared_ptr<Theme>> installed_;
};

class ThemesDirectoryStandIn {
 public:
  explicit ThemesDirectoryStandIn(std::string path) : path_(std::move(path)) {}

  // The folder the packages would be kept in.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
