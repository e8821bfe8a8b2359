/*
 * Reads cJSON documents and members with length, type and range checked before a caller gets a
 * value.
 */
#include "news/engine/news_flow_json.h"

#include <cmath>

cJSON* NewsFlowJSON_parse(const char* text, size_t length) {
  if (!text || length > kNewsFlowDocumentMaximum) return nullptr;
  return cJSON_ParseWithLength(text, length);
}

const char* NewsFlowJSON_string(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  // The text belongs to the parsed tree and dies with it.
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

bool NewsFlowJSON_integer(const cJSON* item, int64_t minimum, int64_t maximum, int64_t* value) {
  if (!cJSON_IsNumber(item)) return false;
  double number = item->valuedouble;
  // Tested before the cast, since converting an out-of-range double is undefined; on refusal the
  // output stays unwritten.
  if (!std::isfinite(number) || number != std::floor(number) || number < double(minimum) || number > double(maximum))
    return false;
  *value = int64_t(number);
  return true;
}
