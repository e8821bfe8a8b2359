// CookieStorageManager: keeps normal and private browsing's cookies and web storage apart
// over the one shared cookie storage and the one web-storage folder the web view uses.
// The shared storage always holds the active set; the manager holds the other one in
// memory (storedCookies) and swaps the two when the browser registry's browsing modes
// switch. The web view's storage folder is a symbolic link in Library
// ("ZarvoLocalStorage") pointing at the normal or the private folder.
//
// The private set never reaches the disk: while it is active the shared storage writes
// nothing to its file, which keeps the normal set it last wrote; the backup the session
// keeps ("cookieBackup", tabs/session/session_format.h) holds normal cookies only. Private cookies
// and storage are wiped whenever the registry reports that the last private browser went,
// whatever mode is active.
//
// One manager is active per process (shared()); the session hands it what it reads from
// its backup (restoreFrom). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/keyed_archive.h"
#include "services/shell/browsing_modes.h"

class CookieStorageManager : public zarvo::BrowsingModesObserver,
                             public std::enable_shared_from_this<CookieStorageManager> {
 public:
  using Cookies = std::vector<std::shared_ptr<const sdk::HTTPCookie>>;

  // The active manager; the first call makes one and activates it.
  static std::shared_ptr<CookieStorageManager> shared();
  // Drops the active manager; the next shared() makes one anew. For tests.
  static void resetShared();

  // The backup's mode and stored cookies (a decoded backup's are the storage's own when
  // it held none) become this manager's, and it activates again.
  void restoreFrom(const CookieStorageManager& backup);

  // Normal mode; storedCookies are the shared storage's cookies of this moment. Follows
  // the user defaults' cookie setting and observes the browser registry's browsing modes.
  static std::shared_ptr<CookieStorageManager> create();
  ~CookieStorageManager() override;

  bool isIncognito() const { return incognito_; }
  // Switches the active set (privacyChanged).
  void setIncognito(bool incognito) { privacyChanged(incognito); }
  void privacyChanged(bool incognito);

  const std::optional<Cookies>& storedCookies() const { return storedCookies_; }
  const std::string& incognitoLocalStorageDB() const { return incognitoLocalStorageDB_; }
  const std::string& normalLocalStorageDB() const { return normalLocalStorageDB_; }
  const std::string& symLinkDir() const { return symLinkDir_; }

  // Both storage folders, the private one emptied, and the link to the normal one; the
  // web view's storage defaults name the link. When a folder cannot be made, the three
  // paths are cleared and the defaults are left alone.
  void setupLocalStorageDirs();
  // A folder at the path: one already there is fine; a file there is replaced.
  static bool createDirAtPath(const std::string& path);
  // "Settings_AcceptCookies": every cookie, or none; set only when it differs.
  void updateCookiePolicy();
  void clearSharedCookies();
  void loadStoredCookiesAndPolicy();
  void clearCookiesAndApplyStored();
  // The private set and the private web storage go.
  void clearIncognitoData();
  // Every cookie and both web storages go.
  void clearAllData();

  // zarvo::BrowsingModesObserver
  void browserManagerWillSwitchIncognito(zarvo::BrowsingModes& modes, bool incognito) override;
  void browserManagerWillDeleteIncognitoData(zarvo::BrowsingModes& modes) override;
  void browserManagerRequestsToClearAllData(zarvo::BrowsingModes& modes) override;

  // The backup (format: tabs/session/session_format.h): the inactive normal cookies that outlive
  // a session, only while the private set is active.
  std::string className() const;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const;
  // A new manager (as create()) whose stored cookies become the backup's when it holds
  // any; null when the coder holds no manager.
  static std::shared_ptr<CookieStorageManager> initWithCoder(const sdk::KeyedUnarchiver& coder);
  // The manager of a whole backup file's bytes; null when they hold none.
  static std::shared_ptr<CookieStorageManager> managerFromArchive(std::string_view bytes);

 private:
  CookieStorageManager() = default;
  void init();
  // Prepares the storage folders and the link, applies the cookie policy and puts the
  // stored cookies into the shared storage in place of what it holds.
  void activate();
  // Stops following the modes and the user defaults.
  void detach();
  // The link at symLinkDir points at the folder; nothing without a link path.
  void pointLinkAt(const std::string& folder);

  bool incognito_ = false;
  std::weak_ptr<zarvo::BrowsingModes> modes_;  // the ones observed
  std::optional<Cookies> storedCookies_;
  std::string incognitoLocalStorageDB_;
  std::string normalLocalStorageDB_;
  std::string symLinkDir_;
};
