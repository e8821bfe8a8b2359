// ZVJavaScriptInjector: puts the page script into the HTML of web-view documents on their
// way to the web view (a connection data filter of the connections monitor), and takes
// the script's bridge requests out of the web view's navigation decisions.
//
// The filter changes only the body of a top-level document (its URL is its own main
// document's) that a web-view browser marked with its identifier, served over HTTP as
// "text/html" or "application/xhtml+xml", from a URL that is not internal; of such a load
// only the first chunk that holds an anchor tag gets the script element (see
// findInjectionLocation), at a byte offset, so the page's encoding does not matter.
//
// A bridge request is a navigation whose path begins with "/" and the bridge token. It is
// always refused, so nothing is loaded; its event goes to the delegate unless an argument
// is not valid percent-encoded UTF-8, which voids the event.
//
// Thread rules: filterConnection on the loading threads; everything else on the main
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/webview/page_bridge.h"
#include "net/loading/zv_connections_monitor.h"
#include "sdk/foundation/url_request.h"
#include "sdk/uikit/web_view.h"

namespace zarvo {

class ZVJavaScriptInjections;

// The arguments of an event the browser reads: the first four of the request, null where
// the request has fewer.
using ZVJavaScriptArgs = std::array<std::optional<std::string>, 4>;

// The browser the bridge's events go to.
class ZVJavaScriptInjectorDelegate {
 public:
  virtual ~ZVJavaScriptInjectorDelegate();

  // An action with its decoded arguments (null when the request had none): the first four
  // arguments are kept, and an action not in the event table ends here.
  void handleJSAction(std::string_view action, const std::optional<std::vector<std::string>>& args);

 protected:
  // An event of the table, with its arguments.
  virtual void handleJSEvent(ZVJavaScriptEvent event, const ZVJavaScriptArgs& args) = 0;
};

// Where findInjectionLocation finds nothing.
inline constexpr size_t kZVNotFound = std::string::npos;

// A match: its start and length in bytes.
struct ZVRange {
  size_t location = kZVNotFound;
  size_t length = 0;
  bool operator==(const ZVRange&) const = default;
};

class ZVJavaScriptInjector : public ConnectionDataFilter {
 public:
  // The one injector; made on first use, when it adds itself to the filters of the shared
  // connections monitor.
  static ZVJavaScriptInjector& shared();

  // Other injectors are for tests: they put `injections`' script in and are registered
  // nowhere.
  explicit ZVJavaScriptInjector(ZVJavaScriptInjections& injections);

  // The navigation decision's first question: false for a bridge request (whose event
  // has gone to the delegate, when there is one), true for anything else.
  bool delegateShouldStartLoadWithRequest(ZVJavaScriptInjectorDelegate* delegate, const sdk::URLRequest& request,
                                          sdk::WebViewNavigationType navigationType);

  // The query's "key=value" parts (split at "&"; empty parts and parts without "=" left
  // out; split at the first "="; a later key replaces an earlier one). Nothing is decoded.
  static std::map<std::string, std::string> parseQueryString(std::string_view query);
  // The "args" value split at "," with each piece percent-decoded as UTF-8; nothing when a
  // piece is not valid percent-encoding or not UTF-8.
  static std::optional<std::vector<std::string>> parseArguments(std::string_view args);

  // The response filter: the chunk, with the script element inserted when this is the
  // chunk of a marked HTML document that takes it.
  std::string filterConnection(const std::shared_ptr<sdk::URLProtocol>& protocol, std::string data) override;

  // The byte offset where the script element goes in the text, as the start of a range of
  // length 0; location kZVNotFound when nowhere. With S the first script tag: after the
  // first head tag if it comes before S; else before the first closing head tag; else
  // before the first body tag if it comes before S; else after the first html tag if it
  // comes before S; else before S; nothing without a script tag. Tags match in any case,
  // with white space after "<" (and after "/" in a closing tag).
  static ZVRange findInjectionLocation(std::string_view html);

  // The page query telling whether the page runs the script, one of the web view's page
  // facts.
  static constexpr char kInjectedScript[] = "'__zarvo' in window && __zarvo.isInjected";
  // The web view's page ran the script as of its last event.
  static bool hasInjectedJavaScript(sdk::WebView* webView);
  // Runs the script in the web view's page (without waiting) unless it is there already.
  static void injectInto(sdk::WebView* webView);

 private:
  ZVJavaScriptInjections& injections_;
};

}  // namespace zarvo
