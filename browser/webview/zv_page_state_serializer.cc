#include "browser/webview/zv_page_state_serializer.h"

#include "browser/webview/zv_javascript_injections.h"
#include "sdk/uikit/web_view.h"

namespace zarvo {

std::string ZVPageStateSerializer::serialize(sdk::WebView* webView) {
  return webView ? webView->pageFact(kReadScript) : std::string();
}

void ZVPageStateSerializer::restore(sdk::WebView* webView, const std::string& state) {
  if (!webView) return;
  // Escaped: a stored quote or line end must not end the literal and run as script.
  webView->evaluateJavaScript("__zarvo.PageState.fillFormsState('" + JavaScriptStringLiteralBody(state) + "')");
}

}  // namespace zarvo
