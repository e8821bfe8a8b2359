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
  // The last browser of a kind (normal or private) was removed.
  virtual void browserManagerWillDeleteIncognitoData(BrowserManagerRegistry& /*manager*/) {}
  // The user asked to delete the browsers' data.
  virtual void browserManagerRequestsToClearAllData(BrowserManagerRegistry& /*manager*/) {}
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
