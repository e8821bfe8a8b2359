/*
 * Parses the page's list with cJSON, settles on one string of the top-level array and returns it
 * as a URL only if its scheme is http or https.
 */
#include "bookmarks/bookmark_icon_list.h"

#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "sdk/foundation/ascii_case.h"

namespace {

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};

bool IsWebScheme(const sdk::URL& url) {
  const std::optional<std::string> scheme = url.scheme();
  if (!scheme) return false;
  const std::string lower = sdk::AsciiLowercase(*scheme);
  return lower == "http" || lower == "https";
}

}  // namespace

sdk::URL ChooseBookmarkIconURL(std::string_view list) {
  if (list.empty() || list.size() > kMaxBookmarkIconListBytes) return sdk::URL();
  // The view need not end in a zero byte, so its length goes to the parser. The tree stays alive
  // until the return, as chosen and last point into it.
  std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(list.data(), list.size()));
  if (!root || !cJSON_IsArray(root.get())) return sdk::URL();
  const char* chosen = nullptr;
  const char* last = nullptr;
  // Only the array's own elements are looked at: nested values are never walked.
  for (const cJSON* item = root->child; item; item = item->next) {
    if (!cJSON_IsString(item) || !item->valuestring) continue;
    // Without a match the last string wins: ["a.png", 5, "b.png"] leaves b.png here.
    last = item->valuestring;
    if (std::string_view(item->valuestring).find("apple-touch") != std::string_view::npos) {
      chosen = item->valuestring;
      break;
    }
  }
  if (!chosen) chosen = last;
  if (!chosen || !*chosen) return sdk::URL();
  const sdk::URL url = sdk::URL::URLWithString(chosen);
  if (!url || !IsWebScheme(url)) return sdk::URL();
  return url;
}
