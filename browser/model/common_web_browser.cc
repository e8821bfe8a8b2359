/*
 * Carries the engine-independent part of a browser view: it filters the engine's requests, passes
 * its events on to weakly held delegates and keeps the state for suspending and restoring. A
 * suspended view asks its owner to resume it when it is laid out or enters a window. Restoring is
 * a flag set from a history: once the view is in a window it leads to a posted reload, and the
 * first start or content report of a load clears it. Requests go through willLoadRequest, where
 * special links come first and the navigation delegate second. A view must be owned by a
 * shared_ptr before it posts a reload or shows its own dialogs, as these call shared_from_this().
 */
#include "browser/model/common_web_browser.h"

#include <typeinfo>

#include "browser/model/browser_manager.h"
#include "browser/model/special_link_dispatcher.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/text_field.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {}  // namespace

CommonWebBrowser::CommonWebBrowser(const sdk::CGRect& frame, bool incognito)
    : sdk::View(frame), incognito_(incognito) {}

// The subclass parts are already gone here, so this runs the base version alone; a subclass must
// release what it owns in its own destructor.
CommonWebBrowser::~CommonWebBrowser() { CommonWebBrowser::shutdown(); }

// Id 0 marks a view that has not joined a registry, as ids count from 1. A view that already
// joined another registry stays there.
void CommonWebBrowser::registerWithManager() {
  if (uniqueId_ == 0) BrowserManager::shared()->addBrowser(this);
}

bool CommonWebBrowser::respondsTo(WebBrowserBase::Method method) const {
  return method != WebBrowserBase::Method::setForeground;
}

// manager_ is kept, so a second call, such as the destructor's after an explicit shutdown, reaches
// removeBrowser again; that must accept a browser it no longer holds.
void CommonWebBrowser::shutdown() {
  if (std::shared_ptr<BrowserManager> manager = manager_.lock()) manager->removeBrowser(this);
  navDelegate_.reset();
  delegate_.reset();
  progressDelegate_.reset();
}

bool CommonWebBrowser::isAllowedInHistory() {
  sdk::URL current = url();
  if (internalURL(current) || isErrorPage(current)) return false;
  std::shared_ptr<SpecialLinkDispatcher> dispatcher = specialLinkDispatcher();
  return !(dispatcher && dispatcher->isURLExternal(current));
}

void CommonWebBrowser::setSecurityState(int32_t state) {
  if (state == securityState_) return;
  // Stored before the delegate is told, so a delegate that reads securityState() back gets the new
  // value.
  securityState_ = state;
  if (auto delegate = delegateFor(WebBrowserDelegate::Method::securityChanged)) delegate->securityChanged(state);
}

// The result is false even when a load was begun, so it tells a caller nothing about success.
bool CommonWebBrowser::loadPoint(const std::shared_ptr<HistoryPoint>& point) {
  if (point) loadURL(point->url(), kPageLoadReasonLink);
  return false;
}

std::shared_ptr<HistoryPoint> CommonWebBrowser::allocHistoryPoint() { return std::make_shared<HistoryPoint>(); }

// Compares the exact type, so a point of a class derived from HistoryPoint is not native here and
// gets converted. A subclass with its own point type has to override this together with
// allocHistoryPoint(), or converted points would not count as native.
bool CommonWebBrowser::nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) {
  return point && typeid(*point) == typeid(HistoryPoint);
}

std::shared_ptr<HistoryPoint> CommonWebBrowser::convertHistoryPoint(const std::shared_ptr<HistoryPoint>& point) {
  if (!point || nativeHistoryPoint(point)) return point;
  std::shared_ptr<HistoryPoint> converted = allocHistoryPoint();
  converted->initWithPoint(*point);
  converted->setInternalIdx(point->internalIdx());
  return converted;
}

void CommonWebBrowser::setActive(bool active) {
  if (active) reloadForRestoringPage();
}

void CommonWebBrowser::animateTo(sdk::CGPoint offset, double duration, std::function<void(bool finished)> completion) {
  // Weak, so that a running animation does not keep a closed view alive; the block then does
  // nothing.
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  sdk::View::animateWithDuration(
      duration, 0, sdk::ViewAnimationOptionBeginFromCurrentState,
      [weakSelf, offset] {
        auto self = std::static_pointer_cast<CommonWebBrowser>(weakSelf.lock());
        if (self && self->scrollView()) self->scrollView()->setContentOffset(offset);
      },
      std::move(completion));
}

// Only the length counts here: a null or empty history clears the flag, so no reload follows.
void CommonWebBrowser::setNavigationHistory(const std::shared_ptr<History>& history) {
  restoring_ = history && history->length() != 0;
}

void CommonWebBrowser::saveStateAndSuspend(bool suspend) {
  suspended_ = suspend;
  if (!suspend) return;
  // Has to be read before stop(), after which loading() may already be false and the navigation
  // delegate would never hear that the load ended. The report comes last, as a failure without an
  // error, when the page state is already reset.
  bool wasLoading = loading();
  stop();
  resetInternals();
  if (wasLoading) delegateDidFinishLoading(false, std::nullopt);
}

void CommonWebBrowser::restoreStateWithHistory(const std::shared_ptr<History>& /*history*/) {
  resetInternals();
  // The registry the view joined is preferred, since it may not be the shared one; the shared one
  // serves a view that has none or has outlived it.
  std::shared_ptr<BrowserManager> manager = manager_.lock();
  (manager ? manager : BrowserManager::shared())->browserWillBecomeActive(this);
  suspended_ = false;
  // Must follow resetInternals(), which clears this flag. Unlike setNavigationHistory, it is set
  // whatever the history holds.
  restoring_ = true;
}

// Nothing here clears suspended_, so the request is repeated at each layout until the owner
// restores the view; an owner must cope with being asked more than once.
void CommonWebBrowser::requestToResumeIfNeeded() {
  if (!suspended_ || !superview()) return;
  // Sent without asking: the owner of a view that can be suspended answers it.
  if (auto delegate = delegate_.lock()) delegate->requestToResumeBrowser(this);
}

void CommonWebBrowser::reloadForRestoringPage() {
  if (!restoring_ || !window()) return;
  // Later, so that the view is wholly in its window when its engine starts.
  auto self = std::static_pointer_cast<CommonWebBrowser>(shared_from_this());
  sdk::DispatchQueue::main()->async([self] { self->reload(); });
}

// Writes the security state directly, so the delegate is not told of this change, unlike with
// setSecurityState.
void CommonWebBrowser::resetInternals() {
  restoring_ = false;
  securityState_ = kSecurityStateNotSecure;
}

void CommonWebBrowser::setVisualHistoryNavigation(std::shared_ptr<VisualHistoryNavigationGestures> controller) {
  if (controller == visualHistoryNavigation_) return;
  // The old controller removes the recognizers it added, so this must come before the list is
  // cleared and the pointer replaced. A null controller just leaves the view without swipe
  // navigation.
  if (visualHistoryNavigation_) visualHistoryNavigation_->removeGestureRecognizers(visnavGestures_, this);
  visnavGestures_.clear();
  visualHistoryNavigation_ = std::move(controller);
  if (visualHistoryNavigation_)
    visnavGestures_ = visualHistoryNavigation_->addGestureRecognizersToView(this, viewsForVisualNavigation());
}

void CommonWebBrowser::updateVisualNavigation() {
  if (visualHistoryNavigation_) visualHistoryNavigation_->updateGestureRecognizers(visnavGestures_);
}

void CommonWebBrowser::didMoveToWindow() {
  sdk::View::didMoveToWindow();
  // Comes before the reload check: if the owner restores the view within this call, restoring_ is
  // set in time for the next line to post the reload.
  if (window()) requestToResumeIfNeeded();
  reloadForRestoringPage();
}

void CommonWebBrowser::layoutSubviews() {
  requestToResumeIfNeeded();
  sdk::View::layoutSubviews();
}

// The inset is not remembered, so one given during a zoom or without a scroll view must be set
// again by the caller.
void CommonWebBrowser::setContentInset(const sdk::EdgeInsets& inset) {
  sdk::ScrollView* scroll = scrollView();
  if (scroll && !scroll->isZooming()) scroll->setContentInset(inset);
}

sdk::EdgeInsets CommonWebBrowser::contentInset() {
  sdk::ScrollView* scroll = scrollView();
  return scroll ? scroll->contentInset() : sdk::EdgeInsets{};
}

std::optional<sdk::URLRequest> CommonWebBrowser::willLoadRequest(const std::optional<sdk::URLRequest>& request) {
  sdk::URL target = request ? request->url() : sdk::URL();
  std::shared_ptr<SpecialLinkDispatcher> dispatcher = specialLinkDispatcher();
  // Decided before the navigation delegate is asked, so it never sees a special link that leaves
  // the browser.
  if (!target.isNull() && dispatcher && dispatcher->canOpenURL(target) && dispatcher->isURLExternal(target)) {
    dispatcher->openURL(target);
    delegateDidFinishLoading(false, std::nullopt);
    return std::nullopt;
  }
  if (!request) {
    delegateDidFinishLoading(false, std::nullopt);
    return std::nullopt;
  }
  // Judged on the URL as requested, even if the delegate then changes the request. When another
  // application can open it, the load is reported finished, but the delegate's answer is still
  // returned to the engine.
  bool otherApplication = applicationCanOpenURL(target);
  std::optional<sdk::URLRequest> result = delegateWillLoadRequest(*request);
  if (otherApplication || !result) delegateDidFinishLoading(false, std::nullopt);
  return result;
}

bool CommonWebBrowser::applicationCanOpenURL(const sdk::URL& url) {
  // Web addresses stop here, so the system is not asked about them even if another application
  // could open them.
  if (url.isNull() || isHypertext(url)) return false;
  sdk::Application* application = sdk::Application::shared();
  return application && application->canOpenURL(url.absoluteString());
}

void CommonWebBrowser::showDialogWithTitle(const std::string& title, const std::string& message,
                                           const std::string& positiveLabel, const std::string& negativeLabel,
                                           std::weak_ptr<sdk::AlertViewDelegate> delegate,
                                           const std::function<void(sdk::AlertView*)>& configure) {
  // Without a positive label the alert has its cancel button alone.
  std::vector<std::string> others;
  if (!positiveLabel.empty()) others.push_back(positiveLabel);
  auto alert = std::make_shared<sdk::AlertView>(title, message, std::move(delegate), negativeLabel, others);
  if (configure) configure(alert.get());
  alert->show();
}

void CommonWebBrowser::showSavePasswordDialog(const std::function<void(sdk::AlertView*)>& configure) {
  // The button order fixes the indices the answer arrives with, so reordering the labels would
  // change what index 1 or 2 means to the handler. The cast has to be dynamic because View and
  // AlertViewDelegate are unrelated bases of this class.
  auto alert = std::make_shared<sdk::AlertView>(
      Localized("IDS_REMEMBER_PASSWORD_DIALOG_TITLE"), Localized("IDS_REMEMBER_PASSWORD_DIALOG_MESSAGE"),
      std::dynamic_pointer_cast<sdk::AlertViewDelegate>(shared_from_this()),
      Localized("IDS_REMEMBER_PASSWORD_DIALOG_NEVER_BUTTON"),
      std::vector<std::string>{Localized("IDS_REMEMBER_PASSWORD_DIALOG_SAVE_BUTTON"), Localized("IDS_NO_BUTTON")});
  if (configure) configure(alert.get());
  alert->show();
}

void CommonWebBrowser::showAuthenticationDialogWithUsername(const std::string& username, const std::string& server,
                                                            const std::function<void(sdk::AlertView*)>& configure) {
  showDialogWithTitle(Localized("IDS_AUTHENTICATION_DIALOG_TITLE"), server, Localized("IDS_LOGIN_BUTTON"),
                      Localized("IDS_CANCEL_BUTTON"),
                      std::dynamic_pointer_cast<sdk::AlertViewDelegate>(shared_from_this()),
                      [username, configure](sdk::AlertView* alert) {
                        // The style comes first because it gives the alert its text fields, of
                        // which index 0 is the login name. The caller's configure runs last and
                        // can override both.
                        alert->setAlertViewStyle(sdk::AlertViewStyle::LoginAndPasswordInput);
                        if (sdk::TextField* name = alert->textFieldAtIndex(0)) name->setText(username);
                        if (configure) configure(alert);
                      });
}

// Returns a strong reference, so the delegate lives through the call made on it. Null covers both
// a delegate that is gone and one that does not answer the method.
std::shared_ptr<WebBrowserNavigationDelegate> CommonWebBrowser::navDelegateFor(
    WebBrowserNavigationDelegate::Method method) const {
  std::shared_ptr<WebBrowserNavigationDelegate> delegate = navDelegate_.lock();
  return delegate && delegate->respondsTo(method) ? delegate : nullptr;
}

std::shared_ptr<WebBrowserDelegate> CommonWebBrowser::delegateFor(WebBrowserDelegate::Method method) const {
  std::shared_ptr<WebBrowserDelegate> delegate = delegate_.lock();
  return delegate && delegate->respondsTo(method) ? delegate : nullptr;
}

using NavMethod = WebBrowserNavigationDelegate::Method;

void CommonWebBrowser::delegateDidReplace(const sdk::URL& url, const std::string& title) {
  if (auto delegate = navDelegateFor(NavMethod::didReplace)) delegate->didReplace(url, title);
}

void CommonWebBrowser::delegateTitleChanged(const std::string& title) {
  if (auto delegate = navDelegateFor(NavMethod::titleChanged)) delegate->titleChanged(title);
}

void CommonWebBrowser::delegateRequestedToMove(int32_t step) {
  if (auto delegate = navDelegateFor(NavMethod::requestedToMove)) delegate->requestedToMove(step);
}

void CommonWebBrowser::delegateWillNavigateInHistory() {
  if (auto delegate = navDelegateFor(NavMethod::willNavigateInHistory)) delegate->willNavigateInHistory();
}

void CommonWebBrowser::delegateDidReceiveContent() {
  // Cleared even when no delegate listens; otherwise moving the view to a window again would
  // reload a page that has already arrived.
  restoring_ = false;
  if (auto delegate = navDelegateFor(NavMethod::didReceiveContent)) delegate->didReceiveContent();
}

void CommonWebBrowser::delegateDidStartLoading(const sdk::URL& url, PageLoadReason reason) {
  restoring_ = false;
  if (auto delegate = navDelegateFor(NavMethod::didStartLoading)) delegate->didStartLoading(url, reason);
}

// Leaves restoring_ alone: a load that ends with neither a start nor a content report is tried
// again when the view is next activated or enters a window.
void CommonWebBrowser::delegateDidFinishLoading(bool success, const std::optional<sdk::Error>& error) {
  if (auto delegate = navDelegateFor(NavMethod::didFinishLoading)) delegate->didFinishLoading(success, error);
}

void CommonWebBrowser::delegateDidAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos) {
  if (auto delegate = navDelegateFor(NavMethod::didAddToHistory)) delegate->didAddToHistory(url, title, internalPos);
}

void CommonWebBrowser::delegateDidNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return;
  if (auto delegate = navDelegateFor(NavMethod::didNavigateInHistory)) delegate->didNavigateInHistory(point);
}

std::optional<sdk::URLRequest> CommonWebBrowser::delegateWillLoadRequest(const sdk::URLRequest& request) {
  if (auto delegate = navDelegateFor(NavMethod::browserWillLoadRequest))
    return delegate->browserWillLoadRequest(this, request);
  return request;
}

void CommonWebBrowser::delegatePopup(const sdk::URL& url, bool onClick, const std::string& jsTarget,
                                     sdk::CGRect fromRect) {
  std::shared_ptr<WebBrowserDelegate> delegate = delegateFor(WebBrowserDelegate::Method::popup);
  // Checked before the dispatcher, so without an owner that answers popup even an external link is
  // not opened.
  if (!delegate) return;
  std::shared_ptr<SpecialLinkDispatcher> dispatcher = specialLinkDispatcher();
  if (dispatcher && dispatcher->isURLExternal(url)) {
    dispatcher->openURL(url);
    return;
  }
  delegate->popup(url, onClick, jsTarget, fromRect);
}

void CommonWebBrowser::delegateShowContextMenu() {
  if (auto delegate = delegateFor(WebBrowserDelegate::Method::showContextMenu)) delegate->showContextMenu();
}

void CommonWebBrowser::delegateHideContextMenu() {
  if (auto delegate = delegateFor(WebBrowserDelegate::Method::hideContextMenu)) delegate->hideContextMenu();
}

}  // namespace zarvo
