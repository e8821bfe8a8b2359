// The special-link handlers, one shared instance of each class, all made together in a
// fixed order when the program is loaded (shared() gives that instance):
//   AppStoreLinkHandler     the store's own schemes and its web pages
//   TwitterLinkHandler      "share:twitter" links, into the tweet composer
//   FacebookLinkHandler     "share:facebook" links, into the social sheet
//   SMSLinkHandler          "sms:" links, into the text-message composer
//   TelLinkHandler          "tel:" links, called after the user confirms
//   MailtoLinkHandler       "mailto:" links, into the mail composer or another application
//   InternalBrowserHandler  web pages, into a new foreground tab
//   ApplicationLinkHandler  whatever another installed application opens
//   VideoLinkHandler        pages of the video site, into the video player
// Every handler but the application handler repeats its own test in openURL. The store's
// web hosts and the video site's name are settings of the bundle (the keys below).
//
// Main thread, but for canOpenURL and isExternal, which any thread may ask.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/model/special_link_dispatcher.h"
#include "sdk/uikit/alert_view.h"

namespace zarvo {

class ContentBrowserView;
class ContentHostServices;

// The settings that name the store's web hosts: links to the first two (or a subdomain of
// them) are store links, links to the third only with a path under "/apps/". The video
// site's name, which stands between dots in its hosts ("m.<name>.com").
inline constexpr char kSpecialLinksStoreHost[] = "SpecialLinks_StoreHost";
inline constexpr char kSpecialLinksStoreSecondHost[] = "SpecialLinks_StoreSecondHost";
inline constexpr char kSpecialLinksStoreAppsHost[] = "SpecialLinks_StoreAppsHost";
inline constexpr char kSpecialLinksVideoSiteName[] = "SpecialLinks_VideoSiteName";

// What the handlers need of areas above the browser's: the tab model opens a tab with a
// content host made with the shell's content services, the video player of the Vesk mode
// plays a page of the video site. The launch installs them; without them the handlers
// that need them open nothing.
class SpecialLinkServices {
 public:
  virtual ~SpecialLinkServices() = default;
  // What a content host made for a new tab is given.
  virtual std::shared_ptr<ContentHostServices> contentHostServices() = 0;
  // Adds a tab holding the content host (private when the host is).
  virtual void addNewTabWithBrowser(const std::shared_ptr<ContentBrowserView>& browser, bool inBackground) = 0;
  // Plays the video of the page full screen; false when there is no player.
  virtual bool showYouTubeURL(const sdk::URL& url) = 0;

  static void install(std::shared_ptr<SpecialLinkServices> services);
  static std::shared_ptr<SpecialLinkServices> installed();
};

class AppStoreLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<AppStoreLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

class TwitterLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<TwitterLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

class FacebookLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<FacebookLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

class SMSLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<SMSLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

class TelLinkHandler;

// The answer to one call confirmation: a tap on the call button makes the call; the
// confirmation leaves its handler once the alert has gone.
class TelConfirmationDelegate : public sdk::AlertViewDelegate {
 public:
  static std::shared_ptr<TelConfirmationDelegate> delegateWithURL(const sdk::URL& url,
                                                                  const std::shared_ptr<TelLinkHandler>& handler);
  const sdk::URL& url() const { return url_; }
  void alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) override;
  void alertViewDidDismissWithButtonIndex(sdk::AlertView* alertView, int64_t index) override;

 private:
  sdk::URL url_;
  std::weak_ptr<TelLinkHandler> linkHandler_;
};

class TelLinkHandler : public SpecialLinkHandler, public std::enable_shared_from_this<TelLinkHandler> {
 public:
  static std::shared_ptr<TelLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  // Asks the user first: true once the question is shown.
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }

  // The confirmations still on screen.
  const std::vector<std::shared_ptr<TelConfirmationDelegate>>& delegates() const { return delegates_; }
  void removeDelegate(const TelConfirmationDelegate* delegate);

 private:
  std::vector<std::shared_ptr<TelConfirmationDelegate>> delegates_;
};

class MailtoLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<MailtoLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

class InternalBrowserHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<InternalBrowserHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return false; }
};

class ApplicationLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<ApplicationLinkHandler> shared();
  // Asked of the application on the main thread, whatever thread asks.
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

class VideoLinkHandler : public SpecialLinkHandler {
 public:
  static std::shared_ptr<VideoLinkHandler> shared();
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return true; }
};

// The dispatchers of the browser classes, each made once: the web-view browser's (store,
// text message, mail) and the Vesk browser view's (store, tweet, Facebook, text message,
// telephone, mail, new tab).
std::shared_ptr<SpecialLinkDispatcher> WebViewSpecialLinkDispatcher();
std::shared_ptr<SpecialLinkDispatcher> VarkSpecialLinkDispatcher();

}  // namespace zarvo
