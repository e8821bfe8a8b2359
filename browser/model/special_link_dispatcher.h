// What a browser view asks of the special-link dispatcher of its browser class: whether
// a URL is one of the special links, whether it leaves the browser for another
// application, and to open it. The special-link handlers implement it; a browser
// without a dispatcher treats every URL as an ordinary one.
//
// Main thread only.
#pragma once

#include "sdk/foundation/url.h"

namespace zarvo {

class SpecialLinkDispatcher {
 public:
  virtual ~SpecialLinkDispatcher() = default;
  // Whether a handler takes the URL.
  virtual bool canOpenURL(const sdk::URL& url) = 0;
  // Whether the handler that takes the URL sends it outside the browser.
  virtual bool isURLExternal(const sdk::URL& url) = 0;
  // Hands the URL to its handler.
  virtual void openURL(const sdk::URL& url) = 0;
};

}  // namespace zarvo
