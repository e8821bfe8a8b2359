// Special links: links that are not pages to load into the tab (a store, a telephone
// number, a text message, a mail address, a share sheet, a new tab, another application, a
// video). Each kind has a handler; a dispatcher offers a URL to its handlers in order and
// the first that takes it wins. Every browser class keeps one dispatcher; the base browser
// asks it before each navigation whether the URL is special and whether it leaves the
// browser, and hands such URLs to it instead of loading them.
//
// The handlers' actions touch the interface and run on the main thread; the tests
// canOpenURL and isURLExternal run on the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/foundation/url.h"

namespace zarvo {

class SpecialLinkHandler {
 public:
  virtual ~SpecialLinkHandler() = default;
  // Whether this handler takes the URL; no side effect.
  virtual bool canOpenURL(const sdk::URL& url) = 0;
  // Performs the handler's action: true when it did.
  virtual bool openURL(const sdk::URL& url) = 0;
  // Whether taking a URL leaves the browser tab (another application, a sheet, a call).
  virtual bool isExternal() = 0;
};

// Holds an ordered list of handlers under a recursive lock of its own; a handler's tests
// and actions run with that lock held, so they must not change the list. A dispatcher is a
// handler too, so that one can stand inside another.
class SpecialLinkDispatcher : public SpecialLinkHandler, public std::enable_shared_from_this<SpecialLinkDispatcher> {
 public:
  explicit SpecialLinkDispatcher(std::vector<std::shared_ptr<SpecialLinkHandler>> handlers = {});

  std::vector<std::shared_ptr<SpecialLinkHandler>> handlers();
  // A registered handler is asked before all others; null is ignored.
  void registerHandler(const std::shared_ptr<SpecialLinkHandler>& handler);
  // Null, or a handler the list does not hold, changes nothing.
  void unregisterHandler(const std::shared_ptr<SpecialLinkHandler>& handler);
  // Calls `action` with the first handler that takes the URL; nothing when none does.
  void forURLHandler(const sdk::URL& url, const std::function<void(SpecialLinkHandler&)>& action);

  bool canOpenURL(const sdk::URL& url) override;
  // isExternal of the first handler that takes the URL; false when none does.
  bool isURLExternal(const sdk::URL& url);
  // doOpenURL on the main thread: at once when called there, else synchronously on the
  // main queue (false when the dispatcher is gone by then).
  bool openURL(const sdk::URL& url) override;
  // Offers the URL to each handler's openURL in order (each makes its own test); true at
  // the first that opens it.
  bool doOpenURL(const sdk::URL& url);
  bool isExternal() override { return true; }

 private:
  std::recursive_mutex lock_;
  std::vector<std::shared_ptr<SpecialLinkHandler>> handlers_;
};

}  // namespace zarvo
