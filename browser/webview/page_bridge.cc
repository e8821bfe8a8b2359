/*
 * Translates between page-script events and their action names, and holds the process's bridge
 * token. Both lookups scan one table expanded from page_bridge.def, so a new event is added there
 * and not here. The token is made on the first call that asks for it.
 */
#include "browser/webview/page_bridge.h"

#include <optional>

#include "net/loading/data_zarvo.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url_escape.h"

namespace zarvo {
namespace {

struct ActionEntry {
  ZVJavaScriptEvent event;
  std::string_view action;
};

constexpr ActionEntry kActions[] = {
#define ZV_BRIDGE_EVENT(number, name, action) {ZVJavaScriptEvent##name, action},
#define ZV_BRIDGE_KEY(name, key)
#define ZV_BRIDGE_TOKEN_LENGTH(digits)
#define ZV_BRIDGE_TITLE_LENGTH(units)
#include "browser/webview/page_bridge.def"
#undef ZV_BRIDGE_EVENT
#undef ZV_BRIDGE_KEY
#undef ZV_BRIDGE_TOKEN_LENGTH
#undef ZV_BRIDGE_TITLE_LENGTH
};

static_assert(kZVBridgeTokenLength % 2 == 0, "the token is written as whole bytes in hexadecimal");

std::string MakeToken() {
  // Each byte becomes two digits, so half the token's length in bytes is asked for.
  std::optional<std::string> bytes = randomDataOfLength(kZVBridgeTokenLength / 2);
  if (!bytes) {
    sdk::Log::write("page-script bridge: the random source failed; bridge requests are not recognised");
    return std::string();
  }
  return sdk::LowerHex(*bytes);
}

}  // namespace

ZVJavaScriptEvent ZVJavaScriptEventForAction(std::string_view action) {
  for (const ActionEntry& entry : kActions)
    if (entry.action == action) return entry.event;
  return ZVJavaScriptEventNone;
}

std::string_view ZVJavaScriptActionName(ZVJavaScriptEvent event) {
  for (const ActionEntry& entry : kActions)
    if (entry.event == event) return entry.action;
  return std::string_view();
}

const std::string& ZVBridgeToken() {
  // A function-local static is initialised once even when threads race here; a failed, empty token
  // is kept too and not tried again.
  static const std::string token = MakeToken();
  return token;
}

}  // namespace zarvo
