// An article's pictures and full content: thumbnails for its tile and large images for its
// page, downloaded from the asset base in the sizes the templates ask; the full content
// (the article's text as HTML) with its figures, asked from the news service with a token.
// They are fetched for the articles around the selected one first, then for the visible
// ones, and held in bounded retention lists (news_flow_paint.cc evicts from them).
//
// A picture that fails for good is shown as failed (the placeholder) and every failed mark
// is cleared an hour after the first such failure, so that it is tried again.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

// One media file of a figure.
struct NewsFlowMedia {
  bool fetching;
  bool cached;
  bool failed;
  char* contentType;
  NewsFlowRetryGate gate;
  bool isImage;         // "type" is "image"
  cJSON* properties;    // the media's object (owned)
  NewsFlowItem* item;   // whose full content holds it
  uint32_t figure;      // the figure's index, which names its cache entry
};

struct NewsFlowFigure {
  NewsFlowMedia* media;
  uint32_t mediaCount;
  char* caption;  // null when none
};

struct NewsFlowFullContent {
  char* content;  // the article's HTML
  NewsFlowFigure* figures;
  uint32_t figureCount;
  char* style;  // null when none
};

// A full-content reply as the item's content: an object with a string "content"; figures
// that are not objects with a "media" array, and media that are not objects, are left
// out. Null when the reply is not one, or memory runs out.
NewsFlowFullContent* NewsFlowFullContent_parse(const char* body, size_t length, NewsFlowItem* item);
// Frees a content that belongs to no engine yet (nothing of it is cached).
void NewsFlowFullContent_free(NewsFlowFullContent* content);
// Every image of the figures the page template reads is cached or failed (true without
// content figures to read); false without content.
bool NewsFlow_fullContentComplete(const NewsFlow* flow, const NewsFlowItem* item);
// The token of the item's full-content request (kept on the item), or null when the md5
// slot fails.
const char* NewsFlow_fullContentToken(NewsFlow* flow, NewsFlowItem* item);
// The asset URL of a picture, into the asset builder: the asset base, then the picture spec with
// "/" and the parameter when there is one, or for an empty spec the first two characters
// of the id, "/" and the next two; then "/", the URL-encoded id and the image extension.
// With a quality word, the parameter is that word when the picture spec has none. False when
// memory runs out.
bool NewsFlow_buildAssetURL(NewsFlow* flow, const char* spec, const char* parameter, const char* quality,
                            const char* articleId);
