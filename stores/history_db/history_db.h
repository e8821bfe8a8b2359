// HistoryDB: the application's owner of the history store. Its one shared instance, set
// up during launch, runs the database thread "HistoryDB::DB", keeps the history collection
// (capped at 300 entries, over "history.db" in the Documents folder), registers the
// history suggestions with the bytecode program as native suggestion source 2, and after
// the first successful load moves the program's own older history into the collection,
// once per installation ("Settings_DovraHistoryMigrated"). Only a visit of a real address
// (http or https, with a host) belongs in the store: at each load the rows that are none
// (an empty address, about:blank) go, and the import brings none. A program installed after the
// store was made (a runtime started again) gets the source at the next setup().
//
// Main thread only; the main thread's message loop (ChromiumThread::uiThread) must exist,
// as the collection's replies come back through it. The shared instance lives until the
// process ends.
#pragma once

#include <chrono>
#include <memory>

#include "sdk/base/ref_counted.h"
#include "sdk/base/weak_ptr.h"
#include "stores/history/history_collection.h"

class ChromiumThread;
class DovraHistoryProgram;
class HistorySuggestionProvider;

namespace zarvo {
class FavoriteCollection;
}

class HistoryDB : public std::enable_shared_from_this<HistoryDB> {
 public:
  // The user default that is true once the program's history has been moved.
  static const char kMigratedKey[];  // "Settings_DovraHistoryMigrated"
  static constexpr uint32_t kMaxEntries = 300;
  static constexpr int kSuggestionSource = 2;

  // Whether the address is one a visit may have: http or https, with a host.
  static bool isVisit(const GURL& url);

  // Makes the shared instance, once per process; later calls only register its
  // suggestions with the program installed since, if any.
  static void setup();
  // setup, then the shared instance's collection; null when the instance could not be
  // made (its database thread did not start).
  static scoped_refptr<zarvo::HistoryCollection> collection();
  // setup, then the shared instance; null when it could not be made. Whoever makes the
  // favorites stores passes it to them, so that they hand it their favorites.
  static std::shared_ptr<HistoryDB> shared();
  // flush() of the shared instance when one was made (none is made for it): the process
  // ends without stopping the database thread, and what is still queued there would be lost.
  static void flushShared();
  // Tests only: the shared instance is written out and let go (its database thread stops
  // once nothing else holds it), and the next setup makes one anew in the home of the
  // moment.
  static void resetSharedForTesting();

  // A new instance over the Documents folder, its collection loading; null when the
  // database thread does not start. setup() makes the shared one with it.
  static std::shared_ptr<HistoryDB> init();

  ~HistoryDB();
  HistoryDB(const HistoryDB&) = delete;
  HistoryDB& operator=(const HistoryDB&) = delete;

  scoped_refptr<zarvo::HistoryCollection> historyCollection() const { return collection_; }
  // Waits until the database thread has run every task queued so far (the visits and
  // removals already asked for are in the file), at most kFlushTimeout; false, logged,
  // when it did not finish in time or the thread no longer runs. Their replies stay
  // queued for the main loop.
  bool flush();
  static constexpr std::chrono::seconds kFlushTimeout{5};
  // Hands the favorites (or null) to the history suggestions, which rank a history entry
  // higher when a favorite has its URL. The favorites are not retained: their owner takes
  // them back (null) before they go.
  void setHistoryFavorites(zarvo::FavoriteCollection* favorites);
  // Registers the suggestions with the installed program unless they are registered with
  // it already (setup() does it for the shared instance).
  void registerSuggestions();
  zarvo::FavoriteCollection* historyFavorites() const;
  // The database thread's owner.
  const std::shared_ptr<ChromiumThread>& dbThread() const { return db_thread_; }

 private:
  class LoadedObserver;
  struct ImportState;

  HistoryDB();
  bool start();
  void historyLoaded(bool success);
  void removeNonVisits();
  void importHistoryFromDovra();
  void onImportMerged(const std::shared_ptr<ImportState>& state, scoped_refptr<zarvo::HistoryEntry> entry, bool success,
                      bool added);
  void finishImport();

  std::shared_ptr<ChromiumThread> db_thread_;
  // The suggestions; each program they are registered with holds a source that reaches
  // them while they live.
  std::shared_ptr<HistorySuggestionProvider> suggestion_provider_;
  std::weak_ptr<DovraHistoryProgram> registered_program_;
  std::unique_ptr<LoadedObserver> observer_;
  scoped_refptr<zarvo::HistoryCollection> collection_;
  base::WeakPtrFactory<HistoryDB> weak_factory_{this};
};
