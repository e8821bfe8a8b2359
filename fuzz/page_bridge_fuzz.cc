// The page-script bridge's parsing of outside input: the query of a bridge request (as a
// page can make it) and the search for the script's place in a response chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/webview/page_bridge.h"
#include "browser/webview/zv_javascript_injections.h"
#include "browser/webview/zv_javascript_injector.h"
#include "sdk/foundation/url.h"

namespace {

class Sink : public zarvo::ZVJavaScriptInjectorDelegate {
 protected:
  void handleJSEvent(zarvo::ZVJavaScriptEvent event, const zarvo::ZVJavaScriptArgs&) override {
    if (event <= zarvo::ZVJavaScriptEventNone) std::abort();  // unknown actions never arrive
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  zarvo::ZVRange where = zarvo::ZVJavaScriptInjector::findInjectionLocation(input);
  if (where.location != zarvo::kZVNotFound) {
    // The script goes right after a tag's ">" or right before its "<".
    if (where.location > size) std::abort();
    bool afterTag = where.location > 0 && input[where.location - 1] == '>';
    bool beforeTag = where.location < size && input[where.location] == '<';
    if (!afterTag && !beforeTag) std::abort();
  }

  auto parts = zarvo::ZVJavaScriptInjector::parseQueryString(input);
  for (const auto& [key, value] : parts)
    if (key.find('&') != std::string::npos || value.find('&') != std::string::npos) std::abort();
  zarvo::ZVJavaScriptInjector::parseArguments(input);

  static zarvo::ZVJavaScriptInjections injections;
  static zarvo::ZVJavaScriptInjector injector(injections);
  sdk::URL url = sdk::URL::URLWithString("http://a.test/" + zarvo::ZVBridgeToken() + "?" + std::string(input));
  if (url) {
    Sink sink;
    if (injector.delegateShouldStartLoadWithRequest(&sink, sdk::URLRequest(url), sdk::WebViewNavigationTypeOther))
      std::abort();  // a request on the token's path is always consumed
  }
  return 0;
}
