// What the web-view browser runs in its page and reads back from it: scripts evaluated, the
// page facts the web view keeps from the page's last event (its address, title, kind, the
// page script's presence), and the marking of requests for the page script.
#include "browser/webview/web_view_with_js.h"
#include "browser/webview/zv_javascript_injector.h"
#include "browser/webview/zv_page_state_serializer.h"
#include "sdk/foundation/value.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

bool TextBool(const std::string& text) { return sdk::Value(text).boolValue(); }

constexpr char kPageURLScript[] = "document.location.href";
constexpr char kIsHTMLScript[] = "document.documentElement != null";

}  // namespace

// The page script cuts long titles in the document already; a page without it (injection
// off, a document it never reached) is cut here, before its answer is copied over.
const std::string& WebViewWithJS::pageTitleScript() {
  static const std::string script =
      "(function (title, most) {\n"
      "  if (title.length <= most) return title;\n"
      "  var end = most, last = title.charCodeAt(end - 1);\n"
      "  if (last >= 0xD800 && last <= 0xDBFF) end--;\n"
      "  return title.slice(0, end);\n"
      "})(document.title, " +
      std::to_string(kPageTitleLength) + ")";
  return script;
}

void WebViewWithJS::stringToEval(const std::string& script, PageTextAnswer completion) {
  if (webView_)
    webView_->evaluateJavaScript(script, std::move(completion));
  else
    GiveAnswer(completion, std::string());
}

void WebViewWithJS::askPage(std::vector<std::string> scripts,
                            std::function<void(const std::vector<std::string>& answers)> done) {
  if (!webView_ || scripts.empty()) {
    if (done) done(std::vector<std::string>(scripts.size()));
    return;
  }
  // The page answers in the order asked: the last answer completes the list.
  auto answers = std::make_shared<std::vector<std::string>>();
  answers->reserve(scripts.size());
  const size_t count = scripts.size();
  for (size_t i = 0; i < count; i++) {
    webView_->evaluateJavaScript(scripts[i], [answers, count, done](const std::string& answer) {
      answers->push_back(answer);
      if (answers->size() == count && done) done(*answers);
    });
  }
}

void WebViewWithJS::evalInPage(const std::string& script) {
  if (webView_) webView_->evaluateJavaScript(script);
}

std::vector<std::string> WebViewWithJS::pageFactScripts() const {
  return {kPageURLScript,    pageTitleScript(),
          kIsHTMLScript,     ZVJavaScriptInjector::kInjectedScript,
          kSecurePageScript, ZVPageStateSerializer::kReadScript};
}

std::string WebViewWithJS::jsURLString() { return webView_ ? webView_->pageFact(kPageURLScript) : std::string(); }

// None while the page has not told its address (between documents, or before its facts are
// read): an empty text is no address, and read as one it would name the shown entry "".
sdk::URL WebViewWithJS::jsURL() {
  const std::string text = jsURLString();
  return text.empty() ? sdk::URL() : URLWithNeededEscapes(text);
}

std::string WebViewWithJS::jsTitle() { return webView_ ? webView_->pageFact(pageTitleScript()) : std::string(); }

bool WebViewWithJS::isHTMLDocument() { return webView_ && TextBool(webView_->pageFact(kIsHTMLScript)); }

bool WebViewWithJS::shouldInjectJavaScriptForURL(const sdk::URL& url) {
  if (disableJavaScriptInjection_ || isInternal(url)) return false;
  return isHTMLDocument();
}

sdk::URL WebViewWithJS::prepareNewURL(const std::string& text) {
  sdk::URL page = jsURL();
  sdk::URL base = page.baseURL();
  if (base.isNull() && !page.isNull()) {
    std::string address = page.absoluteString();
    base = !address.empty() && address.back() == '/' ? page : page.URLByDeletingLastPathComponent();
  }
  sdk::URL resolved = sdk::URL::URLWithString(text, base);
  if (resolved.isNull()) resolved = URLWithNeededEscapes(text);
  return resolved.absoluteURL();
}

void WebViewWithJS::setIdToRequest(sdk::URLRequest& request) {
  // A new load of the address may bring its page this time: known once it has ended with
  // no error page on its way.
  errorPages_.loadAsked(request.url());
  if (shouldInjectJavaScriptForURL(request.url())) setWebViewIdentifier(request, uniqueId());
  setWebReqDelegate(request, std::static_pointer_cast<WebViewRequestDelegate>(self()));
}

}  // namespace zarvo
