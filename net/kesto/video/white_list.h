// WhiteList: the URLs the local video proxy agrees to fetch. Media URLs redirected to the
// proxy and the entries of the playlists it served are listed; at most
// kWhiteListCapacity of them, the oldest going first. An entry may also be filed under the
// player's playback session id, so that a session's later requests find it.
//
// Thread rules: any thread; every method takes the list's lock. Apart from their making,
// entries are changed on the video server's thread only.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/url.h"

namespace zarvo {

class WhiteListEntry {
 public:
  explicit WhiteListEntry(sdk::URL url) : url_(std::move(url)) {}

  sdk::URL url() const;
  void setUrl(const sdk::URL& url);
  // Loads for the entry must not use the compressing proxy.
  bool bypassProxy() const;
  void setBypassProxy(bool bypass);
  // Where the last load of the URL was redirected; null when it was not.
  sdk::URL redirect() const;
  void setRedirect(const sdk::URL& redirect);
  // The playback session the entry is filed under.
  std::optional<std::string> session() const;
  void setSession(std::optional<std::string> session);

  // Equal entries have equivalent URLs (services/url isEquivalent).
  bool isEqual(const WhiteListEntry& other) const;

 private:
  mutable std::mutex mutex_;  // guards what follows
  bool bypassProxy_ = false;
  sdk::URL url_;
  sdk::URL redirect_;
  std::optional<std::string> session_;
};

class WhiteList {
 public:
  WhiteList() = default;
  WhiteList(const WhiteList&) = delete;
  WhiteList& operator=(const WhiteList&) = delete;

  // A new entry for the URL. It is listed unless an equal entry is listed already (that
  // one stays where it is); past the capacity the oldest entry goes, with its session.
  std::shared_ptr<WhiteListEntry> addURL(const sdk::URL& url);
  // The listed entry whose URL is equivalent; null when there is none.
  std::shared_ptr<WhiteListEntry> entryForURL(const sdk::URL& url) const;
  // The entry filed under the session id; null when there is none.
  std::shared_ptr<WhiteListEntry> entryForSession(const std::string& session) const;
  // Files the entry under the session id (its previous id, when another, is forgotten).
  void setSessionForEntry(const std::shared_ptr<WhiteListEntry>& entry, const std::optional<std::string>& session);

  size_t count() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<WhiteListEntry>> set_;  // in insertion order
  std::map<std::string, std::shared_ptr<WhiteListEntry>> sessions_;
};

}  // namespace zarvo
