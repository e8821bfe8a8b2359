/*
 * Runs a one-time import as a chain of steps started by Ready, which does the cleaning and copying
 * in one go on the UI thread. SaveImport, DatabaseDone and FilesDone then follow as separate
 * tasks, each posted by the step before it, and only the last one records success. The steps share
 * saving_, which is true from a successful import until the flag is set. The callbacks hold weak
 * pointers, so destroying the object ends the chain with the flag unset.
 */
#include "stores/favorites_db/legacy_favorites_migration.h"

#include <utility>
#include <vector>

#include "bindings/dovra_exception.h"
#include "sdk/base/bind.h"
#include "sdk/base/location.h"
#include "sdk/base/logging.h"
#include "sdk/foundation/user_defaults.h"
#include "stores/mobile_favorites/favorites_impl.h"

const char LegacyFavoritesMigration::kMigratedKey[] = "Settings_DovraFavoritesMigrated";

namespace {
// The task itself does no work: its place in a thread's queue is what matters, since its reply
// runs only after the tasks ahead of it.
void Nothing() {}

// Shared by all migrations. While it is null, Ready skips the bookmark step, including the check
// that the bookmarks have loaded, and goes straight to the favorites.
DovraBookmarksImporter* g_bookmarks_importer = nullptr;
}  // namespace

void LegacyFavoritesMigration::SetDovraBookmarksImporter(DovraBookmarksImporter* importer) {
  g_bookmarks_importer = importer;
}

LegacyFavoritesMigration::LegacyFavoritesMigration(mobile::Favorites* favorites,
                                                   scoped_refptr<zarvo::FavoriteCollection> collection,
                                                   scoped_refptr<zarvo::BookmarkCollection> bookmarks,
                                                   scoped_refptr<base::SingleThreadTaskRunner> ui_task_runner,
                                                   scoped_refptr<base::SequencedTaskRunner> db_task_runner,
                                                   scoped_refptr<base::SequencedTaskRunner> file_task_runner,
                                                   std::shared_ptr<sdk::UserDefaults> defaults)
    : favorites_(favorites),
      collection_(std::move(collection)),
      bookmarks_(std::move(bookmarks)),
      ui_task_runner_(std::move(ui_task_runner)),
      db_task_runner_(std::move(db_task_runner)),
      file_task_runner_(std::move(file_task_runner)),
      defaults_(std::move(defaults)) {}

LegacyFavoritesMigration::~LegacyFavoritesMigration() = default;

void LegacyFavoritesMigration::Ready() {
  // Comes before the flag check, so blank tiles are also cleared on loads after the import is
  // done.
  RemoveBlankSites();
  // Without defaults the import could not be recorded and would repeat at each start, so it does
  // not run. FilesDone relies on this check when it uses defaults_.
  if (saving_ || !defaults_ || defaults_->boolForKey(kMigratedKey)) return;
  if (g_bookmarks_importer) {
    // A collection still loading would refuse every bookmark, and the flag would then
    // mark them as moved.
    if (!bookmarks_ || !bookmarks_->IsLoaded()) {
      LOG(WARNING) << "The bookmarks have not loaded: the program's older bookmarks and favorites are imported at the "
                      "next start.";
      return;
    }
    try {
      g_bookmarks_importer->importDovraBookmarks();
    } catch (const DovraException& e) {
      LOG(WARNING) << "The program's older bookmarks could not be imported (" << e.what()
                   << "); the next start tries again.";
      return;
    }
  }
  if (!favorites_->ImportLegacyFavorites()) {
    LOG(WARNING) << "The program's older favorites could not be imported; the next start tries again.";
    return;
  }
  // Set before posting, so a Ready that arrives ahead of SaveImport is turned away. The failure
  // returns above leave it false.
  saving_ = true;
  // The collection is still inside its load notice: the save starts on the next turn.
  ui_task_runner_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("SaveLegacyImport"),
                            base::Bind(&LegacyFavoritesMigration::SaveImport, weak_factory_.GetWeakPtr()));
}

// Looks only at the root's direct children and does not descend into folders. A site must fail on
// title and address and have push channel 0 to go; a pushed entry with a nonzero channel stays
// even when blank.
void LegacyFavoritesMigration::RemoveBlankSites() {
  FavoriteFolder* root = collection_ ? collection_->Root() : nullptr;
  if (!root) return;
  // Collected first and removed afterwards, because removing inside the index loop would shift the
  // later children and skip some.
  std::vector<FavoriteItem*> blank;
  for (int i = 0; i < root->child_count(); ++i) {
    FavoriteItem* item = root->GetChild(i);
    if (item->IsSite() && item->title().empty() && item->url().spec().empty() && item->data().push_channel == 0)
      blank.push_back(item);
  }
  if (blank.empty()) return;
  LOG(WARNING) << "Removing " << blank.size() << " untitled favorite(s) without an address left by an earlier import.";
  for (FavoriteItem* item : blank) collection_->Remove(item, FavoritesImpl::kSourceSystem);
}

void LegacyFavoritesMigration::SaveImport() {
  if (collection_) collection_->SaveNow();
  if (bookmarks_) bookmarks_->SaveNow();
  // The saves were handed to the database thread above: a task queued behind them runs
  // once they are written.
  db_task_runner_->PostTaskAndReply(FROM_HERE_WITH_EXPLICIT_FUNCTION("SaveLegacyImport"), base::Bind(&Nothing),
                                    base::Bind(&LegacyFavoritesMigration::DatabaseDone, weak_factory_.GetWeakPtr()));
}

void LegacyFavoritesMigration::DatabaseDone() {
  // Posted only now, not together with the database task, so that it also queues behind file work
  // posted while the database tasks ran.
  file_task_runner_->PostTaskAndReply(FROM_HERE_WITH_EXPLICIT_FUNCTION("SaveLegacyImport"), base::Bind(&Nothing),
                                      base::Bind(&LegacyFavoritesMigration::FilesDone, weak_factory_.GetWeakPtr()));
}

void LegacyFavoritesMigration::FilesDone() {
  defaults_->setBool(true, kMigratedKey);
  if (!defaults_->synchronize()) LOG(WARNING) << "The favorites import flag could not be written.";
  // Cleared after the flag is set, so there is no gap in which another Ready could import again.
  saving_ = false;
}
