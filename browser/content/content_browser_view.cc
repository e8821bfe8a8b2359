/*
 * Shows one tab's content by placing one view at a time in the host: a browser of one of two
 * kinds, or a start page or news view that the services lend out. A load passes through loadURL,
 * which picks the kind of view for the address, exchanges the browser if needed and hands the
 * address on; the browser's events come back as history notifications, which update the view, the
 * delegate and the visit list. Two points matter throughout: the present one, where the tab
 * stands, and the actual one, which can already be a page on its way. destinationView_ names the
 * view to show, and only an active host puts it on screen. A suspended host keeps its state in
 * suspendData_ until it is active again. Hosts must be made through the create functions, since
 * much of the set-up needs a shared owner.
 */
#include "browser/content/content_browser_view.h"

#include <utility>

#include "browser/model/browser_manager.h"
#include "browser/model/special_link_dispatcher.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "runtime/routing/traffic_router.h"
#include "runtime/routing/traffic_routing_format.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/relative_path.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/scroll_view.h"
#include "services/shell/first_startup.h"
#include "services/shell/notification.h"
#include "services/url/typed_address.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

sdk::CGRect ContainerBounds(ContentHostServices* services) {
  // A zero frame without services; layout gives the host its real size later.
  return services ? services->browserContainerBounds() : sdk::CGRectZero;
}

// Whether the file lies inside the saved pages' folder once links and ".." parts are
// resolved. The file need not exist yet: a missing page is the browser's to report.
bool IsSavedPageFile(const sdk::URL& url) {
  // Links and ".." are resolved before the comparison: with a folder /d/Saved, the path
  // /d/Saved/../x.html means /d/x.html and is refused. Without a known folder no file counts as a
  // saved page.
  std::optional<std::string> path = url.path();
  std::string folder = ContentBrowserView::savePageDirectoryPath();
  return path && !folder.empty() &&
         sdk::ResolvePathInside(folder, *path, sdk::PathExistence::kMayBeMissing).has_value();
}

// The host's insets (the bars lying over the page) reach every kind of content: a browser
// view through its own setter, an internal page (the start page, the news article view)
// through its inset hook. Such a page only keeps the inset for its next layout, so it is
// laid out again when the inset changes.
void ApplyContentInset(sdk::View& view, const sdk::EdgeInsets& insets) {
  if (auto* browser = dynamic_cast<CommonWebBrowser*>(&view)) return browser->setContentInset(insets);
  // Without this test every layout of the host would ask the page for another layout of its own.
  if (zarvo::contentInset(view) == insets) return;
  zarvo::setContentInset(view, insets);
  view.setNeedsLayout();
}

void RemoveAllSubviews(sdk::View& view) {
  for (const std::shared_ptr<sdk::View>& subview : view.subviews()) subview->removeFromSuperview();
}

}  // namespace

// ---- Creation ----

ContentBrowserView::ContentBrowserView(std::shared_ptr<ContentHostServices> services, const sdk::CGRect& frame,
                                       bool varkMode)
    : sdk::View(frame), services_(std::move(services)), browserType_(varkMode ? kContentViewVark : kContentViewWeb) {}

// shutdown must not call self(): during destruction no shared owner is left and shared_from_this
// would throw.
ContentBrowserView::~ContentBrowserView() { shutdown(); }

std::shared_ptr<ContentBrowserView> ContentBrowserView::initWithFrame(std::shared_ptr<ContentHostServices> services,
                                                                      const sdk::CGRect& frame, bool incognito,
                                                                      bool varkMode, std::shared_ptr<History> history) {
  // The constructor only stores values. History, delegate links and popup menu need self(), which
  // works only once make_shared has returned, so applySettings does that part.
  auto host = std::make_shared<ContentBrowserView>(std::move(services), frame, varkMode);
  BrowserManager::shared()->browsingModes()->addObserver(host);
  host->applySettings(incognito, std::move(history));
  // Posted last, so that whoever hears of the new host finds its history and menu in place.
  Notification::postNotification(ZARVO_kNotificationBrowserCreated, sdk::Value::withObject(host));
  return host;
}

std::shared_ptr<ContentBrowserView> ContentBrowserView::create(std::shared_ptr<ContentHostServices> services,
                                                               bool incognito, bool varkMode) {
  // The frame is read in a statement of its own: inside the call below, services might already
  // have been moved from when it is evaluated.
  const sdk::CGRect frame = ContainerBounds(services.get());
  return initWithFrame(std::move(services), frame, incognito, varkMode, nullptr);
}

std::shared_ptr<ContentBrowserView> ContentBrowserView::create(std::shared_ptr<ContentHostServices> services,
                                                               bool incognito, bool varkMode,
                                                               const sdk::URL& callbackURL,
                                                               const std::string& callbackAppName) {
  std::shared_ptr<ContentBrowserView> host = create(std::move(services), incognito, varkMode);
  // Set after the host was announced, so a listener to the created notification does not see the
  // callback address yet.
  host->setCallbackURLAndAppName(callbackURL, callbackAppName);
  return host;
}

std::shared_ptr<ContentBrowserView> ContentBrowserView::create(std::shared_ptr<ContentHostServices> services,
                                                               bool incognito, bool varkMode,
                                                               std::shared_ptr<History> history) {
  const sdk::CGRect frame = ContainerBounds(services.get());
  return initWithFrame(std::move(services), frame, incognito, varkMode, std::move(history));
}

std::shared_ptr<ContentBrowserView> ContentBrowserView::initWithCoder(std::shared_ptr<ContentHostServices> services,
                                                                      const sdk::KeyedUnarchiver& coder) {
  // Refuses an archive written for another class. The incognito flag and the history come from the
  // archive, while the browser mode comes from the manager, so a restored tab follows the mode in
  // force now.
  if (coder.className() != "ContentBrowserView") return nullptr;
  bool incognito = false;
  std::shared_ptr<History> history;
  settingsFromDecoder(coder, &incognito, &history);
  const sdk::CGRect frame = ContainerBounds(services.get());
  return initWithFrame(std::move(services), frame, incognito, BrowserManager::shared()->isVarkMode(),
                       std::move(history));
}

void ContentBrowserView::settingsFromDecoder(const sdk::KeyedUnarchiver& coder, bool* incognito,
                                             std::shared_ptr<History>* history) {
  // Either result may be null when the caller does not want it.
  if (incognito) *incognito = coder.decodeBoolForKey("incognito");
  if (history) *history = coder.decodeObjectOfClass<History>("history");
}

void ContentBrowserView::applySettings(bool incognito, std::shared_ptr<History> history) {
  // The given history is wrapped in a new ContentBrowserHistory each time. restoreBrowser relies
  // on this when it passes the tab's own history in again.
  setContentBrowserHistory(std::make_shared<ContentBrowserHistory>(std::move(history)));
  incognito_ = incognito;
  // A resumed host comes through here a second time and keeps the menu it has.
  if (!popupMenu_) popupMenu_ = BrowserPopupMenu::initWithBrowser(self());
}

void ContentBrowserView::setContentBrowserHistory(std::shared_ptr<ContentBrowserHistory> history) {
  contentBrowserHistory_ = std::move(history);
  contentBrowserHistory_->setDelegate(std::static_pointer_cast<ContentBrowserHistoryDelegate>(self()));
  // On creation there is no browser yet and setBrowserDelegates makes these links later. When the
  // history is replaced under an existing browser they must be made here, or the browser would go
  // on reporting to the old one.
  if (browser_) {
    browser_->setNavDelegate(contentBrowserHistory_);
    contentBrowserHistory_->setViewer(browser_);
  }
}

std::shared_ptr<ContentBrowserView> ContentBrowserView::self() {
  return std::static_pointer_cast<ContentBrowserView>(shared_from_this());
}

void ContentBrowserView::setCallbackURLAndAppName(const sdk::URL& url, const std::string& appName) {
  callbackURL_ = url;
  callbackAppName_ = appName;
}

// ---- Properties ----

std::shared_ptr<ContentBrowserDelegate> ContentBrowserView::browserDelegate() const {
  // Null while the host lays out its content or has no browser, so events caused by the layout
  // itself do not reach the owner. Code that must reach the owner regardless locks delegate_
  // directly.
  if (!browser_ || blockDelegate_) return nullptr;
  return delegate_.lock();
}

int32_t ContentBrowserView::getSecurityState() const {
  // Asks the browser at the time of the call; without one the page counts as not secure.
  return browser_ ? browser_->securityState() : kSecurityStateNotSecure;
}

std::string ContentBrowserView::title() const {
  // Title and addresses follow the actual point, so during a load they already describe the page
  // on its way. presentURL is the one that stays with the page the tab stands on.
  std::shared_ptr<HistoryPoint> point = actualPoint();
  return point ? point->title() : std::string();
}

sdk::URL ContentBrowserView::url() const {
  std::shared_ptr<HistoryPoint> point = actualPoint();
  return point ? point->url() : sdk::URL();
}

sdk::URL ContentBrowserView::originalUrl() const {
  std::shared_ptr<HistoryPoint> point = actualPoint();
  return point ? point->originalUrl() : sdk::URL();
}

sdk::URL ContentBrowserView::presentURL() const {
  std::shared_ptr<HistoryPoint> point = present();
  return point ? point->url() : sdk::URL();
}

bool ContentBrowserView::isStartPage() const {
  std::shared_ptr<HistoryPoint> presentPoint = present();
  std::shared_ptr<HistoryPoint> actual = actualPoint();
  // Either point is enough: a new tab's start page is actual before it is present.
  return (presentPoint && presentPoint->isStartPage()) || (actual && actual->isStartPage());
}

std::shared_ptr<sdk::View> ContentBrowserView::visibleContent() const {
  // setVisibleContent clears the host before it adds a view, so the front subview is the content.
  // Null on an inactive or emptied host.
  std::vector<std::shared_ptr<sdk::View>> views = subviews();
  return views.empty() ? nullptr : views.front();
}

bool ContentBrowserView::canGoBack() const { return !callbackURL_.isNull() || history()->hasPast(); }

bool ContentBrowserView::canGoForward() const { return history()->hasFuture(); }

bool ContentBrowserView::isLoading() const { return browser_ && browser_->loading(); }

bool ContentBrowserView::isSuspended() const { return browser_ && browser_->suspended(); }

bool ContentBrowserView::isRestoring() const {
  // Looks at the view meant to be shown, not at browser_: while an internal page is the
  // destination the answer is false, whatever the browser behind it does.
  auto browser = std::dynamic_pointer_cast<CommonWebBrowser>(destinationView());
  return browser && browser->restoring();
}

// ---- Kinds of views ----

std::shared_ptr<sdk::View> ContentBrowserView::internalView(ContentViewType type) const {
  InternalPageViewer* viewer = internalViewer(type);
  return viewer ? viewer->view() : nullptr;
}

InternalPageViewer* ContentBrowserView::internalViewer(ContentViewType type) const {
  // Null for the two browser kinds and without services. The viewers belong to the services and
  // are shared between hosts, so this host may not be the one showing them.
  if (!services_) return nullptr;
  if (type == kContentViewStartPage) return services_->startPage();
  if (type == kContentViewNews) return services_->newsArticle();
  return nullptr;
}

ContentViewType ContentBrowserView::contentType(const sdk::View* view) const {
  if (!view || !services_) return kContentViewNone;
  return services_->contentType(view);
}

// Internal pages are told by the point itself. After that, a point the current browser made keeps
// that browser, so going back does not exchange it; only a foreign point is judged by its address.
ContentViewType ContentBrowserView::pointType(const std::shared_ptr<HistoryPoint>& point) const {
  if (!point) return kContentViewNone;
  if (point->isStartPage()) return kContentViewStartPage;
  if (point->isNuvex()) return kContentViewNews;
  if (browser_ && browser_->nativeHistoryPoint(point)) return currentBrowserType();
  return urlType(point->url());
}

// The order of the tests decides: internal pages, local files and the app's own protocol are
// settled before the tab's mode is looked at. The router is asked last, and so only for a tab in
// web mode.
ContentViewType ContentBrowserView::urlType(const sdk::URL& url, const sdk::URL& referrer) const {
  // No address means no special wish, so the tab's own kind is taken.
  if (url.isNull()) return browserType_;
  if (zarvo::isStartPage(url)) return kContentViewStartPage;
  if (isNuvex(url)) return kContentViewNews;
  // A saved page goes to the browser that writes that extension's kind of file; a file with
  // another ending goes to the Vark browser.
  if (url.isFileURL()) return url.pathExtension() == kSavePageExtension ? kContentViewWeb : kContentViewVark;
  if (ZarvoURLProtocol::shouldHandleURL(url)) return kContentViewWeb;
  if (browserType_ == kContentViewVark) return kContentViewVark;
  // Pages a data pass routes to the page server are shown by the Vark browser in every mode.
  if (TrafficRouter::slotForURL(url, referrer) == traffic_routing_format::kTessupSlot) return kContentViewVark;
  return browserType_;
}

bool ContentBrowserView::shouldChangeBrowser(ContentViewType type) const {
  // Internal pages are shown in front of a browser of the tab's own kind, so for them that kind is
  // wanted. A web tab with a web browser that turns to the start page gives false; one left with a
  // Vark browser gives true.
  ContentViewType wanted = (type == kContentViewWeb || type == kContentViewVark) ? type : browserType_;
  return wanted != currentBrowserType();
}

std::shared_ptr<sdk::View> ContentBrowserView::viewForType(ContentViewType type, bool allowToCreate) {
  if (type == kContentViewNews || type == kContentViewStartPage) return internalView(type);
  if (type != kContentViewWeb && type != kContentViewVark) return nullptr;
  // The browser in place is reused when its kind fits. Otherwise a new one is made only if the
  // caller allows it, and a null answer means there is no such view now.
  if (currentBrowserType() == type) return browser_;
  return allowToCreate ? createBrowser(type) : nullptr;
}

std::shared_ptr<CommonWebBrowser> ContentBrowserView::createBrowser(ContentViewType type) {
  if (!services_ || (type != kContentViewWeb && type != kContentViewVark)) return nullptr;
  // The browser gets the incognito setting when it is made, so incognito_ must be right before the
  // first view type is set.
  return services_->createBrowser(type, bounds(), incognito_);
}

void ContentBrowserView::setViewType(ContentViewType type) {
  // Setting the same type again must not go through the set-up, which can replace the browser and
  // stop its load.
  if (type != viewType()) setupViewType(type);
}

void ContentBrowserView::setViewTypeForActualPoint() {
  std::shared_ptr<HistoryPoint> point = actualPoint();
  // A tab without any point yet gets the browser of its own kind.
  setViewType(point ? pointType(point) : browserType_);
}

// Chooses the view and makes sure the right browser stands behind it, but puts nothing on screen:
// that is left to updateSubviewsTree. For the start page in a web tab that still has a Vark
// browser, the view is the start page and a web browser is created behind it.
void ContentBrowserView::setupViewType(ContentViewType type) {
  bool change = shouldChangeBrowser(type);
  std::shared_ptr<sdk::View> view = viewForType(type, change);
  if (!browser_ || change) {
    // A browser of the tab's kind always stands behind the start page and news views.
    if (auto browser = std::dynamic_pointer_cast<CommonWebBrowser>(view))
      setBrowser(browser);
    else
      setBrowser(createBrowser(browserType_));
  }
  destinationView_ = view;
  if (browser_ && browser_->suspended()) resumeIfNeeded();
}

void ContentBrowserView::setBrowser(const std::shared_ptr<CommonWebBrowser>& browser) {
  // Needed because setVisibleContent passes in the browser it shows each time; without this test
  // the same browser would be stopped and shut down.
  if (browser == browser_) return;
  // Comes first, while browser_ is still the old one: the stop has to reach that browser, and
  // browserDelegate() would be null without it.
  internalStop();
  if (browser_) {
    if (foreground_ && browser_->respondsTo(WebBrowserBase::Method::setForeground)) browser_->setForeground(false);
    // The old view may stay on screen until the new content is committed, but it no
    // longer reports to this tab: a late event of it would move the tab's history.
    browser_->setDelegate({});
    browser_->setProgressDelegate({});
    browser_->shutdown();
  }
  browser_ = browser;
  // Passing null leaves the host without a browser; the calls that need one test for it.
  if (!browser_) return;
  setBrowserDelegates();
  // The new browser gets the tab's history after its delegates, so that what it reports in answer
  // already reaches this host.
  if (browser_->respondsTo(WebBrowserBase::Method::setNavigationHistory)) browser_->setNavigationHistory(history());
  if (foreground_ && browser_->respondsTo(WebBrowserBase::Method::setForeground)) browser_->setForeground(true);
}

void ContentBrowserView::setBrowserDelegates() {
  // The links go both ways: the browser reports to the host and to the history, and the history
  // loads through the browser. A new browser needs all of them, or the tab would not learn of its
  // pages.
  if (!browser_) return;
  std::shared_ptr<ContentBrowserView> host = self();
  browser_->setDelegate(std::static_pointer_cast<WebBrowserDelegate>(host));
  browser_->setProgressDelegate(std::static_pointer_cast<WebBrowserProgressDelegate>(host));
  browser_->setNavDelegate(contentBrowserHistory_);
  contentBrowserHistory_->setViewer(browser_);
  // The host takes the theme packages the browser's pages lead to.
  if (WebBrowserExtensions* browser = extensions())
    browser->addUnknownResourceHandler(std::static_pointer_cast<UnknownResourceHandler>(host), false);
}

// Replaces what is on screen. The steps keep an order: the browser behind the view first, then the
// notice to the owner, and only then the removal, so the owner hears of it with the old view still
// in place.
void ContentBrowserView::setVisibleContent(const std::shared_ptr<sdk::View>& view) {
  std::shared_ptr<sdk::View> old = visibleContent();
  if (view == old) return;
  // The old view outlives its removal by two seconds: an event it is sending as it
  // leaves must not find it gone.
  if (old) sdk::DispatchQueue::main()->after(2.0, [old] {});
  if (auto browser = std::dynamic_pointer_cast<CommonWebBrowser>(view)) setBrowser(browser);
  // Goes to delegate_ directly and not through browserDelegate(), because the view also changes
  // during layout and without a browser.
  if (auto delegate = delegate_.lock()) delegate->browserWillChangeViewTo(this, view, old);
  RemoveAllSubviews(*this);
  if (view) {
    addSubview(view);
    view->setFrame(bounds());
    // The view may come from another host or be new, so it has neither this host's size nor its
    // insets yet.
    ApplyContentInset(*view, contentInset_);
  }
  destinationView_ = view;
  if (browser_) {
    browser_->setVisualHistoryNavigation(visualHistoryNavigation_);
    if (active_) browser_->updateVisualNavigation();
  }
}

void ContentBrowserView::updateSubviewsTree() {
  // Inactive hosts hold no views at all, which frees the shared start page and news view for the
  // host that is active.
  if (active_)
    setVisibleContent(destinationView());
  else
    RemoveAllSubviews(*this);
}

// With recompute the kind of view is worked out again from the history. An internal page shows as
// soon as it is on its way; for an ordinary page the present point decides, so the old content
// stays until the new page has become present.
void ContentBrowserView::updateViewHierarchy(bool recompute) {
  if (recompute) {
    std::shared_ptr<HistoryPoint> actual = actualPoint();
    if (actual && actual->isInternal())
      setViewType(pointType(actual));
    else if (std::shared_ptr<HistoryPoint> presentPoint = present())
      setViewType(pointType(presentPoint));
  }
  updateSubviewsTree();
}

void ContentBrowserView::applyPropertiesToVisibleContent() {
  if (!active_) return;
  std::shared_ptr<sdk::View> view = visibleContent();
  if (!view) return;
  view->setFrame(bounds());
  ApplyContentInset(*view, contentInset_);
}

void ContentBrowserView::setContentInset(const sdk::EdgeInsets& insets) {
  if (insets == contentInset_) return;
  contentInset_ = insets;
  applyPropertiesToVisibleContent();
}

void ContentBrowserView::setVisualHistoryNavigation(std::shared_ptr<VisualHistoryNavigationGestures> navigation) {
  // A gesture set that is already in use is not handed to the browser again. Without a browser it
  // is only kept, and setVisibleContent passes it on later.
  if (navigation == visualHistoryNavigation_) return;
  visualHistoryNavigation_ = std::move(navigation);
  if (!browser_) return;
  browser_->setVisualHistoryNavigation(visualHistoryNavigation_);
  if (active_) browser_->updateVisualNavigation();
}

// ---- Navigation ----

bool ContentBrowserView::isSavedPageFile(const sdk::URL& url) { return url.isFileURL() && IsSavedPageFile(url); }

// The way in for each address a tab opens. False means the address was refused and nothing has
// changed; true means only that the load was handed on, as its outcome comes later through
// historyNotification.
bool ContentBrowserView::loadURL(const sdk::URL& url, const std::string& title, PageLoadReason reason) {
  sdk::URL target = normalized(url);
  AddressContext context;
  context.isSavedPage = &ContentBrowserView::isSavedPageFile;
  const AddressKind kind = AddressOfURL(target, context).kind;
  if (kind == AddressKind::kLocalFile) {
    // Only the saved pages are local files a tab shows.
    sdk::Log::write("content host: a local file outside the saved pages is not opened");
    return false;
  }
  // Comes before the load, since it may put another browser in place. The present address serves
  // as the referrer by which the router can choose.
  setViewType(urlType(target, presentURL()));
  // Kept for reload, which falls back on it when the tab has no present point with an address.
  lastURL_ = target;
  if (reason == kPageLoadReasonReload) contentBrowserHistory_->willReload();
  if (kind == AddressKind::kInternal) {
    // Internal pages need no browser load: the history makes a point for the address, and that
    // point, now the actual one, is shown directly.
    contentBrowserHistory_->willLoadURL(target, title);
    loadPoint(actualPoint());
    return true;
  }
  if (std::shared_ptr<FirstStartup> flow = FirstStartup::instance()) flow->abort(0);
  // Must be set before the browser starts, because browserWillLoadRequest compares the coming
  // request with it. An address that is no file clears it, so the permission for a saved page ends
  // with the next load.
  allowedFileURL_ = target.isFileURL() ? target : sdk::URL();
  if (browser_) browser_->loadURL(target, reason);
  return true;
}

void ContentBrowserView::reload() {
  std::shared_ptr<HistoryPoint> presentPoint = present();
  // Start page and news view have nothing to fetch again.
  if (presentPoint && presentPoint->isInternal()) return;
  internalStop();
  if (presentPoint && !presentPoint->url().isNull())
    loadURL(presentPoint->url(), presentPoint->title(), kPageLoadReasonReload);
  else
    loadURL(lastURL_, std::string(), kPageLoadReasonLink);
}

void ContentBrowserView::stop() {
  internalStop();
  std::shared_ptr<HistoryPoint> presentPoint = present();
  // The stopped load may have been started from an internal page, which is then filled again from
  // its point.
  if (presentPoint && presentPoint->isInternal()) restoreContentView();
}

// Stops the browser and tells the owner, without touching the view. reload and setBrowser use this
// form because they bring new content themselves.
void ContentBrowserView::internalStop() {
  if (browser_) browser_->stop();
  if (auto delegate = browserDelegate()) delegate->browserDidStopLoad(this, url());
}

void ContentBrowserView::goBack() {
  if (!callbackURL_.isNull()) {
    if (sdk::Application* application = sdk::Application::shared()) application->openURL(callbackURL_.absoluteString());
    if (services_) services_->closeForegroundTab();
  }
  moveInHistory(-1);
}

sdk::URL ContentBrowserView::urlWithStartPage(int page) { return zarvo::urlWithStartPage(page); }

// Three cases: the speed dial already shows and nothing happens; the start page shows another of
// its pages, and the present point is changed in place without a new history entry; or the tab is
// elsewhere and a real load is made.
void ContentBrowserView::openStartPage(int page) {
  std::shared_ptr<HistoryPoint> presentPoint = present();
  if (showsSpeedDial(presentPoint)) return;
  if (presentPoint && presentPoint->isStartPage()) {
    presentPoint->setUrl(urlWithStartPage(page));
    // An inactive host changes only its point, as the shared start page then shows another tab's
    // entry.
    if (active_)
      if (InternalPageViewer* startPage = internalViewer(kContentViewStartPage)) startPage->setActivePage(page, true);
    return;
  }
  loadURL(urlWithStartPage(page), kPageLoadReasonNone);
}

bool ContentBrowserView::canOpenStartPage() const {
  // A new tab shows its start page before the browser behind it has made the point
  // present: until then the point on its way is the one shown.
  std::shared_ptr<HistoryPoint> presentPoint = present();
  return !showsSpeedDial(presentPoint ? presentPoint : actualPoint());
}

bool ContentBrowserView::showsSpeedDial(const std::shared_ptr<HistoryPoint>& point) const {
  if (!point || !point->isStartPage()) return false;
  InternalPageViewer* startPage = internalViewer(kContentViewStartPage);
  return startPage && startPage->activePage() == 1;
}

bool ContentBrowserView::isInternalURL(const sdk::URL& url) const { return browser_ && browser_->internalURL(url); }

bool ContentBrowserView::isExternalURL(const sdk::URL& url) const {
  // An address the app shows itself is not external, and without a browser or its dispatcher the
  // answer is false too.
  if (isInternal(url) || !browser_) return false;
  std::shared_ptr<SpecialLinkDispatcher> dispatcher = browser_->specialLinkDispatcher();
  return dispatcher && dispatcher->isURLExternal(url);
}

std::optional<sdk::URLRequest> ContentBrowserView::browserWillLoadRequest(WebBrowserBase* browser,
                                                                          const sdk::URLRequest& request) {
  // A local file loads only as the saved page the funnel opened; a page can neither lead
  // the tab to another one nor embed one.
  if (request.url().isFileURL() && (allowedFileURL_.isNull() || request.url() != allowedFileURL_)) {
    sdk::Log::write("content host: a request for a local file the tab did not open is refused");
    return std::nullopt;
  }
  // A part of a page, such as an image, is judged by the page it belongs to; by its own address it
  // might be taken for another browser's.
  sdk::URL target = request.mainDocumentURL().isNull() ? request.url() : request.mainDocumentURL();
  ContentViewType type = urlType(target, presentURL());
  bool same = false;
  // Going on as it is takes two things: the current browser has the right kind, and the browser
  // asking is of that kind. A request from a replaced browser of the other kind fails the second
  // test.
  if (!shouldChangeBrowser(type)) same = contentType(dynamic_cast<sdk::View*>(browser)) == currentBrowserType();
  if (same) return request;
  // Another kind of browser shows it: the load goes round through the funnel.
  if (browser && browser->internalURL(target)) target = url();
  std::weak_ptr<ContentBrowserView> weak = self();
  // Done later because this call comes from inside the browser, and loadURL may shut that browser
  // down. The host may be gone or shut down by then, hence both tests.
  sdk::DispatchQueue::main()->async([weak, target] {
    std::shared_ptr<ContentBrowserView> host = weak.lock();
    if (!host || host->shutDown_) return;
    host->setViewType(host->browserType_);
    host->loadURL(target, kPageLoadReasonLink);
  });
  return std::nullopt;
}

// ---- Vesk mode ----

void ContentBrowserView::setVarkMode(bool varkMode) { browserType_ = varkMode ? kContentViewVark : kContentViewWeb; }

// Changes only the kind the tab wants. The browser in place stays until the next choice of view,
// when shouldChangeBrowser finds the difference.
void ContentBrowserView::browserManagerWillSwitchToVARK(BrowsingModes&, bool varkMode) { setVarkMode(varkMode); }

// ---- Lifecycle ----

void ContentBrowserView::setActive(bool active) {
  if (active)
    setViewTypeForActualPoint();
  else
    saveCurrentPoint(isSuspended() ? kHistorySaveUpdate : kHistorySaveDeactivate);
  active_ = active;
  // Must follow the change of active_, without which it does nothing.
  resumeIfNeeded();
  if (browser_ && browser_->respondsTo(WebBrowserBase::Method::setActive)) browser_->setActive(active);
  if (!active) return;
  // The shared start page or news view comes into this host before it shows this host's
  // entry: the page change that showing posts is then no longer the previous host's to
  // save into its own entry, whichever of the two hosts the tab model switched first.
  updateViewHierarchy(!isSuspended());
  restoreContentView();
  if (browser_) browser_->updateVisualNavigation();
  applyPropertiesToVisibleContent();
  if (isStartPage()) Notification::postNotification(ZARVO_kNotificationSavedPresent, sdk::Value::withObject(self()));
}

void ContentBrowserView::setForeground(bool foreground) {
  // Remembered even without a browser, so that setBrowser can pass it on to the next one.
  foreground_ = foreground;
  if (browser_ && browser_->respondsTo(WebBrowserBase::Method::setForeground)) browser_->setForeground(foreground);
}

void ContentBrowserView::suspend() {
  // Data already held would be overwritten by the state of an emptied host, so a second call does
  // nothing.
  if (isSuspended() || !suspendData_.empty()) return;
  sdk::KeyedArchiver coder;
  saveState(coder, true);
  // Comes after the state was saved, because saving an internal page needs its view on screen.
  RemoveAllSubviews(*this);
  if (!coder.finishEncoding(&suspendData_)) {
    // Nothing to come back to: the host shows its history again when it is activated.
    sdk::Log::write("content host: its state could not be archived for the suspension");
    suspendData_.clear();
  }
}

// Used for the tab files as well as for suspension; suspendBrowser tells the two apart. The
// history is written last, so it contains what the two saving steps before it put into its points.
void ContentBrowserView::saveState(sdk::KeyedArchiver& coder, bool suspendBrowser) {
  coder.encodeBool(incognito_, "incognito");
  if (suspendBrowser && !present())
    if (std::shared_ptr<HistoryPoint> actual = actualPoint()) history()->setPresent(actual);
  // Has to come before the browser is suspended: from then on historySavePoint returns at once.
  saveCurrentPoint(suspendBrowser ? kHistorySaveSuspend : kHistorySaveDeactivate);
  if (browser_ && browser_->respondsTo(WebBrowserBase::Method::saveStateAndSuspend))
    browser_->saveStateAndSuspend(suspendBrowser);
  coder.encodeObject(*history(), "history");
  if (suspendBrowser) updateViewHierarchy(false);
}

void ContentBrowserView::encodeWithCoder(sdk::KeyedArchiver& coder) { saveState(coder, false); }

void ContentBrowserView::resumeIfNeeded() {
  if (active_ && !suspendData_.empty()) resume();
}

void ContentBrowserView::resume() {
  if (suspendData_.empty()) return;
  // The data is moved out and cleared before anything is restored. The restoring can call
  // resumeIfNeeded again through setupViewType, which then finds nothing left to do instead of
  // starting over.
  std::string data = std::move(suspendData_);
  suspendData_.clear();
  std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithData(data);
  if (!coder) {
    sdk::Log::write("content host: its suspended state could not be read; its history is shown again");
    return;
  }
  restoreBrowser(*coder);
}

void ContentBrowserView::restoreBrowser(const sdk::KeyedUnarchiver& coder) {
  // The history in memory is the tab's: the archived copy is for the tab files.
  std::shared_ptr<History> kept = history();
  bool incognito = coder.decodeBoolForKey("incognito");
  // The mode may have been switched while the host was suspended, so it is read afresh before the
  // view is chosen.
  setVarkMode(BrowserManager::shared()->isVarkMode());
  setFrame(ContainerBounds(services_.get()));
  applySettings(incognito, kept);
  setViewTypeForActualPoint();
  // The browser gets its history only after setViewTypeForActualPoint has chosen or made it.
  if (browser_ && browser_->respondsTo(WebBrowserBase::Method::restoreStateWithHistory))
    browser_->restoreStateWithHistory(kept);
  updateViewHierarchy(true);
}

void ContentBrowserView::shutdown() {
  // Tells a load still waiting on the main queue to give up. The browser itself stays in browser_,
  // so a call made before destruction is followed by a second one from the destructor.
  shutDown_ = true;
  if (browser_) {
    // Cleared first, so that nothing the browser sends while shutting down reaches the host.
    browser_->setDelegate({});
    browser_->shutdown();
  }
  suspendData_.clear();
}

void ContentBrowserView::restoreContentView() {
  // An internal page on its way goes before the one the tab stands on. With neither, the browser
  // shows the content and there is nothing to fill.
  std::shared_ptr<HistoryPoint> point = actualPoint();
  if (!point || !point->isInternal()) point = present();
  if (!point || !point->isInternal()) return;
  InternalPageViewer* viewer = internalViewer(point->isStartPage() ? kContentViewStartPage : kContentViewNews);
  if (viewer) viewer->loadPoint(point);
}

void ContentBrowserView::syncInternalPagePoint() {
  std::shared_ptr<HistoryPoint> presentPoint = present();
  // Only the active host may do this, since the shared page shows its entry and no other's.
  if (active_ && presentPoint && presentPoint->isInternal()) historySavePoint(presentPoint, kHistorySaveUpdate);
}

void ContentBrowserView::saveCurrentPoint(HistorySaveReason reason) { historySavePoint(present(), reason); }

void ContentBrowserView::layoutSubviews() {
  // Set by captureImage, which needs the view left alone while it draws.
  if (blockLayout_) return;
  // Frame and inset changes can make the browser scroll. The flag hides such events from the
  // owner, who would take them for the user's scrolling.
  blockDelegate_ = true;
  applyPropertiesToVisibleContent();
  blockDelegate_ = false;
  resumeIfNeeded();
  sdk::View::layoutSubviews();
}

void ContentBrowserView::setFrame(const sdk::CGRect& frame) {
  sdk::View::setFrame(frame);
  applyPropertiesToVisibleContent();
}

void ContentBrowserView::didMoveToWindow() {
  // Also called when the host leaves its window; window() is null then and there is nothing to
  // resume.
  if (window()) resumeIfNeeded();
}

// ---- History delegate ----

std::shared_ptr<HistoryPoint> ContentBrowserView::historyCreatePoint(const sdk::URL& url, const std::string& title) {
  // The point is made by whatever will show the address, so that viewer can keep its own kind of
  // state in it. Null when there is no such viewer.
  HistoryPointViewer* viewer = isInternal(url) ? static_cast<HistoryPointViewer*>(internalViewer(urlType(url)))
                                               : static_cast<HistoryPointViewer*>(browser_.get());
  if (!viewer) return nullptr;
  std::shared_ptr<HistoryPoint> point = viewer->allocHistoryPoint();
  if (point) point->initWithTitle(title, url);
  return point;
}

std::shared_ptr<HistoryPoint> ContentBrowserView::historyLoadPoint(const std::shared_ptr<HistoryPoint>& given,
                                                                   bool* loaded) {
  std::shared_ptr<HistoryPoint> point = given;
  // The browser may still be of the other kind from a routed page; a history load starts from the
  // tab's own kind.
  if (shouldChangeBrowser(browserType_)) setViewType(browserType_);
  if (!point->isInternal() && browser_ && !browser_->nativeHistoryPoint(point))
    point = browser_->convertHistoryPoint(point);
  bool shown = browser_ && browser_->loadPoint(point);
  // The browser is given internal points as well, and an active host then also fills the internal
  // page. It reports false for "loaded", as no browser load will show that page.
  if (point->isInternal() && active_) {
    setViewType(pointType(point));
    if (InternalPageViewer* viewer = internalViewer(pointType(point))) viewer->loadPoint(point);
    shown = false;
  }
  if (loaded) *loaded = shown;
  return point;
}

void ContentBrowserView::historySavePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) {
  // A suspended browser has given its state away already; saving now would overwrite the point
  // with nothing of use.
  if (isSuspended() || !present() || !point) return;
  if (browser_) browser_->savePoint(point, reason);
  if (active_ && point->isInternal()) {
    std::shared_ptr<sdk::View> visible = visibleContent();
    // The internal viewers are shared and may not show this point's page. Only when the view on
    // screen is of the point's kind is its state written into the point.
    if (visible && visible != browser_ && pointType(point) == contentType(visible.get()))
      if (InternalPageViewer* viewer = internalViewer(pointType(point))) viewer->savePoint(point, reason);
  }
  if (point == present())
    Notification::postNotification(ZARVO_kNotificationSavedPresent, sdk::Value::withObject(self()));
}

// Turns the history's events into calls to the owner, changes of view and visits. It locks
// delegate_ directly, so a load event arriving during layout is not lost.
void ContentBrowserView::historyNotification(HistoryNotificationType type, const std::optional<sdk::Error>& error) {
  std::shared_ptr<ContentBrowserDelegate> delegate = delegate_.lock();
  std::shared_ptr<HistoryPoint> actual = actualPoint();
  sdk::URL actualURL = actual ? actual->url() : sdk::URL();
  switch (type) {
    case kHistoryPageLoadStarted:
      // A spinner that is not turning goes away during a load; one that is turning belongs to the
      // refresh that caused it and stays until endPullToRefresh.
      if (refreshControl_ && !refreshControl_->isRefreshing()) refreshControl_->removeFromSuperview();
      lastURL_ = url();
      if (delegate) delegate->browserDidStartLoad(this, actualURL, false);
      // The load's own point is the actual one now: what shows the tab's address follows
      // it, also while an internal page the tab was on stays in front (a load tried again
      // after a failure).
      metadataChanged();
      break;
    case kHistoryPageLoadFinished:
      endPullToRefresh();
      if (!error) {
        visitedPage(actual);
      } else if (std::shared_ptr<HistoryPoint> presentPoint = present(); presentPoint && presentPoint->isInternal()) {
        // A failed load leaves the internal page the tab was on.
        restoreContentView();
      }
      if (delegate) delegate->browserDidFinishLoad(this, !error, error, false);
      break;
    case kHistoryChanged:
    case kHistoryActualPointModified:
      // Only a real change of position rebuilds the view; a modified point, with a new title for
      // instance, needs just the notices below.
      if (type == kHistoryChanged) {
        if (delegate) delegate->browserHistoryChanged(this, history());
        updateViewHierarchy(true);
      }
      metadataChanged();
      visitedPage(present());
      if (delegate && delegate->respondsTo(ContentBrowserDelegate::Method::requestToRefresh))
        delegate->browserRequestToRefresh(this, presentURL());
      break;
    case kHistoryContentReceived: didReceiveContent(); break;
    case kHistoryResourceLoadStarted:
      if (delegate) delegate->browserDidStartLoad(this, actualURL, true);
      break;
    case kHistoryResourceLoadFinished:
      if (delegate) delegate->browserDidFinishLoad(this, !error, error, true);
      break;
    default: break;
  }
}

void ContentBrowserView::visitedPage(const std::shared_ptr<HistoryPoint>& point) {
  // Incognito tabs, internal pages and error pages leave no visit. One page can come here more
  // than once, at the end of its load and again when its point changes.
  if (incognito_ || !point || point->isInternal() || point->url().isNull() || isErrorPage(point->url())) return;
  if (!browser_ || !browser_->isAllowedInHistory()) return;
  // The point recorded need not be the entry the browser judged (the load's end can come
  // before the browser has read the entry of the page it ended with): a failed load's own
  // address is no visit either way.
  if (browser_->showsErrorPageAt(point->url())) return;
  if (services_) services_->addVisit(point->url().absoluteString(), point->title());
}

// ---- Browser delegates ----

bool ContentBrowserView::respondsTo(WebBrowserDelegate::Method method) const {
  // The browser asks here before it calls an optional method, so a handler added to the host needs
  // its case in this list.
  switch (method) {
    case WebBrowserDelegate::Method::popup:
    case WebBrowserDelegate::Method::securityChanged:
    case WebBrowserDelegate::Method::selectedSearch:
    case WebBrowserDelegate::Method::requestToSuspendBrowser:
    case WebBrowserDelegate::Method::requestToResumeBrowser:
    case WebBrowserDelegate::Method::browserScrollViewDidScroll:
    case WebBrowserDelegate::Method::longPressedElement:
    case WebBrowserDelegate::Method::showContextMenu:
    case WebBrowserDelegate::Method::hideContextMenu: return true;
    default: return false;
  }
}

void ContentBrowserView::popup(const sdk::URL& url, bool onClick, const std::string& jsTarget, sdk::CGRect fromRect) {
  if (auto delegate = browserDelegate()) delegate->browserPopup(this, url, onClick, jsTarget, fromRect);
}

void ContentBrowserView::securityChanged(int32_t state) {
  securityState_ = state;
  metadataChanged();
}

void ContentBrowserView::selectedSearch(const std::string& text) {
  auto delegate = browserDelegate();
  if (delegate && delegate->respondsTo(ContentBrowserDelegate::Method::selectedSearch))
    delegate->browserSelectedSearch(this, text);
}

void ContentBrowserView::requestToSuspendBrowser(WebBrowserBase* browser) {
  // Requests from a browser that has since been replaced are ignored, or they would suspend the
  // tab's new one.
  if (browser_ && browser == static_cast<WebBrowserBase*>(browser_.get())) suspend();
}

void ContentBrowserView::requestToResumeBrowser(WebBrowserBase* browser) {
  if (browser_ && browser == static_cast<WebBrowserBase*>(browser_.get())) resumeIfNeeded();
}

void ContentBrowserView::browserScrollViewDidScroll(sdk::ScrollView* scrollView) {
  // A pinch must not pull the spinner into view; a running refresh keeps it.
  if (isZooming() && !isPullToRefreshActive()) {
    if (refreshControl_) refreshControl_->removeFromSuperview();
  } else if (browser_) {
    setupRefreshControllForBrowser(browser_.get());
  }
  sdk::CGPoint offset = scrollView ? scrollView->contentOffset() : sdk::CGPoint{0, 0};
  auto delegate = browserDelegate();
  // The owner hears only of scrolling in the view on screen, not of a browser moving behind an
  // internal page.
  if (browser_ && visibleContent() == browser_ && delegate &&
      delegate->respondsTo(ContentBrowserDelegate::Method::scrollViewDidScroll)) {
    delegate->browserScrollViewDidScroll(
        this, scrollView, sdk::CGPoint{offset.x - previousContentOffset_.x, offset.y - previousContentOffset_.y});
  }
  // Updated even when nobody was told, so the next step does not add up movement from muted
  // events.
  previousContentOffset_ = offset;
}

// ---- Pull-to-refresh ----

void ContentBrowserView::setupRefreshControllForBrowser(CommonWebBrowser* browser) {
  sdk::ScrollView* scroll = browser ? browser->scrollView() : nullptr;
  // Called on nearly every scroll event, so the usual case ends here. A new browser has another
  // scroll view and gets a control of its own.
  if (!scroll || (refreshControl_ && refreshControl_->superview() == scroll)) return;
  std::shared_ptr<sdk::Color> tint;
  if (browserType_ == kContentViewWeb)
    tint = sdk::Color::blackColor();
  else if (browserType_ == kContentViewVark)
    tint = sdk::Color::whiteColor();
  else
    return;
  auto control = std::make_shared<sdk::RefreshControl>();
  control->setTintColor(tint);
  // The host holds the control and the control holds this handler, so a strong reference would
  // keep both alive for good.
  std::weak_ptr<ContentBrowserView> weak = self();
  control->addTarget(
      this,
      [weak](sdk::Control*) {
        if (std::shared_ptr<ContentBrowserView> host = weak.lock()) host->reload();
      },
      sdk::ControlEventValueChanged);
  scroll->insertSubviewAtIndex(control, 0);
  refreshControl_ = std::move(control);
}

bool ContentBrowserView::isPullToRefreshActive() const { return refreshControl_ && refreshControl_->isRefreshing(); }

void ContentBrowserView::endPullToRefresh() {
  if (!refreshControl_) {
    // The end of a load is also where a browser that has not been scrolled yet gets its control.
    if (browser_) setupRefreshControllForBrowser(browser_.get());
    return;
  }
  if (!refreshControl_->isRefreshing()) return;
  const double top = contentInset_.top;
  // Read before the refresh is ended, since ending it can move the content.
  const sdk::CGPoint offset = contentOffset();
  refreshControl_->endRefreshing();
  // Content left pulled below its top slides back once the load's own changes are done.
  if (top + offset.y >= 0) return;
  std::weak_ptr<ContentBrowserView> weak = self();
  sdk::DispatchQueue::main()->async([weak, offset, top] {
    if (std::shared_ptr<ContentBrowserView> host = weak.lock()) host->setContentOffset({offset.x, -top}, true);
  });
}

// The menus' items and actions depend on the page's selection: it is read first, and the
// menu shows once the page has answered.
void ContentBrowserView::longPressedElement(const std::shared_ptr<FocusElement>& element) {
  std::weak_ptr<ContentBrowserView> weak = self();
  // The selected text is stored before the menu is asked to show, because its items are chosen by
  // it. A browser that cannot tell the selection answers with an empty text at once, and the menu
  // still opens.
  selectedText([weak, element](const std::string& text) {
    auto host = weak.lock();
    if (!host) return;
    host->menuSelectedText_ = text;
    if (host->popupMenu_) host->popupMenu_->showForElement(element, host);
  });
}

void ContentBrowserView::showContextMenu() {
  std::weak_ptr<ContentBrowserView> weak = self();
  selectedText([weak](const std::string& text) {
    auto host = weak.lock();
    if (!host) return;
    host->menuSelectedText_ = text;
    if (host->popupMenu_) host->popupMenu_->showContextMenu();
  });
}

void ContentBrowserView::hideContextMenu() {
  if (popupMenu_) popupMenu_->hideContextMenu();
}

bool ContentBrowserView::canPerformAction(const std::string& action, const void* sender) {
  // The menu is asked first and the view's own rule second. targetForAction keeps the same order,
  // so the one that allows an action is also the one that receives it.
  return (popupMenu_ && popupMenu_->canPerformAction(action, sender)) || sdk::View::canPerformAction(action, sender);
}

sdk::Responder* ContentBrowserView::targetForAction(const std::string& action, const void* sender) {
  if (popupMenu_)
    if (sdk::Responder* target = popupMenu_->targetForAction(action, sender)) return target;
  return sdk::View::targetForAction(action, sender);
}

void ContentBrowserView::progressChanged(float progress) {
  // Page loads and package downloads share this value. The notification carries only the host, so
  // a listener reads the progress from it.
  progress_ = progress;
  Notification::postNotification(ZARVO_kNotificationPageLoadProgress, sdk::Value::withObject(self()));
}

void ContentBrowserView::metadataChanged() {
  std::weak_ptr<ContentBrowserView> weak = self();
  // Put off to a later turn of the main queue, so that listeners see the host after the change
  // under way is complete.
  sdk::DispatchQueue::main()->async([weak] {
    std::shared_ptr<ContentBrowserView> host = weak.lock();
    if (!host) return;
    Notification::postNotification(ZARVO_kNotificationBrowserMetadataChanged, sdk::Value::withObject(host));
    if (host->active_ && host->browser_) host->browser_->updateVisualNavigation();
  });
}

void ContentBrowserView::didReceiveContent() {
  if (auto delegate = browserDelegate()) delegate->browserDidReceiveContent(this, url());
  Notification::postNotification(ZARVO_kNotificationPageView, sdk::Value::withObject(self()));
}

bool ContentBrowserView::canHandleUnknownResource(const sdk::URL&, const std::string& mimeType,
                                                  const std::string& suggestedFileName) {
  // Both signs are needed: "night.theme" sent as application/zip is taken, "night.theme.zip" is
  // not, as only the part after the last dot counts. The comparison is case-sensitive.
  size_t dot = suggestedFileName.rfind('.');
  return mimeType == "application/zip" && dot != std::string::npos && suggestedFileName.substr(dot + 1) == "theme";
}

// The download calls come from the download's queue; the host's state is the main
// thread's.
void ContentBrowserView::didStartLoadUnknownResource(const sdk::URL& url, const std::string&) {
  sdk::DispatchQueue::main()->async([weak = std::weak_ptr<ContentBrowserView>(self()), url] {
    std::shared_ptr<ContentBrowserView> host = weak.lock();
    if (!host) return;
    host->loadingResource_ = true;
    // Gives the history a point for the download, so that the start reported next has an address;
    // the end of the download takes it back with resetNextPoint.
    host->contentBrowserHistory_->willLoadURL(url, std::string());
    host->historyNotification(kHistoryResourceLoadStarted, std::nullopt);
  });
}

void ContentBrowserView::didChangeProgressForResource(const sdk::URL&, const std::string&, float progress) {
  sdk::DispatchQueue::main()->async([weak = std::weak_ptr<ContentBrowserView>(self()), progress] {
    if (std::shared_ptr<ContentBrowserView> host = weak.lock()) host->progressChanged(progress);
  });
}

void ContentBrowserView::didFinishLoadUnknownResource(const sdk::URL& location, const std::string&,
                                                      const std::optional<sdk::Error>& error) {
  sdk::DispatchQueue::main()->async([weak = std::weak_ptr<ContentBrowserView>(self()), location, error] {
    std::shared_ptr<ContentBrowserView> host = weak.lock();
    if (!host) return;
    host->loadingResource_ = false;
    // The download was never a page of the tab, so its point is dropped before the owner is told
    // and the address falls back to the page shown.
    host->contentBrowserHistory_->resetNextPoint();
    host->historyNotification(kHistoryResourceLoadFinished, error);
    host->metadataChanged();
    // A failed download has been reported above; only a complete package goes on to the owner as a
    // theme.
    if (error) return;
    if (std::shared_ptr<ContentBrowserDelegate> delegate = host->browserDelegate();
        delegate && delegate->respondsTo(ContentBrowserDelegate::Method::didFinishLoadTheme))
      delegate->browserDidFinishLoadTheme(host.get(), location);
  });
}

}  // namespace zarvo
