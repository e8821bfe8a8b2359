#include "tabs/session/session_restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sdk/foundation/bundle.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "services/shell/notification.h"
#include "services/shell/utility.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/session/session_format.h"
#include "tabs/session/session_import.h"
#include "tabs/tab_file_format.h"
#include "tabs/tabs.h"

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
// aside, logged; *damaged set).
bool ReadSessionFile(const std::string& path, size_t maxBytes, std::string* bytes, bool* damaged = nullptr) {
  if (damaged) *damaged = false;
  std::string why;
  sdk::FileData::Status status = sdk::FileData::read(path, maxBytes, bytes, &why);
  if (status == sdk::FileData::Status::kRead) return true;
  if (status == sdk::FileData::Status::kFailed) {
    sdk::FileData::keepAside(path, why);
    if (damaged) *damaged = true;
  }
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
    if (!folder || !coder->finishEncoding(&bytes) || !folder->writeAtomically(name, bytes, 0600)) {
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
  if (writer_) writer_->sync([] {});
}

bool SessionRestore::write(std::function<bool()> job) {
  if (!writer_) {
    if (!job()) *writeFailed_ = true;
    return true;
  }
  writer_->async([job = std::move(job), failed = writeFailed_] {
    if (!job()) *failed = true;
  });
  return true;
}

bool SessionRestore::waitForWrites() {
  saveStaleSessionHeader();
  if (writer_) writer_->sync([] {});
  return !writeFailed_->exchange(false);
}

std::string SessionRestore::pathForTabID(const std::string& tabID) const {
  return IsPlainFileName(tabID) ? statePath_ + "/" + tabID : std::string();
}

bool SessionRestore::writeWatchdog() { return write(ArchiveWrite(sessionWatchPath_, SessionWatchdog())); }

void SessionRestore::restoreState() {
  ProcessState& process = Process();
  if (process.restored) return;
  // A write cut short by a kill leaves its temporary file beside the one it replaced.
  for (const std::string& path : {sessionHeaderPath_, sessionWatchPath_, versionPath_, cookiePath_})
    sdk::FileData::removeTemporaries(path);
  if (tabsFolder_) tabsFolder_->removeTemporaries();

  std::string bytes;
  if (ReadSessionFile(sessionWatchPath_, format::kSmallFileMaxBytes, &bytes)) {
    if (std::optional<int64_t> count = SessionWatchdog::countInArchive(bytes))
      process.crashCounter = *count;
    else
      sdk::FileData::keepAside(sessionWatchPath_, "is no watchdog record");
  }

  bool restored = false;
  if (process.crashCounter < 2) {
    process.crashCounter++;
    writeWatchdog();
    // On disk before any tab comes back: a start that ends while restoring counts too.
    waitForWrites();
    restored = restoreTabs();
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
    write(ArchiveWrite(sessionHeaderPath_, SessionState()));
    waitForWrites();
  }
  write(ArchiveWrite(versionPath_, AppVersion()));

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
}

bool SessionRestore::restoreTabs() {
  bool damaged = false;
  std::string bytes;
  if (!ReadSessionFile(sessionHeaderPath_, format::kSessionFileMaxBytes, &bytes, &damaged)) {
    keepTabFiles_ = damaged;
    return false;
  }
  SessionState::Header header;
  const SessionState::Parsed parsed = SessionState::parseArchive(bytes, &header);
  if (parsed == SessionState::Parsed::kDamaged || parsed == SessionState::Parsed::kNewer) {
    // Its tabs may be all the user had: nothing of them goes this start.
    sdk::FileData::keepAside(sessionHeaderPath_, parsed == SessionState::Parsed::kNewer
                                                     ? "is the header of a later version"
                                                     : "is no session header");
    keepTabFiles_ = true;
    return false;
  }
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
    if (path.empty() || !tabsFolder_) continue;
    std::string bytes, why;
    sdk::FileData::Status status = tabsFolder_->read(id, format::kTabFileMaxBytes, &bytes, &why);
    if (status == sdk::FileData::Status::kMissing) continue;
    std::shared_ptr<TabState> state;
    if (status == sdk::FileData::Status::kRead)
      state = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<ArchivedTabState>(bytes);
    if (!state) {
      sdk::Log::write("session: the tab file %s %s; that tab is not restored", path.c_str(),
                      status == sdk::FileData::Status::kRead ? "holds no tab" : why.c_str());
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
  const SessionState state = SessionState::current();
  // A header never names a tab before the tab's file exists: a stop between the two
  // writes would drop that tab at the next start.
  writeUnsavedTabs();
  // The tab files the header does not list go once it is written, never when it was not.
  return write([this, header = ArchiveWrite(sessionHeaderPath_, state), listed = state.tabIDs(),
                keep = keepTabFiles_ || !tabsFolder_] {
    if (!header()) return false;
    if (!keep) removeUnlistedTabFiles(listed);
    return true;
  });
}

void SessionRestore::removeUnlistedTabFiles(const std::vector<std::string>& listed) {
  for (const sdk::OwnFolder::Entry& entry : tabsFolder_->list()) {
    if (std::find(listed.begin(), listed.end(), entry.name) != listed.end()) continue;
    if (entry.kind == sdk::OwnFolder::Kind::kFile) {
      tabsFolder_->removeFile(entry.name);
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
  const std::string path = pathForTabID(state.tab()->id());
  if (path.empty()) return false;
  return write(TabArchiveWrite(tabsFolder_.get(), state.tab()->id(), state));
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
    if (writer_) writer_->sync([] {});
    return;
  }
  saveTab(Tabs::instance()->foregroundTab());
  saveSessionHeader();
  Process().crashCounter = 0;
  writeWatchdog();
  // The application may be suspended or end next: the save is on disk when it returns.
  saveUptodate_ = waitForWrites();
}

bool SessionRestore::saveCookiesToDisk() { return write(ArchiveWrite(cookiePath_, *CookieStorageManager::shared())); }

void SessionRestore::clearCookiesFromDisk() {
  write([path = cookiePath_] {
    if (sdk::OwnFolder::removeFileAt(path)) return true;
    sdk::Log::write("session: could not delete %s", path.c_str());
    return false;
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
