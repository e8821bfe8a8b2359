// Shared by the engine's template files (news_flow_values.cc, news_flow_functions.cc) and
// nothing else: value setters that follow the renderer's ownership rules, and the members
// the functions answer through.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

#include "news/engine/news_flow_values.h"
#include "news/render/news_template.h"

namespace news_flow_values {

// Each leaves `out` undefined for a null text or payload, or an integer out of range.
void SetString(NewsTemplateValue* out, const char* text, bool owned);
void SetInteger(NewsTemplateValue* out, int64_t value);
void SetBoolean(NewsTemplateValue* out, bool value);
void SetObject(NewsTemplateValue* out, void* payload, NewsTemplateLookupFn lookup, bool owned);
void SetArray(NewsTemplateValue* out, void* payload, NewsTemplateIndexFn index, bool owned);
// A whole number member within 32 bits.
bool IntegerMember(const cJSON* object, const char* key, int64_t* value);
// The article picture's integer size; false (and 0, 0) without one.
bool ImageSize(const NewsFlowItem* item, int64_t* width, int64_t* height);
// A transparent PNG data URL of that size; undefined for an empty size.
void BlankPicture(NewsTemplateValue* out, int64_t width, int64_t height);

}  // namespace news_flow_values

// A member of one media entry of a figure of the item's full content.
void NewsFlowContext_media(NewsTemplateValue* out, NewsFlowTemplateContext* context, NewsFlowItem* item,
                           uint32_t figure, uint32_t index, const char* name);
// The category icon object of the context article's category; undefined without one.
void NewsFlowContext_categoryIcon(NewsTemplateValue* out, NewsFlowTemplateContext* context);
// Frees the strings computed during the expansion.
void NewsFlowContext_free(NewsFlowTemplateContext* context);
