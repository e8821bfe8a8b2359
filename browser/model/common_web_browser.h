// CommonWebBrowser: the view every browser view derives from (the web-view browser and
// the Vark browser view). It does what is the same for every page engine: registration
// with the browser registry, the delegates and the forwarding of every event to them,
// suspension and restoring, the security state, history-point conversion, the
// interception of requests for special links and other applications, the swipe-
// navigation controller, and three alert dialogs. Loading, title, URL, progress and
// script evaluation belong to the subclasses; the base answers them with empty values.
//
// A browser view is made with create<T>(), which registers it with the browser registry
// once it is owned (the registry holds it weakly) and then lets it set up what needs it
// owned (setupInternals); shutdown() or destruction removes it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/model/web_browser.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class BrowserManager;

class CommonWebBrowser : public sdk::View,
                         public virtual WebBrowserBase,
                         public virtual WebBrowserVisualNavigation,
                         public sdk::AlertViewDelegate {
 public:
  // initWithFrame:incognito: for a view of class T made with `args` (which the T
  // constructor passes on to CommonWebBrowser's): the view, registered.
  template <typename T, typename... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    auto browser = std::make_shared<T>(std::forward<Args>(args)...);
    browser->registerWithManager();
    static_cast<CommonWebBrowser*>(browser.get())->setupInternals();
    return browser;
  }

  explicit CommonWebBrowser(const sdk::CGRect& frame, bool incognito = false);
  ~CommonWebBrowser() override;

  const char* className() const override { return "CommonWebBrowser"; }
  bool respondsTo(WebBrowserBase::Method method) const override;

  // --- Engine methods: subclasses answer them ---
  void loadURL(const sdk::URL& /*url*/, PageLoadReason /*reason*/) override {}
  void stringToEval(const std::string& /*script*/, PageTextAnswer completion) override {
    GiveAnswer(completion, std::string());
  }
  void reload() override {}
  void stop() override {}
  bool internalURL(const sdk::URL& /*url*/) override { return false; }
  std::string title() override { return std::string(); }
  sdk::URL url() override { return sdk::URL(); }
  sdk::ScrollView* scrollView() override { return nullptr; }
  std::shared_ptr<SpecialLinkDispatcher> specialLinkDispatcher() override { return nullptr; }
  bool loading() override { return false; }
  float progress() override { return 0; }
  void savePoint(const std::shared_ptr<HistoryPoint>& /*point*/, HistorySaveReason /*reason*/) override {}
  // The extra views whose own recognizers wait for the swipe-navigation ones.
  virtual std::vector<sdk::View*> viewsForVisualNavigation() { return {}; }

  // Leaves the registry and drops the three delegates.
  void shutdown() override;
  // False for a URL the engine shows itself, an error page, or a URL a special link sends
  // to another application; a browser without a dispatcher allows the others.
  bool isAllowedInHistory() override;
  // Tells the delegate of a change.
  void setSecurityState(int32_t state) override;

  // --- History points ---
  // Loads the point's URL as a link; the outcome comes through the navigation delegate.
  bool loadPoint(const std::shared_ptr<HistoryPoint>& point) override;
  std::shared_ptr<HistoryPoint> allocHistoryPoint() override;
  bool nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override;
  // The point itself when native; else a native point with its title, URL and index.
  std::shared_ptr<HistoryPoint> convertHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override;

  // --- Activity, suspension and restoring ---
  // Active: reloads the page when it is being restored.
  void setActive(bool active) override;
  // Scrolls the page to the offset in an animation of the duration.
  void animateTo(sdk::CGPoint offset, double duration, std::function<void(bool finished)> completion) override;
  // A history that is not empty makes the view restore its page.
  void setNavigationHistory(const std::shared_ptr<History>& history) override;
  // True: stops the engine, forgets the page state and, when a load was running, reports
  // it finished; the owner resumes the view later. False: only clears the flag.
  void saveStateAndSuspend(bool suspend) override;
  // The view becomes active for the registry and restores its page when next shown.
  void restoreStateWithHistory(const std::shared_ptr<History>& history) override;
  bool suspended() const override { return suspended_; }
  bool restoring() const { return restoring_; }
  void setRestoring(bool restoring) { restoring_ = restoring; }
  // Asks the delegate to resume the view when it is suspended and has a superview.
  void requestToResumeIfNeeded();
  // Posts a reload to the main queue when restoring and in a window.
  void reloadForRestoringPage();
  // Forgets the page's state; subclasses extend it.
  virtual void resetInternals();

  // --- Swipe navigation ---
  void setVisualHistoryNavigation(std::shared_ptr<VisualHistoryNavigationGestures> controller) override;
  void updateVisualNavigation() override;
  const std::shared_ptr<VisualHistoryNavigationGestures>& visualHistoryNavigation() const {
    return visualHistoryNavigation_;
  }
  const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& visnavGestures() const { return visnavGestures_; }

  // --- View ---
  void didMoveToWindow() override;
  void layoutSubviews() override;
  // Given to the scroll view, except while the user zooms (then dropped).
  virtual void setContentInset(const sdk::EdgeInsets& inset);
  virtual sdk::EdgeInsets contentInset();

  // --- Requests ---
  // The filter every request of the engine passes last: special links that leave the
  // browser are opened and refused; the navigation delegate may change or refuse the
  // request; a refused request, or a URL another application opens, is reported finished.
  virtual std::optional<sdk::URLRequest> willLoadRequest(const std::optional<sdk::URLRequest>& request);
  // Whether the URL is no web page and another application opens it.
  bool applicationCanOpenURL(const sdk::URL& url);

  // --- Dialogs (texts are "IDS_" keys' translations; index 0 is the cancel button) ---
  void showDialogWithTitle(const std::string& title, const std::string& message, const std::string& positiveLabel,
                           const std::string& negativeLabel, std::weak_ptr<sdk::AlertViewDelegate> delegate,
                           const std::function<void(sdk::AlertView*)>& configure);
  // Never (0), save (1), no (2); the answer reaches this view as the alert's delegate.
  void showSavePasswordDialog(const std::function<void(sdk::AlertView*)>& configure);
  // A login and password alert for the server with the user name filled in; login (1),
  // cancel (0).
  void showAuthenticationDialogWithUsername(const std::string& username, const std::string& server,
                                            const std::function<void(sdk::AlertView*)>& configure);

  // --- Forwarding to the delegates: each calls the delegate only when it answers ---
  void delegateDidReplace(const sdk::URL& url, const std::string& title);
  void delegateTitleChanged(const std::string& title);
  void delegateRequestedToMove(int32_t step);
  // The three history reports are virtual: a browser that mirrors its engine's list
  // follows what it reported.
  virtual void delegateWillNavigateInHistory();
  // Both end restoring first.
  void delegateDidReceiveContent();
  void delegateDidStartLoading(const sdk::URL& url, PageLoadReason reason);
  void delegateDidFinishLoading(bool success, const std::optional<sdk::Error>& error);
  virtual void delegateDidAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos);
  // Nothing for a null point.
  virtual void delegateDidNavigateInHistory(const std::shared_ptr<HistoryPoint>& point);
  // The delegate's answer; the request itself when it does not answer.
  std::optional<sdk::URLRequest> delegateWillLoadRequest(const sdk::URLRequest& request);
  // A special link that leaves the browser is opened instead of reaching the delegate.
  void delegatePopup(const sdk::URL& url, bool onClick, const std::string& jsTarget, sdk::CGRect fromRect);
  void delegateShowContextMenu();
  void delegateHideContextMenu();

  // --- Accessors ---
  uint32_t uniqueId() const override { return uniqueId_; }
  void setUniqueId(uint32_t uniqueId) override { uniqueId_ = uniqueId; }
  bool incognito() const override { return incognito_; }
  void setIncognito(bool incognito) override { incognito_ = incognito; }
  std::shared_ptr<FocusElement> focusElement() const override { return focusElement_; }
  void setFocusElement(std::shared_ptr<FocusElement> element) override { focusElement_ = std::move(element); }
  int32_t securityState() const override { return securityState_; }
  std::shared_ptr<WebBrowserDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebBrowserDelegate> delegate) override { delegate_ = std::move(delegate); }
  std::shared_ptr<WebBrowserNavigationDelegate> navDelegate() const override { return navDelegate_.lock(); }
  void setNavDelegate(std::weak_ptr<WebBrowserNavigationDelegate> delegate) override {
    navDelegate_ = std::move(delegate);
  }
  std::shared_ptr<WebBrowserProgressDelegate> progressDelegate() const override { return progressDelegate_.lock(); }
  void setProgressDelegate(std::weak_ptr<WebBrowserProgressDelegate> delegate) override {
    progressDelegate_ = std::move(delegate);
  }
  int32_t loadReason() const { return loadReason_; }
  void setLoadReason(int32_t reason) { loadReason_ = reason; }

  // Registers the view with the shared browser registry when it has no id yet (create()
  // does).
  void registerWithManager();
  // The registry the view joined (which it leaves on shutdown); null before it joined.
  std::shared_ptr<BrowserManager> manager() const { return manager_.lock(); }
  void setManager(std::weak_ptr<BrowserManager> manager) { manager_ = std::move(manager); }

 protected:
  // Runs once the view is owned and registered (create() calls it): what a subclass sets
  // up that hands out weak references to the view.
  virtual void setupInternals() {}

 private:
  std::shared_ptr<WebBrowserNavigationDelegate> navDelegateFor(WebBrowserNavigationDelegate::Method method) const;
  std::shared_ptr<WebBrowserDelegate> delegateFor(WebBrowserDelegate::Method method) const;

  bool incognito_ = false;
  bool suspended_ = false;
  bool restoring_ = false;
  std::weak_ptr<WebBrowserDelegate> delegate_;
  std::weak_ptr<WebBrowserNavigationDelegate> navDelegate_;
  std::weak_ptr<WebBrowserProgressDelegate> progressDelegate_;
  uint32_t uniqueId_ = 0;
  std::shared_ptr<FocusElement> focusElement_;
  int32_t securityState_ = kSecurityStateNotSecure;
  std::shared_ptr<VisualHistoryNavigationGestures> visualHistoryNavigation_;
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> visnavGestures_;
  int32_t loadReason_ = 0;
  std::weak_ptr<BrowserManager> manager_;
};

}  // namespace zarvo
