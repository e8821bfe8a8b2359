// The folder of the installed theme packages in the Documents folder: each package as
// "<UUID>.theme" beside its thumbnail, a PNG named by appending ".thumbnail". Nothing else
// is written into it, and nothing outside it is written or removed through it.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "toolkit/themes/installable_theme.h"

namespace themes {

class ThemesDirectory {
 public:
  // The folder `directoryName` of the Documents folder, made (for the owner alone) when
  // nothing is there. Files a write cut short by the end of the process left in it are
  // removed.
  explicit ThemesDirectory(std::string directoryName);

  std::string path() const;
  // The full paths of the folder's entries whose names end in ".theme", in the order the
  // file system lists them.
  std::vector<std::string> installedThemeFiles() const;
  // Copies the package of `theme` into the folder and writes its thumbnail beside it:
  // over the package of `existing` (the installed theme of the same name, whose cache
  // folder is removed) or as a new "<UUID>.theme". The package's path in the folder, or
  // "" when the package could not be copied (logged; nothing installed is changed then).
  std::string installFilesForTheme(const InstallableTheme& theme, const InstallableTheme* existing);
  static std::string thumbnailFilePathForThemeFilePath(const std::string& themeFilePath) {
    return themeFilePath + ".thumbnail";
  }
  // Writes the theme's thumbnail at `path` when no readable file is there; nothing for a
  // null theme or one without thumbnail.
  void checkThumbnailForTheme(const Theme* theme, const std::string& path);
  // Removes the theme's cache folder, package and thumbnail.
  void cleanUpFilesForTheme(const InstallableTheme& theme);
  // Removes the theme's cache folder when it holds an extracted package.
  void cleanUpCacheForTheme(const InstallableTheme& theme);
  static std::string generateFileNameForTheme();

 private:
  // Whether `file` is an entry of the folder itself (a stored path may say anything).
  bool holds(const std::string& file) const;

  std::string directoryName_;
};

}  // namespace themes
