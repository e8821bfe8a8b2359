/*
 * Turns JSON text into a tree of sdk::Value. parse() reads the file within the size limit and
 * passes its bytes to parseBytes(), which has cJSON parse them, checks the top level and what
 * follows it, and lets ToValue() build the result node by node.
 */
#include "toolkit/themes/theme_config_file_parser.h"

#include <memory>

#include <cjson/cJSON.h>

#include "sdk/foundation/file_util.h"

namespace themes {
namespace {

// cJSON_Delete() frees a node with all its children, so holding the root in a unique_ptr releases
// the tree on every return.
struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// cJSON refuses documents nested deeper than its own limit, so the recursion here is
// bounded by it.
sdk::Value ToValue(const cJSON* json) {
  if (cJSON_IsString(json)) return sdk::Value(json->valuestring ? json->valuestring : "");
  if (cJSON_IsBool(json)) return sdk::Value(static_cast<bool>(cJSON_IsTrue(json)));
  if (cJSON_IsNumber(json)) return sdk::Value(json->valuedouble);
  if (cJSON_IsArray(json)) {
    sdk::Value array = sdk::Value::emptyArray();
    for (const cJSON* item = json->child; item; item = item->next) array.append(ToValue(item));
    return array;
  }
  if (cJSON_IsObject(json)) {
    sdk::Value dictionary = sdk::Value::emptyDictionary();
    auto& entries = dictionary.mutableDictionary();
    for (const cJSON* item = json->child; item; item = item->next)
      if (item->string) entries.emplace(item->string, ToValue(item));  // emplace keeps the first
    return dictionary;
  }
  return sdk::Value();
}

}  // namespace

std::optional<sdk::Value> ThemeConfigFileParser::parseBytes(std::string_view bytes) {
  const char* end = nullptr;
  // The length is passed because a view need not end in a null byte. With false, cJSON accepts
  // text after the first value and leaves `end` just behind that value: for "{} x" the loop below
  // starts at the space, meets the x and refuses.
  std::unique_ptr<cJSON, JsonDeleter> json(cJSON_ParseWithLengthOpts(bytes.data(), bytes.size(), &end, false));
  if (!json || !cJSON_IsObject(json.get())) return std::nullopt;
  // Only white space may follow the object.
  for (const char* p = end; p && p < bytes.data() + bytes.size(); ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return std::nullopt;
  return ToValue(json.get());
}

std::optional<sdk::Value> ThemeConfigFileParser::parse(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string bytes;
  if (sdk::FileData::read(path, kMaxFileBytes, &bytes, nullptr) != sdk::FileData::Status::kRead) return std::nullopt;
  return parseBytes(bytes);
}

}  // namespace themes
