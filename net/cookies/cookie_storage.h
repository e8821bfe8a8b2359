// CookieStorage: the news feed's cookie jar. The news fetcher switches the loading
// system's cookie handling off for its requests and keeps its cookies here instead, apart
// from the web views' cookies: the jar says which cookies go with a request, takes the
// cookies a response sets, and keeps the persistent ones in a keyed-archive file
// (cookie_storage_format.h), saved a few seconds after the last change so that a burst of
// responses saves once.
//
// Cookies are filed in two tables: host cookies under their lower-cased host, domain
// cookies (a domain that begins with ".") under their lower-cased domain. Within a table
// entry cookies keep their order of arrival; a cookie of the same name, path and domain
// takes the place of the one held. A response may only set cookies for its own host or for
// a domain its host belongs to that is no public suffix; a request gets the cookies of its
// host and of every domain it belongs to (the bare domain included), whose paths match its
// path on "/" boundaries. Expired cookies are not sent and leave memory at the next save;
// session cookies live in memory only.
//
// A file that cannot be read as a cookie archive is kept aside (logged) and the jar starts
// empty.
//
// Thread rules: any thread may ask and set; the delayed save runs on the run loop of the
// thread that made the last change (the news feed uses the jar on the main thread).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"

namespace zarvo {

class CookieStorage : public std::enable_shared_from_this<CookieStorage> {
 public:
  // initWithStorageLocation: a jar on the file at `path`, holding the cookies the file
  // kept. The file's folder is made (0700) when it is missing.
  static std::shared_ptr<CookieStorage> initWithStorageLocation(const std::string& path);
  // Where the news view keeps its jar: "news-cookies" in the caches folder under the
  // bundle identifier.
  static std::string defaultStorageLocation();

  CookieStorage(const CookieStorage&) = delete;
  CookieStorage& operator=(const CookieStorage&) = delete;
  ~CookieStorage();

  // The cookies to send with a request for the URL: host cookies first, then domain
  // cookies, each in their order of arrival.
  std::vector<std::shared_ptr<const sdk::HTTPCookie>> cookiesForURL(const sdk::URL& url) const;
  // Files the cookies a response from `url` set, in order. A secure cookie is dropped
  // unless the URL is https, and a cookie for a domain the URL's host may not set is
  // dropped. A change of a persistent cookie schedules a save kNewsCookiesSaveDelay
  // seconds later (a pending one is put off).
  void setCookies(const std::vector<std::shared_ptr<const sdk::HTTPCookie>>& cookies, const sdk::URL& url);

  // Cancels a pending delayed save and saves now.
  bool flush();
  // Drops expired cookies and writes the persistent ones to the file, atomically; false
  // (logged) when it could not be written: the cookies stay in memory for the next save.
  bool save();

  // Whether a delayed save is pending.
  bool isSavePending() const;

 private:
  using Table = std::map<std::string, std::vector<std::shared_ptr<const sdk::HTTPCookie>>>;

  explicit CookieStorage(std::string path);
  void load();
  // Files one cookie without checking where it came from; the caller holds mutex_.
  void addCookie(const std::shared_ptr<const sdk::HTTPCookie>& cookie);
  // Whether the lower-cased host belongs to the domain key (".example.com"): the bare
  // domain or one of its subdomains.
  static bool hostMatches(const std::string& host, const std::string& domain);
  void scheduleSave();

  const std::string storageFile_;
  mutable std::mutex mutex_;  // guards the tables, pendingSave_ and writable_
  Table storageDomain_;
  Table storageGenericDomain_;
  std::shared_ptr<sdk::Timer> pendingSave_;
  // False while a damaged file that could not be moved aside is in the way.
  bool writable_ = true;
};

}  // namespace zarvo
