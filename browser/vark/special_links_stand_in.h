// SpecialLinksStandIn: a minimal stand-in for the special-link dispatcher of the Vesk
// mode's browser views until the special-link handlers exist. It takes only the links
// whose scheme alone makes them special, telephone numbers ("tel"), text messages ("sms")
// and mail addresses ("mailto"), calls each of them external and hands it to the
// application to open, with no confirmation. Every other link is an ordinary one.
//
// Main thread only.
#pragma once

#include "browser/model/special_link_dispatcher.h"

namespace zarvo {

class SpecialLinksStandIn : public SpecialLinkDispatcher {
 public:
  bool canOpenURL(const sdk::URL& url) override;
  bool isURLExternal(const sdk::URL& url) override { return canOpenURL(url); }
  void openURL(const sdk::URL& url) override;
};

}  // namespace zarvo
