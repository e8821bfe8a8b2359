// The tab model as the shell runs it: the application delegate's TabsArea over the
// process-wide Tabs, and what the shell installs for the tab model before its first tab.
//
// The content host and the title bar are not built yet. Until they are, every tab gets a
// ContentHostStandIn, a blank view that keeps its URL, start page and flags and archives
// its URL, and shows nothing; the root view the tab model reads is the key window's root
// view with no title bar, so a page is inset by nothing (RootViewStandIn).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/delegate/app_areas.h"
#include "tabs/content_host.h"

class ContentHostStandIn : public TabContentHost {
 public:
  static constexpr char kClassName[] = "ContentHostStandIn";

  ContentHostStandIn(bool incognito, bool varkMode);

  std::shared_ptr<sdk::View> view() const override { return view_; }
  // Keeps the URL; nothing loads (logged with the reason, never with the address).
  void loadURL(const sdk::URL& url, int reason) override;
  void openStartPage(int page) override;
  // Activation resumes a suspended host.
  void setActive(bool active) override;
  void suspend() override { suspended_ = true; }
  void shutdown() override { shutDown_ = true; }
  bool isIncognito() const override { return incognito_; }
  bool isSuspended() const override { return suspended_; }
  bool isStartPage() const override { return startPage_; }
  sdk::URL url() const override { return url_; }
  std::string title() const override { return std::string(); }
  sdk::CGRect frame() const override { return view_->frame(); }
  void setFrame(const sdk::CGRect& frame) override { view_->setFrame(frame); }
  void setContentInset(const sdk::EdgeInsets&) override {}
  std::string className() const override { return kClassName; }
  // "url" and "varkMode"; a private host is archived as such ("incognito").
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override;
  static std::shared_ptr<ContentHostStandIn> initWithCoder(const sdk::KeyedUnarchiver& coder);

  bool varkMode() const { return varkMode_; }
  bool isActive() const { return active_; }
  bool isShutDown() const { return shutDown_; }
  int startPage() const { return startPage_ ? page_ : -1; }

 private:
  std::shared_ptr<sdk::View> view_;
  bool incognito_;
  bool varkMode_;
  bool active_ = false;
  bool suspended_ = false;
  bool shutDown_ = false;
  bool startPage_ = false;
  int page_ = 0;
  sdk::URL url_;
};

class TabModelArea : public TabsArea {
 public:
  // Installs the stand-in hosts and the root view the tab model reads.
  TabModelArea();

  void addNewTab() override;
  void addNewTabWithURL(const std::string& url, bool incognito, int reason, const std::string& callbackURL,
                        const std::string& callbackAppName) override;
  bool foregroundTabIsIncognito() override;
  void loadURLInForegroundTab(const std::string& url, int reason) override;
};
