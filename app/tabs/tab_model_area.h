// The tab model as the shell runs it: the application delegate's TabsArea over the
// process-wide Tabs, and what the launch installs for the tab model before its first tab:
// every tab's content host is a ContentBrowserView (browser/content/) made with the
// shell's content services and given to the root controller as it is made (the
// controller is its delegate), which the tab model drives through ContentBrowserTabHost; the
// root view the tab model reads is the root view of the root controller (the root area
// makes it), whose title bar and bottom bar inset a page (MainView).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/delegate/app_areas.h"
#include "app/launch/app_launch.h"
#include "browser/content/content_browser_view.h"
#include "tabs/content_host.h"

class ContentBrowserTabHostFactory;
class RootControllerSource;
namespace zarvo {
class SpecialLinkServices;
}  // namespace zarvo

// A tab's content host as the tab model and the title bar read it. The title bar follows
// the page notifications whose object is the tab's content host (TabContentHost): the
// ones the host's view posts itself (load progress, metadata changes) are posted again
// with this object, from make() on.
class ContentBrowserTabHost : public TabContentHost, public std::enable_shared_from_this<ContentBrowserTabHost> {
 public:
  static std::shared_ptr<ContentBrowserTabHost> make(std::shared_ptr<zarvo::ContentBrowserView> host);
  ~ContentBrowserTabHost() override;

  const std::shared_ptr<zarvo::ContentBrowserView>& host() const { return host_; }

  std::shared_ptr<sdk::View> view() const override { return host_; }
  void loadURL(const sdk::URL& url, int reason) override { host_->loadURL(url, reason); }
  void openStartPage(int page) override { host_->openStartPage(page); }
  void setActive(bool active) override { host_->setActive(active); }
  void suspend() override { host_->suspend(); }
  void shutdown() override { host_->shutdown(); }
  bool isIncognito() const override { return host_->isIncognito(); }
  bool isSuspended() const override { return host_->isSuspended() || !host_->suspendData().empty(); }
  bool isStartPage() const override { return host_->isStartPage(); }
  sdk::URL url() const override { return host_->url(); }
  std::string title() const override { return host_->title(); }
  int securityState() const override { return host_->securityState(); }
  bool isLoading() const override { return host_->isLoading(); }
  void stopLoading() override { host_->stop(); }
  void reload() override { host_->reload(); }
  void goBack() override { host_->goBack(); }
  float progress() const override { return host_->progress(); }
  void findInPage(const std::string& query, int minResults, FindAnswer completion) override {
    host_->findInPage(query, minResults, std::move(completion));
  }
  void findInPageCount(FindAnswer completion) override { host_->findInPageCount(std::move(completion)); }
  void findInPageNext(FindAnswer completion) override { host_->findInPageNext(std::move(completion)); }
  void findInPagePrevious(FindAnswer completion) override { host_->findInPagePrevious(std::move(completion)); }
  void findInPageClear() override { host_->findInPageClear(); }
  // The size of its browser's scroll view's content; zero without a browser.
  sdk::CGSize contentSize() const override;
  sdk::CGRect frame() const override { return host_->frame(); }
  void setFrame(const sdk::CGRect& frame) override { host_->setFrame(frame); }
  void setContentInset(const sdk::EdgeInsets& insets) override { host_->setContentInset(insets); }
  sdk::EdgeInsets contentInset() const override { return host_->contentInset(); }
  void setScrollsToTop(bool scrollsToTop) override { host_->setScrollsToTop(scrollsToTop); }
  bool isRestoring() const override { return host_->isRestoring(); }
  std::shared_ptr<sdk::Image> captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame, double scale,
                                           const std::shared_ptr<sdk::Color>& backgroundColor) override {
    return host_->captureImage(rect, frame, scale, backgroundColor, false);
  }
  std::string className() const override { return host_->className(); }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override { host_->encodeWithCoder(coder); }

 private:
  explicit ContentBrowserTabHost(std::shared_ptr<zarvo::ContentBrowserView> host) : host_(std::move(host)) {}

  std::shared_ptr<zarvo::ContentBrowserView> host_;
};

class TabModelArea : public TabsArea {
 public:
  // Its tabs' content hosts are made with the services and wired to the source's
  // controller, whose root view it reads: the root area's in the browser (held weakly;
  // none: the hosts get no delegate from here and the tab model reads no root view but the
  // key window's bounds).
  TabModelArea(std::shared_ptr<zarvo::ContentHostServices> services, std::weak_ptr<const RootControllerSource> root);

  // The tab model's part of the launch (AppLaunch::installAreas): the content hosts'
  // factory, the root view the tab model reads and the special links' new tabs and video
  // player; the other parts are left null.
  LaunchAreas launchAreas() const;

  void addNewTab() override;
  void addNewTabWithURL(const std::string& url, bool incognito, int reason, const std::string& callbackURL,
                        const std::string& callbackAppName) override;
  bool foregroundTabIsIncognito() override;
  void loadURLInForegroundTab(const std::string& url, int reason) override;

 private:
  std::shared_ptr<ContentBrowserTabHostFactory> hostFactory_;
  std::shared_ptr<TabRootView> rootView_;
  std::shared_ptr<zarvo::SpecialLinkServices> specialLinks_;
};
