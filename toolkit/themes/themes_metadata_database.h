// The installed theme packages: one row each in the SQLite file "themes.db" of the
// Documents folder (its name, author, thumbnail file, package file and the folder it was
// last extracted to). The theme model is its one user.
//
// Names are compared ignoring the case of ASCII letters and nothing else (the column's
// NOCASE collation, its UNIQUE constraint included): "%" and "_" in a name are plain
// characters. The list is ordered by the names' bytes.
//
// A file that SQLite finds damaged or no database is kept aside (renamed with a suffix,
// logged) and a new one made; anything else that keeps the file from being used (a
// folder at its path, a table of another shape) leaves the file alone and gives no
// database.
//
// Main thread only: one connection and its prepared statements serve every call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/sql/connection.h"
#include "toolkit/themes/installable_theme.h"

namespace themes {

class ThemesMetadataDatabase {
 public:
  // The database file `fileName` in the Documents folder, opened or made; null when it
  // can be neither (logged with the file's path).
  static std::shared_ptr<ThemesMetadataDatabase> initWithFileName(const std::string& fileName);
  ~ThemesMetadataDatabase();
  ThemesMetadataDatabase(const ThemesMetadataDatabase&) = delete;
  ThemesMetadataDatabase& operator=(const ThemesMetadataDatabase&) = delete;

  bool isEmpty();
  // Every row as a theme without skin, by the names' bytes.
  std::vector<std::shared_ptr<InstallableTheme>> installedThemes();
  // The theme of the row of that name (ASCII case ignored); null for none or "".
  std::shared_ptr<InstallableTheme> findThemeNamed(const std::string& name);
  // Inserts the theme's row, version 0 and no cache folder, replacing the row of its name.
  // False when it could not be written (logged).
  bool addTheme(const Theme& theme, const std::string& withThumbnail, const std::string& andArchive);
  void removeTheme(const Theme& theme);
  void updateCachePath(const std::string& path, const std::string& forThemeName);

  std::string databaseFilePath() const;

 private:
  explicit ThemesMetadataDatabase(std::string fileName) : fileName_(std::move(fileName)) {}

  // False (logged) when the file cannot be used; a damaged one is kept aside and the
  // opening tried once more on a new file.
  bool openDatabase();
  // The kind of failure an attempt met.
  enum class Opening { kOpen, kDamaged, kFailed };
  Opening tryOpen(std::string* why);
  bool prepareStatements();
  void closeDatabase();
  std::shared_ptr<InstallableTheme> themeFromRowStatement(class sql::Statement* statement);
  // Runs a writing statement; its failure is logged with what it was for.
  bool runStatement(sql::Statement* statement, const char* what);

  sql::Connection db_;
  scoped_refptr<sql::StatementRef> insert_;
  scoped_refptr<sql::StatementRef> find_;
  scoped_refptr<sql::StatementRef> list_;
  scoped_refptr<sql::StatementRef> remove_;
  scoped_refptr<sql::StatementRef> updateCache_;
  std::string fileName_;
};

}  // namespace themes
