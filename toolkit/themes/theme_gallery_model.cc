/*
 * Keeps the list of themes and the current one, joining built-in themes made once per process with
 * installed themes from a database and a folder. setCurrentTheme() opens a pending change, which
 * saveChanges() or resetChanges() ends. Installing, removing, filling the database and recording a
 * cache path all drop the cached list, so that the next themes() builds it again from the
 * database. What the process shares sits in one Shared object.
 */
#include "toolkit/themes/theme_gallery_model.h"

#include <mutex>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "toolkit/themes/built_in_skins.h"
#include "toolkit/themes/built_in_themes.h"

namespace {

// What a process makes once: the model, the default theme and the two built-in lists.
struct Shared {
  // Each object needs a flag of its own: making the model can ask for a built-in list and the
  // default theme, and making a list asks for the default theme. Entering call_once again on a
  // flag that is still running would deadlock.
  std::once_flag modelOnce;
  std::shared_ptr<ThemeGalleryModel> model;
  std::once_flag defaultOnce;
  std::shared_ptr<Theme> defaultTheme;
  std::once_flag phoneOnce;
  std::vector<std::shared_ptr<Theme>> phoneThemes;
  std::once_flag tabletOnce;
  std::vector<std::shared_ptr<Theme>> tabletThemes;
};

// Held by pointer so that resetForTesting() can put a new Shared in place, since a once_flag can
// be neither reset nor assigned.
std::unique_ptr<Shared>& SharedObjects() {
  static std::unique_ptr<Shared> shared = std::make_unique<Shared>();
  return shared;
}

const char* const kMemoryWarnings[] = {sdk::kApplicationDidReceiveMemoryWarningNotification,
                                       ZARVO_kNotificationDidReceiveHeavyMemoryWarning};

}  // namespace

std::shared_ptr<ThemeGalleryModel> ThemeGalleryModel::instance() {
  Shared& shared = *SharedObjects();
  std::call_once(shared.modelOnce, [&shared] {
    std::shared_ptr<themes::ThemesMetadataDatabase> db = themes::ThemesMetadataDatabase::initWithFileName("themes.db");
    // Without its database the model still has every built-in theme, so the views keep a
    // skin and a saved built-in choice still holds.
    if (!db) sdk::Log::write("Themes: only the built-in themes are offered");
    // Made as a shared pointer, without which weak_from_this() in themes() would give the
    // installed themes an empty pointer.
    shared.model = std::make_shared<ThemeGalleryModel>(db, std::make_shared<themes::ThemesDirectory>("themes"));
  });
  return shared.model;
}

ThemeGalleryModel::ThemeGalleryModel(std::shared_ptr<themes::ThemesMetadataDatabase> db,
                                     std::shared_ptr<themes::ThemesDirectory> themesDirectory)
    : db_(std::move(db)), themesDirectory_(std::move(themesDirectory)) {
  // Filling comes before the lookup, which searches the database: a saved choice of an installed
  // theme is then found even when the database has just been made anew.
  if (db_ && db_->isEmpty()) fillDatabaseWithInstalledThemes();
  currentTheme_ = findThemeNamed(currentThemeName());
  if (!currentTheme_) currentTheme_ = defaultTheme();
  for (const char* name : kMemoryWarnings)
    Notification::addObserver(
        this, [this](const sdk::Notification&) { didReceiveMemoryWarning(); }, name);
}

// The observers capture `this` without owning it, so they must not outlive the model.
ThemeGalleryModel::~ThemeGalleryModel() { Notification::removeObserver(this); }

std::vector<std::shared_ptr<Theme>> ThemeGalleryModel::themes() {
  if (!cachedThemes_) {
    std::vector<std::shared_ptr<Theme>> list = builtInThemes();
    if (db_) {
      for (std::shared_ptr<themes::InstallableTheme>& theme : db_->installedThemes()) {
        // The cached list makes the model an owner of these themes, so they get a weak pointer
        // back to it; a shared one, if kept, would form a cycle.
        theme->setParentGallery(weak_from_this());
        list.push_back(std::move(theme));
      }
    }
    cachedThemes_ = std::move(list);
  }
  return *cachedThemes_;
}

void ThemeGalleryModel::setCurrentTheme(const std::shared_ptr<Theme>& theme) {
  if (!theme || theme == currentTheme_) return;
  // Only the first change is remembered. With A current, choosing B and then C keeps A here, and
  // resetChanges() goes back to A, not B. Choosing A again after B still counts as a pending
  // change.
  if (!hasChanges()) oldCurrentTheme_ = currentTheme_;
  currentTheme_ = theme;
}

void ThemeGalleryModel::resetChanges() {
  if (!hasChanges()) return;
  currentTheme_ = std::move(oldCurrentTheme_);
  oldCurrentTheme_ = nullptr;
}

void ThemeGalleryModel::saveChanges() {
  const std::shared_ptr<sdk::UserDefaults>& defaults = sdk::UserDefaults::standard();
  defaults->setString(currentTheme_->name(), kCurrentThemeNameKey);
  // Cleared before the write is tried, so hasChanges() turns false even when the file cannot be
  // written.
  oldCurrentTheme_ = nullptr;
  // Written at once, so that the choice outlives a crash right after it.
  if (!defaults->synchronize())
    sdk::Log::write("Themes: the chosen theme \"%s\" could not be written to %s/%s.plist",
                    currentTheme_->name().c_str(), sdk::AppHome::preferences().c_str(),
                    sdk::AppHome::bundleIdentifier().c_str());
}

std::shared_ptr<Theme> ThemeGalleryModel::findThemeNamed(const std::string& name) const {
  // The database is asked first, so an installed theme hides a built-in theme of the same name.
  if (db_)
    if (std::shared_ptr<Theme> installed = db_->findThemeNamed(name)) return installed;
  for (const std::shared_ptr<Theme>& theme : builtInThemes())
    if (theme->name() == name) return theme;
  return nullptr;
}

bool ThemeGalleryModel::nameTakenByAnother(const std::string& name) const {
  std::shared_ptr<themes::InstallableTheme> installed = db_ ? db_->findThemeNamed(name) : nullptr;
  // With "Aurora" installed, "aurora" is taken, while "Aurora" itself is not, which leaves a theme
  // free to be updated under its own name.
  return installed && installed->name() != name;
}

bool ThemeGalleryModel::installTheme(const std::shared_ptr<themes::InstallableTheme>& theme, std::string* whyNot) {
  // Every refusal goes through here, so the reason is filled in, when the caller wants one,
  // together with the false result.
  auto refuse = [whyNot](std::string why) {
    if (whyNot) *whyNot = std::move(why);
    return false;
  };
  if (!theme) return refuse("is no theme");
  if (!db_ || !themesDirectory_) return refuse("cannot be recorded: the themes database cannot be opened");
  std::shared_ptr<themes::InstallableTheme> existing = db_->findThemeNamed(theme->name());
  if (existing && existing->name() != theme->name()) {
    sdk::Log::write(
        "Themes: the theme \"%s\" is not installed: the installed theme \"%s\" differs from its name "
        "only in letter case",
        theme->name().c_str(), existing->name().c_str());
    return refuse("names its theme \"" + theme->name() + "\", which differs from the installed theme \"" +
                  existing->name() + "\" only in letter case");
  }
  // The files go first because the row records their paths. For a name not yet installed
  // `existing` is null.
  const std::string archivePath = themesDirectory_->installFilesForTheme(*theme, existing.get());
  if (archivePath.empty()) return refuse("cannot be copied into the folder " + themesDirectory_->path());
  const std::string thumbnailPath = themes::ThemesDirectory::thumbnailFilePathForThemeFilePath(archivePath);
  if (!db_->addTheme(*theme, thumbnailPath, archivePath)) {
    // A new copy no row lists would come back as an installed theme when the database is
    // next rebuilt from the folder: it goes. A package copied over an installed one stays
    // under that theme's row.
    if (!existing || existing->archivePath() != archivePath)
      for (const std::string& file : {archivePath, thumbnailPath}) themes::InstallableTheme::removePath(file);
    return refuse("cannot be recorded in the themes database " + db_->databaseFilePath());
  }
  resetThemesCache();
  return true;
}

// The current theme is not touched: if it is the one removed, the model goes on holding its object
// until another is chosen or a pending change is reset.
void ThemeGalleryModel::removeThemeNamed(const std::string& name) {
  std::shared_ptr<themes::InstallableTheme> installed = db_ ? db_->findThemeNamed(name) : nullptr;
  if (!installed) return;
  if (themesDirectory_) themesDirectory_->cleanUpFilesForTheme(*installed);
  db_->removeTheme(*installed);
  resetThemesCache();
}

bool ThemeGalleryModel::containsThemeNamed(const std::string& name) const {
  return db_ && db_->findThemeNamed(name) != nullptr;
}

// The path is recorded before the cache is dropped, so a list built afterwards comes from a
// database that already has it.
void ThemeGalleryModel::updateCachePath(const std::string& path, const Theme& forTheme) {
  if (db_) db_->updateCachePath(path, forTheme.name());
  resetThemesCache();
}

bool ThemeGalleryModel::fillDatabaseWithInstalledThemes() {
  if (!db_ || !themesDirectory_) return true;
  for (const std::string& path : themesDirectory_->installedThemeFiles()) {
    const std::string thumbnailPath = themes::ThemesDirectory::thumbnailFilePathForThemeFilePath(path);
    std::shared_ptr<themes::InstallableTheme> theme = themes::InstallableTheme::loadThemeFromURL(path, false);
    themesDirectory_->checkThumbnailForTheme(theme.get(), thumbnailPath);
    if (!theme) continue;
    // Rows added earlier in this loop count too: of two packages named "Aurora" and "aurora", the
    // one the folder lists first gets the row and the other is passed over.
    if (nameTakenByAnother(theme->name())) {
      sdk::Log::write(
          "Themes: the package %s is not listed: another installed theme differs from its name \"%s\" "
          "only in letter case",
          path.c_str(), theme->name().c_str());
      continue;
    }
    db_->addTheme(*theme, thumbnailPath, path);
  }
  resetThemesCache();
  return true;
}

std::string ThemeGalleryModel::currentThemeName() {
  return sdk::UserDefaults::standard()->stringForKey(kCurrentThemeNameKey);
}

std::shared_ptr<Theme> ThemeGalleryModel::defaultTheme() {
  Shared& shared = *SharedObjects();
  std::call_once(shared.defaultOnce, [&shared] { shared.defaultTheme = BuiltInTheme::makeDefault(); });
  return shared.defaultTheme;
}

// The idiom is read on each call, and just the list that is asked for gets made.
const std::vector<std::shared_ptr<Theme>>& ThemeGalleryModel::builtInThemes() {
  return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad ? builtIniPadThemes() : builtIniPhoneThemes();
}

const std::vector<std::shared_ptr<Theme>>& ThemeGalleryModel::builtIniPhoneThemes() {
  Shared& shared = *SharedObjects();
  std::call_once(shared.phoneOnce,
                 [&shared] { shared.phoneThemes = BuiltInTheme::makeList(BuiltInThemeList::Phone, defaultTheme()); });
  return shared.phoneThemes;
}

const std::vector<std::shared_ptr<Theme>>& ThemeGalleryModel::builtIniPadThemes() {
  Shared& shared = *SharedObjects();
  std::call_once(shared.tabletOnce,
                 [&shared] { shared.tabletThemes = BuiltInTheme::makeList(BuiltInThemeList::Tablet, defaultTheme()); });
  return shared.tabletThemes;
}

void ThemeGalleryModel::resetForTesting() {
  // The old model is destroyed here unless a test still holds it, and its destructor then removes
  // its observers. The lists themselves go at once, though themes still held elsewhere live on.
  SharedObjects() = std::make_unique<Shared>();
  BuiltInTheme::forgetSkinsForTesting();
  BuiltInSkin::forgetMenuStylesForTesting();
}
