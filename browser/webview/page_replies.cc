/*
 * Turns reply text from page scripts into numbers, flags, form links and lists of texts, with a
 * plain default for text that does not fit.
 */
#include "browser/webview/page_replies.h"

#include <cJSON.h>

#include <algorithm>
#include <climits>

#include "sdk/foundation/value.h"

namespace zarvo {

int32_t IntegerReply(const std::string& reply) {
  int64_t value = sdk::Value(reply).integerValue();
  // Clamped before the cast, which could not hold a larger value: 3000000000 becomes 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool BoolReply(const std::string& reply) { return sdk::Value(reply).boolValue(); }

FormLink SplitFormLink(std::string_view method, std::string_view linkText) {
  FormLink out;
  // With post, "/s?a=1?b" gives the link "/s" and the query "a=1"; without a second "?" the query
  // runs to the end.
  size_t first = method == "post" ? linkText.find('?') : std::string_view::npos;
  if (first == std::string_view::npos) {
    out.link = std::string(linkText);
    return out;
  }
  size_t second = linkText.find('?', first + 1);
  out.link = std::string(linkText.substr(0, first));
  out.query = std::string(linkText.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
  return out;
}

std::vector<std::string> ResourceTexts(std::string_view json) {
  std::vector<std::string> texts;
  cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
  // A failed parse gives null, which cJSON_IsArray() reads as no array and cJSON_Delete() accepts;
  // items that are not strings are skipped.
  if (cJSON_IsArray(root)) {
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, root) {
      if (cJSON_IsString(item) && item->valuestring) texts.emplace_back(item->valuestring);
    }
  }
  cJSON_Delete(root);
  return texts;
}

}  // namespace zarvo
