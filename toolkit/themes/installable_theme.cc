/*
 * Turns a zip package into a theme object, and later into a skin when one is asked for.
 * loadThemeFromURL checks the file, copies it if asked, extracts it into a throwaway folder and
 * builds the whole skin once as proof, keeping only the name, author, thumbnail and archive path.
 * skin() then works lazily: it tries the cache folder, has updateCache extract the archive into a
 * new folder, and tries again. The const methods share the mutable cachePath_, valid_ and
 * themeSkin_, so a skin request can change all three.
 */
#include "toolkit/themes/installable_theme.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/guid.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "toolkit/themes/theme_config_file_parser.h"
#include "toolkit/themes/theme_gallery_model.h"
#include "toolkit/themes/theme_params.h"
#include "toolkit/themes/zip_extractor.h"

namespace themes {
namespace {

// Makes `folder` for the owner alone, with its missing parents (folders of the program's
// own, never reached through a link); false when it was there already.
bool MakeFolder(const std::string& folder) {
  // The parent is opened first and mkdirat works from its descriptor, so the parent's path is not
  // resolved a second time. An existing entry makes mkdirat fail, which gives the false.
  const std::filesystem::path path(folder);
  std::unique_ptr<sdk::OwnFolder> parent = sdk::OwnFolder::open(path.parent_path().string());
  return parent && sdk::OwnFolder::isPlainName(path.filename().string()) &&
         mkdirat(parent->fd(), path.filename().c_str(), 0700) == 0;
}

// The folder the package was extracted into for the proof, removed whatever the outcome.
class ProofFolder {
 public:
  // Only picks the path; extractArchive makes the folder. If it never does, the destructor's
  // removal finds nothing and that is ignored.
  ProofFolder() : path_(InstallableTheme::generateCacheUrl()) {}
  ~ProofFolder() { InstallableTheme::removePath(path_); }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  ProofFolder(const ProofFolder&) = delete;
  ProofFolder& operator=(const ProofFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

bool IsThemeCacheFolder(const std::string& path) {
  const std::string& caches = sdk::AppHome::caches();
  // The size test comes first because it keeps path[caches.size()] in range and demands at least
  // one character after the slash. With caches "/c", "/c/" is too short, and "/cx/a" has the
  // prefix but an 'x' where the slash must be.
  if (path.size() <= caches.size() + 1 || path.compare(0, caches.size(), caches) != 0 || path[caches.size()] != '/')
    return false;
  return sdk::OwnFolder::isPlainName(path.substr(caches.size() + 1));
}

bool CopyPackageFile(const std::string& from, const std::string& to) {
  std::string bytes;
  std::string why;
  // The whole package is held in memory while it is copied, so the limit of 256 MiB also bounds
  // the memory used here.
  if (sdk::FileData::read(from, InstallableTheme::kMaxPackageBytes, &bytes, &why) != sdk::FileData::Status::kRead) {
    sdk::Log::write("Themes: the package %s cannot be copied: it %s", from.c_str(),
                    why.empty() ? "is missing" : why.c_str());
    return false;
  }
  if (!sdk::FileData::writeAtomically(to, bytes.data(), bytes.size(), 0600)) {
    sdk::Log::write("Themes: the package %s cannot be copied to %s", from.c_str(), to.c_str());
    return false;
  }
  return true;
}

InstallableTheme::InstallableTheme(std::string name, std::string author, std::shared_ptr<sdk::Image> thumbnail,
                                   std::string archivePath, std::string cachePath)
    : Theme(std::move(name), std::move(author), std::move(thumbnail)),
      archivePath_(std::move(archivePath)),
      cachePath_(std::move(cachePath)) {}

InstallableTheme::~InstallableTheme() {
  // ownsArchive_ starts false and only loadThemeFromURL sets it, so a theme made by themeNamed
  // leaves its archive in place.
  if (ownsArchive_) removePath(archivePath_);
}

std::shared_ptr<InstallableTheme> InstallableTheme::loadThemeFromURL(const std::string& path, bool copyToTempDir,
                                                                     std::string* whyNot) {
  // Returns a null pointer so that each refusal can log, fill whyNot and leave the method in one
  // return statement.
  auto refuse = [&path, whyNot](const std::string& why) {
    sdk::Log::write("Themes: the package %s is not installed: it %s", path.c_str(), why.c_str());
    if (whyNot) *whyNot = why;
    return nullptr;
  };
  std::string why;
  if (path.empty() || sdk::FileData::check(path, kMaxPackageBytes, &why) != sdk::FileData::Status::kRead)
    return refuse(why.empty() ? "is missing" : why);
  std::string archive = path;
  if (copyToTempDir) {
    archive = generateCacheUrl();
    if (!CopyPackageFile(path, archive)) {
      removePath(archive);
      return refuse("cannot be copied into the caches folder");
    }
  }
  // The copy goes with the theme object, or now when no theme comes of it.
  std::shared_ptr<InstallableTheme> theme;
  // Kept apart from `theme` so that the refusal can tell a broken archive from one that unpacks
  // but holds no usable theme.
  bool extracted = false;
  {
    // The inner block ends the folder's life before the result is judged. The theme made inside
    // has an empty cache path, so it does not point at the removed folder.
    ProofFolder folder;
    extracted = extractArchive(archive, folder.path());
    if (extracted) {
      if (std::optional<sdk::Value> dictionary = ThemeConfigFileParser::parse(getConfigFileInDir(folder.path())))
        theme = loadThemeFromDict(*dictionary, archive, folder.path());
    }
  }
  if (!theme) {
    // No theme object exists to remove the copy in its destructor, so it has to go here.
    if (copyToTempDir) removePath(archive);
    return refuse(extracted ? "is no complete theme" : "cannot be unpacked as a zip archive");
  }
  theme->ownsArchive_ = copyToTempDir;
  return theme;
}

std::shared_ptr<InstallableTheme> InstallableTheme::themeNamed(const std::string& name, const std::string& author,
                                                               std::shared_ptr<sdk::Image> thumbnail,
                                                               const std::string& archivePath,
                                                               const std::string& cachePath) {
  return std::make_shared<InstallableTheme>(name, author, std::move(thumbnail), archivePath, cachePath);
}

std::string InstallableTheme::generateCacheUrl() { return sdk::AppHome::caches() + "/" + base::GenerateGUID(); }

bool InstallableTheme::extractArchive(const std::string& archivePath, const std::string& folder) {
  struct stat st;
  bool made = false;
  // lstat looks at the link itself, so even a link to a folder fails S_ISDIR and is replaced.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Whatever stands there (a file, a link) goes; a link is never followed.
    removePath(folder);
    if (!MakeFolder(folder)) return false;
    made = true;
  }
  if (ZipExtractor::unzipFileAtPath(archivePath, folder)) return true;
  // A folder that was there before the call stays, along with anything the failed extraction had
  // already put into it.
  if (made) removePath(folder);
  return false;
}

bool InstallableTheme::pathExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

void InstallableTheme::removePath(const std::string& path) {
  if (!path.empty()) base::DeleteFile(base::FilePath(path), true);
}

std::shared_ptr<InstallableTheme> InstallableTheme::loadThemeFromDict(const sdk::Value& dictionary,
                                                                      const std::string& archivePath,
                                                                      const std::string& currentDirectory) {
  ThemeParams params(dictionary, currentDirectory);
  // The skin is built only to see that it can be, and dropped at once; skin() builds the one that
  // is kept.
  if (!params.valid() || !tryLoadSkinFromDict(dictionary, currentDirectory)) return nullptr;
  return themeNamed(params.name(), params.author(), params.previewImage(), archivePath, std::string());
}

std::shared_ptr<CustomSkin> InstallableTheme::tryLoadSkinFromDict(const sdk::Value& dictionary,
                                                                  const std::string& currentDirectory) {
  SkinParams params(dictionary, currentDirectory);
  if (!params.valid()) return nullptr;
  return DefaultSkin::make<CustomSkin>(std::move(params));
}

std::shared_ptr<Skin> InstallableTheme::skin() const {
  if (!themeSkin_) loadSkin();
  return themeSkin_;
}

bool InstallableTheme::isCached() const {
  return !cachePath_.empty() && pathExists(cachePath_) && pathExists(getConfigFileInDir(cachePath_));
}

// When updateCache fails it empties cachePath_, so the second try stops at isCached and the theme
// ends up invalid.
bool InstallableTheme::loadSkin() const {
  if (tryLoadSkinFromCacheDir()) return true;
  updateCache();
  if (tryLoadSkinFromCacheDir()) return true;
  valid_ = false;
  return false;
}

bool InstallableTheme::tryLoadSkinFromCacheDir() const {
  if (!isCached()) return false;
  std::optional<sdk::Value> dictionary = ThemeConfigFileParser::parse(getConfigFileInDir(cachePath_));
  if (!dictionary) return false;
  std::shared_ptr<CustomSkin> skin = tryLoadSkinFromDict(*dictionary, cachePath_);
  if (!skin) return false;
  // Set only after every step has succeeded; until then it stays null, which makes skin() try
  // again on the next request.
  themeSkin_ = std::move(skin);
  return true;
}

void InstallableTheme::updateCache() const {
  // The cache path comes from whoever built the object, so it is removed only when it names a
  // direct child of the Caches folder. Any other folder is left alone and merely no longer used.
  if (IsThemeCacheFolder(cachePath_)) removePath(cachePath_);
  std::string folder = generateCacheUrl();
  if (!extractArchive(archivePath_, folder)) {
    cachePath_.clear();
    valid_ = false;
    return;
  }
  cachePath_ = folder;
  // The model is held weakly and may be gone or never set; the new path then lives only in this
  // object.
  if (std::shared_ptr<ThemeGalleryModel> gallery = parentGallery_.lock()) gallery->updateCachePath(cachePath_, *this);
}

}  // namespace themes
