#include "tabs/session/session_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/first_screen.h"
#include "services/shell/notification.h"
#include "services/shell/utility.h"
#include "services/text/localized_format.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/session/session_format.h"
#include "tabs/session/session_import.h"
#include "tabs/tab_file_format.h"
#include "tabs/tabs.h"
#include "toolkit/popups/toast.h"

namespace format = session_format;

namespace {

struct ProcessState {
  std::unique_ptr<SessionRestore> instance;
  int64_t crashCounter = 0;
  bool restored = false;
};

ProcessState& Process() {
  static ProcessState state;
  return state;
}

// What keyed decoding asks of a tab file's root object.
struct ArchivedTabState {
  static std::shared_ptr<TabState> initWithCoder(const sdk::KeyedUnarchiver& coder) {
    if (coder.className() != tab_file_format::kTabStateClassName) return nullptr;
    return TabState::initWithCoder(coder);
  }
};

// The bytes of a session file: false when it is missing, or cannot be read (then kept
// aside, logged).
bool ReadSessionFile(const std::string& path, size_t maxBytes, std::string* bytes) {
  std::string why;
  sdk::FileData::Status status = sdk::FileData::read(path, maxBytes, bytes, &why);
  if (status == sdk::FileData::Status::kRead) return true;
  if (status == sdk::FileData::Status::kFailed) sdk::FileData::keepAside(path, why);
  return false;
}

// The write of an object's file: its archive is made now, from the object as it is at this
// moment, and finished (pictures encoded) and written by whoever runs the write.
template <sdk::Archivable T>
std::function<bool()> ArchiveWrite(const std::string& path, const T& object) {
  auto coder = std::make_shared<sdk::KeyedArchiver>();
  coder->encodeObject(object, sdk::kArchiveRootKey);
  return [path, coder] {
    std::string bytes;
    if (!coder->finishEncoding(&bytes) || !sdk::FileData::writeAtomically(path, bytes.data(), bytes.size(), 0600)) {
      sdk::Log::write("session: could not write %s", path.c_str());
      return false;
    }
    return true;
  };
}

// The write of a tab file through the tabs folder's descriptor, made as ArchiveWrite's is.
template <sdk::Archivable T>
std::function<bool()> TabArchiveWrite(const sdk::OwnFolder* folder, const std::string& name, const T& object) {
  auto coder = std::make_shared<sdk::KeyedArchiver>();
  coder->encodeObject(object, sdk::kArchiveRootKey);
  return [folder, name, coder] {
    std::string bytes;
    if (!coder->finishEncoding(&bytes) || !folder->writeAtomically(name, bytes, 0600)) {
      sdk::Log::write("session: could not write the tab file %s", name.c_str());
      return false;
    }
    return true;
  };
}

// The coder of an archive's root object when it is of the class.
std::optional<sdk::KeyedUnarchiver> RootOfClass(std::string_view bytes, const char* className) {
  struct Root {
    static std::optional<sdk::KeyedUnarchiver> initWithCoder(const sdk::KeyedUnarchiver& coder) { return coder; }
  };
  std::optional<sdk::KeyedUnarchiver> root = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<Root>(bytes);
  if (!root || root->className() != className) return std::nullopt;
  return root;
}

// A temporary file of a tab file's write (sdk/foundation/file_util.h).
bool IsTabTemporary(const std::string& name) { return format::IsTabFileName(sdk::FileData::targetOfTemporary(name)); }

bool IsRegularFileLargerThan(const std::string& path, size_t bytes) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > bytes;
}

// What keeps the tabs folder from being used, as a phrase after its name.
std::string FolderProblem(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::string("cannot be made (") + strerror(errno) + ")";
  if (S_ISLNK(st.st_mode)) return "is a link that could not be moved aside";
  if (!S_ISDIR(st.st_mode)) return "is no folder";
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened (") + strerror(errno) + ")";
  close(fd);
  return "cannot be used";
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// ---- SessionState ----

std::string SessionState::className() const { return format::kSessionStateClassName; }

SessionState SessionState::current() {
  SessionState state;
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  std::shared_ptr<Tab> foreground = tabs->foregroundTab();
  state.active_ = foreground && foreground->isIncognito() ? 0 : tabs->foregroundTabIndexWithoutIncognito();
  // A header naming no open tab would give the whole session up at the next start.
  if (state.active_ < 0 || uint64_t(state.active_) >= tabs->normalTabsCount()) state.active_ = 0;
  for (const std::shared_ptr<Tab>& tab : tabs->tabs())
    if (!tab->isIncognito()) state.tabIDs_.push_back(tab->id());
  for (const std::shared_ptr<TabState>& closed : tabs->recentlyClosed()->tabStates())
    if (closed->tab() && !closed->tab()->isIncognito()) state.tabIDs_.push_back(closed->tab()->id());
  return state;
}

void SessionState::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeInt64(format::kSessionVersion, format::kSessionVersionKey);
  coder.encodeInt64(active_, format::kSessionActiveKey);
  sdk::Value ids = sdk::Value::emptyArray();
  for (const std::string& id : tabIDs_) ids.append(sdk::Value(id));
  coder.encodeObject(ids, format::kSessionTabIDsKey);
}

SessionState::Parsed SessionState::parse(const sdk::KeyedUnarchiver& coder, Header* header) {
  const sdk::Value version = coder.decodeObjectForKey(format::kSessionVersionKey);
  const sdk::Value active = coder.decodeObjectForKey(format::kSessionActiveKey);
  const sdk::Value ids = coder.decodeObjectForKey(format::kSessionTabIDsKey);
  if (!version.isNumber()) return Parsed::kDamaged;
  if (version.integerValue() > format::kSessionVersion) return Parsed::kNewer;
  if (!active.isNumber() || !ids.isArray()) return Parsed::kDamaged;
  header->active = active.integerValue();
  header->tabIDs.clear();
  for (const sdk::Value& id : ids.array()) {
    if (!id.isString()) return Parsed::kDamaged;
    header->tabIDs.push_back(id.string());
  }
  // Compared unsigned: a negative position is out of range too.
  if (header->tabIDs.empty() || uint64_t(header->active) >= header->tabIDs.size()) return Parsed::kEmpty;
  return Parsed::kUsable;
}

SessionState::Parsed SessionState::parseArchive(std::string_view bytes, Header* header) {
  std::optional<sdk::KeyedUnarchiver> root = RootOfClass(bytes, format::kSessionStateClassName);
  return root ? parse(*root, header) : Parsed::kDamaged;
}

// ---- SessionWatchdog, AppVersion ----

std::string SessionWatchdog::className() const { return format::kWatchdogClassName; }

void SessionWatchdog::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeInt64(SessionRestore::crashCounter(), format::kWatchdogCrashKey);
}

std::optional<int64_t> SessionWatchdog::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  if (coder.className() != format::kWatchdogClassName) return std::nullopt;
  const sdk::Value crash = coder.decodeObjectForKey(format::kWatchdogCrashKey);
  if (!crash.isNumber()) return std::nullopt;
  return crash.integerValue();
}

std::optional<int64_t> SessionWatchdog::countInArchive(std::string_view bytes) {
  std::optional<sdk::KeyedUnarchiver> root = RootOfClass(bytes, format::kWatchdogClassName);
  return root ? initWithCoder(*root) : std::nullopt;
}

std::string AppVersion::className() const { return format::kAppVersionClassName; }

void AppVersion::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  std::shared_ptr<sdk::Bundle> bundle = sdk::Bundle::main();
  const sdk::Value version = bundle ? bundle->infoDictionary()["CFBundleVersion"] : sdk::Value();
  coder.encodeObject(sdk::Value(version.isString() ? version.string() : std::string()), format::kAppVersionKey);
}

// ---- SessionRestore ----

SessionRestore* SessionRestore::instance() {
  ProcessState& process = Process();
  if (!process.instance) {
    process.instance.reset(new SessionRestore());
    process.instance->tabsFolder_ = sdk::OwnFolder::open(process.instance->statePath_);
    if (!process.instance->tabsFolder_)
      sdk::Log::write("session: the tabs folder %s cannot be used; no tab is saved",
                      process.instance->statePath_.c_str());
  }
  return process.instance.get();
}

void SessionRestore::resetInstance() {
  ProcessState& process = Process();
  if (process.instance) {
    Notification::removeObserver(process.instance.get());
    // Dropped as a process that ends without a save drops it: the tabs may be gone already.
    process.instance->headerStale_ = false;
    process.instance->waitForWrites();
  }
  process.instance.reset();
  process.crashCounter = 0;
  process.restored = false;
}

int64_t SessionRestore::crashCounter() { return Process().crashCounter; }

// The writer's work (a tab's picture encoded, files written) waits for nobody but a save
// that is told to, and it comes with what a person does: a new tab's picture is encoded
// while the gallery closes onto it. At a normal priority it took a processor from the main
// thread's frames on a two-core machine; below it, it takes what they leave.
constexpr double kWriterPriority = 0.0;

SessionRestore::SessionRestore()
    : writer_(sdk::DispatchQueue::createSerial("SessionRestore", kWriterPriority)),
      writeFailed_(std::make_shared<std::atomic<bool>>(false)) {
  const std::string base = Utility::appBasePath();
  statePath_ = base + "/" + format::kTabsFolder;
  sessionHeaderPath_ = base + "/" + format::kSessionFile;
  sessionWatchPath_ = base + "/" + format::kWatchdogFile;
  versionPath_ = base + "/" + format::kVersionFile;
  cookiePath_ = base + "/" + format::kCookieBackupFile;
}

SessionRestore::~SessionRestore() {
  // The writer's jobs use this object's folder and names: none may outlive it, and what
  // was saved last must reach the disk even when the process ends without a whole save.
  drainWriter();
}

bool SessionRestore::write(const std::string& name, std::function<bool()> job) {
  auto run = [this, name, job = std::move(job), failed = writeFailed_] {
    if (observer_ && !name.empty()) observer_->willWrite(name);
    if (!job()) {
      *failed = true;
      return;
    }
    if (observer_ && !name.empty()) observer_->didWrite(name);
  };
  if (writer_)
    writer_->async(std::move(run));
  else
    run();
  return true;
}

void SessionRestore::drainWriter() {
  if (observer_) observer_->willWaitForWriter();
  if (writer_) writer_->sync([] {});
}

bool SessionRestore::waitForWrites() {
  saveStaleSessionHeader();
  drainWriter();
  return !writeFailed_->exchange(false);
}

void SessionRestore::setWriteObserver(std::shared_ptr<SessionWriteObserver> observer) {
  // The writer reads it: it changes only while the writer has nothing to do.
  drainWriter();
  observer_ = std::move(observer);
}

std::string SessionRestore::pathForTabID(const std::string& tabID) const {
  return IsPlainFileName(tabID) ? statePath_ + "/" + tabID : std::string();
}

bool SessionRestore::writeWatchdog() {
  return write(format::kWatchdogFile, ArchiveWrite(sessionWatchPath_, SessionWatchdog()));
}

void SessionRestore::restoreState() {
  ProcessState& process = Process();
  if (process.restored) return;
  // A write cut short by a kill leaves its temporary file beside the one it replaced.
  for (const std::string& path : {sessionHeaderPath_, sessionWatchPath_, versionPath_, cookiePath_})
    sdk::FileData::removeTemporaries(path);
  if (tabsFolder_)
    tabsFolder_->removeEntries([](const sdk::OwnFolder::Entry& entry) {
      return entry.kind == sdk::OwnFolder::Kind::kFile && IsTabTemporary(entry.name);
    });

  std::string bytes;
  if (ReadSessionFile(sessionWatchPath_, format::kSmallFileMaxBytes, &bytes)) {
    if (std::optional<int64_t> count = SessionWatchdog::countInArchive(bytes))
      process.crashCounter = *count;
    else
      sdk::FileData::keepAside(sessionWatchPath_, "is no watchdog record");
  }

  bool restored = false;
  const bool givenUp = process.crashCounter >= 2;
  std::string notOpened;
  if (!givenUp) {
    process.crashCounter++;
    writeWatchdog();
    // On disk before any tab comes back: a start that ends while restoring counts too.
    waitForWrites();
    std::vector<std::string> listed;
    restored = restoreTabs(&listed, &notOpened);
    spareKeptAsideTabFiles(listed);
    if (ReadSessionFile(cookiePath_, format::kCookieBackupMaxBytes, &bytes)) {
      if (std::shared_ptr<CookieStorageManager> backup = CookieStorageManager::managerFromArchive(bytes))
        CookieStorageManager::shared()->restoreFrom(*backup);
      else
        sdk::Log::write("session: %s holds no cookie backup; the cookies stay as they are", cookiePath_.c_str());
    }
    clearCookiesFromDisk();
  } else {
    sdk::Log::write("session: %lld starts in a row did not end cleanly; the session is given up",
                    static_cast<long long>(process.crashCounter));
    process.crashCounter = 0;
    writeWatchdog();
    write(format::kSessionFile, ArchiveWrite(sessionHeaderPath_, SessionState()));
    waitForWrites();
  }
  write(format::kVersionFile, ArchiveWrite(versionPath_, AppVersion()));

  if (!restored) {
    const std::shared_ptr<Tabs>& tabs = Tabs::instance();
    tabs->setAnimationsEnabled(false);
    SessionImport::importOlderSession();
    if (tabs->tabs().empty()) tabs->addNewTab();
    tabs->setAnimationsEnabled(true);
  }
  sdk::Log::write("session: %s; tabs now: %zu", restored ? "restored" : "started anew",
                  Tabs::instance()->tabs().size());
  process.restored = true;
  saveSessionHeader();
  observeTabs();

  if (givenUp) tellPerson(Localized("IDS_SESSION_GIVEN_UP_MESSAGE"));
  if (!notOpened.empty()) tellPerson(FillLocalizedFormat(Localized("IDS_SESSION_NOT_OPENED_MESSAGE"), {notOpened}));
  if (!givenUp) {
    // What keeps a start from starting (a page that brings the process down, a tab too
    // large to come back) shows within its first moments: a start that ran on well past
    // its first screen was not kept from it, whatever ends it later.
    std::weak_ptr<bool> alive = alive_;
    sdk::PerformAfterFirstScreen([this, alive] {
      if (alive.expired()) return;
      sdk::RunLoop::main().performAfterDelay(kCleanStartAfter,
                                             [this, alive] {
                                               if (!alive.expired()) markCleanStart();
                                             },
                                             nullptr, {sdk::kCommonRunLoopModes});
    });
  }
}

void SessionRestore::markCleanStart() {
  ProcessState& process = Process();
  if (process.crashCounter == 0) return;
  process.crashCounter = 0;
  // Said once the count is on disk, not when it is handed to the writer: a kill right after
  // the line must find the start counted as clean.
  std::function<bool()> job = ArchiveWrite(sessionWatchPath_, SessionWatchdog());
  write(format::kWatchdogFile, [job = std::move(job)] {
    if (!job()) return false;
    sdk::Log::write("session: the start ran %g s past its first screen; it counts as a clean one", kCleanStartAfter);
    return true;
  });
}

void SessionRestore::tellPerson(const std::string& text) {
  sdk::Log::write("session: the person is told: %s", text.c_str());
  sdk::PerformAfterFirstScreen([text] { zarvo::Toast::toast(text); });
}

bool SessionRestore::restoreTabs(std::vector<std::string>* listed, std::string* notOpened) {
  if (!tabsFolder_) {
    // Its tab files may all be there once the folder can be used again: the session is
    // left for a later start to read.
    sessionUnread_ = true;
    *notOpened = statePath_ + " " + FolderProblem(statePath_);
    sdk::Log::write("session: the tabs folder %s; the session is left as it is for a later start", notOpened->c_str());
    return false;
  }
  std::string bytes, why;
  const sdk::FileData::Status status =
      sdk::FileData::read(sessionHeaderPath_, format::kSessionFileMaxBytes, &bytes, &why);
  if (status == sdk::FileData::Status::kMissing) return false;
  if (status == sdk::FileData::Status::kFailed) {
    *notOpened = sessionHeaderPath_ + " " + why;
    if (IsRegularFileLargerThan(sessionHeaderPath_, format::kSessionFileMaxBytes)) {
      sdk::FileData::keepAside(sessionHeaderPath_, why);
    } else {
      // Nothing of it was read: it may read again once what was in the way is gone.
      sessionUnread_ = true;
      sdk::Log::write("session: the header %s; it is left as it is for a later start", notOpened->c_str());
    }
    return false;
  }
  SessionState::Header header;
  const SessionState::Parsed parsed = SessionState::parseArchive(bytes, &header);
  if (parsed == SessionState::Parsed::kDamaged || parsed == SessionState::Parsed::kNewer) {
    // Its tabs may be all the user had: none of its tab files goes (spareKeptAsideTabFiles).
    why = parsed == SessionState::Parsed::kNewer ? "is the header of a later version" : "is no session header";
    *notOpened = sessionHeaderPath_ + " " + why;
    sdk::FileData::keepAside(sessionHeaderPath_, why);
    return false;
  }
  *listed = header.tabIDs;
  if (parsed != SessionState::Parsed::kUsable) return false;

  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  tabs->setAnimationsEnabled(false);
  // The tab that was in front comes to the foreground as soon as it is back, so that its
  // page is asked for before the tabs after it are read and given their cards.
  const std::string activeID =
      header.active >= 0 && size_t(header.active) < header.tabIDs.size() ? header.tabIDs[size_t(header.active)] : "";
  std::shared_ptr<Tab> front;
  for (const std::string& id : header.tabIDs) {
    const std::string path = pathForTabID(id);
    if (path.empty()) continue;
    std::string bytes, why;
    sdk::FileData::Status status = tabsFolder_->read(id, format::kTabFileMaxBytes, &bytes, &why);
    if (status == sdk::FileData::Status::kMissing) continue;
    std::shared_ptr<TabState> state;
    if (status == sdk::FileData::Status::kRead)
      state = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<ArchivedTabState>(bytes);
    if (!state) {
      sdk::Log::write("session: the tab file %s %s; that tab is not restored", path.c_str(),
                      status == sdk::FileData::Status::kRead ? "holds no tab" : why.c_str());
      // Out of the way of the header's sweep, for a later look.
      tabsFolder_->moveAside(id);
      continue;
    }
    std::shared_ptr<Tab> tab = tabs->addNewTabFromState(state);
    if (id == activeID && tab && !front && tabs->normalTabs()->indexOfTab(tab.get())) {
      front = tab;
      tabs->setForegroundTab(front);
    }
  }
  const size_t open = tabs->normalTabs()->tabStore()->size();
  if (open == 0) return false;
  // Set again once every card is in place (the gallery places them around the front one);
  // without the front tab's file, the tab at its place, or the last.
  tabs->setForegroundTab(front ? front
                               : (*tabs->normalTabs()->tabStore())[std::min<size_t>(size_t(header.active), open - 1)]);
  tabs->setAnimationsEnabled(true);
  return true;
}

void SessionRestore::spareKeptAsideTabFiles(const std::vector<std::string>& listed) {
  if (!tabsFolder_ || !sdk::FileData::hasKeptAside(sessionHeaderPath_)) return;
  // Which of them a kept-aside header named cannot be told (it may not decode at all):
  // every tab file this start did not find named is kept.
  for (const sdk::OwnFolder::Entry& entry : tabsFolder_->list())
    if (format::IsTabFileName(entry.name) && std::find(listed.begin(), listed.end(), entry.name) == listed.end())
      spared_.insert(entry.name);
  if (!spared_.empty())
    sdk::Log::write("session: a header was kept aside beside %s: the %zu tab files it may name stay in %s",
                    sessionHeaderPath_.c_str(), spared_.size(), statePath_.c_str());
}

void SessionRestore::saveSessionHeaderSoon() {
  if (headerStale_) return;
  headerStale_ = true;
  // The one object of the process at the end of the turn (a test may have made another).
  sdk::DispatchQueue::main()->async([] {
    if (SessionRestore* session = Process().instance.get()) session->saveStaleSessionHeader();
  });
}

void SessionRestore::saveStaleSessionHeader() {
  if (headerStale_) saveSessionHeader();
}

bool SessionRestore::saveSessionHeader() {
  headerStale_ = false;
  // Written now, it would stand in the place of the session this start could not read.
  if (sessionUnread_) return false;
  const SessionState state = SessionState::current();
  // A header never names a tab before the tab's file exists: a stop between the two
  // writes would drop that tab at the next start.
  writeUnsavedTabs();
  // The tab files the header does not list go once it is written, never when it was not.
  auto written = std::make_shared<bool>(false);
  write(format::kSessionFile, [header = ArchiveWrite(sessionHeaderPath_, state), written] {
    *written = header();
    return *written;
  });
  if (tabsFolder_)
    write(std::string(), [this, written, listed = state.tabIDs()] {
      if (*written) removeUnlistedTabFiles(listed);
      return true;
    });
  return true;
}

void SessionRestore::removeUnlistedTabFiles(const std::vector<std::string>& listed) {
  for (const sdk::OwnFolder::Entry& entry : tabsFolder_->list()) {
    if (std::find(listed.begin(), listed.end(), entry.name) != listed.end() || spared_.count(entry.name)) continue;
    const bool ours = format::IsTabFileName(entry.name) || IsTabTemporary(entry.name);
    if (ours && entry.kind == sdk::OwnFolder::Kind::kFile) {
      if (tabsFolder_->removeFile(entry.name) && observer_)
        observer_->didRemove(std::string(format::kTabsFolder) + "/" + entry.name);
    } else if (strayLogged_.insert(entry.name).second) {
      // Not a file the session wrote: someone else's, left as it is.
      sdk::Log::write("session: %s/%s is no tab file; it is left alone", statePath_.c_str(), entry.name.c_str());
    }
  }
}

void SessionRestore::writeUnsavedTabs() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  auto unsaved = [this](const std::shared_ptr<Tab>& tab) {
    const std::string path = tab && !tab->isIncognito() ? pathForTabID(tab->id()) : std::string();
    return !path.empty() && tabsFolder_ && !tabsFolder_->kindOf(tab->id(), nullptr);
  };
  for (const std::shared_ptr<Tab>& tab : tabs->tabs())
    if (unsaved(tab)) saveTab(tab);
  for (const std::shared_ptr<TabState>& closed : tabs->recentlyClosed()->tabStates())
    if (unsaved(closed->tab())) saveTabState(*closed);
}

bool SessionRestore::saveTabState(const TabState& state) {
  if (!state.tab()) return false;
  if (state.tab()->isIncognito()) return true;
  // Without its folder no tab is saved (said once, when the folder could not be opened).
  const std::string path = pathForTabID(state.tab()->id());
  if (path.empty() || !tabsFolder_) return false;
  return write(std::string(format::kTabsFolder) + "/" + state.tab()->id(),
               TabArchiveWrite(tabsFolder_.get(), state.tab()->id(), state));
}

bool SessionRestore::saveTab(const std::shared_ptr<Tab>& tab) {
  if (!tab) return false;
  if (tab->isIncognito()) return true;
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  const TabList all = tabs->tabs();
  auto at = std::find(all.begin(), all.end(), tab);
  if (at == all.end()) return false;
  std::shared_ptr<TabState> state = tabs->getTabState(tab, int32_t(at - all.begin()), false);
  return state && saveTabState(*state);
}

bool SessionRestore::saveClosedTab(const std::shared_ptr<Tab>& tab) {
  if (!tab) return false;
  if (tab->isIncognito()) return true;
  for (const std::shared_ptr<TabState>& state : Tabs::instance()->recentlyClosed()->tabStates())
    if (state->tab() == tab) return saveTabState(*state);
  return false;
}

void SessionRestore::saveState() {
  if (saveUptodate_ || !Process().restored) {
    // Tabs saved since the last whole save (a load in the background, the runtime's end)
    // may still be on the writer: they are on disk too when this returns.
    if (Process().restored) saveStaleSessionHeader();
    drainWriter();
    return;
  }
  saveTab(Tabs::instance()->foregroundTab());
  const bool header = saveSessionHeader();
  Process().crashCounter = 0;
  writeWatchdog();
  // The application may be suspended or end next: the save is on disk when it returns.
  saveUptodate_ = waitForWrites() && header;
}

bool SessionRestore::saveCookiesToDisk() {
  return write(format::kCookieBackupFile, ArchiveWrite(cookiePath_, *CookieStorageManager::shared()));
}

void SessionRestore::clearCookiesFromDisk() {
  write(std::string(), [this] {
    if (!sdk::OwnFolder::removeFileAt(cookiePath_)) {
      sdk::Log::write("session: could not delete %s", cookiePath_.c_str());
      return false;
    }
    if (observer_) observer_->didRemove(format::kCookieBackupFile);
    return true;
  });
}

void SessionRestore::enterBackground() {
  saveCookiesToDisk();
  CookieStorageManager::shared()->setIncognito(false);
}

void SessionRestore::enterForegroundWithIncognito(bool incognito) {
  CookieStorageManager::shared()->setIncognito(incognito);
}

void SessionRestore::observeTabs() {
  Notification::addObserver(
      this, [this](const sdk::Notification&) { saveSessionHeaderSoon(); }, ZARVO_kNotificationNumberOfTabsChanged);
  Notification::addObserver(
      this,
      [this](const sdk::Notification& n) {
        std::shared_ptr<Tab> tab = n.object().object<Tab>();
        if (!tab) return;
        // The header first: once the tab's file says it is closed, a header still listing it
        // among the open tabs would restore it as the oldest closed tab, the first to be
        // pushed out of a full list. The other way round, a stop in between restores it as
        // an open tab, which loses nothing. (A tab never saved gets its closed state
        // written by the header's save, before the header lists it.)
        saveSessionHeader();
        saveClosedTab(tab);
      },
      ZARVO_kNotificationTabClosed);
  Notification::addObserver(
      this,
      [this](const sdk::Notification& n) {
        if (std::shared_ptr<Tab> tab = n.object().object<Tab>()) saveTab(tab);
      },
      ZARVO_kNotificationTabRestored);
  Notification::addObserver(
      this,
      [this](const sdk::Notification& n) {
        if (std::shared_ptr<Tab> tab = n.userInfo()[ZARVO_kOldForegroundTab].object<Tab>()) saveTab(tab);
      },
      ZARVO_kNotificationForegroundTabWillChange);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { saveSessionHeaderSoon(); }, ZARVO_kNotificationForegroundTabDidChange);
  Notification::addObserver(
      this,
      [this](const sdk::Notification& n) {
        std::shared_ptr<TabContentHost> host = n.object().object<TabContentHost>();
        if (std::shared_ptr<Tab> tab = Tabs::instance()->tabForBrowser(host.get())) saveTab(tab);
      },
      ZARVO_kNotificationPageDidLoad);
}
