// How articles are placed in the news area: the table of functions every layout object
// offers the engine (NewsFlowLayout), the per-article entry a layout keeps on an item, the
// paint list the host draws from, and the engine's calls the layouts make back: measuring,
// entries, article lists and the count and height notes. All coordinates are unsigned pixels
// of the news area; a layout's own y runs from 0 at the top of its content.
#pragma once

#include <cstdint>

#include "news/engine/news_flow_record.h"

struct NewsFlowItem;

// One box of the paint list: where the article's tile goes and its image (null until
// rendered). x and y include the left offset and the top inset.
struct NewsFlowPaintBox {
  uint32_t x;
  uint32_t y;
  const char* id;  // the engine's
  uint32_t width;
  uint32_t height;
  void* image;
};

// The paint list: the engine's array, valid until the next paint.
struct NewsFlowPaint {
  uint32_t boxes;
  NewsFlowPaintBox* box;
};

// A list the layouts fill for the engine (the visible and around-selected arrays).
using NewsFlowArticleList = NewsFlowItemArray;

// What a layout keeps per article; its first field is the layout. The engine links an
// item's entries through `nextEntry`.
struct NewsFlowLayoutEntry {
  NewsFlowLayout* layout;
  NewsFlowLayoutEntry* nextEntry;
};

// A layout object: its own pointer, passed first to every function, then its functions.
struct NewsFlowLayout {
  void* self;
  void (*destroy)(void* self);
  bool (*matches)(void* self, uint32_t columns, uint32_t columnWidth);
  void (*paint)(void* self, uint32_t leftOffset, uint32_t topInset, uint32_t top, uint32_t bottom,
                NewsFlowPaint* paint);
  void (*endPaint)(void* self);
  bool (*covers)(void* self, bool check, uint32_t top, uint32_t bottom, uint32_t* countOut);
  bool (*collect)(void* self, NewsFlowArticleList* list, uint32_t centre, uint32_t rangeTop, uint32_t rangeBottom,
                  bool skipKnown);
  bool (*getRect)(void* self, NewsFlowItem* article, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height);
  NewsFlowItem* (*articleAtPoint)(void* self, uint32_t x, uint32_t y);
  NewsFlowItem* (*articleAtIndex)(void* self, uint32_t index);
  int32_t (*indexOf)(void* self, NewsFlowItem* article);
  uint32_t (*count)(void* self);
  uint32_t (*height)(void* self);
  bool (*isEmpty)(void* self);
  NewsFlowItem* (*previous)(void* self, NewsFlowItem* article);
  NewsFlowItem* (*next)(void* self, NewsFlowItem* article);
  void (*add)(void* self, NewsFlowItem* article, bool prepend, bool endOfBatch, uint32_t* topOut, uint32_t* bottomOut);
  void (*clear)(void* self);
  void (*remove)(void* self, NewsFlowItem* article);
};

// --- The engine's calls for layouts ---
void NewsFlow_addPaintBox(NewsFlow* flow, NewsFlowPaint* paint, NewsFlowItem* article, uint32_t x, uint32_t y,
                          uint32_t width, uint32_t height);
// The tile's height at that width, at most maxHeight (0: the engine's limit); 0 when the
// article cannot be laid out.
uint32_t NewsFlow_measureArticle(NewsFlow* flow, NewsFlowItem* article, uint32_t width, uint32_t maxHeight);
void NewsFlow_getArticleImageSize(NewsFlow* flow, NewsFlowItem* article, uint32_t* width, uint32_t* height);
// True when the list became full.
bool NewsFlowArticleList_add(NewsFlow* flow, NewsFlowArticleList* list, NewsFlowItem* article);
bool NewsFlowArticleList_contains(NewsFlow* flow, const NewsFlowArticleList* list, const NewsFlowItem* article);
void NewsFlow_attachLayoutEntry(NewsFlow* flow, NewsFlowItem* article, NewsFlowLayoutEntry* entry);
NewsFlowLayoutEntry* NewsFlow_findLayoutEntry(NewsFlow* flow, const NewsFlowLayout* layout, NewsFlowItem* article);
void NewsFlow_layoutArticleCountChanged(NewsFlow* flow, NewsFlowLayout* layout, uint32_t addedInFront,
                                        uint32_t count);
void NewsFlow_layoutHeightChanged(NewsFlow* flow, NewsFlowLayout* layout, uint32_t addedInFront, uint32_t height);
void NewsFlow_notifyArticleCount(NewsFlow* flow, uint32_t addedInFront, uint32_t count);
void NewsFlow_notifyColumnHeight(NewsFlow* flow, uint32_t addedInFront, uint32_t height);

// --- The host's paint pass ---
void NewsFlow_beginPaint(NewsFlow* flow, uint32_t top, uint32_t height, NewsFlowPaint* paint);
void NewsFlow_endPaint(NewsFlow* flow, NewsFlowPaint* paint);

// The column layout of the overview mode: 1 to 3 columns of equal width; null for another
// column count or when memory runs out.
NewsFlowLayout* NewsFlowColumnLayout_create(uint32_t columns, uint32_t columnWidth, NewsFlow* flow);
// The grid layout of the normal mode: rows of tiles over 1 to 3 columns, whose kinds depend
// on the column count and the orientation (landscape: the area at least as wide as high);
// null when no kind is usable there or when memory runs out.
NewsFlowLayout* NewsFlowGridLayout_create(uint32_t columns, uint32_t columnWidth, bool landscape, NewsFlow* flow);
// The grid's usable row kinds in kind order, for tests: their number, each kind (room for
// seven) and the largest capacity among them.
uint32_t NewsFlowGridLayout_kinds(const NewsFlowLayout* layout, uint32_t* kinds, uint32_t* largest);
// Takes the entry off the item's list (a layout dropping its record).
void NewsFlow_detachLayoutEntry(NewsFlow* flow, NewsFlowItem* article, NewsFlowLayoutEntry* entry);
