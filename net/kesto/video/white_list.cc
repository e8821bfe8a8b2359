/*
 * Keeps a bounded, ordered list of fetchable URLs and a second index from session id to entry,
 * both under the list's lock. Each entry guards its own fields with its own mutex and hands out
 * copies, so several holders of one entry can read and change it. List methods take the list's
 * lock first and an entry's mutex inside it; entry methods never reach for the list, so that order
 * cannot invert.
 */
#include "net/kesto/video/white_list.h"

#include "net/kesto/video/video_proxy_format.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

sdk::URL WhiteListEntry::url() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

void WhiteListEntry::setUrl(const sdk::URL& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
}

bool WhiteListEntry::bypassProxy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bypassProxy_;
}

void WhiteListEntry::setBypassProxy(bool bypass) {
  std::lock_guard<std::mutex> lock(mutex_);
  bypassProxy_ = bypass;
}

sdk::URL WhiteListEntry::redirect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return redirect_;
}

void WhiteListEntry::setRedirect(const sdk::URL& redirect) {
  std::lock_guard<std::mutex> lock(mutex_);
  redirect_ = redirect;
}

std::optional<std::string> WhiteListEntry::session() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

void WhiteListEntry::setSession(std::optional<std::string> session) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = std::move(session);
}

// Each url() call locks and releases one entry's mutex before the comparison runs, so two entry
// mutexes are not held together and comparing an entry with itself does not deadlock.
bool WhiteListEntry::isEqual(const WhiteListEntry& other) const { return isEquivalent(url(), other.url()); }

std::shared_ptr<WhiteListEntry> WhiteList::addURL(const sdk::URL& url) {
  auto entry = std::make_shared<WhiteListEntry>(url);
  std::lock_guard<std::mutex> lock(lock_);
  for (const std::shared_ptr<WhiteListEntry>& listed : set_)
    if (listed->isEqual(*entry)) return entry;
  set_.push_back(entry);
  // One call adds at most one entry, so removing one is enough: with a capacity of 10, the 11th
  // entry makes the size 11 and the front goes.
  if (set_.size() > video_proxy::kWhiteListCapacity) {
    // The oldest entry's session id goes with it, even when the id has meanwhile been
    // filed for a newer entry.
    if (std::optional<std::string> session = set_.front()->session()) sessions_.erase(*session);
    set_.erase(set_.begin());
  }
  return entry;
}

std::shared_ptr<WhiteListEntry> WhiteList::entryForURL(const sdk::URL& url) const {
  std::lock_guard<std::mutex> lock(lock_);
  for (const std::shared_ptr<WhiteListEntry>& listed : set_)
    if (isEquivalent(listed->url(), url)) return listed;
  return nullptr;
}

std::shared_ptr<WhiteListEntry> WhiteList::entryForSession(const std::string& session) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = sessions_.find(session);
  return it == sessions_.end() ? nullptr : it->second;
}

void WhiteList::setSessionForEntry(const std::shared_ptr<WhiteListEntry>& entry,
                                   const std::optional<std::string>& session) {
  if (!entry) return;
  std::lock_guard<std::mutex> lock(lock_);
  std::optional<std::string> old = entry->session();
  if (old == session) return;
  if (old) sessions_.erase(*old);
  entry->setSession(session);
  // Takes the id over from another entry if one held it; that entry's own session() still names
  // the id.
  if (session) sessions_[*session] = entry;
}

size_t WhiteList::count() const {
  std::lock_guard<std::mutex> lock(lock_);
  return set_.size();
}

}  // namespace zarvo
