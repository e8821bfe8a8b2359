/*
 * Routes a URL through an ordered list of handlers. Questions go by way of forURLHandler, which
 * stops at the first handler that claims the URL, while openURL reaches doOpenURL, which moves on
 * past a handler that refuses. Walks and changes of the list hold one recursive lock, so a handler
 * may query the dispatcher again on the same thread.
 */
#include "browser/model/special_link_dispatcher.h"

#include <algorithm>

#include "sdk/foundation/dispatch.h"

namespace zarvo {

SpecialLinkDispatcher::SpecialLinkDispatcher(std::vector<std::shared_ptr<SpecialLinkHandler>> handlers)
    : handlers_(std::move(handlers)) {}

std::vector<std::shared_ptr<SpecialLinkHandler>> SpecialLinkDispatcher::handlers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return handlers_;
}

void SpecialLinkDispatcher::registerHandler(const std::shared_ptr<SpecialLinkHandler>& handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  handlers_.insert(handlers_.begin(), handler);
}

void SpecialLinkDispatcher::unregisterHandler(const std::shared_ptr<SpecialLinkHandler>& handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Matches by pointer and drops every entry of a handler that was registered twice.
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), handler), handlers_.end());
}

void SpecialLinkDispatcher::forURLHandler(const sdk::URL& url, const std::function<void(SpecialLinkHandler&)>& action) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const std::shared_ptr<SpecialLinkHandler>& handler : handlers_) {
    if (handler->canOpenURL(url)) {
      action(*handler);
      return;
    }
  }
}

bool SpecialLinkDispatcher::canOpenURL(const sdk::URL& url) {
  bool taken = false;
  forURLHandler(url, [&taken](SpecialLinkHandler&) { taken = true; });
  return taken;
}

bool SpecialLinkDispatcher::isURLExternal(const sdk::URL& url) {
  bool external = false;
  forURLHandler(url, [&external](SpecialLinkHandler& handler) { external = handler.isExternal(); });
  return external;
}

bool SpecialLinkDispatcher::openURL(const sdk::URL& url) {
  std::shared_ptr<sdk::DispatchQueue> main = sdk::DispatchQueue::main();
  // Waiting on the main queue from the main thread itself would deadlock.
  if (main->isCurrent()) return doOpenURL(url);
  std::weak_ptr<SpecialLinkDispatcher> weak = weak_from_this();
  bool opened = false;
  // The wait keeps `opened` alive for the block. `weak` locks only while a shared_ptr owns the
  // dispatcher; otherwise the answer stays false.
  main->sync([weak, url, &opened] {
    if (std::shared_ptr<SpecialLinkDispatcher> self = weak.lock()) opened = self->doOpenURL(url);
  });
  return opened;
}

bool SpecialLinkDispatcher::doOpenURL(const sdk::URL& url) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A claim is not enough here: if two handlers take "tel" and the first one's openURL answers
  // false, the second still gets the URL.
  for (const std::shared_ptr<SpecialLinkHandler>& handler : handlers_)
    if (handler->openURL(url)) return true;
  return false;
}

}  // namespace zarvo
