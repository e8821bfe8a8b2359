// What the URL cache needs of the browser registry (BrowserManager, which lives above this
// layer): the registry reports private-mode switches and data deletion to its delegates,
// and says whether private browsing is on. The registry implements BrowserManagerRegistry
// and installs itself before the URL cache is made.
//
// Thread rules: the registry calls its delegates on the main thread.
#pragma once

#include <memory>

namespace zarvo {

class BrowserManagerRegistry;

class BrowserManagerDelegate {
 public:
  virtual ~BrowserManagerDelegate();
  // Private browsing is about to be switched to `incognito` (sent only on a change).
  virtual void browserManagerWillSwitchIncognito(BrowserManagerRegistry& /*manager*/, bool /*incognito*/) {}
  // Private browsing's data is to be deleted now, whatever the present mode: the last
  // private browser went, or the process started (what a crashed private session left).
  virtual void browserManagerWillDeleteIncognitoData(BrowserManagerRegistry& /*manager*/) {}
  // The user asked to delete the browsers' data.
  virtual void browserManagerRequestsToClearAllData(BrowserManagerRegistry& /*manager*/) {}
  // The Vesk mode (server-rendered pages) is about to be switched to `varkMode` (sent
  // only on a change).
  virtual void browserManagerWillSwitchToVARK(BrowserManagerRegistry& /*manager*/, bool /*varkMode*/) {}
};

class BrowserManagerRegistry {
 public:
  virtual ~BrowserManagerRegistry();
  // Whether private browsing is on.
  virtual bool isIncognito() const = 0;
  // Adds the delegate, held weakly, or removes it.
  virtual void registerDelegate(const std::shared_ptr<BrowserManagerDelegate>& delegate) = 0;
  virtual void unregisterDelegate(const BrowserManagerDelegate* delegate) = 0;

  // The registry in use (null before one is installed).
  static std::shared_ptr<BrowserManagerRegistry> installed();
  static void install(std::shared_ptr<BrowserManagerRegistry> registry);
};

}  // namespace zarvo
