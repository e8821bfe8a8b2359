// How the engine reads the service's JSON documents and its own cache entries: always with
// an explicit length and a size limit, and with numbers taken as the doubles they are
// (never through cJSON's saturated integers), so that 1e300 or 2.5 is no valid width.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

// The largest document the engine parses; the service's lists and templates are a few KiB.
inline constexpr size_t kNewsFlowDocumentMaximum = 4 << 20;

// The parsed document, or null when it is longer than the limit or is no JSON. cJSON bounds
// its own nesting. The caller frees it with cJSON_Delete.
cJSON* NewsFlowJSON_parse(const char* text, size_t length);
// The string member of an object, or null when absent or not a string.
const char* NewsFlowJSON_string(const cJSON* object, const char* key);
// Whether the item is a number with a whole value in [minimum, maximum]; stores it.
bool NewsFlowJSON_integer(const cJSON* item, int64_t minimum, int64_t maximum, int64_t* value);
