// BrowsingModes: the application's two browsing switches, private browsing and the Vesk
// mode (server-rendered pages), and the objects that follow them. The browser registry
// (browser/model/browser_manager.h) drives the model: it changes the values and posts the
// deletions of data. The URL cache, the proxy client, the cookie and web-storage manager,
// the content hosts and the Vark views observe it; each is handed the model when it is
// made, which is why it sits here, below all of them.
//
// A change is posted to the observers before it is made: while they hear of it the model
// still answers the old value, so an observer can tell what it leaves. Setting the value
// the model holds posts nothing. The two deletions are events, posted whatever the values.
//
// Observers are held weakly (one that goes away leaves without removing itself) and hear
// each post newest first.
//
// Thread rules: the values may be read on any thread. Changes and posts are made on the
// main thread, and the observers are called on the posting thread. Observers may be added
// and removed from any thread, also from an observer's call: a post calls the observers it
// found when it started, without a lock held, so one removed meanwhile may still hear it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zarvo {

class BrowsingModes;

// What an observer of the modes hears. The method names are the registry's, which drives
// every post.
class BrowsingModesObserver {
 public:
  virtual ~BrowsingModesObserver();
  // Private browsing is about to be switched to `incognito`.
  virtual void browserManagerWillSwitchIncognito(BrowsingModes& /*modes*/, bool /*incognito*/) {}
  // Private browsing's data is to be deleted now, whatever the present mode: the last
  // private browser went, or the process started (what a crashed private session left).
  virtual void browserManagerWillDeleteIncognitoData(BrowsingModes& /*modes*/) {}
  // The user asked to delete the browsers' data.
  virtual void browserManagerRequestsToClearAllData(BrowsingModes& /*modes*/) {}
  // The Vesk mode is about to be switched to `varkMode`.
  virtual void browserManagerWillSwitchToVARK(BrowsingModes& /*modes*/, bool /*varkMode*/) {}
};

class BrowsingModes {
 public:
  // Normal browsing, web pages, no observers.
  BrowsingModes() = default;
  BrowsingModes(const BrowsingModes&) = delete;
  BrowsingModes& operator=(const BrowsingModes&) = delete;

  // Whether private browsing is on.
  bool incognito() const { return incognito_.load(); }
  // Whether the Vesk mode is on.
  bool varkMode() const { return varkMode_.load(); }

  // Adds the observer first, held weakly; nothing for null or one added already.
  void addObserver(const std::shared_ptr<BrowsingModesObserver>& observer);
  // Nothing for one not added.
  void removeObserver(const BrowsingModesObserver* observer);

  // On a change: the observers hear it, then the value is stored.
  void setIncognito(bool incognito);
  void setVarkMode(bool varkMode);
  void postWillDeleteIncognitoData();
  void postRequestToClearAllData();

 private:
  void post(const std::function<void(BrowsingModesObserver&)>& call);

  std::atomic<bool> incognito_{false};
  std::atomic<bool> varkMode_{false};
  std::mutex lock_;
  std::vector<std::weak_ptr<BrowsingModesObserver>> observers_;  // newest first
};

}  // namespace zarvo
