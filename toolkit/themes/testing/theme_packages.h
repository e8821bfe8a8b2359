// Theme packages for tests and benchmarks, written with Python's zipfile as another
// application would hand them over.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace themes_test {

struct ThemePackage {
  std::string name = "Aurora";
  std::string author = "Ann";
  // theme.json entries over the complete set (name, author, "thumb.png", the four colours,
  // "img/background.png"); std::nullopt removes a key.
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  // Without it the archive has no theme.json.
  bool withConfig = true;
  // Python lines run with the open archive as `z` after the standard entries.
  std::string extraEntries;
  // Width and height of the background picture (the thumbnail is 4 by 3); pictures of
  // noise when `noise` (for sizes that do not compress).
  int backgroundWidth = 8;
  int backgroundHeight = 6;
  bool noise = false;
  // The parallax layers "img/layer1.png" to "img/layer3.png", named in theme.json.
  bool parallax = false;
};

// Writes the package's archive at `path`; false when Python could not.
bool WriteThemePackage(const std::string& path, const ThemePackage& package);
// Writes each package at its path, with one Python run for all.
bool WriteThemePackages(const std::vector<std::pair<std::string, ThemePackage>>& packages);

}  // namespace themes_test
