/*
 * Keeps the cookies and web storage of normal and private browsing apart. The shared cookie
 * storage holds the active mode's cookies and storedCookies_ the other mode's, if there are any; a
 * switch swaps the two and points one link in the library folder at the active mode's folder. The
 * browsing modes' callbacks drive switches and clearing, while changes of the user defaults
 * refresh the cookie policy. A manager from create only observes and copies the current cookies;
 * activate has to run before it manages the storage. An archive carries the normal cookies that
 * are set aside during private browsing.
 */
#include "tabs/session/cookie_storage_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/keyed_archive_format.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/user_defaults.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"
#include "tabs/session/session_format.h"

namespace {

constexpr char kIncognitoFolderName[] = "ZIncognitoLocalStorage";
constexpr char kNormalFolderName[] = "ZPublicLocalStorage";
constexpr char kLinkName[] = "ZarvoLocalStorage";
constexpr char kLocalStoragePathKey[] = "WebKitLocalStorageDatabasePathPreferenceKey";
constexpr char kDatabaseDirectoryKey[] = "WebDatabaseDirectory";

std::shared_ptr<CookieStorageManager>& Active() {
  static std::shared_ptr<CookieStorageManager> manager;
  return manager;
}

std::shared_ptr<sdk::HTTPCookieStorage> Storage() { return sdk::HTTPCookieStorage::sharedHTTPCookieStorage(); }

// Without a library folder the result is empty, which createDirAtPath refuses, so the setup then
// turns web storage handling off.
std::string LibraryPath(const char* name) {
  const std::string& library = sdk::AppHome::library();
  return library.empty() ? std::string() : library + "/" + name;
}

// The private set must stay off the disk: the shared storage writes its file only while
// the normal set is active.
void FollowMode(bool incognito) { Storage()->setFileWritesSuspended(incognito); }

}  // namespace

std::shared_ptr<CookieStorageManager> CookieStorageManager::shared() {
  if (!Active()) {
    // The manager is stored before it is activated, so a call to shared() made during the
    // activation finds it instead of creating a second one.
    Active() = create();
    Active()->activate();
  }
  return Active();
}

// Takes over the backup's mode and stored cookies, then activates: the stored cookies replace
// whatever the shared storage held.
void CookieStorageManager::restoreFrom(const CookieStorageManager& backup) {
  // Restoring from itself would run activate again and push the other mode's stored cookies into
  // the shared storage.
  if (&backup == this) return;
  incognito_ = backup.incognito_;
  storedCookies_ = backup.storedCookies_;
  activate();
}

// The policy is set before the cookies are applied, because applying them lifts the policy for a
// moment and then puts back the one it found. File writes follow the mode last, when the cookies
// are in place.
void CookieStorageManager::activate() {
  setupLocalStorageDirs();
  updateCookiePolicy();
  clearCookiesAndApplyStored();
  FollowMode(incognito_);
}

void CookieStorageManager::resetShared() {
  // Someone else may still hold the manager, so its destructor need not run here; detaching stops
  // its callbacks at once.
  if (Active()) Active()->detach();
  Active().reset();
}

// init runs after the shared pointer exists, because it calls shared_from_this, which fails inside
// a constructor.
std::shared_ptr<CookieStorageManager> CookieStorageManager::create() {
  std::shared_ptr<CookieStorageManager> manager(new CookieStorageManager());
  manager->init();
  return manager;
}

void CookieStorageManager::init() {
  incognito_ = false;
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateCookiePolicy(); }, sdk::kUserDefaultsDidChangeNotification);
  // The current cookies count as stored until the first activation, which clears the shared
  // storage and puts them back. Without this copy that step would lose them.
  storedCookies_ = Storage()->cookies();
  std::shared_ptr<zarvo::BrowsingModes> modes = zarvo::BrowserManager::shared()->browsingModes();
  modes->addObserver(shared_from_this());
  modes_ = modes;
}

CookieStorageManager::~CookieStorageManager() { detach(); }

void CookieStorageManager::detach() {
  Notification::removeObserver(this);
  // The modes are held weakly and may already be gone, in which case there is nothing to leave.
  if (std::shared_ptr<zarvo::BrowsingModes> modes = modes_.lock()) modes->removeObserver(this);
}

// ---- Web storage ----

bool CookieStorageManager::createDirAtPath(const std::string& path) {
  if (path.empty()) return false;
  // A folder of the program's own: a link or a file in its place is moved aside, never
  // followed or removed.
  const std::filesystem::path place(path);
  const std::string name = place.filename().string();
  std::unique_ptr<sdk::OwnFolder> above = sdk::OwnFolder::open(place.parent_path().string());
  sdk::OwnFolder::Kind kind;
  // A free name or an existing folder passes straight on; anything else must first be moved aside,
  // and if that fails so does the whole call.
  if (!above || (above->kindOf(name, &kind) && kind != sdk::OwnFolder::Kind::kFolder && !above->moveAside(name)))
    return false;
  std::unique_ptr<sdk::OwnFolder> folder = above->folder(name);
  // Mode 0700 leaves the folder to its owner alone. It is set on a folder that already existed
  // too.
  return folder && folder->setMode(0700);
}

// An empty link path means the setup failed, and then switching modes leaves web storage alone.
void CookieStorageManager::pointLinkAt(const std::string& folder) {
  if (symLinkDir_.empty()) return;
  const std::filesystem::path link(symLinkDir_);
  const std::string name = link.filename().string();
  std::unique_ptr<sdk::OwnFolder> library = sdk::OwnFolder::open(link.parent_path().string());
  sdk::OwnFolder::Kind kind;
  // The link is the program's to replace; a folder or file someone put there is not.
  bool cleared =
      library && (!library->kindOf(name, &kind) ||
                  (kind == sdk::OwnFolder::Kind::kLink ? library->removeFile(name) : library->moveAside(name)));
  // The link is created relative to the opened library folder. A failure is only logged, and the
  // caller carries on.
  if (!cleared || symlinkat(folder.c_str(), library->fd(), name.c_str()) != 0)
    sdk::Log::write("CookieStorageManager: cannot link %s to %s (errno %d)", symLinkDir_.c_str(), folder.c_str(),
                    errno);
}

void CookieStorageManager::setupLocalStorageDirs() {
  const std::string incognitoFolder = LibraryPath(kIncognitoFolderName);
  if (createDirAtPath(incognitoFolder)) incognitoLocalStorageDB_ = incognitoFolder;
  // Private web storage is emptied at each activation, so nothing left from an earlier run is
  // carried over.
  if (!incognitoLocalStorageDB_.empty()) Utility::deleteContentsOf(incognitoLocalStorageDB_);
  const std::string normalFolder = LibraryPath(kNormalFolderName);
  if (createDirAtPath(normalFolder)) normalLocalStorageDB_ = normalFolder;
  symLinkDir_ = LibraryPath(kLinkName);
  // Both folders are needed. If either is missing all three paths are emptied, which makes later
  // link changes and folder clearing do nothing.
  if (incognitoLocalStorageDB_.empty() || normalLocalStorageDB_.empty()) {
    symLinkDir_.clear();
    normalLocalStorageDB_.clear();
    incognitoLocalStorageDB_.clear();
    return;
  }
  pointLinkAt(incognito_ ? incognitoLocalStorageDB_ : normalLocalStorageDB_);
  const std::shared_ptr<sdk::UserDefaults>& defaults = sdk::UserDefaults::standard();
  // Both keys name the link rather than a folder, so a mode switch only has to move the link. They
  // are written only when the path differs, which spares a needless defaults change.
  if (defaults->stringForKey(kLocalStoragePathKey) != symLinkDir_) {
    defaults->setObject(sdk::Value(symLinkDir_), kLocalStoragePathKey);
    defaults->setObject(sdk::Value(symLinkDir_), kDatabaseDirectoryKey);
    defaults->synchronize();
  }
}

// ---- Cookies ----

void CookieStorageManager::updateCookiePolicy() {
  const sdk::HTTPCookieAcceptPolicy policy = sdk::UserDefaults::standard()->boolForKey(kSettingsAcceptCookies)
                                                 ? sdk::kHTTPCookieAcceptPolicyAlways
                                                 : sdk::kHTTPCookieAcceptPolicyNever;
  std::shared_ptr<sdk::HTTPCookieStorage> storage = Storage();
  // This runs on each change of the user defaults, so an unchanged policy is left alone.
  if (storage->cookieAcceptPolicy() != policy) storage->setCookieAcceptPolicy(policy);
}

void CookieStorageManager::clearSharedCookies() {
  std::shared_ptr<sdk::HTTPCookieStorage> storage = Storage();
  for (const std::shared_ptr<const sdk::HTTPCookie>& cookie : storage->cookies()) storage->deleteCookie(*cookie);
}

// Copies the stored set into the shared storage without emptying storedCookies_; the callers
// replace or reset it afterwards.
void CookieStorageManager::loadStoredCookiesAndPolicy() {
  if (!storedCookies_) return;
  std::shared_ptr<sdk::HTTPCookieStorage> storage = Storage();
  // The user's "no cookies" refuses new cookies, not the ones the user already had.
  const sdk::HTTPCookieAcceptPolicy policy = storage->cookieAcceptPolicy();
  storage->setCookieAcceptPolicy(sdk::kHTTPCookieAcceptPolicyAlways);
  for (const std::shared_ptr<const sdk::HTTPCookie>& cookie : *storedCookies_) storage->setCookie(cookie);
  storage->setCookieAcceptPolicy(policy);
}

// With nothing stored the shared storage ends up empty. The stored set is dropped at the end
// because it has become the active one.
void CookieStorageManager::clearCookiesAndApplyStored() {
  clearSharedCookies();
  loadStoredCookiesAndPolicy();
  storedCookies_.reset();
}

void CookieStorageManager::privacyChanged(bool incognito) {
  // A repeated notice for the same mode must not swap the sets, or the wrong mode's cookies would
  // become active.
  if (incognito == incognito_) return;
  // Taken before the clearing. With normal cookies A active and private cookies P stored, entering
  // private mode saves A here, empties the storage, loads P and then stores A.
  Cookies active = Storage()->cookies();
  // Entering private mode: the file keeps the normal set from before the switch.
  if (incognito) FollowMode(true);
  clearSharedCookies();
  incognito_ = incognito;
  pointLinkAt(incognito ? incognitoLocalStorageDB_ : normalLocalStorageDB_);
  // On the first switch to private nothing is stored, so private browsing starts without cookies.
  if (storedCookies_) loadStoredCookiesAndPolicy();
  storedCookies_ = std::move(active);
  // Back in normal mode: the file follows the normal set again, once it is back whole.
  if (!incognito) FollowMode(false);
}

void CookieStorageManager::clearIncognitoData() {
  // The private cookies are in the shared storage while private mode is active and in
  // storedCookies_ otherwise, so the normal set is untouched either way.
  if (incognito_)
    clearSharedCookies();
  else
    storedCookies_.reset();
  if (!incognitoLocalStorageDB_.empty()) Utility::deleteContentsOf(incognitoLocalStorageDB_);
}

// Clears both sets and the contents of both folders; the mode, the folders themselves and the link
// stay.
void CookieStorageManager::clearAllData() {
  clearSharedCookies();
  storedCookies_.reset();
  if (!incognitoLocalStorageDB_.empty()) Utility::deleteContentsOf(incognitoLocalStorageDB_);
  if (!normalLocalStorageDB_.empty()) Utility::deleteContentsOf(normalLocalStorageDB_);
}

void CookieStorageManager::browserManagerWillSwitchIncognito(zarvo::BrowsingModes&, bool incognito) {
  privacyChanged(incognito);
}

void CookieStorageManager::browserManagerWillDeleteIncognitoData(zarvo::BrowsingModes&) {
  // The registry posts this only when the last private browser went (or, once, before
  // the first browser of a start): private data goes whichever mode is active.
  clearIncognitoData();
}

void CookieStorageManager::browserManagerRequestsToClearAllData(zarvo::BrowsingModes&) { clearAllData(); }

// ---- The backup ----

std::string CookieStorageManager::className() const { return session_format::kCookieManagerClassName; }

void CookieStorageManager::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  // Only while private browsing is active are the stored cookies the normal set.
  if (!incognito_ || !storedCookies_) return;
  sdk::Value cookies = sdk::Value::emptyArray();
  for (const std::shared_ptr<const sdk::HTTPCookie>& cookie : *storedCookies_) {
    // A session-only cookie is not meant to outlive its session, so it stays out of the archive.
    if (cookie->isSessionOnly()) continue;
    sdk::Value object = sdk::Value::emptyDictionary();
    // Each cookie becomes a dictionary of its class name and its properties; initWithCoder looks
    // for the same two keys.
    object.set(sdk::kArchiveClassKey, sdk::Value(session_format::kCookieClassName));
    object.set(sdk::KeyedArchiver::unkeyedKey(0), cookie->properties());
    cookies.append(std::move(object));
  }
  coder.encodeObject(cookies, session_format::kInactiveCookiesKey);
}

std::shared_ptr<CookieStorageManager> CookieStorageManager::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  if (coder.className() != session_format::kCookieManagerClassName) return nullptr;
  std::shared_ptr<CookieStorageManager> manager = create();
  const sdk::Value cookies = coder.decodeObjectForKey(session_format::kInactiveCookiesKey);
  // Without an archived array the manager keeps the cookies that create read from the shared
  // storage, so restoring from it preserves them.
  if (!cookies.isArray()) return manager;
  Cookies decoded;
  for (const sdk::Value& object : cookies.array()) {
    // An entry of another shape or class is skipped by itself, and the remaining cookies are still
    // decoded.
    if (!object.isDictionary() || object[sdk::kArchiveClassKey].string() != session_format::kCookieClassName) continue;
    if (std::shared_ptr<const sdk::HTTPCookie> cookie =
            sdk::HTTPCookie::cookieWithProperties(object[sdk::KeyedArchiver::unkeyedKey(0)]))
      decoded.push_back(std::move(cookie));
  }
  // An empty result does not replace the cookies read by create.
  if (!decoded.empty()) manager->storedCookies_ = std::move(decoded);
  return manager;
}

std::shared_ptr<CookieStorageManager> CookieStorageManager::managerFromArchive(std::string_view bytes) {
  // Forwards to the manager's own initWithCoder; as a local class it has the same access to the
  // manager as this method.
  struct Manager {
    static std::shared_ptr<CookieStorageManager> initWithCoder(const sdk::KeyedUnarchiver& coder) {
      return CookieStorageManager::initWithCoder(coder);
    }
  };
  return sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<Manager>(bytes);
}
