/*
 * Tracks error pages in two tables keyed by equivalence key: a bounded queue under the mutex, and
 * a failure map used without it. A counter orders the events instead of a clock: a new error page
 * raises it, asking for a load copies it into the matching entry, and the end of a load compares
 * the two.
 */
#include "browser/webview/error_page_record.h"

#include <algorithm>

#include "services/url/url_zarvo.h"

namespace zarvo {

bool HasAddress(const sdk::URL& url) { return !url.isNull() && !url.absoluteString().empty(); }

void ErrorPageRecord::errorPageShown(const sdk::URL& url) {
  if (!HasAddress(url)) return;
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(addresses_, [&](const Address& address) { return address.key == key; });
  // Any older entry is gone by now, so a key appears once, at the newest end, and an earlier
  // asking is forgotten.
  addresses_.push_back({key, ++notices_, 0});
  if (addresses_.size() > kAddresses) addresses_.pop_front();
}

void ErrorPageRecord::loadAsked(const sdk::URL& url) {
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Address& address : addresses_)
    if (address.key == key) address.askedAgain = notices_;
}

void ErrorPageRecord::loadEnded(const sdk::URL& url) {
  if (!HasAddress(url)) return;
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(addresses_, [&](const Address& address) {
    // Shown, asked, ended gives 1 <= 1 and the entry goes. Shown again after the asking, it has
    // askedAgain 0 and stays.
    return address.key == key && address.askedAgain != 0 && address.noticed <= address.askedAgain;
  });
}

bool ErrorPageRecord::showsErrorPageAt(const sdk::URL& url) const {
  if (!HasAddress(url)) return false;
  const std::string key = equivalenceKey(url);
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(addresses_.begin(), addresses_.end(), [&](const Address& address) { return address.key == key; });
}

void ErrorPageRecord::keepFailure(const sdk::URL& errorPage, const Failure& failure) {
  failures_.insert_or_assign(equivalenceKey(errorPage), failure);
}

const ErrorPageRecord::Failure* ErrorPageRecord::failureOf(const sdk::URL& errorPage) const {
  auto kept = failures_.find(equivalenceKey(errorPage));
  // The pointer leads into the map, so a later keepFailure for the same key changes what it shows.
  return kept == failures_.end() ? nullptr : &kept->second;
}

}  // namespace zarvo
