// What the web-view browser does with each event the page script reports.
#include <cJSON.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/webview/web_view_with_js.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/value.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// The numbers of a braced list ("{1, 2}"; nested: "{{1, 2}, {3, 4}}"), in order, when
// the text is exactly that form with finite numbers; nothing otherwise.
std::optional<std::vector<double>> BracedNumbers(std::string_view text, int depth) {
  std::vector<double> numbers;
  std::string copy(text);
  const char* p = copy.c_str();
  auto skipSpace = [&p] {
    while (*p == ' ' || *p == '\t') p++;
  };
  auto expect = [&p, &skipSpace](char c) {
    skipSpace();
    if (*p != c) return false;
    p++;
    return true;
  };
  auto number = [&]() -> bool {
    skipSpace();
    char* end = nullptr;
    double value = std::strtod(p, &end);
    if (end == p || !std::isfinite(value)) return false;
    numbers.push_back(value);
    p = end;
    return true;
  };
  auto pair = [&]() { return expect('{') && number() && expect(',') && number() && expect('}'); };
  bool ok = depth == 1 ? pair() : (expect('{') && pair() && expect(',') && pair() && expect('}'));
  skipSpace();
  if (!ok || *p != '\0') return std::nullopt;
  return numbers;
}

std::optional<sdk::CGPoint> PointFromText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<std::vector<double>> numbers = BracedNumbers(*text, 1);
  if (!numbers) return std::nullopt;
  return sdk::CGPointMake((*numbers)[0], (*numbers)[1]);
}

std::optional<sdk::CGRect> RectFromText(const char* text) {
  if (!text) return std::nullopt;
  std::optional<std::vector<double>> numbers = BracedNumbers(text, 2);
  if (!numbers) return std::nullopt;
  return sdk::CGRectMake((*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
}

// The opening a page asks for: its rectangle, whether a click opened it, and its target.
struct WindowOpening {
  sdk::CGRect rect;
  bool click = false;
  std::string frame;
};

// The JSON object of a window opening; nothing when it is no object or its rectangle
// does not read.
std::optional<WindowOpening> WindowOpeningFromJSON(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  cJSON* root = cJSON_ParseWithLength(text->data(), text->size());
  if (!root) return std::nullopt;
  std::optional<WindowOpening> opening;
  if (cJSON_IsObject(root)) {
    std::optional<sdk::CGRect> rect =
        RectFromText(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root, "rect")));
    if (rect) {
      const char* type = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root, "type"));
      const char* frame = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(root, "frame"));
      opening = WindowOpening{*rect, type && std::string_view(type) == "click", frame ? frame : ""};
    }
  }
  cJSON_Delete(root);
  return opening;
}

}  // namespace

void WebViewWithJS::handleJSEvent(ZVJavaScriptEvent event, const ZVJavaScriptArgs& args) {
  auto keep = self();
  updateHistoryState();
  if (event >= ZVJavaScriptEventPageHide && event <= ZVJavaScriptEventDomReady &&
      loadState_ == WebViewWithJSStateHistoryChanged) {
    // A new document began without a load this side saw starting.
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
      std::optional<WindowOpening> opening = WindowOpeningFromJSON(args[1]);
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
      std::optional<sdk::CGPoint> point = PointFromText(args[0]);
      sdk::ScrollView* scroll = scrollView();
      if (!point || !scroll || scroll->maximumZoomScale() <= 0) break;
      double width = scroll->bounds().size.width / scroll->maximumZoomScale();
      double height = scroll->bounds().size.height / scroll->maximumZoomScale();
      scroll->zoomToRect(sdk::CGRectMake(point->x - width / 2, point->y - height / 2, width, height), true);
      stringToEval("__zarvo.NearbyLinks.highlight()");
      break;
    }
    default: break;
  }
  syncHistory(true);
}

}  // namespace zarvo
