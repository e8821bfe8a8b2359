// SessionRestore: the one object that keeps the session's files (tabs/session/
// session_format.h) so that the browser comes back after a restart with the tabs it had:
// one file per normal open or recently closed tab, the header that lists them in order
// and names the foreground tab, the watchdog that gives a session up after two starts in
// a row that did not start cleanly, the application's version, and the cookie backup.
//
// The shell calls restoreState once the root view is ready, enterBackground when the
// application resigns active, saveState when it enters the background (inside a
// background task) and when it terminates, and invalidateState then
// enterForegroundWithIncognito when it comes back. In between the object keeps the files
// current by following the tab notifications and finished page loads. The changes of the
// tab count and of the foreground tab that come in one turn of the main queue (a new tab
// is added and brought forward by one tap) share one header, saved as the turn ends.
//
// The watchdog exists to give up a session that keeps the application from starting: a
// start counts until it has run kCleanStartAfter seconds past its first screen (or a
// whole save came first), and the third start in a row that did not get that far starts
// afresh on the Speed Dial, telling the person why once.
//
// Every file is written to a new temporary file in its folder, flushed and renamed over
// the old one (0600), so a kill at any moment leaves either the old or the new file. The
// writes run on the session's writer thread, one at a time in the order the saves were
// asked: a save makes its record on the main thread (the tab, the header or the cookies as
// they are at that moment) and the writer encodes its pictures, writes and renames, so that
// no tap waits for a picture's encoding or a disk. A save answers whether its record was
// made and its write queued; a write fails only on the writer, which logs it, and the next
// waitForWrites answers it. A start has its watchdog on disk before any tab comes back,
// a header is renamed into place only after the files of the tabs it names, and saveState
// has everything on disk when it returns.
//
// A session that cannot be read is never overwritten, and none of its tab files goes:
// - a header that cannot be opened or read (a FIFO or folder in its place, no permission)
//   or a tabs folder that cannot be used is left as it is, and this start writes no header
//   and removes no tab file, so that a later start reads it again;
// - a header read whole that is damaged or of a later format is kept aside
//   ("session.damaged"), and while a header kept aside lies beside the session the tab
//   files that the header read at a start does not name are spared: only tabs that start
//   knew (restored, opened or saved) leave the folder.
// Either way the person is told once that the last session could not be opened. A tab
// file that cannot be read or decoded is kept aside too ("<id>.damaged"). Only the
// session's own names leave the tabs folder: tab files (their ids' form) and the
// temporaries of its writes; anything else there stays, said once. Private tabs are never
// written, listed or restored.
//
// Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/own_folder.h"
#include "tabs/tab.h"

// The session header.
class SessionState {
 public:
  // What a header's archive says, before any tab is touched.
  enum class Parsed {
    kUsable,   // a version this start reads, ids, "active" below their count
    kEmpty,    // a sound header that lists nothing to restore
    kNewer,    // written by a later format
    kDamaged,  // no header
  };
  struct Header {
    int64_t active = 0;
    std::vector<std::string> tabIDs;
  };
  static Parsed parse(const sdk::KeyedUnarchiver& coder, Header* header);
  // The same of a whole file's bytes.
  static Parsed parseArchive(std::string_view bytes, Header* header);

  // The header of the tabs of this moment: the normal open tabs in order, then the
  // recently closed ones; "active" the foreground tab's position among the normal tabs,
  // 0 when it is private.
  static SessionState current();

  int64_t active() const { return active_; }
  const std::vector<std::string>& tabIDs() const { return tabIDs_; }

  std::string className() const;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const;

 private:
  int64_t active_ = 0;
  std::vector<std::string> tabIDs_;
};

// The crash counter's file. Decoding sets the counter.
class SessionWatchdog {
 public:
  std::string className() const;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const;
  // The count the coder holds; none when it holds no watchdog.
  static std::optional<int64_t> initWithCoder(const sdk::KeyedUnarchiver& coder);
  // The count of a whole file's bytes.
  static std::optional<int64_t> countInArchive(std::string_view bytes);
};

// What the session's writer does, for tests that check the order and the timing of the
// writes: each file about to be written and each file renamed into place or removed (named
// from the base folder: "session", "sessionWD", "version", "cookieBackup", "tabs/<id>"), on
// the writer; and each wait for the writer, on the waiting thread, before it waits.
class SessionWriteObserver {
 public:
  virtual ~SessionWriteObserver() = default;
  virtual void willWrite(const std::string& /*name*/) {}
  virtual void didWrite(const std::string& /*name*/) {}
  virtual void didRemove(const std::string& /*name*/) {}
  virtual void willWaitForWriter() {}
};

// The application's version, written at every start; nothing reads it.
class AppVersion {
 public:
  std::string className() const;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const;
};

class SessionRestore {
 public:
  // How long a start runs past its first screen (on the main loop's clock) before it
  // counts as a clean one, as a whole save does.
  static constexpr double kCleanStartAfter = 30;

  // The one object; the first call opens the "tabs" folder, making it when it is missing.
  // The folder is the session's own: a link in its place is moved aside (logged) and a
  // folder made, and every tab file is read, written and removed through the folder's
  // descriptor, never where a link leads.
  static SessionRestore* instance();
  // Forgets the object, the crash counter and the restored flag, as a new process would;
  // for tests.
  static void resetInstance();

  // Process-wide: starts in a row that did not end in a save.
  static int64_t crashCounter();

  const std::string& statePath() const { return statePath_; }
  const std::string& sessionHeaderPath() const { return sessionHeaderPath_; }
  const std::string& sessionWatchPath() const { return sessionWatchPath_; }
  const std::string& versionPath() const { return versionPath_; }
  const std::string& cookiePath() const { return cookiePath_; }
  bool saveUptodate() const { return saveUptodate_; }
  // The session on disk could not be read at this start: no header is written, no tab
  // file removed.
  bool isSessionUnread() const { return sessionUnread_; }

  // The tab file of the id; empty for an id that is no plain file name (an id comes from
  // files, and must never lead outside the folder).
  std::string pathForTabID(const std::string& tabID) const;

  // Brings the session back (at most once per process): the watchdog, the saved tabs, the
  // cookie backup, the version; without a session the older client's tabs or one new tab
  // (the Speed Dial). Once the first screen has been drawn, a toast tells the person when
  // the session was given up or could not be opened, and kCleanStartAfter seconds later
  // the start counts as clean.
  void restoreState();
  // The foreground tab, the header and a cleared watchdog, unless already saved. Nothing
  // before restoreState has run in this process: the tabs are not in place yet, and a
  // header written then would list none and delete every saved tab's file (an end during
  // the launch keeps the session, and the start it interrupted is not counted either).
  void saveState();
  void invalidateState() { saveUptodate_ = false; }
  // Writes the file of every listed tab that has none yet, then the header, then, once the
  // header is written, deletes the tab files it does not list and the temporaries of tab
  // files; whether that was queued (false while the session is unread). Only the session's
  // names go: any other entry of the tabs folder stays (logged once).
  bool saveSessionHeader();
  // The file of an open tab; true without writing for a private tab, false for a tab
  // that is not open.
  bool saveTab(const std::shared_ptr<Tab>& tab);
  // The file of a tab just closed (its recently closed state).
  bool saveClosedTab(const std::shared_ptr<Tab>& tab);
  bool saveTabState(const TabState& state);
  // The active cookie manager to "cookieBackup".
  bool saveCookiesToDisk();
  void clearCookiesFromDisk();
  // Writes the cookie backup and makes the normal set active while the application is.
  void enterBackground();
  void enterForegroundWithIncognito(bool incognito);
  // Returns once every write queued so far, and the header of tab changes still to be
  // saved at the end of the turn, has ended; whether each one since the last wait was
  // written. Blocks the calling thread meanwhile: for the saves the application makes as it
  // leaves, and for tests.
  bool waitForWrites();
  // Tells the observer of every write from now on (null: none).
  void setWriteObserver(std::shared_ptr<SessionWriteObserver> observer);
  // Waits for the writes queued so far.
  ~SessionRestore();

 private:
  SessionRestore();
  // Queues the job on the writer (runs it at once without a writer thread); true. A job
  // answers false when its write failed; the observer hears of `name` before the job and,
  // when it succeeded, after it.
  bool write(const std::string& name, std::function<bool()> job);
  // Waits for the writer to run everything queued so far.
  void drainWriter();
  void observeTabs();
  // The header once the main queue's turn has ended (once for all the changes of the turn).
  void saveSessionHeaderSoon();
  // Saves the header when a change of the tabs is waiting for it.
  void saveStaleSessionHeader();
  // Reads the header and puts its tabs in place; false when no session came back.
  // `listed`: the ids of a header that was read; `notOpened`: the file that kept the
  // session from being read and why, when one did.
  bool restoreTabs(std::vector<std::string>* listed, std::string* notOpened);
  // The tab files of the folder that a header kept aside may still need: those `listed`
  // does not name, while a kept-aside header lies beside the session.
  void spareKeptAsideTabFiles(const std::vector<std::string>& listed);
  bool writeWatchdog();
  // The start counts as clean: the watchdog goes back to 0.
  void markCleanStart();
  // The toast of the text once the first screen is drawn, and a log line.
  void tellPerson(const std::string& text);
  // The files of the open and recently closed tabs that have none on disk yet.
  void writeUnsavedTabs();
  // Deletes the tab files of the tabs folder that the header just written does not list,
  // and the temporaries of tab files; on the writer.
  void removeUnlistedTabFiles(const std::vector<std::string>& listed);

  std::string statePath_;
  // The "tabs" folder, opened once; null when it could not be made (no tab is then saved).
  std::unique_ptr<sdk::OwnFolder> tabsFolder_;
  // Entries of the tabs folder that were left alone and said so; the writer's only.
  std::set<std::string> strayLogged_;
  std::string sessionHeaderPath_;
  std::string sessionWatchPath_;
  std::string versionPath_;
  std::string cookiePath_;
  bool saveUptodate_ = false;
  bool sessionUnread_ = false;
  // Tab files a kept-aside header may name; never removed. Set before the first sweep.
  std::set<std::string> spared_;
  std::shared_ptr<SessionWriteObserver> observer_;
  // Lives as long as the object: blocks that run later find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // A change of the tabs waits for the header's save at the end of the turn.
  bool headerStale_ = false;
  std::shared_ptr<sdk::DispatchQueue> writer_;
  // A write failed since the last waitForWrites.
  std::shared_ptr<std::atomic<bool>> writeFailed_;
};
