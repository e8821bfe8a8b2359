/*
 * Keeps the installed theme packages and their PNG thumbnails in one folder under Documents.
 * Constructing the object makes the folder and clears away half-written files. Installing first
 * settles on a destination path, then copies the package there and derives the thumbnail's path
 * from it, so the pair shares one base name. Package and thumbnail removal passes each path
 * through holds(), because the paths come from stored records and may point elsewhere.
 */
#include "toolkit/themes/themes_directory.h"

#include <sys/stat.h>

#include <utility>

#include "sdk/base/guid.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/uikit/image.h"

namespace themes {
namespace {

const char kThemeExtension[] = ".theme";
const char kThumbnailExtension[] = ".thumbnail";
// What FileData::writeAtomically appends to the name of the file it is writing.
const char kSavingMark[] = ".saving-";

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first: with a text shorter than the ending, the unsigned subtraction would
  // wrap round.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names of the folder's entries, in the file system's order.
// The thumbnail as PNG at `path`, replacing what is there at once.
void WriteThumbnail(const sdk::Image* image, const std::string& path) {
  const std::string png = sdk::ImagePNGRepresentation(image);
  // A failure is only logged, so an installation goes on without a thumbnail file.
  if (png.empty() || !sdk::FileData::writeAtomically(path, png.data(), png.size(), 0600))
    sdk::Log::write("Themes: the thumbnail %s cannot be written", path.c_str());
}

}  // namespace

ThemesDirectory::ThemesDirectory(std::string directoryName) : directoryName_(std::move(directoryName)) {
  const std::string folder = path();
  // The themes' own folder: a link in its place is put aside, never written into.
  std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::open(folder);
  // The object stays usable without the folder: installedThemeFiles() then gives an empty list and
  // installations fail at the copy.
  if (!own) {
    sdk::Log::write("Themes: the folder %s cannot be made", folder.c_str());
    return;
  }
  for (const sdk::OwnFolder::Entry& entry : own->list()) {
    const std::string& name = entry.name;
    // The last mark counts, so "A.theme.saving-abcdef" gives the saved name "A.theme".
    const size_t mark = name.rfind(kSavingMark);
    if (mark == std::string::npos) continue;
    const std::string saved = name.substr(0, mark);
    // Temporaries of other files are left alone: "other.saving-mnopqr" gives "other", which has
    // neither ending.
    if (EndsWith(saved, kThemeExtension) || EndsWith(saved, kThumbnailExtension))
      sdk::FileData::removeTemporaries(folder + "/" + saved);
  }
}

std::string ThemesDirectory::path() const { return sdk::AppHome::documents() + "/" + directoryName_; }

bool ThemesDirectory::holds(const std::string& file) const {
  const std::string prefix = path() + "/";
  // Compares text without resolving the path. "<folder>/a.theme" passes; "<folder>/sub/a.theme"
  // fails on the second slash, "<folder>/" has no name after the prefix, and ".." would name the
  // parent.
  return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0 &&
         file.find('/', prefix.size()) == std::string::npos && file.substr(prefix.size()) != "..";
}

std::vector<std::string> ThemesDirectory::installedThemeFiles() const {
  std::vector<std::string> files;
  const std::string folder = path();
  std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::openExisting(folder);
  if (!own) return files;
  for (const sdk::OwnFolder::Entry& entry : own->list())
    if (EndsWith(entry.name, kThemeExtension)) files.push_back(folder + "/" + entry.name);
  return files;
}

std::string ThemesDirectory::installFilesForTheme(const InstallableTheme& theme, const InstallableTheme* existing) {
  std::string destination;
  if (existing) {
    cleanUpCacheForTheme(*existing);
    // The old package's path is reused only when it lies directly in this folder; otherwise the
    // theme gets a new file name here.
    if (holds(existing->archivePath())) destination = existing->archivePath();
  }
  if (destination.empty()) destination = path() + "/" + generateFileNameForTheme();
  if (!CopyPackageFile(theme.archivePath(), destination)) return std::string();
  // Written after the copy, so a failed copy leaves no stray thumbnail. With a reused destination
  // this replaces the old thumbnail.
  WriteThumbnail(theme.thumbnail().get(), thumbnailFilePathForThemeFilePath(destination));
  return destination;
}

void ThemesDirectory::checkThumbnailForTheme(const Theme* theme, const std::string& path) {
  if (!theme || !theme->thumbnail() || InstallableTheme::pathExists(path)) return;
  WriteThumbnail(theme->thumbnail().get(), path);
}

void ThemesDirectory::cleanUpFilesForTheme(const InstallableTheme& theme) {
  cleanUpCacheForTheme(theme);
  for (const std::string& file : {theme.archivePath(), thumbnailFilePathForThemeFilePath(theme.archivePath())})
    if (holds(file)) InstallableTheme::removePath(file);
}

void ThemesDirectory::cleanUpCacheForTheme(const InstallableTheme& theme) {
  // The cache path is a stored value and is removed as a whole, so IsThemeCacheFolder must accept
  // it first.
  if (theme.isCached() && IsThemeCacheFolder(theme.cachePath())) InstallableTheme::removePath(theme.cachePath());
}

std::string ThemesDirectory::generateFileNameForTheme() { return base::GenerateGUID() + kThemeExtension; }

}  // namespace themes
