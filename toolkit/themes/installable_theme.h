// The theme of one theme package (a zip archive with theme.json at its root). It knows its
// name, author and thumbnail from the start; the package is extracted into a folder under
// the Caches folder and its skin built only when the skin is first asked for. The Caches
// folder may be emptied at any time: a theme that has not built its skin yet then extracts
// the package again and tells its model where.
//
// Main thread only: extraction and image loading block the caller.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/value.h"
#include "toolkit/themes/custom_skin.h"
#include "toolkit/themes/theme.h"

class ThemeGalleryModel;

namespace themes {

// Copies a package file (a regular file of at most InstallableTheme::kMaxPackageBytes) to
// `to`, replacing what is there atomically; the copy is for the owner alone.
bool CopyPackageFile(const std::string& from, const std::string& to);

// Whether `path` names a folder directly in the Caches folder, as generateCacheUrl makes
// them: the only folders a stored cache path may remove.
bool IsThemeCacheFolder(const std::string& path);

class InstallableTheme : public Theme {
 public:
  // Far above any real package (a few pictures); a larger file is not read.
  static constexpr uint64_t kMaxPackageBytes = 256ull << 20;

  InstallableTheme(std::string name, std::string author, std::shared_ptr<sdk::Image> thumbnail, std::string archivePath,
                   std::string cachePath);
  // A theme loaded from a temporary copy of its package removes the copy.
  ~InstallableTheme() override;

  // The theme of the package file at `path`, or null when the file is not a regular
  // file, cannot be extracted, or its theme.json is missing, unreadable or incomplete
  // (the whole skin is built once to prove the package). With `copyToTempDir` the theme
  // uses a copy of the file under the Caches folder, removed with the theme object (the
  // handed-over file may go away before the theme is installed). The folder extracted for
  // the proof is always removed again: the theme's first skin request extracts anew.
  // A refusal is logged with the path; `whyNot` (may be null) gets its reason as a phrase
  // that follows the file's name ("is a folder", "cannot be unpacked as a zip archive").
  static std::shared_ptr<InstallableTheme> loadThemeFromURL(const std::string& path, bool copyToTempDir,
                                                            std::string* whyNot = nullptr);
  // A theme with no skin yet, valid.
  static std::shared_ptr<InstallableTheme> themeNamed(const std::string& name, const std::string& author,
                                                      std::shared_ptr<sdk::Image> thumbnail,
                                                      const std::string& archivePath, const std::string& cachePath);
  // A new path under the Caches folder, named by a random upper-case UUID.
  static std::string generateCacheUrl();
  // Extracts the package into `folder`: made (with its parents) when missing, made in
  // place of anything there that is not a folder, used with its content when it is one.
  // A folder this call made is removed again when extraction fails.
  static bool extractArchive(const std::string& archivePath, const std::string& folder);
  static std::string getConfigFileInDir(const std::string& folder) { return folder + "/theme.json"; }
  // Whether a readable file or folder is at `path`.
  static bool pathExists(const std::string& path);
  // Removes the file, or the folder with everything in it (links are removed, never
  // followed); errors are ignored.
  static void removePath(const std::string& path);
  // The theme of a parsed theme.json, when both its parameters and its skin are complete.
  static std::shared_ptr<InstallableTheme> loadThemeFromDict(const sdk::Value& dictionary,
                                                             const std::string& archivePath,
                                                             const std::string& currentDirectory);
  static std::shared_ptr<CustomSkin> tryLoadSkinFromDict(const sdk::Value& dictionary,
                                                         const std::string& currentDirectory);

  // The package's skin, built on the first request (extracting the package again when its
  // folder is gone); null when the package cannot give one, and tried again next time.
  std::shared_ptr<Skin> skin() const override;
  // False once building the skin has failed.
  bool isValid() const { return valid_; }
  // The cache path is set and holds a readable theme.json.
  bool isCached() const;
  bool loadSkin() const;
  bool tryLoadSkinFromCacheDir() const;
  // Extracts the package into a new folder (removing the old one), records it with the
  // model; on failure the cache path is emptied and the theme is no longer valid.
  void updateCache() const;

  const std::string& archivePath() const { return archivePath_; }
  const std::string& cachePath() const { return cachePath_; }
  // The model that lists the theme, told when the cache folder changes.
  std::weak_ptr<ThemeGalleryModel> parentGallery() const { return parentGallery_; }
  void setParentGallery(std::weak_ptr<ThemeGalleryModel> gallery) { parentGallery_ = std::move(gallery); }

 private:
  std::string archivePath_;
  bool ownsArchive_ = false;
  std::weak_ptr<ThemeGalleryModel> parentGallery_;
  // What a skin request settles: the theme object stays the same to its callers.
  mutable std::string cachePath_;
  mutable bool valid_ = true;
  mutable std::shared_ptr<CustomSkin> themeSkin_;
};

}  // namespace themes
