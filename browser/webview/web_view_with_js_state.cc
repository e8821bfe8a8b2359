/*
 * Gives load states and load reasons their names as text, and translates the web view's navigation
 * types into load reasons, through three switches that keep no state and can be called in any
 * order.
 */
#include "browser/webview/web_view_with_js_state.h"

namespace zarvo {

// The result is a string literal, so it is never null and the caller must not free it.
const char* stateStr(int32_t state) {
  switch (state) {
    case WebViewWithJSStateEmpty: return "WebViewWithJSStateEmpty";
    case WebViewWithJSStatePageHide: return "WebViewWithJSStatePageHide";
    case WebViewWithJSStateHasBody: return "WebViewWithJSStateHasBody";
    case WebViewWithJSStateHasDOM: return "WebViewWithJSStateHasDOM";
    case WebViewWithJSStateLoaded: return "WebViewWithJSStateLoaded";
    case WebViewWithJSStatePageShow: return "WebViewWithJSStatePageShow";
    case WebViewWithJSStateHistoryChanged: return "WebViewWithJSStateHistoryChanged";
    case WebViewWithJSStateCancelled: return "WebViewWithJSStateCancelled";
    default: return "unknown state";
  }
}

WebBrowserLoadReason WebBrowserLoadReasonForNavigationType(sdk::WebViewNavigationType type) {
  switch (type) {
    // A clicked link gets the same reason as a load requested with kPageLoadReasonLink, so the
    // reason alone can't tell the two apart.
    case sdk::WebViewNavigationTypeLinkClicked: return WebBrowserLoadReasonLoadRequest;
    case sdk::WebViewNavigationTypeFormSubmitted: return kWebBrowserLoadReasonFormSubmitted;
    case sdk::WebViewNavigationTypeBackForward: return WebBrowserLoadReasonHistoryGo;
    case sdk::WebViewNavigationTypeReload: return WebBrowserLoadReasonReload;
    case sdk::WebViewNavigationTypeFormResubmitted: return kWebBrowserLoadReasonFormResubmitted;
    // WebViewNavigationTypeOther has no case of its own and ends here, so a redirected request of
    // that type is reported with reason 0.
    default: return WebBrowserLoadReasonUnkown;
  }
}

const char* WebBrowserLoadReasonName(WebBrowserLoadReason reason) {
  switch (reason) {
    case WebBrowserLoadReasonUnkown: return "WebBrowserLoadReasonUnkown";
    case WebBrowserLoadReasonLoadRequest: return "WebBrowserLoadReasonLoadRequest";
    case WebBrowserLoadReasonReload: return "WebBrowserLoadReasonReload";
    case WebBrowserLoadReasonReplace: return "WebBrowserLoadReasonReplace";
    case WebBrowserLoadReasonHistoryGo: return "WebBrowserLoadReasonHistoryGo";
    case WebBrowserLoadReasonPushState: return "WebBrowserLoadReasonPushState";
    // Both form reasons that the mapping above can return end here, as do negative values.
    default: return "unknown reason";
  }
}

}  // namespace zarvo
