// HTTPCookieStorage: the cookies the loading system sends and keeps. The shared storage is
// the one loaders use for requests that handle cookies; an application may install
// another (the browser keeps one for normal and one for private browsing).
//
// A storage with a file (sdk/foundation/http_cookie_storage_format.h) reads its
// persistent cookies from it when made and writes them back after every change, on a
// background queue, and at the latest when it goes away. A file that does not read as a
// cookie archive is kept aside (logged) and the storage starts empty; one that cannot be
// read at all for now is left as it is (logged) and nothing is written over it. Session
// cookies live in memory only.
//
// Thread-safe: any thread may read and change a storage; the shared slot may be read and
// replaced from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/url.h"

namespace sdk {

enum HTTPCookieAcceptPolicy : int64_t {
  kHTTPCookieAcceptPolicyAlways = 0,
  kHTTPCookieAcceptPolicyNever = 1,
  kHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain = 2,
};

class HTTPCookieStorage : public std::enable_shared_from_this<HTTPCookieStorage> {
 public:
  // The shared storage; at first one on the file of the application's home
  // ("Library/Cookies/cookies.archive"), or in memory when no home is set up.
  static std::shared_ptr<HTTPCookieStorage> sharedHTTPCookieStorage();
  // Installs another shared storage (null makes the next sharedHTTPCookieStorage() one
  // on the home's file again).
  static void setSharedHTTPCookieStorage(std::shared_ptr<HTTPCookieStorage> storage);

  // A storage whose persistent cookies live in the file at `path` (its folder is made,
  // 0700); an empty path keeps everything in memory.
  static std::shared_ptr<HTTPCookieStorage> storageWithFile(const std::string& path);

  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;
  // Writes what the file does not hold yet.
  ~HTTPCookieStorage();

  // Every cookie that has not expired, oldest first.
  std::vector<std::shared_ptr<const HTTPCookie>> cookies() const;
  // The cookies a request for the URL gets, longest path first, then oldest first.
  std::vector<std::shared_ptr<const HTTPCookie>> cookiesForURL(const URL& url) const;
  // Stores the cookie unless the policy is Never: it replaces a cookie of the same name,
  // domain and path (keeping that one's age); an expired cookie only removes it.
  void setCookie(const std::shared_ptr<const HTTPCookie>& cookie);
  // Removes the cookie of the same name, domain and path.
  void deleteCookie(const HTTPCookie& cookie);
  // Stores cookies a response from `url` set, as the policy allows: with
  // OnlyFromMainDocumentDomain only when `url` belongs to the main document's site (any
  // URL when the main document URL is null). Cookies for domains the URL's host may not
  // set are left out.
  void setCookies(const std::vector<std::shared_ptr<const HTTPCookie>>& cookies, const URL& url,
                  const URL& mainDocumentURL);

  // Always by default.
  HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
  void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

  // While suspended, a storage with a file writes nothing to it (not even when it goes
  // away), so cookies that must not outlive the process can live in it for a while.
  // Suspending first writes what the storage holds (on the calling thread), so the file
  // keeps the cookies of that moment; resuming writes the storage's cookies when they
  // changed meanwhile.
  void setFileWritesSuspended(bool suspended);
  bool fileWritesSuspended() const;

 private:
  struct Entry {
    std::shared_ptr<const HTTPCookie> cookie;
    double created;
  };

  explicit HTTPCookieStorage(std::string path);
  void load();
  // Caller holds mutex_. Counts a change when a persistent cookie came or went.
  void storeLocked(const std::shared_ptr<const HTTPCookie>& cookie, double now);
  void evictLocked(const std::string& domain, double now);
  void changed();
  // What the file is to hold now, and the change count it stands for.
  uint64_t snapshot(Value* root);
  // Writes a snapshot unless a newer one was written; false when writing failed.
  struct FileWriter;
  static bool write(const std::string& path, FileWriter& writer, const Value& root, uint64_t changes);

  const std::string path_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // oldest first
  HTTPCookieAcceptPolicy policy_ = kHTTPCookieAcceptPolicyAlways;
  uint64_t changes_ = 0;          // counts changes of the persistent cookies
  uint64_t snapshotChanges_ = 0;  // the count the last snapshot was taken at
  bool saveScheduled_ = false;
  bool writesSuspended_ = false;
  // Shared with the queued saves, which do not keep the storage alive while they write.
  std::shared_ptr<FileWriter> writer_;
};

}  // namespace sdk
