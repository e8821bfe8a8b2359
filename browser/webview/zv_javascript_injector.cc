/*
 * Connects pages and browser in both directions: it inserts the script element into HTML as chunks
 * arrive, and turns the script's navigations into events. On the way in, filterConnection checks
 * the load, asks findInjectionLocation for an offset in the chunk and marks the load once the
 * element is in. On the way back, delegateShouldStartLoadWithRequest recognises the token, splits
 * the query with parseQueryString and parseArguments, and calls handleJSAction, which maps the
 * action to an event for handleJSEvent. For a page already in a web view, injectInto evaluates the
 * script there.
 */
#include "browser/webview/zv_javascript_injector.h"

#include <cstring>

#include "browser/webview/zv_javascript_injections.h"
#include "net/protocols/common_url_protocol.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_response.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

// --- Events ---

ZVJavaScriptInjectorDelegate::~ZVJavaScriptInjectorDelegate() = default;

void ZVJavaScriptInjectorDelegate::handleJSAction(std::string_view action,
                                                  const std::optional<std::vector<std::string>>& args) {
  // Slots without an argument stay null, so a handler can tell a missing argument from an empty
  // one.
  ZVJavaScriptArgs taken;
  if (args)
    for (size_t i = 0; i < taken.size() && i < args->size(); i++) taken[i] = (*args)[i];
  ZVJavaScriptEvent event = ZVJavaScriptEventForAction(action);
  if (event == ZVJavaScriptEventNone) return;
  handleJSEvent(event, taken);
}

// --- Bridge requests ---

ZVJavaScriptInjector& ZVJavaScriptInjector::shared() {
  // Registration happens inside the initializer of the static, which runs once even when threads
  // race, so the monitor gets the filter a single time.
  static ZVJavaScriptInjector* const instance = [] {
    auto injector = std::make_shared<ZVJavaScriptInjector>(ZVJavaScriptInjections::shared());
    ZVConnectionsMonitor::shared().addConnectionDataFilter(injector);
    return injector.get();  // the monitor keeps it for the rest of the process
  }();
  return *instance;
}

// Only a reference is kept, so the injections object must outlive the injector.
ZVJavaScriptInjector::ZVJavaScriptInjector(ZVJavaScriptInjections& injections) : injections_(injections) {}

bool ZVJavaScriptInjector::delegateShouldStartLoadWithRequest(ZVJavaScriptInjectorDelegate* delegate,
                                                              const sdk::URLRequest& request,
                                                              sdk::WebViewNavigationType) {
  const std::string& token = ZVBridgeToken();
  std::optional<std::string> path = request.url().percentEncodedPath();
  // An empty token would match every path that begins with "/", so it turns the bridge off. The
  // length test keeps the comparison, which starts after the slash, inside the path. Only the
  // start has to match: more text after the token still makes a bridge request.
  if (token.empty() || !path || path->size() < token.size() + 1 || (*path)[0] != '/' ||
      path->compare(1, token.size(), token) != 0)
    return true;

  // The query is split while still percent-encoded, so an encoded "&" or "=" inside a value does
  // not act as a separator.
  std::map<std::string, std::string> query = parseQueryString(request.url().query().value_or(""));
  std::optional<std::vector<std::string>> args;
  if (auto found = query.find(kZVBridgeArgsKey); found != query.end()) {
    args = parseArguments(found->second);
    if (!args) return false;  // a damaged argument voids the event; the request is still consumed
  }
  auto action = query.find(kZVBridgeActionKey);
  // A request without an action passes an empty name, which maps to no event. The view points into
  // the query map, which lives until the call returns.
  if (delegate) delegate->handleJSAction(action == query.end() ? std::string_view() : action->second, args);
  return false;
}

std::map<std::string, std::string> ZVJavaScriptInjector::parseQueryString(std::string_view query) {
  std::map<std::string, std::string> parts;
  size_t start = 0;
  // With "<=" a start equal to the size gives one last empty part, which is dropped for lack of
  // "="; after the last part start becomes size + 1 and the loop ends.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    size_t equals = part.find('=');
    if (equals != std::string_view::npos)
      parts[std::string(part.substr(0, equals))] = std::string(part.substr(equals + 1));
    start = end + 1;
  }
  return parts;
}

std::optional<std::vector<std::string>> ZVJavaScriptInjector::parseArguments(std::string_view args) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = args.find(',', start);
    // Splitting comes before decoding, so "a%2Cb,c" gives "a,b" and "c". An empty text gives one
    // empty piece rather than none.
    std::optional<std::string> piece =
        sdk::StringByRemovingPercentEncoding(args.substr(start, end == std::string_view::npos ? end : end - start));
    if (!piece) return std::nullopt;
    pieces.push_back(std::move(*piece));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// --- The response filter ---

namespace {

// White space as the tag patterns know it: the regular-expression class \s over the bytes
// read as Latin-1, so the no-break space (0xA0) counts.
bool IsTagSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0xA0; }

// The first match of each anchor pattern, found in one pass over the tags.
struct Anchors {
  // Each range starts out as kZVNotFound, which marks a slot that is still free.
  ZVRange head, headClose, body, html, script;
};

// Walks from "<" to "<" and compares the name behind each one with the anchors, filling a slot
// only on its first match. In "<html><head>" the html range becomes {0, 6} and the head range {6,
// 6}.
Anchors FindAnchors(std::string_view text) {
  Anchors found;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // A tag matches only when a ">" follows its name somewhere: past the last ">" nothing
  // can match any more.
  const void* lastGreater = text.empty() ? nullptr : memrchr(begin, '>', text.size());
  if (!lastGreater) return found;
  const char* const stop = static_cast<const char*>(lastGreater);

  // One count per slot; when all five are filled the rest of the text is not scanned.
  int missing = 5;
  auto take = [&](ZVRange& slot, const char* open, const char* nameEnd) {
    if (slot.location != kZVNotFound || nameEnd > stop) return;
    // This search cannot fail: nameEnd is not past stop, and stop itself points at a ">".
    const char* close = static_cast<const char*>(std::memchr(nameEnd, '>', size_t(end - nameEnd)));
    slot = {size_t(open - begin), size_t(close + 1 - open)};
    missing--;
  };
  for (const char* p = begin; missing > 0 && p < stop;) {
    const char* open = static_cast<const char*>(std::memchr(p, '<', size_t(stop - p)));
    if (!open) break;
    const char* q = open + 1;
    while (q < end && IsTagSpace(static_cast<unsigned char>(*q))) q++;
    size_t left = size_t(end - q);
    if (q < end && *q == '/') {
      const char* r = q + 1;
      while (r < end && IsTagSpace(static_cast<unsigned char>(*r))) r++;
      if (sdk::StartsWithIgnoringAsciiCase(std::string_view(r, size_t(end - r)), "head"))
        take(found.headClose, open, r + 4);
    } else if (sdk::StartsWithIgnoringAsciiCase(std::string_view(q, left), "head")) {
      take(found.head, open, q + 4);
    } else if (sdk::StartsWithIgnoringAsciiCase(std::string_view(q, left), "body")) {
      take(found.body, open, q + 4);
    } else if (sdk::StartsWithIgnoringAsciiCase(std::string_view(q, left), "html")) {
      take(found.html, open, q + 4);
    } else if (sdk::StartsWithIgnoringAsciiCase(std::string_view(q, left), "script")) {
      take(found.script, open, q + 6);
    }
    // Going on right behind this "<", not behind the tag's end, means a "<" inside an unfinished
    // tag is still looked at.
    p = open + 1;
  }
  return found;
}

// Whether a match lies before another; a missing one lies after everything.
bool Before(const ZVRange& a, const ZVRange& b) { return a.location != kZVNotFound && a.location < b.location; }

}  // namespace

// A missing script tag has the largest possible location, so a head, body or html tag that was
// found counts as lying before it. In "<script></script><head></head>" the head at 17 comes after
// the script at 0, so the closing head tag at 23 decides.
ZVRange ZVJavaScriptInjector::findInjectionLocation(std::string_view html) {
  Anchors a = FindAnchors(html);
  if (Before(a.head, a.script)) return {a.head.location + a.head.length, 0};
  if (a.headClose.location != kZVNotFound) return {a.headClose.location, 0};
  if (Before(a.body, a.script)) return {a.body.location, 0};
  if (Before(a.html, a.script)) return {a.html.location + a.html.length, 0};
  // Without a script tag this location is kZVNotFound, which is the answer for no anchor.
  return {a.script.location, 0};
}

std::string ZVJavaScriptInjector::filterConnection(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                                   std::string data) {
  auto* load = dynamic_cast<CommonURLProtocol*>(protocol.get());
  // The cast also gives null for a null protocol. A load that has its script is passed on before
  // any other test, so its later chunks cost no search.
  if (!load || load->isScriptInjected()) return data;
  std::shared_ptr<const sdk::URLResponse> response = load->response();
  if (!response || !response->asHTTP()) return data;
  const std::string& type = response->MIMEType();
  if (type != "text/html" && type != "application/xhtml+xml") return data;
  sdk::URLRequest request = load->request();
  if (!webViewIdentifier(request) || isInternal(request.url())) return data;
  // Only a top-level document carries the script, so no frame of another site learns the
  // bridge token.
  if (request.url().absoluteString() != request.mainDocumentURL().absoluteString()) return data;

  ZVRange where = findInjectionLocation(data);
  // Each chunk is searched on its own. One without an anchor leaves the flag unset, so the next
  // chunk of the load gets its turn.
  if (where.location == kZVNotFound) return data;
  data.insert(where.location, injections_.injectionData());
  load->setScriptInjected(true);
  return data;
}

// --- Late injection ---

bool ZVJavaScriptInjector::hasInjectedJavaScript(sdk::WebView* webView) {
  // The fact is the script expression's result as text, hence the comparison with "true".
  return webView && webView->pageFact(kInjectedScript) == "true";
}

void ZVJavaScriptInjector::injectInto(sdk::WebView* webView) {
  if (!webView) return;
  // Being static, this uses the shared injections, not those an injector was made with.
  const std::string& code = ZVJavaScriptInjections::shared().injectionCode();
  if (code.empty() || hasInjectedJavaScript(webView)) return;
  webView->evaluateJavaScript(code);
}

}  // namespace zarvo
