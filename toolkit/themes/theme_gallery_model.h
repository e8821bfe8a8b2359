// The theme model: the one owner of the list of themes and of the current theme, whose
// skin is the one Skin::current() answers. It keeps one pending change, the theme that was
// current before the gallery started changing it, so that the gallery can save the choice
// or go back to it. The saved choice is the name under kCurrentThemeNameKey in the standard
// user defaults; a name that matches no theme of the device's list gives the default
// theme, "Geometric".
//
// Nothing here posts a notification: the gallery announces a changed skin.
//
// Main thread only; the once-per-process objects (the model, the default theme, the two
// built-in lists) are made exactly once even if first asked for from two threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/themes/installable_theme.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/themes_directory.h"
#include "toolkit/themes/themes_metadata_database.h"

inline constexpr char kCurrentThemeNameKey[] = "com.zarvo.themes.current.name";

class ThemeGalleryModel : public std::enable_shared_from_this<ThemeGalleryModel> {
 public:
  // The process's model over the themes database "themes.db" and the folder "themes" of
  // the Documents folder. Never null: when the database can be neither opened nor made,
  // the model offers the built-in themes alone (logged once with the file's path).
  static std::shared_ptr<ThemeGalleryModel> instance();

  // The current theme is the saved one, or the default. An empty database is first filled
  // from the packages of the folder. A null database serves the built-in themes alone.
  // Installed themes record a new cache folder through the model only when it is owned by
  // a shared pointer.
  ThemeGalleryModel(std::shared_ptr<themes::ThemesMetadataDatabase> db,
                    std::shared_ptr<themes::ThemesDirectory> themesDirectory);
  ~ThemeGalleryModel();
  ThemeGalleryModel(const ThemeGalleryModel&) = delete;
  ThemeGalleryModel& operator=(const ThemeGalleryModel&) = delete;

  // The device's built-in list followed by the installed themes, in the database's order.
  // Built once and kept until a memory warning or resetThemesCache().
  std::vector<std::shared_ptr<Theme>> themes();

  // Never null.
  const std::shared_ptr<Theme>& currentTheme() const { return currentTheme_; }
  // Makes the theme current, remembering the theme current before the first change since
  // the last save or reset. The current object itself (by identity, not by name) and null
  // change nothing.
  void setCurrentTheme(const std::shared_ptr<Theme>& theme);
  bool hasChanges() const { return oldCurrentTheme_ != nullptr; }
  // Back to the remembered theme, when there is one.
  void resetChanges();
  // Saves the current theme's name (even when nothing changed) and forgets the remembered
  // theme. The user defaults are written to their file at once; a failed write is logged
  // with the file's path (the choice holds for this run).
  void saveChanges();

  // The installed theme of the name (letter case of ASCII ignored), else the theme of the
  // device's built-in list of exactly that name; null when none.
  std::shared_ptr<Theme> findThemeNamed(const std::string& name) const;
  void resetThemesCache() { cachedThemes_.reset(); }

  // Adds a loaded package to the folder and the database; the installed theme of exactly
  // its name is updated in place (its package, thumbnail and row). A name that equals an
  // installed theme's only when ASCII case is ignored is refused (logged), as is a null
  // theme. The current theme stays. False when nothing was installed, with *whyNot (when
  // given) saying why in words that follow "the package ... is not installed: it": no
  // database, a package that cannot be copied into the folder or recorded in the database
  // (a new copy is then removed again), a name taken but for letter case.
  bool installTheme(const std::shared_ptr<themes::InstallableTheme>& theme, std::string* whyNot = nullptr);
  // Removes the installed theme of the name (ASCII case ignored), files and row; a
  // built-in name or one that matches nothing does nothing.
  void removeThemeNamed(const std::string& name);
  // Whether an installed theme of that name (ASCII case ignored) is in the database.
  bool containsThemeNamed(const std::string& name) const;
  // Records the folder a theme's package was extracted to.
  void updateCachePath(const std::string& path, const Theme& forTheme);
  // Adds a row for every package of the folder that loads (a missing thumbnail file is
  // written again from the package); the others stay in the folder unlisted.
  bool fillDatabaseWithInstalledThemes();
  void didReceiveMemoryWarning() { resetThemesCache(); }

  // The saved name; "" when none is saved.
  static std::string currentThemeName();
  // One "Geometric" object for the process: the current theme when nothing else is, and
  // the first of both built-in lists.
  static std::shared_ptr<Theme> defaultTheme();
  // The tablet's list on a tablet, else the phone's.
  static const std::vector<std::shared_ptr<Theme>>& builtInThemes();
  // Each made once per process: the same array of the same objects on every call.
  static const std::vector<std::shared_ptr<Theme>>& builtIniPhoneThemes();
  static const std::vector<std::shared_ptr<Theme>>& builtIniPadThemes();

  // Tests: forget the model, the default theme, the built-in lists and the built-in
  // themes' skins and menu styles, as a new process would. References to the lists taken
  // before are no longer valid.
  static void resetForTesting();

 private:
  // Whether an installed theme has a name that equals `name` only when case is ignored.
  bool nameTakenByAnother(const std::string& name) const;

  std::shared_ptr<themes::ThemesMetadataDatabase> db_;
  std::shared_ptr<themes::ThemesDirectory> themesDirectory_;
  std::shared_ptr<Theme> currentTheme_;
  std::shared_ptr<Theme> oldCurrentTheme_;
  std::optional<std::vector<std::shared_ptr<Theme>>> cachedThemes_;
};
