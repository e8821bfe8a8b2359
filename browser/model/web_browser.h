// The protocols of browser views: WebBrowser, the protocols it is made of, and the three
// delegate protocols through which a browser view reports to its owner (its tab's
// content host, or another owner such as the help screen or the browser registry).
//
// Every browser view derives from CommonWebBrowser (browser/model/common_web_browser.h)
// and adopts WebBrowser; the web-view browser and the Vark browser view are the two.
//
// Optional methods have bodies that do nothing and answer the platform's zero. Where the
// sender must know whether a receiver answers a method at all (a browser whose delegate
// does not take a popup opens nothing), the protocol's respondsTo (respondsToExport for
// the export methods) says so: a receiver that implements optional methods lists them
// there.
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

#include "browser/model/focus_element.h"
#include "browser/model/history.h"
#include "browser/model/history_point.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_request.h"
#include "sdk/graphics/geometry.h"
#include "services/shell/page_load_reason.h"

namespace sdk {
class GestureRecognizer;
class ScrollView;
class View;
}  // namespace sdk

namespace zarvo {

class SpecialLinkDispatcher;
class UnknownResourceHandler;
class WebBrowserBase;
class WebBrowserDelegate;
class WebBrowserNavigationDelegate;
class WebBrowserProgressDelegate;

// Every navigation carries its PageLoadReason (services/shell/page_load_reason.h).
using ::PageLoadReason;

// The answers of what a browser asks its page. A browser calls the completion once, on the
// main thread: on a later turn when the answer comes from the page's engine (nobody waits
// for a page), or before returning when the browser has it at hand (a browser that draws
// its page itself, a browser without a page, which answers the platform's zero). Not
// called when the browser's page goes away before it answers. May be empty.
using PageTextAnswer = std::function<void(const std::string& text)>;
using PageNumberAnswer = std::function<void(int32_t value)>;
using PageFlagAnswer = std::function<void(bool value)>;
using FocusElementAnswer = std::function<void(const std::shared_ptr<FocusElement>& element)>;
// Calls the completion, when there is one, with the answer.
template <typename Completion, typename Value>
void GiveAnswer(const Completion& completion, Value&& value) {
  if (completion) completion(std::forward<Value>(value));
}

// Security states of the page a browser shows.
inline constexpr int32_t kSecurityStateNotSecure = 0;

// What the browser base view needs of the swipe-navigation controller attached to it:
// installing its recognizers on the view (and making the extra views' own recognizers
// wait for them), taking them off, and bringing them up to date.
class VisualHistoryNavigationGestures {
 public:
  virtual ~VisualHistoryNavigationGestures() = default;
  virtual std::vector<std::shared_ptr<sdk::GestureRecognizer>> addGestureRecognizersToView(
      sdk::View* view, const std::vector<sdk::View*>& extraViews) = 0;
  virtual void removeGestureRecognizers(const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers,
                                        sdk::View* view) = 0;
  virtual void updateGestureRecognizers(const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers) = 0;
};

class WebBrowserBase : public HistoryPointViewer {
 public:
  // The optional methods.
  enum class Method {
    setNavigationHistory,
    setActive,
    setForeground,
    animateTo,
    saveStateAndSuspend,
    restoreStateWithHistory,
    suspended
  };
  virtual bool respondsTo(Method /*method*/) const { return false; }

  virtual void loadURL(const sdk::URL& url, PageLoadReason reason) = 0;
  // Runs the script in the page; the completion gets its result as text, empty when it
  // fails.
  virtual void stringToEval(const std::string& script, PageTextAnswer completion) = 0;
  virtual void reload() = 0;
  virtual void stop() = 0;
  virtual void shutdown() = 0;
  // Whether the engine shows this URL itself, without loading it.
  virtual bool internalURL(const sdk::URL& url) = 0;
  virtual std::string title() = 0;
  virtual sdk::URL url() = 0;
  // The id the browser registry gave; 0 before registration.
  virtual uint32_t uniqueId() const = 0;
  virtual void setUniqueId(uint32_t uniqueId) = 0;
  virtual bool incognito() const = 0;
  virtual void setIncognito(bool incognito) = 0;
  virtual std::shared_ptr<FocusElement> focusElement() const = 0;
  virtual void setFocusElement(std::shared_ptr<FocusElement> element) = 0;
  virtual sdk::ScrollView* scrollView() = 0;
  virtual bool isAllowedInHistory() = 0;
  // Whether the page the browser shows (or showed last) at the URL is an error page in
  // place of the address's own, the end of a failed load: no visit of the address. No by
  // default.
  virtual bool showsErrorPageAt(const sdk::URL& /*url*/) { return false; }
  virtual std::shared_ptr<SpecialLinkDispatcher> specialLinkDispatcher() = 0;
  virtual int32_t securityState() const = 0;
  virtual void setSecurityState(int32_t state) = 0;
  virtual bool loading() = 0;
  // 0 to 1.
  virtual float progress() = 0;
  virtual std::shared_ptr<WebBrowserDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<WebBrowserDelegate> delegate) = 0;
  virtual std::shared_ptr<WebBrowserNavigationDelegate> navDelegate() const = 0;
  virtual void setNavDelegate(std::weak_ptr<WebBrowserNavigationDelegate> delegate) = 0;
  virtual std::shared_ptr<WebBrowserProgressDelegate> progressDelegate() const = 0;
  virtual void setProgressDelegate(std::weak_ptr<WebBrowserProgressDelegate> delegate) = 0;

  virtual void setNavigationHistory(const std::shared_ptr<History>& /*history*/) {}
  virtual void setActive(bool /*active*/) {}
  virtual void setForeground(bool /*foreground*/) {}
  virtual void animateTo(sdk::CGPoint /*offset*/, double /*duration*/,
                         std::function<void(bool finished)> /*completion*/) {}
  virtual void saveStateAndSuspend(bool /*suspend*/) {}
  virtual void restoreStateWithHistory(const std::shared_ptr<History>& /*history*/) {}
  virtual bool suspended() const { return false; }
};

class WebBrowserFindInPage {
 public:
  virtual ~WebBrowserFindInPage() = default;
  // Searches the page; the completion gets the number of matches.
  virtual void findInPage(const std::string& text, int32_t minResults, PageNumberAnswer completion) = 0;
  virtual void findInPageCount(PageNumberAnswer completion) = 0;
  // Shows the next or previous match; the completion gets its index.
  virtual void findInPageNext(PageNumberAnswer completion) = 0;
  virtual void findInPagePrevious(PageNumberAnswer completion) = 0;
  virtual void findInPageClear() = 0;
};

class WebBrowserTextSelection {
 public:
  virtual ~WebBrowserTextSelection() = default;
  virtual void selectedText(PageTextAnswer completion) = 0;
  virtual void isSelectingText(PageFlagAnswer completion) = 0;
  virtual void cancelTextSelection() = 0;
};

class WebBrowserFocusElement {
 public:
  virtual ~WebBrowserFocusElement() = default;
  virtual void fillFocusElementWithValue(const std::string& value) = 0;
  // The element at the point (null for none), which also becomes the focus element.
  virtual void focusElementForPoint(sdk::CGPoint point, FocusElementAnswer completion) = 0;
  virtual void resetFocusElement() = 0;
  virtual void highlightFocusElement() = 0;
  // The focus element's rectangle, at once: a browser that asks its page for it answers
  // what the page gave with the last focusElementForPoint.
  virtual sdk::CGRect focusElementRectangle() = 0;
};

class WebBrowserExport {
 public:
  enum class Method { saveDocument, printingObject, print, exportToPDF };
  virtual ~WebBrowserExport() = default;
  // Named apart from WebBrowserBase's respondsTo, which the same browser answers.
  virtual bool respondsToExport(Method /*method*/) const { return false; }
  // Saves the page into the file; the completion gets the saved file's path and an
  // error (null on success).
  virtual void saveDocument(
      const std::string& /*path*/, const std::string& /*title*/, const sdk::URL& /*url*/,
      std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> /*completion*/) {}
  // The extension of the files saveDocument writes ("" for a browser that saves none): a
  // saved page is opened again by the kind of browser its extension names.
  virtual std::string savePageExtension() const { return std::string(); }
  virtual std::shared_ptr<void> printingObject() { return nullptr; }
  virtual void print(std::function<void(bool completed, const std::optional<sdk::Error>& error)> /*completion*/) {}
  virtual void exportToPDF() {}
};

class WebBrowserUnknownResourcesHandlers {
 public:
  virtual ~WebBrowserUnknownResourcesHandlers() = default;
  virtual void addUnknownResourceHandler(const std::shared_ptr<UnknownResourceHandler>& /*handler*/,
                                         bool /*withStrongReference*/) {}
  virtual void removeUnknownResourceHandler(const UnknownResourceHandler* /*handler*/) {}
};

class WebBrowserVisualNavigation {
 public:
  virtual ~WebBrowserVisualNavigation() = default;
  virtual void setVisualHistoryNavigation(std::shared_ptr<VisualHistoryNavigationGestures> controller) = 0;
  virtual void updateVisualNavigation() = 0;
};

class WebBrowserExtensions : public WebBrowserFindInPage,
                             public WebBrowserTextSelection,
                             public WebBrowserFocusElement,
                             public WebBrowserExport,
                             public WebBrowserUnknownResourcesHandlers,
                             public virtual WebBrowserVisualNavigation {};

// The protocol of a tab's browser view.
class WebBrowser : public virtual WebBrowserBase, public WebBrowserExtensions {};

// The owner of a browser view.
class WebBrowserDelegate {
 public:
  enum class Method {
    popup,
    securityChanged,
    longPressedElement,
    showContextMenu,
    hideContextMenu,
    selectedSearch,
    requestToSuspendBrowser,
    requestToResumeBrowser,
    browserScrollViewDidScroll
  };
  virtual ~WebBrowserDelegate() = default;
  virtual bool respondsTo(Method /*method*/) const { return false; }

  // The page opens a window: after a click or not, the target window's name, the rect
  // of the element.
  virtual void popup(const sdk::URL& /*url*/, bool /*onClick*/, const std::string& /*jsTarget*/,
                     sdk::CGRect /*fromRect*/) {}
  virtual void securityChanged(int32_t /*state*/) {}
  virtual void longPressedElement(const std::shared_ptr<FocusElement>& /*element*/) {}
  virtual void showContextMenu() {}
  virtual void hideContextMenu() {}
  virtual void selectedSearch(const std::string& /*text*/) {}
  virtual void requestToSuspendBrowser(WebBrowserBase* /*browser*/) {}
  virtual void requestToResumeBrowser(WebBrowserBase* /*browser*/) {}
  virtual void browserScrollViewDidScroll(sdk::ScrollView* /*scrollView*/) {}
};

// The observer of a browser view's loads and of its own back/forward list.
class WebBrowserNavigationDelegate {
 public:
  enum class Method {
    didStartLoading,
    didFinishLoading,
    didStartLoadingResource,
    didFinishLoadingResource,
    didReceiveContent,
    didDeleteEntry,
    willNavigateInHistory,
    didNavigateInHistory,
    didAddToHistory,
    didReplace,
    titleChanged,
    canGoBack,
    canGoForward,
    requestedToMove,
    browserWillLoadRequest
  };
  virtual ~WebBrowserNavigationDelegate() = default;
  virtual bool respondsTo(Method /*method*/) const { return false; }

  virtual void didStartLoading(const sdk::URL& /*url*/, PageLoadReason /*reason*/) {}
  // `error` null on success.
  virtual void didFinishLoading(bool /*success*/, const std::optional<sdk::Error>& /*error*/) {}
  virtual void didStartLoadingResource() {}
  virtual void didFinishLoadingResource(const std::optional<sdk::Error>& /*error*/) {}
  virtual void didReceiveContent() {}
  // The browser dropped the entry at `internalPos` of its own list.
  virtual void didDeleteEntry(const sdk::URL& /*url*/, const std::string& /*title*/, uint32_t /*internalPos*/) {}
  virtual void willNavigateInHistory() {}
  // The browser moved within its own list to the entry the point describes.
  virtual void didNavigateInHistory(const std::shared_ptr<HistoryPoint>& /*point*/) {}
  // The browser added an entry at `internalPos` of its own list.
  virtual void didAddToHistory(const sdk::URL& /*url*/, const std::string& /*title*/, uint32_t /*internalPos*/) {}
  virtual void didReplace(const sdk::URL& /*url*/, const std::string& /*title*/) {}
  virtual void titleChanged(const std::string& /*title*/) {}
  virtual bool canGoBack() { return false; }
  virtual bool canGoForward() { return false; }
  virtual void requestedToMove(int32_t /*step*/) {}
  // The request the browser may load (possibly changed); null refuses it.
  virtual std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase* /*browser*/,
                                                                const sdk::URLRequest& request) {
    return request;
  }
};

class WebBrowserProgressDelegate {
 public:
  virtual ~WebBrowserProgressDelegate() = default;
  virtual void progressChanged(float progress) = 0;
};

}  // namespace zarvo
