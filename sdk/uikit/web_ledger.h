// WebLedger: what a page engine's main-thread side and its loading-thread side tell each
// other about the loads of its pages, keyed by page (a number per web view) and URL:
//  - the request the delegate allowed for a navigation (its protocol properties, main
//    document URL and cache policy), by page, URL and method, for the load that follows;
//  - the request a redirect made, with the properties the protocol copied onto it, for
//    the navigation decision or the load of the redirect's target;
//  - the error that ended a document's load, for the delegate's did-fail;
//  - the web archive a page shows, whose document and resources its loads are answered
//    from, until the page shows another document.
// Each entry but the archive is taken once. Entries of a page nobody takes are dropped oldest first past
// kLimit, so a page that never asks cannot make the ledger grow without bound; so are the
// pages forgotten.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url_request.h"

namespace sdk {

class WebArchive;

class WebLedger {
 public:
  // Entries kept of each kind.
  static constexpr size_t kLimit = 256;

  void recordNavigation(uint64_t page, const URLRequest& request);
  std::optional<URLRequest> takeNavigation(uint64_t page, const URL& url, const std::string& method);
  // Whether a navigation of the page to the URL is recorded and not yet taken: its request
  // has not reached the loading side.
  bool holdsNavigation(uint64_t page, const URL& url);
  void recordRedirect(uint64_t page, const URLRequest& redirected);
  std::optional<URLRequest> takeRedirect(uint64_t page, const URL& url);
  void recordFailure(uint64_t page, const URL& url, const Error& error);
  std::optional<Error> takeFailure(uint64_t page, const URL& url);
  // The archive the page shows (null: none any more).
  void setArchive(uint64_t page, std::shared_ptr<const WebArchive> archive);
  std::shared_ptr<const WebArchive> archiveOf(uint64_t page);
  // Drops every entry of the page (its view is gone).
  void forgetPage(uint64_t page);
  // Whether the page was forgotten: a busy web process can still send a load of a view that
  // is gone, which would load for no one, without what the view's delegate put on it.
  bool isGone(uint64_t page);

 private:
  struct Entry {
    uint64_t page;
    std::string url;
    std::string method;  // navigations only
    URLRequest request;
    Error error;
  };
  static void add(std::deque<Entry>& list, Entry entry);
  static std::optional<Entry> take(std::deque<Entry>& list, uint64_t page, const std::string& url,
                                   const std::string* method);

  std::mutex mutex_;
  std::deque<Entry> navigations_;
  std::deque<Entry> redirects_;
  std::deque<Entry> failures_;
  std::map<uint64_t, std::shared_ptr<const WebArchive>> archives_;
  std::deque<uint64_t> gone_;  // the newest kLimit pages forgotten
};

}  // namespace sdk
