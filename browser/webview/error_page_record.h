// ErrorPageRecord: what a web-view browser knows of the error pages it shows in place of
// failed loads. Two things, both by an address's equivalence key:
// - the addresses whose page is the error page of a failed load, so that the tab records
//   no visit of them, whatever the web view's list shows meanwhile. The URL protocols tell
//   of an error page on their loading thread, the browser of the error pages it loads
//   itself on the main thread; a load of the address asked again brings its own page back
//   only once it ends with no error page told since it was asked. The newest kAddresses
//   are kept.
// - the failure each error page the browser loaded stands for, so that the page shows the
//   same reason whenever it loads again (its web process died, a reload, a move back).
//
// The addresses are safe to use from any thread; the failures are the main thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "sdk/foundation/url.h"

namespace zarvo {

// Whether the URL names an address: a page that has not told its address reads as none
// (null), or as an empty text.
bool HasAddress(const sdk::URL& url);

class ErrorPageRecord {
 public:
  static constexpr size_t kAddresses = 64;

  // The page shown at the URL is the error page of a failed load. Any thread.
  void errorPageShown(const sdk::URL& url);
  // A new load of the URL is asked: it may bring the address's own page this time.
  void loadAsked(const sdk::URL& url);
  // A load of the URL ended without an error: when no error page came for it since it was
  // asked again, the address shows its own page.
  void loadEnded(const sdk::URL& url);
  // Whether the URL's page is an error page.
  bool showsErrorPageAt(const sdk::URL& url) const;

  // The failure an error page stands for: its code and the failed address.
  struct Failure {
    int64_t code;
    sdk::URL failed;
  };
  // Keeps the failure the error page at `errorPage` stands for (a later one replaces it).
  void keepFailure(const sdk::URL& errorPage, const Failure& failure);
  // The failure kept for the error page; null when none is.
  const Failure* failureOf(const sdk::URL& errorPage) const;

 private:
  // One address whose page is an error page, with the count of notices when its error
  // page came and when a load of it was asked again since (0: not yet).
  struct Address {
    std::string key;
    uint64_t noticed = 0;
    uint64_t askedAgain = 0;
  };
  mutable std::mutex mutex_;
  std::deque<Address> addresses_;  // oldest first
  uint64_t notices_ = 0;
  std::map<std::string, Failure> failures_;
};

}  // namespace zarvo
