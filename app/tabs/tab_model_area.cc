#include "app/tabs/tab_model_area.h"

#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "app/root/main_view_iphone.h"
#include "browser/links/special_link_handlers.h"
#include "browser/vark/vark_video_player.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view_controller.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "tabs/tabs.h"
#include "titlebar/title_bar.h"

// Content hosts made with the shell's content services, each given to the root controller
// of the source as it is made: the controller becomes the host's delegate and gives it its
// collaborators (MainViewController::setupBrowser). The controller takes hosts once its
// view has loaded, with the swipe view it gives them; the tabs come after that.
class ContentBrowserTabHostFactory : public TabContentHostFactory {
 public:
  ContentBrowserTabHostFactory(std::shared_ptr<zarvo::ContentHostServices> services,
                               std::weak_ptr<const RootControllerSource> root)
      : services_(std::move(services)), root_(std::move(root)) {}

  const std::shared_ptr<zarvo::ContentHostServices>& services() const { return services_; }

  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode) override {
    return adopt(zarvo::ContentBrowserView::create(services_, incognito, varkMode));
  }
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode, const sdk::URL& callbackURL,
                                         const std::string& callbackAppName) override {
    return adopt(zarvo::ContentBrowserView::create(services_, incognito, varkMode, callbackURL, callbackAppName));
  }
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode,
                                         std::shared_ptr<zarvo::History> history) override {
    return adopt(zarvo::ContentBrowserView::create(services_, incognito, varkMode, std::move(history)));
  }
  std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder) override {
    return adopt(zarvo::ContentBrowserView::initWithCoder(services_, coder));
  }
  std::shared_ptr<zarvo::HistoryPoint> allocStartPagePoint() override {
    zarvo::InternalPageViewer* startPage = services_ ? services_->startPage() : nullptr;
    return startPage ? startPage->allocHistoryPoint() : nullptr;
  }

  // A host made with the services (here, or by a link handler for a new tab), wired to the
  // root controller, as the tab model holds it; null for none.
  std::shared_ptr<TabContentHost> adopt(std::shared_ptr<zarvo::ContentBrowserView> host) const {
    if (!host) return nullptr;
    MainViewController* root = RootControllerOf(root_);
    if (root && root->isViewLoaded()) root->setupBrowser(host);
    return ContentBrowserTabHost::make(std::move(host));
  }

 private:
  std::shared_ptr<zarvo::ContentHostServices> services_;
  std::weak_ptr<const RootControllerSource> root_;
};

namespace {

// The root view of the source's controller; a page is inset by the bars of its title-bar
// layout.
class ControllerRootView : public TabRootView {
 public:
  explicit ControllerRootView(std::weak_ptr<const RootControllerSource> source) : source_(std::move(source)) {}

  sdk::CGRect bounds() const override {
    if (MainView* view = mainView()) return view->bounds();
    // Reading the bounds never loads the root view: the tab view is laid out while the
    // root view is being made, and loading it then would make a second one.
    EventWindow* window = EventWindow::instance();
    sdk::ViewController* root = window ? window->rootViewController().get() : nullptr;
    if (!root || !root->isViewLoaded()) return sdk::CGRectZero;
    return root->view()->bounds();
  }
  sdk::EdgeInsets contentInsetsForURL(const sdk::URL& url) const override {
    MainView* view = mainView();
    return view ? view->insetsForLayout(TitleBar::layoutForURL(url), false) : sdk::EdgeInsetsZero;
  }
  bool isLandscape() const override {
    MainView* view = mainView();
    return view && view->isLandscape();
  }
  void setBarsHidden(bool hidden) override {
    if (auto* phone = dynamic_cast<MainView_iPhone*>(mainView())) phone->setBarsHidden(hidden);
  }
  void setTitleBarLayoutForURL(const sdk::URL& url) override {
    if (TitleBar* bar = titleBar()) bar->setLayout(TitleBar::layoutForURL(url), false);
  }
  void setActiveBrowser(const std::shared_ptr<TabContentHost>& browser) override {
    if (TitleBar* bar = titleBar()) bar->setActiveBrowser(browser);
  }
  void setBarsIncognito(bool incognito) override {
    if (TitleBar* bar = titleBar()) bar->setIncognito(incognito);
    if (auto* phone = dynamic_cast<MainView_iPhone*>(mainView())) phone->bottomBar()->setIncognito(incognito);
  }
  void setBottomBarUserInteractionEnabled(bool enabled) override {
    if (auto* phone = dynamic_cast<MainView_iPhone*>(mainView()))
      phone->bottomBar()->setUserInteractionEnabled(enabled);
  }
  void setNeedsStatusBarAppearanceUpdate() override {
    if (MainViewController* root = controller()) root->setNeedsStatusBarAppearanceUpdate();
  }
  void closeMainMenu() override {
    MainViewController* root = controller();
    if (root && root->mainMenu() && root->mainMenu()->isOpen()) root->mainMenu()->close();
  }

  void forceEndTitleBarEditing() override {
    if (TitleBar* bar = titleBar()) bar->forceEndEditing();
  }

 private:
  MainViewController* controller() const { return RootControllerOf(source_); }
  MainView* mainView() const { return MainViewOf(source_); }
  TitleBar* titleBar() const {
    MainView* view = mainView();
    return view ? view->titleBar().get() : nullptr;
  }

  std::weak_ptr<const RootControllerSource> source_;
};

// What the link handlers open: new tabs of the tab model, whose hosts get the shell's
// content services and are wired as the tab model's own, and the video player.
class TabsSpecialLinkServices : public zarvo::SpecialLinkServices {
 public:
  explicit TabsSpecialLinkServices(std::shared_ptr<const ContentBrowserTabHostFactory> hosts)
      : hosts_(std::move(hosts)) {}

  std::shared_ptr<zarvo::ContentHostServices> contentHostServices() override { return hosts_->services(); }
  void addNewTabWithBrowser(const std::shared_ptr<zarvo::ContentBrowserView>& browser, bool inBackground) override {
    if (browser) Tabs::instance()->addNewTabWithBrowser(hosts_->adopt(browser), inBackground);
  }
  bool showYouTubeURL(const sdk::URL& url) override {
    zarvo::VARKVideoPlayer::showYouTubeURL(url);
    return true;
  }

 private:
  std::shared_ptr<const ContentBrowserTabHostFactory> hosts_;
};

const char* Kind(bool incognito) { return incognito ? "private " : ""; }

}  // namespace

std::shared_ptr<ContentBrowserTabHost> ContentBrowserTabHost::make(std::shared_ptr<zarvo::ContentBrowserView> host) {
  std::shared_ptr<ContentBrowserTabHost> tabHost(new ContentBrowserTabHost(std::move(host)));
  std::weak_ptr<ContentBrowserTabHost> weak = tabHost;
  for (const char* name : {ZARVO_kNotificationPageLoadProgress, ZARVO_kNotificationBrowserMetadataChanged}) {
    Notification::addObserver(
        tabHost.get(),
        [weak, name](const sdk::Notification&) {
          if (std::shared_ptr<ContentBrowserTabHost> self = weak.lock())
            Notification::postNotification(name, sdk::Value::withObject<TabContentHost>(self));
        },
        name, tabHost->host_.get());
  }
  return tabHost;
}

ContentBrowserTabHost::~ContentBrowserTabHost() { Notification::removeObserver(this); }

sdk::CGSize ContentBrowserTabHost::contentSize() const {
  sdk::ScrollView* scrollView = host_->browser() ? host_->browser()->scrollView() : nullptr;
  return scrollView ? scrollView->contentSize() : sdk::CGSizeZero;
}

TabModelArea::TabModelArea(std::shared_ptr<zarvo::ContentHostServices> services,
                           std::weak_ptr<const RootControllerSource> root)
    : hostFactory_(std::make_shared<ContentBrowserTabHostFactory>(std::move(services), root)),
      rootView_(std::make_shared<ControllerRootView>(std::move(root))),
      specialLinks_(std::make_shared<TabsSpecialLinkServices>(hostFactory_)) {}

LaunchAreas TabModelArea::launchAreas() const {
  LaunchAreas areas;
  areas.tabHosts = hostFactory_;
  areas.tabRootView = rootView_;
  areas.specialLinks = specialLinks_;
  return areas;
}

void TabModelArea::addNewTab() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  if (tabs->addNewTab()) sdk::Log::write("tabs: a new Speed Dial tab; tabs now: %zu", tabs->tabs().size());
}

void TabModelArea::addNewTabWithURL(const std::string& url, bool incognito, int reason, const std::string& callbackURL,
                                    const std::string& callbackAppName) {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  // No callback is no URL: an empty one would offer a way back to nowhere.
  const sdk::URL callback = callbackURL.empty() ? sdk::URL() : sdk::URL::URLWithString(callbackURL);
  if (!tabs->addNewTabWithURL(sdk::URL::URLWithString(url), incognito, reason, callback, callbackAppName)) return;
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
