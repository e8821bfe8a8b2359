// The engine's templates from the service: "article-box-simple" (the tile of the normal
// mode), "article-box-preview" (the tile of the overview mode) and "article-preview" (the
// article page of the normal mode). Each is installed from the service's reply or from
// its cache entry; a tile template of the engine's mode is probed for the icon sizes it
// wants, which lets the category list be asked for.
#pragma once

#include <cstddef>

#include "news/engine/news_flow_record.h"

enum NewsFlowTemplateKind : int {
  kNewsFlowSimpleTileTemplate = 0,
  kNewsFlowPreviewTileTemplate = 1,
  kNewsFlowPageTemplate = 2,
  kNewsFlowTemplateKindCount = 3,
};
inline constexpr const char* kNewsFlowTemplateNames[kNewsFlowTemplateKindCount] = {
    "article-box-simple", "article-box-preview", "article-preview"};
// The kind of a template name, or -1.
int NewsFlow_templateKind(const char* name);
// Whether the engine's mode uses templates of that kind.
bool NewsFlow_modeUsesTemplate(const NewsFlow* flow, int kind);

// The template reply ({"content", "version"}) of the record's request: true when it was
// installed and stored under the reply's version.
bool NewsFlow_installTemplate(NewsFlow* flow, NewsFlowTemplateRequest* record, const char* body, size_t length);
// Installs a parsed template in place of the one of its kind, and probes it.
void NewsFlow_setTemplate(NewsFlow* flow, int kind, NewsTemplate* tmpl);
void NewsFlow_freeTemplates(NewsFlow* flow);
