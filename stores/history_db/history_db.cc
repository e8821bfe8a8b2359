#include "stores/history_db/history_db.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/base/bind.h"
#include "sdk/base/file_path.h"
#include "sdk/base/logging.h"
#include "sdk/base/message_loop.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "services/threads/chromium_thread.h"
#include "stores/history/history_collection_impl.h"
#include "stores/history/history_database.h"
#include "stores/history/history_suggestion_provider.h"
#include "stores/history_db/dovra_history_program.h"

const char HistoryDB::kMigratedKey[] = "Settings_DovraHistoryMigrated";

namespace {

std::shared_ptr<HistoryDB>& SharedInstance() {
  static std::shared_ptr<HistoryDB> instance;
  return instance;
}

bool GetSetting(const char* key) { return sdk::UserDefaults::standard()->boolForKey(key); }

void SetSetting(bool value, const char* key) {
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  defaults->setBool(value, key);
  defaults->synchronize();
}

// One entry of the program's history, read whole before anything is merged.
struct ProgramEntry {
  std::string typed_url;
  GURL url;
  std::string title;
  base::Time last_visit;
  base::TimeDelta average_interval;
};

// The history suggestions as one program's source: they stay the store's, and a source that
// outlives them answers nothing.
class SharedSuggestions : public zarvo::SuggestionProvider {
 public:
  explicit SharedSuggestions(std::weak_ptr<HistorySuggestionProvider> provider) : provider_(std::move(provider)) {}
  void Query(const SuggestionQuery& query, bool flag, const std::string& extra,
             const ResultsCallback& callback) override {
    if (std::shared_ptr<HistorySuggestionProvider> provider = provider_.lock())
      provider->Query(query, flag, extra, callback);
  }
  void Stop() override {
    if (std::shared_ptr<HistorySuggestionProvider> provider = provider_.lock()) provider->Stop();
  }

 private:
  std::weak_ptr<HistorySuggestionProvider> provider_;
};

}  // namespace

// Tells its HistoryDB when the first load has ended; it holds the HistoryDB until then.
class HistoryDB::LoadedObserver : public zarvo::HistoryCollectionObserver {
 public:
  explicit LoadedObserver(std::shared_ptr<HistoryDB> owner) : owner_(std::move(owner)) {}

  void OnHistoryLoaded(bool success) override {
    // The owner deletes this observer in the call. Its last reference may be this one: it
    // is dropped on a later turn, once the collection is done telling its observers.
    std::shared_ptr<HistoryDB> owner = owner_;
    owner->historyLoaded(success);
    base::MessageLoopProxy::current()->PostTask(FROM_HERE, base::Bind([](const std::shared_ptr<HistoryDB>&) {}, owner));
  }
  void OnHistoryCollectionDeleting() override {}
  void OnHistoryCleared() override {}
  void OnHistoryEntryAdded(const scoped_refptr<zarvo::HistoryEntry>&) override {}
  void OnHistoryEntryChanged(const scoped_refptr<zarvo::HistoryEntry>&) override {}
  void OnHistoryEntryRemoved(const scoped_refptr<zarvo::HistoryEntry>&) override {}

 private:
  std::shared_ptr<HistoryDB> owner_;
};

// The merges of one import still outstanding, and whether one of them failed.
struct HistoryDB::ImportState {
  size_t remaining = 0;
  bool failed = false;
};

namespace {

// Whether setup made the shared instance (or tried to); main thread only.
bool& SharedInstanceMade() {
  static bool made = false;
  return made;
}

}  // namespace

void HistoryDB::setup() {
  if (!SharedInstanceMade()) {
    SharedInstanceMade() = true;
    SharedInstance() = init();
  }
  if (SharedInstance()) SharedInstance()->registerSuggestions();
}

void HistoryDB::resetSharedForTesting() {
  std::shared_ptr<HistoryDB> shared = std::move(SharedInstance());
  SharedInstance() = nullptr;
  SharedInstanceMade() = false;
  if (!shared) return;
  shared->flush();
  // A first load still running holds the instance through its observer.
  if (shared->observer_ && shared->collection_) shared->collection_->RemoveObserver(shared->observer_.get());
  shared->observer_.reset();
}

scoped_refptr<zarvo::HistoryCollection> HistoryDB::collection() {
  setup();
  return SharedInstance() ? SharedInstance()->historyCollection() : nullptr;
}

std::shared_ptr<HistoryDB> HistoryDB::shared() {
  setup();
  return SharedInstance();
}

void HistoryDB::flushShared() {
  if (SharedInstance()) SharedInstance()->flush();
}

bool HistoryDB::flush() {
  if (db_thread_ && db_thread_->waitForQueuedTasks(std::chrono::steady_clock::now() + kFlushTimeout)) return true;
  LOG(WARNING) << "SYNC: the history's database thread did not finish its queued work; the latest visits may "
                  "not be in history.db.";
  return false;
}

std::shared_ptr<HistoryDB> HistoryDB::init() {
  std::shared_ptr<HistoryDB> db(new HistoryDB());
  if (!db->start()) return nullptr;
  return db;
}

HistoryDB::HistoryDB() = default;

HistoryDB::~HistoryDB() {
  // The provider reads the collection: it goes first.
  suggestion_provider_.reset();
  if (observer_ && collection_) collection_->RemoveObserver(observer_.get());
  observer_.reset();
  // The collection's last task closes the file on the database thread, which runs what is
  // queued before it stops.
  collection_ = nullptr;
  if (db_thread_) db_thread_->stop();
}

bool HistoryDB::start() {
  db_thread_ = ChromiumThread::initForIOWithName(std::string("HistoryDB::DB"));
  if (!db_thread_ || !db_thread_->start()) return false;

  collection_ = new HistoryCollectionImpl(kMaxEntries, base::FilePath(sdk::AppHome::documents()), db_thread_->proxy());
  observer_ = std::make_unique<LoadedObserver>(shared_from_this());
  collection_->AddObserver(observer_.get());
  collection_->Load();

  suggestion_provider_ = std::make_shared<HistorySuggestionProvider>(collection_.get());
  registerSuggestions();
  return true;
}

void HistoryDB::registerSuggestions() {
  std::shared_ptr<DovraHistoryProgram> program = DovraHistoryProgram::installed();
  if (!program || !suggestion_provider_ || registered_program_.lock() == program) return;
  registered_program_ = program;
  program->addNativeSuggestionProvider(std::make_unique<SharedSuggestions>(suggestion_provider_), kSuggestionSource);
}

void HistoryDB::setHistoryFavorites(zarvo::FavoriteCollection* favorites) {
  if (suggestion_provider_) suggestion_provider_->set_favorites(favorites);
}

zarvo::FavoriteCollection* HistoryDB::historyFavorites() const {
  return suggestion_provider_ ? suggestion_provider_->favorites() : nullptr;
}

bool HistoryDB::isVisit(const GURL& url) { return url.is_valid() && url.SchemeIsHTTPOrHTTPS() && url.has_host(); }

void HistoryDB::historyLoaded(bool success) {
  collection_->RemoveObserver(observer_.get());
  observer_.reset();
  if (!success) return;
  removeNonVisits();
  importHistoryFromDovra();
}

void HistoryDB::removeNonVisits() {
  scoped_refptr<zarvo::HistoryCollection> collection = collection_;
  collection_->GetEntriesBetweenDates(
      base::Time(), base::Time::FromInternalValue(std::numeric_limits<int64_t>::max()),
      base::Bind(
          [](scoped_refptr<zarvo::HistoryCollection> collection, const zarvo::HistoryCollection::EntryVector& entries) {
            for (const scoped_refptr<zarvo::HistoryEntry>& entry : entries) {
              if (isVisit(entry->url)) continue;
              LOG(WARNING) << "SYNC: the history row \"" << entry->url.spec() << "\" is no visit; it is removed.";
              collection->RemoveEntry(entry->id);
            }
          },
          collection));
}

void HistoryDB::importHistoryFromDovra() {
  if (GetSetting(kMigratedKey)) return;
  std::shared_ptr<DovraHistoryProgram> program = DovraHistoryProgram::installed();
  if (!program) return;

  // Everything is read before anything is merged: a program that fails half-way leaves
  // both histories as they were, and the next launch tries again.
  std::vector<ProgramEntry> entries;
  try {
    // No list, or an empty one (a program that has not read its own history yet answers
    // so as well): nothing is imported, cleared or marked done.
    const std::optional<std::vector<int32_t>> ids = program->nativeui_history_api_getEntriesByTime();
    if (!ids || ids->empty()) return;
    for (int32_t id : *ids) {
      GURL url(program->nativeui_history_api_getURL(id));
      if (!isVisit(url)) continue;
      ProgramEntry entry;
      entry.url = std::move(url);
      const int64_t timestamp = program->nativeui_history_api_getTimestamp(id);
      const int32_t seconds = program->nativeui_history_api_getAverageInterval(id);
      entry.typed_url = program->nativeui_history_api_getTypedURL(id);
      entry.title = program->nativeui_history_api_getTitle(id);
      entry.last_visit = HistoryDatabase::TimeFromDatabase(timestamp);
      entry.average_interval = base::TimeDelta::FromSeconds(seconds < 0 ? 0 : seconds);
      entries.push_back(std::move(entry));
    }
  } catch (...) {
    LOG(WARNING) << "SYNC: the program's history could not be read; it is kept for the next launch.";
    return;
  }

  if (entries.empty()) {
    finishImport();
    return;
  }
  // The program's copy goes only once every entry is confirmed written here.
  auto state = std::make_shared<ImportState>();
  state->remaining = entries.size();
  for (const ProgramEntry& e : entries) {
    collection_->MergeEntry(new zarvo::HistoryEntry(-1, e.title, e.url, e.typed_url, e.last_visit, e.average_interval),
                            base::Bind(&HistoryDB::onImportMerged, weak_factory_.GetWeakPtr(), state));
  }
}

void HistoryDB::onImportMerged(const std::shared_ptr<ImportState>& state, scoped_refptr<zarvo::HistoryEntry>,
                               bool success, bool) {
  if (!success) state->failed = true;
  if (--state->remaining > 0) return;
  if (state->failed) {
    LOG(WARNING) << "SYNC: the program's history was not completely imported; it is kept for the next launch.";
    return;
  }
  finishImport();
}

void HistoryDB::finishImport() {
  std::shared_ptr<DovraHistoryProgram> program = DovraHistoryProgram::installed();
  if (!program) return;
  try {
    program->nativeui_history_api_clearHistory();
  } catch (...) {
    LOG(WARNING) << "SYNC: the program's history could not be cleared; the import runs again at the next launch.";
    return;
  }
  SetSetting(true, kMigratedKey);
}
