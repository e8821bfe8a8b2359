/*
 * Keeps a set of cookies in memory and mirrors the persistent ones to a file.
 * initWithStorageLocation() builds the jar and fills it through load(); after that setCookies()
 * files what responses bring and cookiesForURL() answers requests, both under mutex_. A persistent
 * change starts a timer through scheduleSave(), and the timer, flush() or a direct caller ends in
 * save(). The mutex is not recursive, so methods that lock it call one another only after letting
 * it go, while addCookie() expects it held.
 */
#include "net/cookies/cookie_storage.h"

#include <sys/stat.h>

#include <cerrno>

#include "net/cookies/cookie_storage_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/value.h"

namespace zarvo {

namespace {

bool IsPersistent(const sdk::HTTPCookie& cookie) { return !cookie.isSessionOnly(); }

}  // namespace

std::shared_ptr<CookieStorage> CookieStorage::initWithStorageLocation(const std::string& path) {
  // The constructor is private, which std::make_shared cannot reach, so the object is made with
  // new here.
  std::shared_ptr<CookieStorage> storage(new CookieStorage(path));
  storage->load();
  return storage;
}

std::string CookieStorage::defaultStorageLocation() {
  return sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/" + kNewsCookiesFileName;
}

CookieStorage::CookieStorage(std::string path) : storageFile_(std::move(path)) {}

CookieStorage::~CookieStorage() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing is saved here: an owner that wants a waiting change kept calls flush() before letting
  // the jar go.
  if (pendingSave_) pendingSave_->invalidate();
}

void CookieStorage::load() {
  size_t slash = storageFile_.rfind('/');
  // A bare file name, or a file directly under "/", has no folder to make.
  if (slash != std::string::npos && slash > 0) {
    std::string folder = storageFile_.substr(0, slash);
    // A folder of the program's own: a link in its place is put aside, never written into.
    if (!sdk::OwnFolder::open(folder)) sdk::Log::write("CookieStorage: cannot make the folder %s", folder.c_str());
  }
  sdk::FileData::removeTemporaries(storageFile_);
  std::string bytes, why;
  sdk::FileData::Status status = sdk::FileData::read(storageFile_, kNewsCookiesFileMaxBytes, &bytes, &why);
  // No file yet is the normal first start: the jar stays empty and writable_ stays true.
  if (status == sdk::FileData::Status::kMissing) return;
  sdk::Value root;
  if (status == sdk::FileData::Status::kRead) {
    root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
    // Bytes that unarchive to something other than an array take the same way out as a failed
    // read.
    if (!root.isArray()) {
      status = sdk::FileData::Status::kFailed;
      why = "is no cookie archive";
    }
  }
  // Taken for empty, a damaged file would be overwritten by the next save: it goes aside,
  // and while it cannot, nothing is saved over it.
  if (status == sdk::FileData::Status::kFailed) {
    // No lock is needed for writable_ yet, as initWithStorageLocation() has not handed the jar to
    // anyone.
    writable_ = sdk::FileData::keepAside(storageFile_, why);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries that make no cookie are skipped one by one, so a bad entry does not cost the others.
  for (const sdk::Value& properties : root.array())
    if (std::shared_ptr<const sdk::HTTPCookie> cookie = sdk::HTTPCookie::cookieWithProperties(properties))
      addCookie(cookie);
}

bool CookieStorage::hostMatches(const std::string& host, const std::string& domain) {
  // The key keeps its leading dot: ".example.com" takes "www.example.com" and
  // "example.com", never "badexample.com".
  if (domain.size() < 2 || domain[0] != '.') return false;
  if (host.size() >= domain.size()) return host.compare(host.size() - domain.size(), domain.size(), domain) == 0;
  // The bare domain is one character shorter than its key, so the key is compared from behind its
  // dot.
  return host.size() + 1 == domain.size() && domain.compare(1, host.size(), host) == 0;
}

void CookieStorage::addCookie(const std::shared_ptr<const sdk::HTTPCookie>& cookie) {
  std::string key = sdk::AsciiLowercase(cookie->domain());
  Table& table = !key.empty() && key[0] == '.' ? storageGenericDomain_ : storageDomain_;
  std::vector<std::shared_ptr<const sdk::HTTPCookie>>& cookies = table[key];
  for (std::shared_ptr<const sdk::HTTPCookie>& held : cookies) {
    if (held->isSameCookie(*cookie)) {
      // Overwriting the slot keeps the cookie's place in the sending order: a, b and then a new a
      // still gives a, b.
      held = cookie;
      return;
    }
  }
  cookies.push_back(cookie);
}

std::vector<std::shared_ptr<const sdk::HTTPCookie>> CookieStorage::cookiesForURL(const sdk::URL& url) const {
  std::vector<std::shared_ptr<const sdk::HTTPCookie>> result;
  std::string host = sdk::AsciiLowercase(url.host().value_or(""));
  if (host.empty()) return result;
  // One reading of the clock serves the whole answer, so all its cookies are judged at the same
  // moment.
  double now = sdk::Clock::now();
  // Each cookie's own rules (expiry, secure, ports, domain and a path on "/" boundaries)
  // decide within the arrays the tables give for the host.
  auto addMatching = [&](const std::vector<std::shared_ptr<const sdk::HTTPCookie>>& cookies) {
    for (const std::shared_ptr<const sdk::HTTPCookie>& cookie : cookies)
      if (cookie->matchesURL(url, now)) result.push_back(cookie);
  };
  std::lock_guard<std::mutex> lock(mutex_);
  // Host cookies need the exact host, so one lookup is enough.
  if (auto it = storageDomain_.find(host); it != storageDomain_.end()) addMatching(it->second);
  // Several domains can fit one host, as ".b.example.com" and ".example.com" both fit
  // "a.b.example.com", so the whole table is walked. Between domains the map's key order decides.
  for (const auto& [domain, cookies] : storageGenericDomain_)
    if (hostMatches(host, domain)) addMatching(cookies);
  return result;
}

void CookieStorage::setCookies(const std::vector<std::shared_ptr<const sdk::HTTPCookie>>& cookies,
                               const sdk::URL& url) {
  std::string host = url.host().value_or("");
  bool https = url.scheme().value_or("") == "https";
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<const sdk::HTTPCookie>& cookie : cookies) {
      if (!cookie || (cookie->isSecure() && !https)) continue;
      // Any response could otherwise plant cookies for any site, or for a whole public
      // suffix.
      if (host.empty() || !sdk::IsCookieDomainAcceptable(host, cookie->domain())) continue;
      addCookie(cookie);
      // Session cookies are filed as well but leave this flag alone, since the file would not hold
      // them.
      changed = changed || IsPersistent(*cookie);
    }
  }
  // This must stay outside the block above: scheduleSave() locks mutex_ itself and would deadlock.
  if (changed) scheduleSave();
}

void CookieStorage::scheduleSave() {
  // The timer holds the jar weakly, so a waiting save does not keep a jar alive that its owners
  // have dropped.
  std::weak_ptr<CookieStorage> weak = weak_from_this();
  std::shared_ptr<sdk::Timer> timer = sdk::Timer::create(kNewsCookiesSaveDelay, false, [weak](sdk::Timer&) {
    if (std::shared_ptr<CookieStorage> storage = weak.lock()) storage->save();
  });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each change restarts the delay: with 3 seconds, changes at 0 and 2 give one save at 5.
    if (pendingSave_) pendingSave_->invalidate();
    pendingSave_ = timer;
  }
  sdk::RunLoop::current().addTimer(timer);
}

bool CookieStorage::isSavePending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingSave_ && pendingSave_->isValid();
}

bool CookieStorage::flush() {
  {
    // The lock ends with this block because save() takes it again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (pendingSave_) pendingSave_->invalidate();
    pendingSave_.reset();
  }
  return save();
}

bool CookieStorage::save() {
  double now = sdk::Clock::now();
  sdk::Value::Array stored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a timer that is no longer valid is forgotten. After a direct call of save() a waiting
    // timer still runs; flush() is the call that cancels it.
    if (pendingSave_ && !pendingSave_->isValid()) pendingSave_.reset();
    if (!writable_) {
      sdk::Log::write("CookieStorage: %s is not saved: a damaged file is still in its place", storageFile_.c_str());
      return false;
    }
    // The host table goes first, which gives the file its order. Properties are collected under
    // the lock, while archiving and writing happen after it, so other threads do not wait for the
    // disk.
    for (Table* table : {&storageDomain_, &storageGenericDomain_}) {
      for (auto& [key, cookies] : *table) {
        std::erase_if(cookies, [now](const std::shared_ptr<const sdk::HTTPCookie>& c) { return c->isExpired(now); });
        for (const std::shared_ptr<const sdk::HTTPCookie>& cookie : cookies)
          if (IsPersistent(*cookie)) stored.push_back(cookie->properties());
      }
      // Entries emptied above go in a second pass, since erasing them inside the loop would break
      // its iteration.
      std::erase_if(*table, [](const auto& entry) { return entry.second.empty(); });
    }
  }
  std::string bytes;
  // An empty array is archived and written too, so that cookies which are gone also leave the
  // file.
  if (!sdk::KeyedArchiver::archivedDataWithRootObject(sdk::Value(std::move(stored)), &bytes)) {
    sdk::Log::write("CookieStorage: the cookies of %s cannot be archived", storageFile_.c_str());
    return false;
  }
  if (!sdk::FileData::writeAtomically(storageFile_, bytes.data(), bytes.size(), 0600)) {
    sdk::Log::write("CookieStorage: cannot write %s", storageFile_.c_str());
    return false;
  }
  return true;
}

}  // namespace zarvo
