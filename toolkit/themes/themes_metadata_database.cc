/*
 * Stores the installed themes as rows of one SQLite table and turns rows back into theme objects.
 * Opening runs through tryOpen, which checks the file, its integrity and its table before it
 * prepares the statements; a damaged file is moved aside and the opening repeated once. Five
 * prepared statements are then shared by the queries and updates, so each method resets its
 * statement before it returns. Writes go through runStatement, which logs failures.
 */
#include "toolkit/themes/themes_metadata_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/sql/statement.h"
#include "sdk/sql/transaction.h"
#include "sdk/uikit/image.h"

namespace themes {
namespace {

// The table as SQLite records it once made; a table of the name with other text is not
// ours to use or change.
const char kTable[] =
    "CREATE TABLE themes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE COLLATE NOCASE, "
    "author TEXT, version INTEGER, previewImageName TEXT, archiveFileName TEXT, cacheFilePath TEXT)";
// Run at each opening, also for an existing table, hence IF NOT EXISTS.
const char kCreateIndex[] = "CREATE INDEX IF NOT EXISTS themes_name_idx ON themes(name ASC)";
// REPLACE deletes the row that collides on the unique name and inserts a new one, so the id
// changes. The collision ignores ASCII case: adding "aurora" would replace the row "Aurora".
const char kInsert[] =
    "INSERT OR REPLACE INTO themes (name, author, version, previewImageName, archiveFileName, cacheFilePath) "
    "VALUES (?,?,?,?,?,?)";
// The column's collation makes "=" ignore ASCII case; the list keeps the names' bytes.
const char kFind[] = "SELECT * FROM themes WHERE name = ?";
const char kList[] = "SELECT * FROM themes ORDER BY name COLLATE BINARY ASC";
const char kRemove[] = "DELETE FROM themes WHERE name = ?";
const char kUpdateCache[] = "UPDATE themes SET cacheFilePath = ? WHERE name = ?";

// The files SQLite keeps beside a database while it writes it.
const char* const kCompanionSuffixes[] = {"-journal", "-wal"};

bool IsDamage(int error) {
  // Extended SQLite codes carry the primary code in their low byte: 267 & 0xFF is 11,
  // SQLITE_CORRUPT.
  const int primary = error & 0xFF;
  return primary == sql::kErrorCorrupt || primary == sql::kErrorNotADatabase;
}

// Columns of a row of "SELECT *".
enum Column { kName = 1, kAuthor = 2, kPreviewImageName = 4, kArchiveFileName = 5, kCacheFilePath = 6 };

}  // namespace

std::shared_ptr<ThemesMetadataDatabase> ThemesMetadataDatabase::initWithFileName(const std::string& fileName) {
  // The constructor is private, so std::make_shared cannot be used here.
  std::shared_ptr<ThemesMetadataDatabase> database(new ThemesMetadataDatabase(fileName));
  if (!database->openDatabase()) return nullptr;
  return database;
}

ThemesMetadataDatabase::~ThemesMetadataDatabase() { closeDatabase(); }

std::string ThemesMetadataDatabase::databaseFilePath() const { return sdk::AppHome::documents() + "/" + fileName_; }

bool ThemesMetadataDatabase::openDatabase() {
  const std::string path = databaseFilePath();
  // The second round works on the new file that takes the damaged one's place; damage met again
  // ends the opening.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string why;
    switch (tryOpen(&why)) {
      case Opening::kOpen: return true;
      case Opening::kFailed:
        sdk::Log::write("Themes: the database %s cannot be used: it %s", path.c_str(), why.c_str());
        return false;
      case Opening::kDamaged:
        // The connection and its statements must let go of the file before it is renamed.
        closeDatabase();
        if (attempt > 0 || !sdk::FileData::keepAside(path, why)) return false;
        // SQLite finds these files by the database's name, so a journal left behind would be taken
        // for one of the new database.
        for (const char* suffix : kCompanionSuffixes) {
          const std::string companion = path + suffix;
          if (sdk::FileData::check(companion, UINT64_MAX, nullptr) != sdk::FileData::Status::kMissing)
            sdk::FileData::keepAside(companion, "belongs to the database " + path + " that was kept aside");
        }
        // Leaves the switch, not the loop: the next attempt follows.
        break;
    }
  }
  return false;
}

// Goes from the file to its contents: path, connection, integrity, table text, creation,
// statements. Each failure fills `why` and is sorted into damage, which lets openDatabase replace
// the file, or plain failure, which leaves it where it is.
ThemesMetadataDatabase::Opening ThemesMetadataDatabase::tryOpen(std::string* why) {
  const std::string path = databaseFilePath();
  switch (sdk::FileData::check(path, UINT64_MAX, why)) {
    case sdk::FileData::Status::kFailed: return Opening::kFailed;
    case sdk::FileData::Status::kMissing: {
      // Made before SQLite does, for the owner alone: its journals take the same rights.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // The descriptor served only to create the file. A failed creation is not reported here,
      // since db_.Open comes next and gives the reason.
      if (fd >= 0) close(fd);
      break;
    }
    case sdk::FileData::Status::kRead: break;
  }
  if (!db_.Open(base::FilePath(path))) {
    const int error = db_.open_error();
    *why = IsDamage(error) ? "is no usable SQLite database"
                           : "cannot be opened (SQLite error " + std::to_string(error) + ")";
    return IsDamage(error) ? Opening::kDamaged : Opening::kFailed;
  }
  // The argument 1 stops the check at the first problem; a sound database gives the single row
  // "ok".
  sql::Statement check(db_.GetUniqueStatement("PRAGMA quick_check(1)"));
  if (!check.Step()) {
    *why = std::string("cannot be checked (") + db_.GetErrorMessage() + ")";
    return IsDamage(db_.GetErrorCode()) ? Opening::kDamaged : Opening::kFailed;
  }
  if (check.ColumnString(0) != "ok") {
    *why = "is a damaged database (" + check.ColumnString(0) + ")";
    return Opening::kDamaged;
  }
  // A SELECT that is not reset keeps its read transaction, and so a shared lock on the file, open.
  check.Reset(true);
  sql::Statement table(
      db_.GetUniqueStatement("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'themes'"));
  const bool exists = table.Step();
  // Step() gives false both for no row and for an error. Without this test an unreadable schema
  // would pass for a missing table.
  if (!table.Succeeded()) {
    *why = std::string("cannot be read (") + db_.GetErrorMessage() + ")";
    return IsDamage(db_.GetErrorCode()) ? Opening::kDamaged : Opening::kFailed;
  }
  // The text must match byte for byte. Changing even a space in kTable would make existing
  // databases unusable to this class, and a table without COLLATE NOCASE is refused because
  // lookups depend on it.
  if (exists && table.ColumnString(0) != kTable) {
    *why = "has a themes table of another shape";
    return Opening::kFailed;
  }
  table.Reset(true);
  // One transaction for the table and its index: a new database is written and synced
  // once, not once for each (at launch, on the main thread, in a fresh home).
  sql::Transaction schema(&db_);
  // The steps stop at the first failure. The table is made only when absent, since kTable has no
  // IF NOT EXISTS.
  if (!schema.Begin() || (!exists && !db_.Execute(kTable)) || !db_.Execute(kCreateIndex) || !schema.Commit()) {
    *why = std::string("cannot hold the themes (") + db_.GetErrorMessage() + ")";
    return IsDamage(db_.GetErrorCode()) ? Opening::kDamaged : Opening::kFailed;
  }
  if (!prepareStatements()) {
    *why = std::string("cannot prepare its statements (") + db_.GetErrorMessage() + ")";
    // Not treated as damage, whatever the error code: the file has passed the integrity check by
    // now and stays in place.
    return Opening::kFailed;
  }
  return Opening::kOpen;
}

// Needs the table to exist, because SQLite compiles a statement against the current schema.
bool ThemesMetadataDatabase::prepareStatements() {
  insert_ = db_.GetUniqueStatement(kInsert);
  find_ = db_.GetUniqueStatement(kFind);
  list_ = db_.GetUniqueStatement(kList);
  remove_ = db_.GetUniqueStatement(kRemove);
  updateCache_ = db_.GetUniqueStatement(kUpdateCache);
  for (const auto* ref : {&insert_, &find_, &list_, &remove_, &updateCache_})
    if (!(*ref)->is_valid()) return false;
  return true;
}

void ThemesMetadataDatabase::closeDatabase() {
  // The statements belong to the connection, so they are dropped before it closes. This also runs
  // after a failed opening, when they may still be null.
  for (auto* ref : {&insert_, &find_, &list_, &remove_, &updateCache_}) *ref = nullptr;
  db_.Close();
}

bool ThemesMetadataDatabase::runStatement(sql::Statement* statement, const char* what) {
  const bool ok = statement->Run();
  if (!ok) sdk::Log::write("Themes: %s failed in %s: %s", what, databaseFilePath().c_str(), db_.GetErrorMessage());
  // Reset after success and failure alike, because the next call uses the same prepared statement.
  statement->Reset(true);
  return ok;
}

bool ThemesMetadataDatabase::isEmpty() {
  // One row settles the question, so the list statement is stepped once and reset rather than run
  // to its end.
  sql::Statement list(list_);
  const bool empty = !list.Step();
  list.Reset(true);
  return empty;
}

// Reads the statement's current row by column position. That works because tryOpen accepts no
// table whose text, and so whose column order, differs from kTable.
std::shared_ptr<InstallableTheme> ThemesMetadataDatabase::themeFromRowStatement(sql::Statement* statement) {
  const std::string thumbnailPath = statement->ColumnString(kPreviewImageName);
  std::shared_ptr<sdk::Image> thumbnail;
  // A missing thumbnail file gives a theme with a null thumbnail, not a missing theme.
  if (InstallableTheme::pathExists(thumbnailPath)) thumbnail = sdk::Image::imageWithContentsOfFile(thumbnailPath);
  return InstallableTheme::themeNamed(statement->ColumnString(kName), statement->ColumnString(kAuthor),
                                      std::move(thumbnail), statement->ColumnString(kArchiveFileName),
                                      statement->ColumnString(kCacheFilePath));
}

std::vector<std::shared_ptr<InstallableTheme>> ThemesMetadataDatabase::installedThemes() {
  std::vector<std::shared_ptr<InstallableTheme>> themes;
  sql::Statement list(list_);
  // Rows that give no theme object are skipped, so the list can be shorter than the table.
  while (list.Step())
    if (std::shared_ptr<InstallableTheme> theme = themeFromRowStatement(&list)) themes.push_back(std::move(theme));
  list.Reset(true);
  return themes;
}

std::shared_ptr<InstallableTheme> ThemesMetadataDatabase::findThemeNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  sql::Statement find(find_);
  find.BindString(0, name);
  std::shared_ptr<InstallableTheme> theme;
  // The theme is built before the reset, because the column values belong to the row the statement
  // stands on.
  if (find.Step()) theme = themeFromRowStatement(&find);
  find.Reset(true);
  return theme;
}

bool ThemesMetadataDatabase::addTheme(const Theme& theme, const std::string& withThumbnail,
                                      const std::string& andArchive) {
  // The indexes count from 0 and follow the column list of kInsert.
  sql::Statement insert(insert_);
  insert.BindString(0, theme.name());
  insert.BindString(1, theme.author());
  insert.BindInt(2, 0);
  insert.BindString(3, withThumbnail);
  insert.BindString(4, andArchive);
  // Empty text rather than NULL: the new row has no extracted folder yet, even when it replaces
  // one that had.
  insert.BindString(5, std::string());
  return runStatement(&insert, "adding a theme");
}

// The name matches ignoring ASCII case, and a name without a row is no error: the DELETE then
// affects nothing.
void ThemesMetadataDatabase::removeTheme(const Theme& theme) {
  sql::Statement remove(remove_);
  remove.BindString(0, theme.name());
  runStatement(&remove, "removing a theme");
}

void ThemesMetadataDatabase::updateCachePath(const std::string& path, const std::string& forThemeName) {
  sql::Statement update(updateCache_);
  // The path comes first because kUpdateCache has SET before WHERE. A name without a row changes
  // nothing.
  update.BindString(0, path);
  update.BindString(1, forThemeName);
  runStatement(&update, "recording a theme's cache folder");
}

}  // namespace themes
