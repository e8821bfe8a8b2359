#include "news/engine/news_flow_templates.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_requests.h"
#include "sdk/foundation/byte_sink.h"
#include "news/render/news_template.h"

namespace {

// Icon sizes of the device classes 0 to 3 when the tile template asks for none.
constexpr uint32_t kDefaultIconSizes[4] = {256, 64, 32, 24};

NewsTemplate** TemplateSlot(NewsFlow* flow, int kind) {
  switch (kind) {
    case kNewsFlowSimpleTileTemplate: return &flow->simpleTileTemplate;
    case kNewsFlowPreviewTileTemplate: return &flow->previewTileTemplate;
    default: return &flow->pageTemplate;
  }
}

struct TileProbe {
  NewsFlow* flow;
  bool sizesSet;
  uint32_t sizes[4];
};

// The tile template is expanded as for an article with an image, in the best quality,
// outside any category; nothing else is known.
void ProbeLookup(NewsTemplateValue* out, void*, void* object, const char* name) {
  if (object) return;
  if (!std::strcmp(name, "quality")) {
    out->type = NewsTemplateValue_string;
    out->string = "hq";
  } else if (!std::strcmp(name, "nocategory") || !std::strcmp(name, "image")) {
    out->type = NewsTemplateValue_boolean;
    out->boolean = true;
  }
}

// The first categoryicon(s0, s1, s2, s3) with four positive integers gives the icon size
// of each device class; every other call is the engine's.
void ProbeCall(NewsTemplateValue* out, void* data, const char* name, unsigned count, NewsTemplateValue* args) {
  auto* probe = static_cast<TileProbe*>(data);
  if (!std::strcmp(name, "categoryicon")) {
    if (probe->sizesSet || count != 4) return;
    for (unsigned i = 0; i < 4; i++)
      if (args[i].type != NewsTemplateValue_integer || args[i].integer <= 0) return;
    for (unsigned i = 0; i < 4; i++) probe->sizes[i] = uint32_t(args[i].integer);
    probe->sizesSet = true;
    return;
  }
  NewsFlow_evaluateFunction(out, probe->flow, name, count, args);
}

void ProbeTileTemplate(NewsFlow* flow, const NewsTemplate* tmpl) {
  TileProbe probe{flow, false, {}};
  ByteSink* sink = ByteSink_newNull();
  NewsTemplate_render(tmpl, sink, ProbeLookup, ProbeCall, &probe);
  ByteSink_free(sink);
  std::memcpy(flow->iconSizes, probe.sizesSet ? probe.sizes : kDefaultIconSizes, sizeof(flow->iconSizes));
  // The size is known before the icons are picked again for it.
  flow->iconSize = flow->iconSizes[flow->deviceClass];
  NewsFlow_pickChosenIcons(flow);
  NewsFlow_checkIconsReady(flow);
  if (!flow->categoriesLoaded) NewsFlow_requestCategories(flow);
}

bool LayoutsEmpty(const NewsFlow* flow) {
  for (const NewsFlowLayout* layout : {flow->portraitLayout, flow->landscapeLayout})
    if (layout && !layout->isEmpty(layout->self)) return false;
  return true;
}

}  // namespace

int NewsFlow_templateKind(const char* name) {
  for (int kind = 0; kind < kNewsFlowTemplateKindCount; kind++)
    if (name && !std::strcmp(name, kNewsFlowTemplateNames[kind])) return kind;
  return -1;
}

bool NewsFlow_modeUsesTemplate(const NewsFlow* flow, int kind) {
  return flow->overviewMode ? kind == kNewsFlowPreviewTileTemplate : kind != kNewsFlowPreviewTileTemplate;
}

void NewsFlow_setTemplate(NewsFlow* flow, int kind, NewsTemplate* tmpl) {
  NewsTemplate** slot = TemplateSlot(flow, kind);
  NewsTemplate_free(*slot);
  *slot = tmpl;
  if (kind == kNewsFlowPageTemplate)
    NewsFlow_probePageTemplate(flow);
  else if (NewsFlow_modeUsesTemplate(flow, kind))
    ProbeTileTemplate(flow, tmpl);
}

void NewsFlow_freeTemplates(NewsFlow* flow) {
  for (int kind = 0; kind < kNewsFlowTemplateKindCount; kind++) {
    NewsTemplate** slot = TemplateSlot(flow, kind);
    NewsTemplate_free(*slot);
    *slot = nullptr;
  }
}

bool NewsFlow_installTemplate(NewsFlow* flow, NewsFlowTemplateRequest* record, const char* body, size_t length) {
  int kind = NewsFlow_templateKind(record->name);
  cJSON* document = NewsFlowJSON_parse(body, length);
  const char* version = NewsFlowJSON_string(document, "version");
  const char* content = NewsFlowJSON_string(document, "content");
  NewsTemplate* tmpl = nullptr;
  bool expected = !version || !flow->expectedTemplatesVersion || !std::strcmp(version, flow->expectedTemplatesVersion);
  if (kind < 0 || !cJSON_IsObject(document) || !expected || !content ||
      !(tmpl = NewsTemplate_parse(content, nullptr, nullptr))) {
    cJSON_Delete(document);
    return false;
  }
  NewsFlow_setTemplate(flow, kind, tmpl);
  char* name = NewsFlow_templateName(flow, record->name, version);
  if (name) flow->platform->addCacheData(flow->platform->userdata, name, content, std::strlen(content));
  std::free(name);
  std::free(flow->templatesVersion);
  flow->templatesVersion = NewsFlow_copyText(version);
  cJSON_Delete(document);
  record->gate.tries = 0;

  if (NewsFlow_tileTemplate(flow)) {
    // Articles laid out with another tile template (a new templates version) would keep
    // its heights; articles that came while there was none were never laid out.
    bool newTile = kind != kNewsFlowPageTemplate && NewsFlow_modeUsesTemplate(flow, kind);
    if (newTile && !LayoutsEmpty(flow))
      NewsFlow_relayout(flow);
    else if (flow->layout)
      NewsFlow_fillLayout(flow);
    if (flow->overviewMode || flow->pageTemplate) NewsFlow_schedule(flow);
  }
  return true;
}
