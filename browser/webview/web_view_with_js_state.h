// The words of a web-view browser's loads: the load states of a document, the reasons a
// document loads, and the security states beyond "not secure".
#pragma once

#include <cstdint>

#include "sdk/uikit/web_view.h"
#include "services/shell/page_load_reason.h"

namespace zarvo {

// The load state of a web-view document. It only moves forward; every state in between is
// entered in turn.
enum WebViewWithJSState : int32_t {
  WebViewWithJSStateEmpty = 0,           // a new load starts (set directly, not entered)
  WebViewWithJSStatePageHide = 1,        // the old document is being left
  WebViewWithJSStateHasBody = 2,         // the new document has a body
  WebViewWithJSStateHasDOM = 3,          // its tree is complete
  WebViewWithJSStateLoaded = 4,          // its load event fired
  WebViewWithJSStatePageShow = 5,        // it was shown
  WebViewWithJSStateHistoryChanged = 6,  // the load is finished, or the page changed its history
  WebViewWithJSStateCancelled = 7,       // the load was stopped
};
// The state's name; "unknown state" for any other value.
const char* stateStr(int32_t state);

// Why a document loads: the first of the navigation reasons (PageLoadReason), which the
// browser reports with its own loads.
using WebBrowserLoadReason = int32_t;
inline constexpr WebBrowserLoadReason WebBrowserLoadReasonUnkown = kPageLoadReasonNone;
inline constexpr WebBrowserLoadReason WebBrowserLoadReasonLoadRequest = kPageLoadReasonLink;
inline constexpr WebBrowserLoadReason WebBrowserLoadReasonReload = kPageLoadReasonReload;
inline constexpr WebBrowserLoadReason WebBrowserLoadReasonReplace = kPageLoadReasonReplace;
inline constexpr WebBrowserLoadReason WebBrowserLoadReasonHistoryGo = kPageLoadReasonHistory;
inline constexpr WebBrowserLoadReason WebBrowserLoadReasonPushState = kPageLoadReasonPushState;
// Only from the web view's navigation types, without names.
inline constexpr WebBrowserLoadReason kWebBrowserLoadReasonFormSubmitted = kPageLoadReasonFormSubmit;
inline constexpr WebBrowserLoadReason kWebBrowserLoadReasonFormResubmitted = kPageLoadReasonFormResubmit;
// The reason's name for diagnostic texts ("unknown reason" past 5).
const char* WebBrowserLoadReasonName(WebBrowserLoadReason reason);
// The reason a navigation of the web view's type stands for.
WebBrowserLoadReason WebBrowserLoadReasonForNavigationType(sdk::WebViewNavigationType type);

// Security states beyond "not secure" (web_browser.h).
inline constexpr int32_t kSecurityStateSecure = 1;
inline constexpr int32_t kSecurityStateCertificateProblem = 2;
inline constexpr int32_t kSecurityStateConnectionFailed = 3;

}  // namespace zarvo
