// What templates read of an article: the engine's answers to the template language's
// lookups and calls. A tile template expands to a tile layout program, the page template
// to an article page; both see the same root variables, article members, picture, date,
// figure and skin objects, and the same functions. Probing runs of the same templates
// learn which pictures a template shows (the picture-spec table), how many figures and
// whether ads the page template reads.
//
// Values follow the renderer's rules (news_template.h): a string the engine computes is
// owned and freed by the renderer, an object whose payload the engine allocates is owned
// too. JSON strings, skin values and the engine's own texts are lent, valid while the
// expansion runs. Every lookup answers; what cannot be resolved is undefined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

struct ByteSink;
struct NewsTemplateValue;

// The caller data of one expansion.
struct NewsFlowTemplateContext {
  NewsFlow* engine;
  NewsFlowItem* article;
  bool imagePending;    // pictures are not to be shown yet: placeholders of their size
  bool forArticlePage;  // passed to getCacheURL; false for tiles
  // Computed at most once per expansion, freed after it.
  char* largeImageURL;
  char* thumbnailURL;
  char* largeImagePath;
  char* thumbnailPath;
  bool probing;
  uint32_t probeResult;  // picture-spec index of the last picture call while probing
};

// What a picture object holds: the picture spec and parameter it was asked with (texts longer than
// the fields are not pictures) and its size in pixels.
struct NewsFlowPicture {
  char spec[16];
  char parameter[8];  // "" when none
  uint32_t width;
  uint32_t height;
};

// The lookup callback: a root name (object null) of the context's article.
void NewsFlow_getTemplateVariable(NewsTemplateValue* out, void* data, void* object, const char* name);
// The call callback: picture, categoryicon and date of the context's article, then the
// engine's built-in functions (NewsFlow_evaluateFunction).
void NewsFlow_templateFunction(NewsTemplateValue* out, void* data, const char* name, unsigned count,
                               NewsTemplateValue* args);

// Expands the tile template of the engine's mode (tile) or the page template into the sink;
// nothing without that template. imageAvailable false shows placeholders for pictures.
void NewsFlow_expandTemplate(NewsFlow* flow, NewsFlowItem* article, bool tile, bool imageAvailable, ByteSink* sink);
// The same as a newly allocated (malloc), 0-terminated text, or null (no template, or
// memory ran out).
char* NewsFlow_expandArticleTemplate(NewsFlow* flow, NewsFlowItem* article, bool tile, bool imageAvailable,
                                     size_t* length);

// The index of (spec, parameter) in the picture-spec table, entered when new; an empty
// parameter counts as none. 0 when memory runs out.
uint32_t NewsFlow_registerPictureSpec(NewsFlow* flow, const char* spec, const char* parameter);
// The picture-spec table's entry of that index, or null (0 and unknown indexes).
const NewsFlowPictureSpec* NewsFlow_pictureSpec(const NewsFlow* flow, uint32_t index);
// The click data of an article's "url": Base64 of seven length-prefixed fields. Newly
// allocated, or null when memory runs out.
char* NewsFlow_clickData(NewsFlow* flow, NewsFlowItem* article);
// Whether the article has a picture: an "image" object with a non-empty "url".
bool NewsFlowItem_hasImage(const NewsFlowItem* item);

// --- Skin variables ---
// The value of a skin variable, or null.
const char* NewsFlow_skinVariable(const NewsFlow* flow, const char* key);
// The table's slot count (0 when empty).
uint32_t NewsFlow_skinVariableSlots(const NewsFlow* flow);
void NewsFlow_clearSkinVariables(NewsFlow* flow);
