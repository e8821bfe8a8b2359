// CookieStorageManager: the two cookie sets swapped through the shared storage, the
// storage link, the backup's coding, the cookie policy, and the private set kept off the
// disk.
#include "tabs/session/cookie_storage_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/http_cookie_storage_format.h"
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/foundation/user_defaults.h"
#include "services/shell/settings.h"
#include "tabs/session/session_format.h"

namespace {

using Cookies = CookieStorageManager::Cookies;

// Gives each test a temporary application home, fresh user defaults and a shared cookie storage
// over a file of its own. These and the active manager belong to the whole process, so a test that
// skipped this set-up would see what the one before it left.
class CookieStorageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home comes first, because the cookie file's path below is built from its library folder.
    // The setting must be on before a manager is made: the manager applies it to the storage, and
    // with it off receive() would store nothing.
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    sdk::UserDefaults::standard()->setBool(true, kSettingsAcceptCookies);
    cookieFile_ = sdk::AppHome::library() + "/" + sdk::kCookieFolderName + "/" + sdk::kCookieFileName;
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(cookieFile_));
  }
  void TearDown() override {
    // The manager goes before the storage and the defaults it works on, so it does not outlive
    // them. A manager a test holds in a local variable is released earlier, when the test's body
    // ends.
    CookieStorageManager::resetShared();
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
    sdk::UserDefaults::resetStandard();
  }

  static std::shared_ptr<sdk::HTTPCookieStorage> storage() { return sdk::HTTPCookieStorage::sharedHTTPCookieStorage(); }
  // "name=value; Max-Age=..." for a persistent cookie, without Max-Age a session one.
  static void receive(const std::string& setCookie) {
    // The cookie takes the way of a server's answer, through the header parser and the storage's
    // accept policy, so a refusing policy drops it here as well. The URL supplies the domain,
    // which the header strings leave out.
    sdk::URL url = sdk::URL::URLWithString("https://site.example/");
    storage()->setCookies(sdk::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", setCookie}}, url), url,
                          sdk::URL());
  }
  // Keeps the order of the set it is given, so an expected "a=1 s=1" checks the order too. An
  // empty set gives "".
  static std::string names(const Cookies& cookies) {
    std::string out;
    for (const auto& c : cookies) out += (out.empty() ? "" : " ") + c->name() + "=" + c->value();
    return out;
  }
  // What the web view would see now: the active set in the shared storage, not anything the
  // manager holds.
  static std::string shared() { return names(storage()->cookies()); }
  // "(none)" means the manager holds no set at all, while a set that is held but empty would give
  // "".
  static std::string stored(const CookieStorageManager& manager) {
    return manager.storedCookies() ? names(*manager.storedCookies()) : "(none)";
  }
  static std::string linkTarget(const std::string& link) {
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the folder behind it.
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "(no link)";
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n < 0 ? "(unreadable)" : std::string(buffer, size_t(n));
  }
  static std::string library(const char* name) { return sdk::AppHome::library() + "/" + name; }

  std::string cookieFile_;
};

// Follows both sets through three switches. Each switch exchanges the shared storage's cookies
// with the stored ones and repoints the link, so neither set is lost or mixed with the other.
TEST_F(CookieStorageManagerTest, NormalPrivateNormalSwapsTheSetsAndTheLink) {
  receive("a=1; Max-Age=1000");
  receive("s=1");
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  EXPECT_EQ(shared(), "a=1 s=1");  // the manager made at start applies the storage's own
  // Activation moves the stored cookies into the storage, so nothing stays behind in the manager.
  EXPECT_EQ(stored(*manager), "(none)");
  EXPECT_EQ(linkTarget(library("ZarvoLocalStorage")), library("ZPublicLocalStorage"));
  EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey("WebKitLocalStorageDatabasePathPreferenceKey"),
            library("ZarvoLocalStorage"));
  EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey("WebDatabaseDirectory"), library("ZarvoLocalStorage"));

  // The registry's switch reaches the manager as one of its delegates.
  zarvo::BrowserManager::shared()->setIncognito(true);
  EXPECT_TRUE(manager->isIncognito());
  // No private set was stored yet, so private browsing starts with no cookies.
  EXPECT_EQ(shared(), "");
  EXPECT_EQ(stored(*manager), "a=1 s=1");
  EXPECT_EQ(linkTarget(library("ZarvoLocalStorage")), library("ZIncognitoLocalStorage"));
  receive("p=1; Max-Age=1000");

  // The private cookie waits in memory under normal browsing and is back at the next switch. This
  // also returns the registry to normal mode, which TearDown does not do.
  zarvo::BrowserManager::shared()->setIncognito(false);
  EXPECT_EQ(shared(), "a=1 s=1");
  EXPECT_EQ(stored(*manager), "p=1");
  EXPECT_EQ(linkTarget(library("ZarvoLocalStorage")), library("ZPublicLocalStorage"));

  // Switches the manager directly this time, without the registry, with the same result.
  manager->setIncognito(true);
  EXPECT_EQ(shared(), "p=1");
  EXPECT_EQ(stored(*manager), "a=1 s=1");
  manager->setIncognito(false);
}

TEST_F(CookieStorageManagerTest, TheSameModeAgainTouchesNothing) {
  receive("a=1; Max-Age=1000");
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  // The link is left as it is, even pointing elsewhere.
  unlink(library("ZarvoLocalStorage").c_str());
  // The link's target need not exist, as the link is only read, not followed. A switch that ran
  // again in the same mode would point it back at the normal folder.
  ASSERT_EQ(symlink("/elsewhere", library("ZarvoLocalStorage").c_str()), 0);
  manager->setIncognito(false);
  EXPECT_EQ(linkTarget(library("ZarvoLocalStorage")), "/elsewhere");
  EXPECT_EQ(shared(), "a=1");
  EXPECT_EQ(stored(*manager), "(none)");
}

TEST_F(CookieStorageManagerTest, TheBackupHoldsTheInactiveNormalCookiesOnlyWhilePrivate) {
  receive("a=1; Max-Age=1000");
  receive("s=1");
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*manager, &bytes));
  sdk::Value root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
  EXPECT_EQ(root[sdk::kArchiveClassKey].string(), session_format::kCookieManagerClassName);
  // In normal mode a stored set could only be the private one, so the key is left out altogether.
  EXPECT_TRUE(root[session_format::kInactiveCookiesKey].isNull());

  manager->setIncognito(true);
  receive("p=1; Max-Age=1000");
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*manager, &bytes));
  root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
  const sdk::Value& cookies = root[session_format::kInactiveCookiesKey];
  ASSERT_EQ(cookies.size(), 1u);  // the session cookie is left out, the private one is active
  EXPECT_EQ(cookies[size_t(0)][sdk::kArchiveClassKey].string(), session_format::kCookieClassName);
  EXPECT_EQ(cookies[size_t(0)]["$0"][sdk::kHTTPCookieName].string(), "a");

  // Installed at the next start, it replaces what the storage holds.
  CookieStorageManager::resetShared();
  // The new manager made below first takes this cookie as the storage's own. restoreFrom then has
  // to remove it, which shows that the backup replaces the set and is not merged into it.
  receive("stray=1; Max-Age=1000");
  // The unarchiver calls a static initWithCoder on the type it is given; this one passes the call
  // on to the manager.
  struct Manager {
    static std::shared_ptr<CookieStorageManager> initWithCoder(const sdk::KeyedUnarchiver& coder) {
      return CookieStorageManager::initWithCoder(coder);
    }
  };
  std::shared_ptr<CookieStorageManager> decoded = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<Manager>(bytes);
  ASSERT_TRUE(decoded);
  // The archive was written in private mode, yet the decoded manager is in normal mode, so the
  // inactive normal cookies it carries become the active set.
  EXPECT_FALSE(decoded->isIncognito());
  std::shared_ptr<CookieStorageManager> active = CookieStorageManager::shared();
  active->restoreFrom(*decoded);
  // restoreFrom changes the active manager in place, so pointers already held to it stay good.
  EXPECT_EQ(CookieStorageManager::shared(), active);
  EXPECT_FALSE(active->isIncognito());
  EXPECT_EQ(shared(), "a=1");
  EXPECT_EQ(stored(*active), "(none)");
}

// A backup written in normal mode names no cookies. The decoded manager then keeps those create()
// took from the storage, so activation clears a=1 and puts it back; with an empty set instead,
// restoring would log the user out everywhere.
TEST_F(CookieStorageManagerTest, ABackupWithoutCookiesPutsTheStoragesOwnBack) {
  receive("a=1; Max-Age=1000");
  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*CookieStorageManager::create(), &bytes));
  struct Manager {
    static std::shared_ptr<CookieStorageManager> initWithCoder(const sdk::KeyedUnarchiver& coder) {
      return CookieStorageManager::initWithCoder(coder);
    }
  };
  std::shared_ptr<CookieStorageManager> backup = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<Manager>(bytes);
  ASSERT_TRUE(backup);
  CookieStorageManager::shared()->restoreFrom(*backup);
  EXPECT_EQ(shared(), "a=1");
}

TEST_F(CookieStorageManagerTest, EverySetUpEmptiesThePrivateStorageAndKeepsTheNormalOne) {
  // Makes the folders, without which the files below could not be created.
  CookieStorageManager::shared();
  std::ofstream(library("ZIncognitoLocalStorage") + "/private.db") << "x";
  std::ofstream(library("ZPublicLocalStorage") + "/normal.db") << "x";
  // restoreFrom activates the manager again and so runs the folder set-up a second time, now over
  // folders with content.
  CookieStorageManager::shared()->restoreFrom(*CookieStorageManager::create());
  EXPECT_FALSE(std::ifstream(library("ZIncognitoLocalStorage") + "/private.db").good());
  EXPECT_TRUE(std::ifstream(library("ZPublicLocalStorage") + "/normal.db").good());

  // A file where a folder belongs is replaced by the folder, and kept beside it: it may be
  // someone's own.
  std::filesystem::remove_all(library("ZPublicLocalStorage"));
  std::ofstream(library("ZPublicLocalStorage")) << "file";
  CookieStorageManager::shared()->restoreFrom(*CookieStorageManager::create());
  struct stat st;
  ASSERT_EQ(stat(library("ZPublicLocalStorage").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  std::string kept;
  EXPECT_TRUE(sdk::FileData::read(library("ZPublicLocalStorage.damaged"), &kept));
  EXPECT_EQ(kept, "file");
}

// The web-storage folders are the program's own: a link a person put in the place of one
// is moved aside, never emptied through, and a folder where the program's own link belongs
// is kept beside it, never removed.
TEST_F(CookieStorageManagerTest, NothingOfSomeoneElsesInTheStoragePlacesIsEmptiedOrRemoved) {
  // Sets up the real folders and link first, so that each can then be exchanged for something
  // foreign.
  CookieStorageManager::shared();
  // Lies beside the temporary home, not in it, so the test removes it itself at the end.
  const std::string target = sdk::AppHome::home() + "-elsewhere";
  sdk_test::MakeForeignFolder(target, {"private.db"});
  // A listing taken beforehand, to show that emptying the private folder did not reach through the
  // link.
  const std::string before = sdk_test::TreeOf(target);
  for (const char* name : {"ZIncognitoLocalStorage", "ZPublicLocalStorage"}) {
    std::filesystem::remove_all(library(name));
    sdk_test::LinkFolder(library(name), target);
  }
  std::filesystem::remove(library("ZarvoLocalStorage"));
  std::filesystem::create_directories(library("ZarvoLocalStorage"));
  std::ofstream(library("ZarvoLocalStorage") + "/mine.txt") << "mine";

  CookieStorageManager::shared()->restoreFrom(*CookieStorageManager::create());
  EXPECT_EQ(sdk_test::TreeOf(target), before);
  for (const char* name : {"ZIncognitoLocalStorage", "ZPublicLocalStorage"}) {
    // symlink_status does not follow links, so a link to a folder does not pass for a real one.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(library(name)))) << name;
    EXPECT_EQ(std::filesystem::read_symlink(library(name) + ".link").string(), target) << name;
  }
  EXPECT_EQ(linkTarget(library("ZarvoLocalStorage")), library("ZPublicLocalStorage"));
  std::string kept;
  EXPECT_TRUE(sdk::FileData::read(library("ZarvoLocalStorage.aside") + "/mine.txt", &kept));
  EXPECT_EQ(kept, "mine");
  std::filesystem::remove_all(target);
}

TEST_F(CookieStorageManagerTest, ThePolicyFollowsTheSetting) {
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  EXPECT_EQ(storage()->cookieAcceptPolicy(), sdk::kHTTPCookieAcceptPolicyAlways);
  sdk::UserDefaults::standard()->setBool(false, kSettingsAcceptCookies);  // posts the change
  // Checked straight after the setting changes, so the manager must act on the change before
  // setBool returns.
  EXPECT_EQ(storage()->cookieAcceptPolicy(), sdk::kHTTPCookieAcceptPolicyNever);
  receive("refused=1; Max-Age=1000");
  EXPECT_EQ(shared(), "");
  sdk::UserDefaults::standard()->setBool(true, kSettingsAcceptCookies);
  EXPECT_EQ(storage()->cookieAcceptPolicy(), sdk::kHTTPCookieAcceptPolicyAlways);
}

// Going back to normal mode puts a=1 into the storage while the policy refuses new cookies. The
// swap must get past the policy for its own set, and leave it refusing afterwards.
TEST_F(CookieStorageManagerTest, RefusingNewCookiesKeepsTheNormalSetAcrossPrivateBrowsing) {
  receive("a=1; Max-Age=1000");
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  sdk::UserDefaults::standard()->setBool(false, kSettingsAcceptCookies);
  manager->setIncognito(true);
  manager->setIncognito(false);
  EXPECT_EQ(shared(), "a=1");
  EXPECT_EQ(storage()->cookieAcceptPolicy(), sdk::kHTTPCookieAcceptPolicyNever);
}

// The manager is switched directly and the registry is not, so it is the manager's own mode that
// decides which of the two sets is the private one.
TEST_F(CookieStorageManagerTest, PrivateDataGoesWhenTheLastPrivateBrowserGoesInEitherMode) {
  receive("a=1; Max-Age=1000");
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  manager->setIncognito(true);
  receive("p=1; Max-Age=1000");
  std::ofstream(library("ZIncognitoLocalStorage") + "/private.db") << "x";
  manager->setIncognito(false);
  // In normal mode: the stored private set goes.
  manager->browserManagerWillDeleteIncognitoData(*zarvo::BrowserManager::shared()->browsingModes());
  EXPECT_EQ(stored(*manager), "(none)");
  EXPECT_EQ(shared(), "a=1");
  EXPECT_FALSE(std::ifstream(library("ZIncognitoLocalStorage") + "/private.db").good());
  // In private mode: the active private set goes, the normal one stays stored.
  manager->setIncognito(true);
  receive("q=1; Max-Age=1000");
  manager->browserManagerWillDeleteIncognitoData(*zarvo::BrowserManager::shared()->browsingModes());
  EXPECT_EQ(shared(), "");
  EXPECT_EQ(stored(*manager), "a=1");
  manager->setIncognito(false);
  EXPECT_EQ(shared(), "a=1");

  // Both sets go, whichever is active, so a later switch to private mode cannot bring anything
  // back.
  manager->browserManagerRequestsToClearAllData(*zarvo::BrowserManager::shared()->browsingModes());
  EXPECT_EQ(shared(), "");
  EXPECT_EQ(stored(*manager), "(none)");
}

TEST_F(CookieStorageManagerTest, ThePrivateSetNeverReachesTheCookieFile) {
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  // Received in normal mode, so it belongs in the file; p=1 arrives after the switch and must not.
  receive("a=1; Max-Age=1000");
  manager->setIncognito(true);
  receive("p=1; Max-Age=1000");
  // The storage goes away in private mode, as at the end of a process.
  sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
  // A second storage opened on the same file shows what a next start would read.
  EXPECT_EQ(names(sdk::HTTPCookieStorage::storageWithFile(cookieFile_)->cookies()), "a=1");
}

}  // namespace
