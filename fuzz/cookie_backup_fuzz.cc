// Outside bytes as the cookie backup: no input may crash the decoder or the manager made
// of it. Every cookie a decoded backup holds is a cookie, and restoring the active
// manager from it leaves the shared storage with no more than those cookies.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/user_defaults.h"
#include "tabs/session/cookie_storage_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const bool setUp = [] {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::standard()->setBool(true, "Settings_AcceptCookies");
    return true;
  }();
  (void)setUp;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(""));
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::managerFromArchive(bytes);
  if (!manager) return 0;
  if (manager->isIncognito()) std::abort();
  size_t expected = 0;
  if (manager->storedCookies()) {
    for (const auto& cookie : *manager->storedCookies())
      if (!cookie) std::abort();
    expected = manager->storedCookies()->size();
  }
  std::shared_ptr<CookieStorageManager> active = CookieStorageManager::shared();
  active->restoreFrom(*manager);
  // The storage replaces cookies of the same name, domain and path and drops expired
  // ones: it never holds more than the backup gave.
  if (sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().size() > expected) std::abort();
  if (active->storedCookies() || active->isIncognito()) std::abort();
  CookieStorageManager::resetShared();
  return 0;
}
