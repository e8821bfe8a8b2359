// The page-script bridge's vocabulary on the native side: the events the page script
// reports (numbered as the browser handles them), the query keys of a bridge request and
// the path token that proves a request comes from the script. All of it comes from
// page_bridge.def, which the page script is generated from too.
//
// Thread rules: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo {

enum ZVJavaScriptEvent : int {
  ZVJavaScriptEventNone = 0,
#define ZV_BRIDGE_EVENT(number, name, action) ZVJavaScriptEvent##name = number,
#define ZV_BRIDGE_KEY(name, key)
#define ZV_BRIDGE_TOKEN_LENGTH(digits)
#define ZV_BRIDGE_TITLE_LENGTH(units)
#include "browser/webview/page_bridge.def"
#undef ZV_BRIDGE_EVENT
#undef ZV_BRIDGE_KEY
#undef ZV_BRIDGE_TOKEN_LENGTH
#undef ZV_BRIDGE_TITLE_LENGTH
};

#define ZV_BRIDGE_EVENT(number, name, action)
#define ZV_BRIDGE_KEY(name, key) inline constexpr char kZVBridge##name##Key[] = key;
#define ZV_BRIDGE_TOKEN_LENGTH(digits) inline constexpr size_t kZVBridgeTokenLength = digits;
#define ZV_BRIDGE_TITLE_LENGTH(units) inline constexpr size_t kZVBridgeTitleLength = units;
#include "browser/webview/page_bridge.def"
#undef ZV_BRIDGE_EVENT
#undef ZV_BRIDGE_KEY
#undef ZV_BRIDGE_TOKEN_LENGTH
#undef ZV_BRIDGE_TITLE_LENGTH

// The event an action name stands for; ZVJavaScriptEventNone for any other name.
ZVJavaScriptEvent ZVJavaScriptEventForAction(std::string_view action);
// The action name of an event; "" for ZVJavaScriptEventNone and numbers not in the table.
std::string_view ZVJavaScriptActionName(ZVJavaScriptEvent event);

// The bridge's path token: kZVBridgeTokenLength lowercase hexadecimal digits from the
// system's random source, made on first use and the same for the rest of the process, so
// that no page can know it before the script carrying it runs. Empty when the random
// source failed (logged): then no request is taken for a bridge request.
const std::string& ZVBridgeToken();

}  // namespace zarvo
