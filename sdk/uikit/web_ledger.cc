/*
 * Keeps notes about page loads that one thread leaves and another collects. Navigations, redirects
 * and failures sit in three bounded queues sharing one entry type, filled through add and emptied
 * through take; archives are kept in a map until replaced or cleared. One mutex guards all of it:
 * the public methods lock it, while add and take expect it to be held already. Forgetting a page
 * clears its notes and remembers its number for isGone.
 */
#include "sdk/uikit/web_ledger.h"

#include <algorithm>

namespace sdk {

void WebLedger::add(std::deque<Entry>& list, Entry entry) {
  list.push_back(std::move(entry));
  // One entry comes in at a time, so dropping one is enough to get back to kLimit.
  if (list.size() > kLimit) list.pop_front();
}

// A null method matches any entry, as redirects and failures are stored with an empty one.
std::optional<WebLedger::Entry> WebLedger::take(std::deque<Entry>& list, uint64_t page, const std::string& url,
                                                const std::string* method) {
  // The newest entry wins: a page that navigates to the same URL twice loads the second.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->page != page || it->url != url || (method && it->method != *method)) continue;
    Entry entry = std::move(*it);
    // A reverse iterator's base() is the element after the one it refers to, so the next one's
    // base() is the matched element itself. For the last of three, it.base() is end() and
    // next(it).base() is index 2.
    list.erase(std::next(it).base());
    return entry;
  }
  return std::nullopt;
}

void WebLedger::recordNavigation(uint64_t page, const URLRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  add(navigations_, {page, request.url().absoluteString(), request.HTTPMethod(), request, Error()});
}

std::optional<URLRequest> WebLedger::takeNavigation(uint64_t page, const URL& url, const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Entry> entry = take(navigations_, page, url.absoluteString(), &method);
  if (!entry) return std::nullopt;
  return std::move(entry->request);
}

// Only looks: the entry stays for takeNavigation, and the method is not compared.
bool WebLedger::holdsNavigation(uint64_t page, const URL& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string wanted = url.absoluteString();
  return std::any_of(navigations_.begin(), navigations_.end(),
                     [&](const Entry& entry) { return entry.page == page && entry.url == wanted; });
}

void WebLedger::recordRedirect(uint64_t page, const URLRequest& redirected) {
  std::lock_guard<std::mutex> lock(mutex_);
  add(redirects_, {page, redirected.url().absoluteString(), "", redirected, Error()});
}

std::optional<URLRequest> WebLedger::takeRedirect(uint64_t page, const URL& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Entry> entry = take(redirects_, page, url.absoluteString(), nullptr);
  if (!entry) return std::nullopt;
  return std::move(entry->request);
}

void WebLedger::recordFailure(uint64_t page, const URL& url, const Error& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  add(failures_, {page, url.absoluteString(), "", URLRequest(), error});
}

std::optional<Error> WebLedger::takeFailure(uint64_t page, const URL& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Entry> entry = take(failures_, page, url.absoluteString(), nullptr);
  if (!entry) return std::nullopt;
  return std::move(entry->error);
}

void WebLedger::setArchive(uint64_t page, std::shared_ptr<const WebArchive> archive) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (archive)
    archives_[page] = std::move(archive);
  else
    archives_.erase(page);
}

std::shared_ptr<const WebArchive> WebLedger::archiveOf(uint64_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = archives_.find(page);
  // The caller gets its own share, so the archive outlives a setArchive or forgetPage that comes
  // while it is in use.
  return it == archives_.end() ? nullptr : it->second;
}

void WebLedger::forgetPage(uint64_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  archives_.erase(page);
  for (std::deque<Entry>* list : {&navigations_, &redirects_, &failures_})
    list->erase(std::remove_if(list->begin(), list->end(), [page](const Entry& e) { return e.page == page; }),
                list->end());
  gone_.push_back(page);
  // The memory is limited: after kLimit further calls, a forgotten page's number drops out and
  // isGone answers false for it again.
  if (gone_.size() > kLimit) gone_.pop_front();
}

bool WebLedger::isGone(uint64_t page) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(gone_.begin(), gone_.end(), page) != gone_.end();
}

}  // namespace sdk
