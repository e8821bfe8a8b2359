// What the web-view browser does with each event the page script reports.
#include <optional>
#include <string>

#include "browser/webview/web_view_with_js.h"
#include "browser/webview/zv_bridge_arguments.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/value.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
void WebViewWithJS::handleJSEvent(ZVJavaScriptEvent event, const ZVJavaScriptArgs& args) {
  auto keep = self();
  updateHistoryState();
  if (event >= ZVJavaScriptEventPageHide && event <= ZVJavaScriptEventDomReady &&
      loadState_ == WebViewWithJSStateHistoryChanged) {
    if (!failedDocumentURL_.isNull() && event != ZVJavaScriptEventPageHide) {
      // The failed document's parser ending with what arrived is no new document: no load and
      // no progress. Leaving it (its page hide), or a document at another address, is one.
      sdk::URL page = jsURL();
      if (page.isNull() || isEquivalent(page, failedDocumentURL_)) {
        syncHistory(true);
        return;
      }
    }
    // A new document began without a load this side saw starting.
    failedDocumentURL_ = sdk::URL();
    loadState_ = WebViewWithJSStateEmpty;
    startProgress();
  }
  switch (event) {
    case ZVJavaScriptEventPageHide: setLoadState(WebViewWithJSStatePageHide); break;
    case ZVJavaScriptEventHasBody:
      if (loadingURL_.isNull() && possibleFrameURL_.isNull()) possibleFrameURL_ = jsURL();
      setLoadState(WebViewWithJSStateHasBody);
      break;
    case ZVJavaScriptEventDomReady: setLoadState(WebViewWithJSStateHasDOM); break;
    case ZVJavaScriptEventLoad: setLoadState(WebViewWithJSStateLoaded); break;
    case ZVJavaScriptEventPageShow: setLoadState(WebViewWithJSStatePageShow); break;
    case ZVJavaScriptEventClick: {
      const std::optional<std::string>& target = args[0];
      if (!target || target->empty() || *target == "null") {
        sdk::URL link = URLWithNeededEscapes(args[1].value_or(""));
        if (!link.isNull()) possibleFrameURL_ = link;
      }
      break;
    }
    case ZVJavaScriptEventHistoryGo:
      delegateRequestedToMove(int32_t(sdk::Value(args[0].value_or("")).integerValue()));
      break;
    case ZVJavaScriptEventHistoryBack: delegateRequestedToMove(-1); break;
    case ZVJavaScriptEventHistoryForward: delegateRequestedToMove(1); break;
    case ZVJavaScriptEventPopState: {
      setLoadState(WebViewWithJSStateHistoryChanged);
      // Half a point down and back makes the web view draw again what the script changed.
      bool couldRestore = canRestoreViewPort_;
      if (sdk::ScrollView* scroll = scrollView()) {
        sdk::CGPoint offset = scroll->contentOffset();
        scroll->setContentOffset(sdk::CGPointMake(offset.x, offset.y + 0.5), true);
        scroll->setContentOffset(offset, true);
      }
      canRestoreViewPort_ = couldRestore;
      break;
    }
    case ZVJavaScriptEventReplaceState: delegateDidReplace(url(), title()); break;
    case ZVJavaScriptEventWillChangeState: delegateWillNavigateInHistory(); break;
    case ZVJavaScriptEventLocationAssign:
    case ZVJavaScriptEventLocationReplace: {
      if (!args[0]) break;
      sdk::URL address = prepareNewURL(*args[0]);
      if (address.isNull()) break;
      willStartLoading(address, event == ZVJavaScriptEventLocationAssign ? WebBrowserLoadReasonLoadRequest
                                                                         : WebBrowserLoadReasonReplace);
      break;
    }
    case ZVJavaScriptEventLocationReload: willStartLoading(url(), WebBrowserLoadReasonReload); break;
    case ZVJavaScriptEventWindowOpen: {
      std::optional<ZVWindowOpening> opening =
          args[1] ? ZVBridgeWindowOpening(*args[1]) : std::optional<ZVWindowOpening>();
      if (!opening) break;
      sdk::URL address = prepareNewURL(args[0].value_or(""));
      // Only a touch that just ended makes it the user's opening, whatever the page says.
      delegatePopup(address, touchEndedRecently(), opening->frame, convertRectToView(opening->rect, nullptr));
      break;
    }
    case ZVJavaScriptEventAcceptCertificate: {
      // Only from this browser's own certificate page, right after the user touched it.
      sdk::URL page = jsURL();
      if (touchEndedRecently() && isHttps(page) && securityState() == kSecurityStateCertificateProblem &&
          StandardURLProtocol::areIssuesWithSertificate(generateProtectionSpace(page)))
        requestedToAcceptCertificate();
      break;
    }
    case ZVJavaScriptEventDocumentTitle: delegateTitleChanged(title()); break;
    case ZVJavaScriptEventNearbyLinksAtPoint: {
      std::optional<sdk::CGPoint> point = args[0] ? ZVBridgePoint(*args[0]) : std::optional<sdk::CGPoint>();
      sdk::ScrollView* scroll = scrollView();
      if (!point || !scroll || scroll->maximumZoomScale() <= 0) break;
      double width = scroll->bounds().size.width / scroll->maximumZoomScale();
      double height = scroll->bounds().size.height / scroll->maximumZoomScale();
      scroll->zoomToRect(sdk::CGRectMake(point->x - width / 2, point->y - height / 2, width, height), true);
      evalInPage("__zarvo.NearbyLinks.highlight()");
      break;
    }
    default: break;
  }
  syncHistory(true);
}

}  // namespace zarvo
