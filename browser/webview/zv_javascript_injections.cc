/*
 * Builds the page script as text and wraps it in a script element, each at most once per instance.
 * generateInjectionCode joins the user agent, the bridge token and the bundle's script inside one
 * function; injectionCode keeps the result, and injectionData puts the element around that same
 * text.
 */
#include "browser/webview/zv_javascript_injections.h"

#include <cstdio>

#include "browser/webview/page_bridge.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/utf8.h"

namespace zarvo {

ZVJavaScriptInjections& ZVJavaScriptInjections::shared() {
  // The instance is never destroyed, so the references it hands out stay valid on every thread
  // until the process ends.
  static ZVJavaScriptInjections* const instance = new ZVJavaScriptInjections();
  return *instance;
}

std::optional<std::string> ZVJavaScriptInjections::scriptFromFileName(const std::string& name) {
  std::string path = sdk::Bundle::main()->pathForResource(name, "js");
  if (path.empty()) {
    sdk::Log::write("page script %s.js: not in the bundle", name.c_str());
    return std::nullopt;
  }
  std::string text, why;
  if (sdk::FileData::read(path, kMaxPageScriptSize, &text, &why) != sdk::FileData::Status::kRead) {
    sdk::Log::write("page script %s: %s", path.c_str(), why.c_str());
    return std::nullopt;
  }
  if (!sdk::IsUtf8(text)) {
    sdk::Log::write("page script %s: not UTF-8 text", path.c_str());
    return std::nullopt;
  }
  return text;
}

std::string JavaScriptStringLiteralBody(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      // "</script" in the text would end the script element the filter puts into pages.
      case '<': out += "\\x3C"; break;
      // Other bytes are copied as they are, so multi-byte UTF-8 passes through; a sequence cut off
      // at the end of the text fails the length test and is copied too.
      default:
        // U+2028 and U+2029 end a line inside a string literal for older engines.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          // Together with the loop's own step this passes all three bytes of the separator.
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string ZVJavaScriptInjections::generateInjectionCode() const {
  std::optional<std::string> pageScript = scriptFromFileName("WebView");
  std::string code;
  code += "try {\n";
  // The function scope keeps the two constants below out of the page's global names.
  code += "(function () {\n";
  code += "var __zarvo = window.__zarvo = Object.create(null, {isInjected: {value: true, enumerable: true}});\n";
  code += "const USER_AGENT = '" + JavaScriptStringLiteralBody(CommonURLProtocol::userAgent()) + "';\n";
  code += "const BRIDGE_TOKEN = '" + ZVBridgeToken() + "';\n";
  code += pageScript ? *pageScript : std::string("(null)");
  // The line end closes a line comment that the bundle's script may finish with.
  code += "\n";
  code += "Object.defineProperty(window, '__zarvo', {value: __zarvo, writable: false, configurable: false});\n";
  // Freezing has to come after the bundle's script, which could not add members to a frozen
  // object.
  code += "Object.freeze(__zarvo);\n";
  code += "})();\n";
  code += "}";
  return code + "\n" + "catch (e) { console.log('Zarvo JS error: ' + e.message); }";
}

const std::string& ZVJavaScriptInjections::injectionCode() {
  std::call_once(codeOnce_, [this] { injectionCode_ = generateInjectionCode(); });
  return injectionCode_;
}

const std::string& ZVJavaScriptInjections::injectionData() {
  // This needs its own flag: injectionCode runs inside the call, and entering call_once again on
  // the same flag would deadlock.
  std::call_once(dataOnce_, [this] {
    // The CDATA section keeps an XHTML parser from reading the script as markup, and the comment
    // signs around its markers hide them from JavaScript.
    injectionData_ = "\n<script type=\"text/javascript\">/*<![CDATA[*/" + injectionCode() + "/*]]>*/\n</script>\n";
  });
  return injectionData_;
}

}  // namespace zarvo
