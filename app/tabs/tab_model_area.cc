#include "app/tabs/tab_model_area.h"

#include "sdk/foundation/log.h"
#include "sdk/uikit/view_controller.h"
#include "services/shell/event_window.h"
#include "tabs/tabs.h"

namespace {

class ContentHostStandInFactory : public TabContentHostFactory {
 public:
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode) override {
    return std::make_shared<ContentHostStandIn>(incognito, varkMode);
  }
  // The stand-in has no way back to another application: the callback is not kept.
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode, const sdk::URL&, const std::string&) override {
    return create(incognito, varkMode);
  }
  // Nor a history: it starts empty.
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode, std::shared_ptr<zarvo::History>) override {
    return create(incognito, varkMode);
  }
  std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder) override {
    return ContentHostStandIn::initWithCoder(coder);
  }
};

// The key window's root view; no title bar insets a page yet.
class RootViewStandIn : public TabRootView {
 public:
  sdk::CGRect bounds() const override {
    EventWindow* window = EventWindow::instance();
    if (!window || !window->rootViewController()) return sdk::CGRectZero;
    return window->rootViewController()->view()->bounds();
  }
  sdk::EdgeInsets contentInsetsForURL(const sdk::URL&) const override { return sdk::EdgeInsetsZero; }
};

const char* Kind(bool incognito) { return incognito ? "private " : ""; }

}  // namespace

ContentHostStandIn::ContentHostStandIn(bool incognito, bool varkMode)
    : view_(std::make_shared<sdk::View>()), incognito_(incognito), varkMode_(varkMode) {}

void ContentHostStandIn::loadURL(const sdk::URL& url, int reason) {
  sdk::Log::write("Content host stand-in: no content host yet: a %spage for reason %d is not shown", Kind(incognito_),
                  reason);
  url_ = url;
  startPage_ = false;
}

void ContentHostStandIn::setActive(bool active) {
  active_ = active;
  if (active) suspended_ = false;
}

void ContentHostStandIn::openStartPage(int page) {
  url_ = sdk::URL::URLWithString("zarvo:startpage");
  startPage_ = true;
  page_ = page;
}

void ContentHostStandIn::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeObject(url_, "url");
  coder.encodeBool(incognito_, "incognito");
  coder.encodeBool(varkMode_, "varkMode");
}

std::shared_ptr<ContentHostStandIn> ContentHostStandIn::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  if (coder.className() != kClassName) return nullptr;
  auto host =
      std::make_shared<ContentHostStandIn>(coder.decodeBoolForKey("incognito"), coder.decodeBoolForKey("varkMode"));
  host->url_ = coder.decodeObjectOfClass<sdk::URL>("url");
  host->startPage_ = host->url_.absoluteString().rfind("zarvo:startpage", 0) == 0;
  return host;
}

TabModelArea::TabModelArea() {
  TabHosts::install(std::make_shared<ContentHostStandInFactory>(), std::make_shared<RootViewStandIn>());
}

void TabModelArea::addNewTab() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  if (tabs->addNewTab()) sdk::Log::write("tabs: a new Speed Dial tab; tabs now: %zu", tabs->tabs().size());
}

void TabModelArea::addNewTabWithURL(const std::string& url, bool incognito, int reason, const std::string& callbackURL,
                                    const std::string& callbackAppName) {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  if (!tabs->addNewTabWithURL(sdk::URL::URLWithString(url), incognito, reason, sdk::URL::URLWithString(callbackURL),
                              callbackAppName))
    return;
  sdk::Log::write("tabs: a new %stab for reason %d; tabs now: %zu, private: %zu", Kind(incognito), reason,
                  tabs->tabs().size(), tabs->incognitoTabsCount());
}

bool TabModelArea::foregroundTabIsIncognito() {
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  return tab && tab->isIncognito();
}

void TabModelArea::loadURLInForegroundTab(const std::string& url, int reason) {
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  if (!tab) {
    sdk::Log::write("tabs: no foreground tab: a load for reason %d is not made", reason);
    return;
  }
  tab->browser()->loadURL(sdk::URL::URLWithString(url), reason);
}
